// Huffman decoding of T.88 Annex B: table lines, the fifteen standard tables B.1 to B.15,
// the user-supplied tables of tables segments (B.2), canonical code assignment (B.3) and
// the decoder that reads values through a TStreamReader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pdf/codecs/jbig2/stream_reader.h"

namespace jbig2 {

// Special values of THuffmanLine::RangeLength.
inline constexpr int kEndOfTable = -1;
inline constexpr int kOutOfBand = -2;
inline constexpr int kLowerRange = -3;  // value = RangeLow - (32-bit number)

struct THuffmanLine {
  std::int32_t RangeLow;
  int PrefixLength;  // PREFLEN; 0: the line has no code
  int RangeLength;   // RANGELEN, or one of the special values above
  std::uint32_t PrefixCode;
};

// A decodable table. Codes of one length must be consecutive in line order, as canonical
// codes are (standard tables and BuildPrefixCodes results).
class THuffmanTable {
 public:
  THuffmanTable() = default;
  // Lines up to the end-of-table line (or the span's end); lines of length 0 are dropped.
  // Throws EJBIG2Error for codes longer than 32 bits or codes that do not fit their length.
  explicit THuffmanTable(std::span<const THuffmanLine> lines);

  const std::vector<THuffmanLine>& Lines() const { return lines_; }
  // The line whose code is code of length len, or nullptr.
  const THuffmanLine* Find(int len, std::uint32_t code) const {
    const Length& l = byLength_[len];
    const std::uint32_t i = code - l.FirstCode;
    return i < l.Count ? &lines_[l.Index + i] : nullptr;
  }
  int MaxLength() const { return maxLength_; }

 private:
  struct Length {
    std::uint32_t FirstCode = 0;
    std::uint32_t Count = 0;
    std::uint32_t Index = 0;
  };
  std::vector<THuffmanLine> lines_;  // sorted by length, then code
  Length byLength_[33];
  int maxLength_ = 0;
};

// B.3: canonical codes for lines given their prefix lengths (codes of the input ignored):
// lines of non-zero length in ascending length, ties in input order; throws EJBIG2Error
// when the lengths over-subscribe the code space.
THuffmanTable BuildPrefixCodes(std::span<const THuffmanLine> lines);

// A user-supplied table has at most this many lines. Real ones have a few dozen (the
// standard tables at most 22); each line costs 16 bytes from 2 bits of data.
inline constexpr std::size_t kMaxCodeTableLines = std::size_t{1} << 12;

// B.2: the code table that `data` (a tables segment's data, 7.4.13) holds: flags, HTLOW,
// HTHIGH, the range lines, the lower and upper range lines and the OOB line when HTOOB.
// Throws EJBIG2Error when the data is cut, the table has more than kMaxCodeTableLines lines,
// a coded line's range is longer than 32 bits or the lengths over-subscribe the codes.
THuffmanTable ReadCodeTable(TStreamReader& data);

// Standard table B.n, 1 <= n <= 15, built once.
const THuffmanTable& StandardTable(int n);
// The constant lines of B.n, end-of-table line included, as printed in Annex B.
std::span<const THuffmanLine> StandardTableLines(int n);

class THuffmanDecoder {
 public:
  explicit THuffmanDecoder(TStreamReader& reader) : reader_(reader) {}
  // B.4: one value, or nullopt for OOB. Throws EJBIG2Error when the data ends, no code
  // matches, or the value does not fit 32 bits.
  std::optional<std::int32_t> DecodeValue(const THuffmanTable& table);
  TStreamReader& Reader() { return reader_; }

 private:
  TStreamReader& reader_;
};

}  // namespace jbig2
