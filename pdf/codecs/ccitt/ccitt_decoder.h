// TVPLCCITTDecoder: CCITT fax data (ITU-T T.4 Group 3 one- and two-dimensional, ITU-T T.6
// Group 4) to a packed bilevel buffer.
//
// Output: Height rows of RowStride(Width) = (Width + 7) / 8 bytes, top row first, no gap
// between rows; the leftmost pixel of a row is the most significant bit of its first byte.
// A 1 bit is a black pixel of the fax image, a 0 bit white, whatever the PDF BlackIs1 or
// Decode values say (the caller applies those to its palette). The caller supplies the
// buffer zero-filled; the decoder only sets bits, never beyond column Width of a row, so
// the pad bits of each row stay 0. Such a buffer copies row by row into a 1-bit bitmap.
//
// Input: the bytes left after the stream's other filters (or an MMR-coded JBIG2 bitmap);
// the decoder only borrows them for the duration of one call. Bytes after the last row are
// not read, except that Group 4 data takes the EOFB that ends its block (T.6) when
// one follows; BytesConsumed says where the call stopped, so that the data of the next
// block can be found.
//
// Failures: damaged data raises ECCITTError with one of the messages in TCCITTMessages,
// but only DecodeGroup3TwoD lets it reach the caller. DecodeGroup3OneD and DecodeGroup4
// contain it: they return normally with the rows decoded before the damage (and whatever
// of the damaged row was painted); the rest of the buffer stays 0. Caller mistakes (a
// negative size, an output buffer smaller than Height rows) raise std::invalid_argument.
//
// Memory: two lines of changing elements of min(Width, 8 * input bytes + 8) + 4 integers,
// grown (never past Width + 4) only as rows prove they need it: a hostile Width costs no
// more than its data can describe. Time is linear in the changing elements decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace ccitt {
class TBitReader;
}

class ECCITTError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TCCITTMessages {
  static constexpr const char* kInvalidCode = "Invalid code encountered.";
  static constexpr const char* kEOLInWhiteRun = "EOL code word encountered in White run.";
  static constexpr const char* kEOLInBlackRun = "EOL code word encountered in Black run.";
  static constexpr const char* kInvalid2DGroup3 =
      "Invalid code encountered while decoding 2D group 3 compressed data.";
  static constexpr const char* kInvalid2DGroup4 =
      "Invalid code encountered while decoding 2D group 4 compressed data.";
  static constexpr const char* kFirstScanlineNot1D = "First scanline must be 1D encoded.";
  static constexpr const char* kEOLNotFound = "EOL not found";
  static constexpr const char* kBadFillOrder = "tag must be either 1 or 2.";
};

using TCCITTByteArray = std::vector<std::uint8_t>;
using TCCITTIntegerArray = std::vector<std::int32_t>;

class TVPLCCITTDecoder {
 public:
  // fillOrder 1: the first pixel's bit is the most significant of a byte; 2: the least.
  // Any other value fails the first read of a decode call. byteAlign is the PDF
  // EncodedByteAlign: each coded row starts on a byte boundary.
  TVPLCCITTDecoder(std::int32_t width, std::int32_t height, std::int32_t fillOrder = 1,
                   bool byteAlign = false);

  std::int32_t Width() const { return FWidth; }
  std::int32_t Height() const { return FHeight; }
  bool ByteAlign() const { return FByteAlign; }
  std::int32_t FillOrder() const { return FFillOrder; }

  static std::size_t RowStride(std::int32_t width) {
    return (static_cast<std::size_t>(width) + 7) / 8;
  }
  // Bytes the output buffer needs: Height * RowStride(Width).
  std::size_t OutputSize() const { return static_cast<std::size_t>(FHeight) * RowStride(FWidth); }

