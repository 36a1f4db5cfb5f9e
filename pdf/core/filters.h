// Stream filter algorithms (ISO 32000-1, 7.4): pure functions from encoded bytes to decoded
// bytes. They know nothing of PDF objects; ReadFilterChain (filter_chain.h) turns /Filter
// and /DecodeParms into TFilterSteps for RunFilterChain.
//
// Contract: no function throws or aborts on any input. A decoder never reads outside its
// input, never loops without consuming input, and never produces more than `maxOutput`
// bytes: a stream that would exceed it counts as corrupt and decodes to empty data, as does
// a damaged Flate stream. Allocation failure is treated the same way.
//
// Loading (TPDFStream::DecodedData) and the image decoder both run their chain through
// RunFilterChain, one TFilterStep per filter:
//   FlateDecode     InflateData, then UndoPredictor
//   LZWDecode       LZWDecodeData (predictor parameters apply as for Flate)
//   ASCII85Decode   ASCII85DecodeData
//   ASCIIHexDecode  ASCIIHexDecodeData
//   RunLengthDecode RunLengthDecodeData
// UndoPredictor is exposed for callers that inflate by other means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

// The largest stream any decoder produces: far above any real page or image (a 2 GiB
// decoded stream is a 23000 x 23000 RGB image), and low enough that a hostile
// "decompression bomb" cannot exhaust memory.
inline constexpr std::size_t kMaxDecodedStreamSize = std::size_t{2} << 30;

// Allocations that failed on this thread and were turned into empty results (here, and by
// the bitmaps of the image decoder): lets a caller tell "not enough memory" from damaged
// data after the fact.
std::uint64_t ContainedAllocationFailures();
void CountContainedAllocationFailure();

// Predictor parameters from a filter's /DecodeParms (ISO 32000-1, Table 8).
struct TPDFFlateParms {
  std::int32_t Predictor = 1;         // 1 none, 2 TIFF, >= 10 PNG (per-row type byte)
  std::int32_t Colors = 1;            // interleaved components per sample
  std::int32_t BitsPerComponent = 8;  // bits per component
  std::int32_t Columns = 1;           // samples per row
};
// The LZW filter reads the same four values.
using TPDFLZWParms = TPDFFlateParms;

// zlib stream -> inflated bytes. Data that ends early gives what was inflated so far; a bad
// header or damaged deflate data gives empty data. The Adler-32 trailer is not checked:
// damaged data is caught by inflate itself, and producers that write a wrong checksum
// after sound data are common.
std::string InflateData(std::string_view data, std::size_t maxOutput = kMaxDecodedStreamSize);

// Bytes -> zlib stream at zlib's default level. Empty on allocation failure.
std::string DeflateData(std::string_view data);

// InflateData followed by UndoPredictor.
std::string ApplyPredictor(std::string_view data, const TPDFFlateParms& parms,
                           std::size_t maxOutput = kMaxDecodedStreamSize);

// Undoes a TIFF (2) or PNG (>= 10) predictor in place. Rows are
// ceil(Colors * BitsPerComponent * Columns / 8) bytes (plus a leading type byte for PNG);
// a trailing partial row is dropped. Predictor 1 and the undefined values 3..9 leave the
// data as it is, as do parameters out of range (Colors, BitsPerComponent or Columns below
// 1, more than kMaxPredictorColors colours or kMaxPredictorBits bits). A PNG row with an
// unknown type byte is kept as stored.
void UndoPredictor(std::string& data, const TPDFFlateParms& parms);

// Most colour components a predictor row may interleave: DeviceN allows 32.
inline constexpr std::int32_t kMaxPredictorColors = 32;
// Widest component a predictor handles: PDF samples have at most 16 bits.
inline constexpr std::int32_t kMaxPredictorBits = 16;

// LZW codes (ISO 32000-1, 7.4.4) -> bytes, then UndoPredictor with `parms`.
// earlyChange: code width grows one code early (the default, /EarlyChange 1).
// Invalid codes never fail; codes whose table entry is empty output nothing; a code that
// does not fit completely in the input ends the data like the end-of-data code.
std::string LZWDecodeData(std::string_view data, bool earlyChange,
                          const TPDFLZWParms& parms = {},
                          std::size_t maxOutput = kMaxDecodedStreamSize);

// ASCII base-85 text -> bytes (ISO 32000-1, 7.4.3). Decoding stops at the first '~' (the
// "~>" end marker) or the end of the text; white space and other characters outside '!'..'u'
// are skipped, 'z' stands for "!!!!!"; a group whose value exceeds 32 bits gives 0; a final
// partial group of n characters gives n - 1 bytes (a single character gives none).
std::string ASCII85DecodeData(std::string_view text);

// Hexadecimal text -> bytes (ISO 32000-1, 7.4.2). Decoding stops at '>'. Only letters and
// digits count; a pair holding a letter beyond F gives 0; an odd final digit is followed by 0.
std::string ASCIIHexDecodeData(std::string_view text);

// Run-length data -> bytes (ISO 32000-1, 7.4.5). Length byte 128 ends the data; a literal run
// cut short by the end of the input copies what is there.
std::string RunLengthDecodeData(std::string_view data,
                                std::size_t maxOutput = kMaxDecodedStreamSize);

// One general filter of a chain, its parameters already read.
struct TFilterStep {
  enum class TKind : std::uint8_t { Flate, LZW, ASCII85, ASCIIHex, RunLength };
  TKind Kind = TKind::Flate;
  TPDFFlateParms Predictor;  // Flate and LZW; Predictor 1: none
  bool EarlyChange = true;   // LZW
};

// Everything: the consumer of a chain takes all its data.
inline constexpr std::size_t kWholeStream = std::numeric_limits<std::size_t>::max();

// Runs the steps in order over `data` (no steps: a copy of it). `needed`: the consumer
// reads only the first `needed` bytes of the result, so the last step stops once it has
// made them (with whole predictor rows) instead of decoding to its end: a stream that
// inflates to gigabytes costs what its image needs. The result may then hold a little more
// than `needed`, or less when the data ends early. Earlier steps run to their end. Each
// filter keeps its own rules: damage or a result beyond kMaxDecodedStreamSize empties it.
std::string RunFilterChain(std::string_view data, std::span<const TFilterStep> steps,
                           std::size_t needed = kWholeStream);
