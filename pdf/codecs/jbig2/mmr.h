// TMMRDecoder: the ITU-T T.6 (two-dimensional, "MMR") decoding that T.88 6.2.6 uses for
// generic regions, symbol collective bitmaps and halftone gray-scale planes.
//
// White runs come first; a black pixel decodes to 1. The decoder reads from a span it does
// not own and sees 0 bits past its end, which decode as pass codes, so every row ends.
// The uncompressed-mode extension is not supported: it, and an end-of-facsimile-block
// (EOFB) code, end the bitmap early with the remaining rows left 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pdf/codecs/jbig2/bitmap.h"

namespace jbig2 {

struct TMMRCode {
  std::uint16_t Run;
  std::uint8_t Length;
  std::uint16_t Code;
};

// Table 2/T.4 (terminating codes), Table 3a/T.4 (make-up codes) and Table 3b/T.4
// (extended make-up codes, shared by both colours).
extern const TMMRCode kWhiteTerminatingCodes[64];
extern const TMMRCode kBlackTerminatingCodes[64];
extern const TMMRCode kWhiteMakeUpCodes[27];
extern const TMMRCode kBlackMakeUpCodes[27];
extern const TMMRCode kExtendedMakeUpCodes[13];

class TMMRDecoder {
 public:
  explicit TMMRDecoder(std::span<const std::uint8_t> data) : data_(data) {}

  // Decodes bitmap.Height() rows of bitmap.Width() pixels into bitmap (which must be
  // filled with 0), the first row's reference line being all white. With endOfBlock the
  // EOFB code that ends the data (gray-scale planes) is consumed after the rows.
  void DecodeBitmap(TJBIG2Bitmap& bitmap, bool endOfBlock);

  // Bytes taken so far, counting a partly used byte as taken.
  std::size_t BytesConsumed() const { return (bitPos_ + 7) / 8; }

 private:
  std::uint32_t Peek(int n) const;  // next n <= 24 bits, 0 past the end
  void Consume(int n) { bitPos_ += static_cast<std::size_t>(n); }
  bool Exhausted() const { return bitPos_ >= data_.size() * 8; }
  // One run of the given colour, make-up codes included; -1 when no code matched.
  std::int64_t DecodeRun(int colour);

  std::span<const std::uint8_t> data_;
  std::size_t bitPos_ = 0;
};

}  // namespace jbig2