  // K = 0: Modified Huffman rows, each optionally preceded by an EOL. Never throws
  // ECCITTError; damaged or short data leaves the remaining rows white.
  void DecodeGroup3OneD(std::span<std::uint8_t> output, std::span<const std::uint8_t> input);
  // K > 0: one- and two-dimensional rows, each led by a tag bit (1: one-dimensional) and,
  // where the data has them, an EOL; the first row must be one-dimensional. RTC (EOL + 1
  // repeated) ends the image early with white rows. Throws ECCITTError on damaged data and
  // when the data ends before Height rows ("EOL not found").
  void DecodeGroup3TwoD(std::span<std::uint8_t> output, std::span<const std::uint8_t> input);
  // K < 0: T.6, including its uncompressed mode. EOFB (or the data running out) leaves
  // the remaining rows white. Never throws ECCITTError.
  void DecodeGroup4(std::span<std::uint8_t> output, std::span<const std::uint8_t> input);
  // Selects one of the three by the sign of the PDF K parameter.
  void Decode(std::int64_t k, std::span<std::uint8_t> output, std::span<const std::uint8_t> input);

  // Bytes of the input the last decode call read, a partly read byte counting as read;
  // never more than the input. 0 before any call and after a call that threw.
  std::size_t BytesConsumed() const { return static_cast<std::size_t>((FBitsConsumed + 7) / 8); }

  void DecodeGroup3OneD(std::span<std::uint8_t> output, std::string_view input) {
    DecodeGroup3OneD(output, AsBytes(input));
  }
  void DecodeGroup3TwoD(std::span<std::uint8_t> output, std::string_view input) {
    DecodeGroup3TwoD(output, AsBytes(input));
  }
  void DecodeGroup4(std::span<std::uint8_t> output, std::string_view input) {
    DecodeGroup4(output, AsBytes(input));
  }
  void Decode(std::int64_t k, std::span<std::uint8_t> output, std::string_view input) {
    Decode(k, output, AsBytes(input));
  }

 private:
  enum class TRowEnd { Complete, Overshot, EndOfLine };
  struct TCodingLine;

  static std::span<const std::uint8_t> AsBytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
  }

  // Checks the buffer, resets the per-call state; false when there is nothing to decode.
  bool Prepare(std::span<std::uint8_t> output, std::span<const std::uint8_t> input);
  ccitt::TBitReader OpenReader();

  void RunGroup3OneD(ccitt::TBitReader& reader);
  void RunGroup3TwoD(ccitt::TBitReader& reader);
  void RunGroup4(ccitt::TBitReader& reader);

  std::uint8_t* RowPointer(std::int32_t row) const {
    return FOutput + static_cast<std::size_t>(row) * FStride;
  }
  TRowEnd DecodeRunRow(ccitt::TBitReader& reader, std::int32_t row);
  TRowEnd DecodeTwoDRow(ccitt::TBitReader& reader, std::int32_t row, bool group4);
  void DecodeUncompressed(ccitt::TBitReader& reader, TCodingLine& line);
  bool SkipOptionalEOL(ccitt::TBitReader& reader);
  int ReadRowTag(ccitt::TBitReader& reader, bool firstRow);
  bool SeekEOL(ccitt::TBitReader& reader) const;
  void SkipEOFB(ccitt::TBitReader& reader) const;
  // Runs a mode that keeps the rows before damage: ECCITTError ends it quietly.
  void RunContained(void (TVPLCCITTDecoder::*run)(ccitt::TBitReader&));
  void SwapLines();

  std::int32_t FWidth;
  std::int32_t FHeight;
  std::int32_t FFillOrder;
  bool FByteAlign;

  // Per decode call.
  std::uint8_t* FOutput = nullptr;
  std::size_t FStride = 0;
  std::span<const std::uint8_t> FInput;
  TCCITTByteArray FReversed;        // the input bit-reversed, for FillOrder 2
  TCCITTIntegerArray FRefLine;      // changing elements of the row above, then sentinels
  TCCITTIntegerArray FCodingLine;   // changing elements of the row being decoded
  std::int32_t FRefCount = 0;       // entries of FRefLine before its sentinels
  std::int32_t FCodingCount = 0;    // entries of FCodingLine before its sentinels
  bool FEOLSeen = false;            // the data has carried an EOL before some row
  bool FEOLMode = false;            // K > 0: every row is led by an EOL
  bool FOvershot = false;           // the last one-dimensional row ran past Width
  std::uint64_t FBitsConsumed = 0;  // where the last call stopped, at most the input's end
};
