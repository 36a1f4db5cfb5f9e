#include "pdf/codecs/jbig2/huffman_tables.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pdf/codecs/jbig2/jbig2_error.h"

namespace jbig2 {

namespace {

// Tables B.1 to B.15 of T.88 Annex B: range low, prefix length, range length and code.
// The codes are those the tables print, which are the canonical codes of B.3 assigned
// in line order: ranges in ascending order, then the lower-range, upper-range and OOB
// lines.
// Table B.1
constexpr THuffmanLine kTableB1[] = {
    {0, 1, 4, 0b0},
    {16, 2, 8, 0b10},
    {272, 3, 16, 0b110},
    {65808, 3, 32, 0b111},
    {0, 0, kEndOfTable, 0},
};

// Table B.2
constexpr THuffmanLine kTableB2[] = {
    {0, 1, 0, 0b0},
    {1, 2, 0, 0b10},
    {2, 3, 0, 0b110},
    {3, 4, 3, 0b1110},
    {11, 5, 6, 0b11110},
    {75, 6, 32, 0b111110},
    {0, 6, kOutOfBand, 0b111111},  // OOB
    {0, 0, kEndOfTable, 0},
};

// Table B.3
constexpr THuffmanLine kTableB3[] = {
    {-256, 8, 8, 0b11111110},
    {0, 1, 0, 0b0},
    {1, 2, 0, 0b10},
    {2, 3, 0, 0b110},
    {3, 4, 3, 0b1110},
    {11, 5, 6, 0b11110},
    {-257, 8, kLowerRange, 0b11111111},  // lower range
    {75, 7, 32, 0b1111110},
    {0, 6, kOutOfBand, 0b111110},  // OOB
    {0, 0, kEndOfTable, 0},
};

// Table B.4
constexpr THuffmanLine kTableB4[] = {
    {1, 1, 0, 0b0},
    {2, 2, 0, 0b10},
    {3, 3, 0, 0b110},
    {4, 4, 3, 0b1110},
    {12, 5, 6, 0b11110},
    {76, 5, 32, 0b11111},
    {0, 0, kEndOfTable, 0},
};

// Table B.5
constexpr THuffmanLine kTableB5[] = {
    {-255, 7, 8, 0b1111110},
    {1, 1, 0, 0b0},
    {2, 2, 0, 0b10},
    {3, 3, 0, 0b110},
    {4, 4, 3, 0b1110},
    {12, 5, 6, 0b11110},
    {-256, 7, kLowerRange, 0b1111111},  // lower range
    {76, 6, 32, 0b111110},
    {0, 0, kEndOfTable, 0},
};

// Table B.6
constexpr THuffmanLine kTableB6[] = {
    {-2048, 5, 10, 0b11100},
    {-1024, 4, 9, 0b1000},
    {-512, 4, 8, 0b1001},
    {-256, 4, 7, 0b1010},
    {-128, 5, 6, 0b11101},
    {-64, 5, 5, 0b11110},
    {-32, 4, 5, 0b1011},
    {0, 2, 7, 0b00},
    {128, 3, 7, 0b010},
    {256, 3, 8, 0b011},
    {512, 4, 9, 0b1100},
    {1024, 4, 10, 0b1101},
    {-2049, 6, kLowerRange, 0b111110},  // lower range
    {2048, 6, 32, 0b111111},
    {0, 0, kEndOfTable, 0},
};

// Table B.7
constexpr THuffmanLine kTableB7[] = {
    {-1024, 4, 9, 0b1000},
    {-512, 3, 8, 0b000},
    {-256, 4, 7, 0b1001},
    {-128, 5, 6, 0b11010},
    {-64, 5, 5, 0b11011},
    {-32, 4, 5, 0b1010},
    {0, 4, 5, 0b1011},
    {32, 5, 5, 0b11100},
    {64, 5, 6, 0b11101},
    {128, 4, 7, 0b1100},
    {256, 3, 8, 0b001},
    {512, 3, 9, 0b010},
    {1024, 3, 10, 0b011},
    {-1025, 5, kLowerRange, 0b11110},  // lower range
    {2048, 5, 32, 0b11111},
    {0, 0, kEndOfTable, 0},
};

// Table B.8
constexpr THuffmanLine kTableB8[] = {
    {-15, 8, 3, 0b11111100},
    {-7, 9, 1, 0b111111100},
    {-5, 8, 1, 0b11111101},
    {-3, 9, 0, 0b111111101},
    {-2, 7, 0, 0b1111100},
    {-1, 4, 0, 0b1010},
    {0, 2, 1, 0b00},
    {2, 5, 0, 0b11010},
    {3, 6, 0, 0b111010},
    {4, 3, 4, 0b100},
    {20, 6, 1, 0b111011},
    {22, 4, 4, 0b1011},
    {38, 4, 5, 0b1100},
    {70, 5, 6, 0b11011},
    {134, 5, 7, 0b11100},
    {262, 6, 7, 0b111100},
    {390, 7, 8, 0b1111101},
    {646, 6, 10, 0b111101},
    {-16, 9, kLowerRange, 0b111111110},  // lower range
    {1670, 9, 32, 0b111111111},
    {0, 2, kOutOfBand, 0b01},  // OOB
    {0, 0, kEndOfTable, 0},
};

// Table B.9
constexpr THuffmanLine kTableB9[] = {
    {-31, 8, 4, 0b11111100},
    {-15, 9, 2, 0b111111100},
    {-11, 8, 2, 0b11111101},
    {-7, 9, 1, 0b111111101},
    {-5, 7, 1, 0b1111100},
    {-3, 4, 1, 0b1010},
    {-1, 3, 1, 0b010},
    {1, 3, 1, 0b011},
    {3, 5, 1, 0b11010},
    {5, 6, 1, 0b111010},
    {7, 3, 5, 0b100},
    {39, 6, 2, 0b111011},
    {43, 4, 5, 0b1011},
    {75, 4, 6, 0b1100},
    {139, 5, 7, 0b11011},
    {267, 5, 8, 0b11100},
    {523, 6, 8, 0b111100},
    {779, 7, 9, 0b1111101},
    {1291, 6, 11, 0b111101},
    {-32, 9, kLowerRange, 0b111111110},  // lower range
    {3339, 9, 32, 0b111111111},
    {0, 2, kOutOfBand, 0b00},  // OOB
    {0, 0, kEndOfTable, 0},
};

// Table B.10
constexpr THuffmanLine kTableB10[] = {
    {-21, 7, 4, 0b1111010},
    {-5, 8, 0, 0b11111100},
    {-4, 7, 0, 0b1111011},
    {-3, 5, 0, 0b11000},
    {-2, 2, 2, 0b00},
    {2, 5, 0, 0b11001},
    {3, 6, 0, 0b110110},
    {4, 7, 0, 0b1111100},
    {5, 8, 0, 0b11111101},
    {6, 2, 6, 0b01},
    {70, 5, 5, 0b11010},
    {102, 6, 5, 0b110111},
    {134, 6, 6, 0b111000},
    {198, 6, 7, 0b111001},
    {326, 6, 8, 0b111010},
    {582, 6, 9, 0b111011},
    {1094, 6, 10, 0b111100},
    {2118, 7, 11, 0b1111101},
    {-22, 8, kLowerRange, 0b11111110},  // lower range
    {4166, 8, 32, 0b11111111},
    {0, 2, kOutOfBand, 0b10},  // OOB
    {0, 0, kEndOfTable, 0},
};

// Table B.11
constexpr THuffmanLine kTableB11[] = {
    {1, 1, 0, 0b0},
    {2, 2, 1, 0b10},
    {4, 4, 0, 0b1100},
    {5, 4, 1, 0b1101},
    {7, 5, 1, 0b11100},
    {9, 5, 2, 0b11101},
    {13, 6, 2, 0b111100},
    {17, 7, 2, 0b1111010},
    {21, 7, 3, 0b1111011},
    {29, 7, 4, 0b1111100},
    {45, 7, 5, 0b1111101},
    {77, 7, 6, 0b1111110},
    {141, 7, 32, 0b1111111},
    {0, 0, kEndOfTable, 0},
};

// Table B.12
constexpr THuffmanLine kTableB12[] = {
    {1, 1, 0, 0b0},
    {2, 2, 0, 0b10},
    {3, 3, 1, 0b110},
    {5, 5, 0, 0b11100},
    {6, 5, 1, 0b11101},
    {8, 6, 1, 0b111100},
    {10, 7, 0, 0b1111010},
    {11, 7, 1, 0b1111011},
    {13, 7, 2, 0b1111100},
    {17, 7, 3, 0b1111101},
    {25, 7, 4, 0b1111110},
    {41, 8, 5, 0b11111110},
    {73, 8, 32, 0b11111111},
    {0, 0, kEndOfTable, 0},
};

// Table B.13
constexpr THuffmanLine kTableB13[] = {
    {1, 1, 0, 0b0},
    {2, 3, 0, 0b100},
    {3, 4, 0, 0b1100},
    {4, 5, 0, 0b11100},
    {5, 4, 1, 0b1101},
    {7, 3, 3, 0b101},
    {15, 6, 1, 0b111010},
    {17, 6, 2, 0b111011},
    {21, 6, 3, 0b111100},
    {29, 6, 4, 0b111101},
    {45, 6, 5, 0b111110},
    {77, 7, 6, 0b1111110},
    {141, 7, 32, 0b1111111},
    {0, 0, kEndOfTable, 0},
};

// Table B.14
constexpr THuffmanLine kTableB14[] = {
    {-2, 3, 0, 0b100},
    {-1, 3, 0, 0b101},
    {0, 1, 0, 0b0},
    {1, 3, 0, 0b110},
    {2, 3, 0, 0b111},
    {0, 0, kEndOfTable, 0},
};

// Table B.15
constexpr THuffmanLine kTableB15[] = {
    {-24, 7, 4, 0b1111100},
    {-8, 6, 2, 0b111100},
    {-4, 5, 1, 0b11100},
    {-2, 4, 0, 0b1100},
    {-1, 3, 0, 0b100},
    {0, 1, 0, 0b0},
    {1, 3, 0, 0b101},
    {2, 4, 0, 0b1101},
    {3, 5, 1, 0b11101},
    {5, 6, 2, 0b111101},
    {9, 7, 4, 0b1111101},
    {-25, 7, kLowerRange, 0b1111110},  // lower range
    {25, 7, 32, 0b1111111},
    {0, 0, kEndOfTable, 0},
};

constexpr std::span<const THuffmanLine> kStandardTables[15] = {
    kTableB1, kTableB2,  kTableB3,  kTableB4,  kTableB5,  kTableB6,  kTableB7, kTableB8,
    kTableB9, kTableB10, kTableB11, kTableB12, kTableB13, kTableB14, kTableB15,
};

}  // namespace

THuffmanTable::THuffmanTable(std::span<const THuffmanLine> lines) {
  for (const THuffmanLine& l : lines) {
    if (l.RangeLength == kEndOfTable) break;
    if (l.PrefixLength <= 0) continue;
    if (l.PrefixLength > 32) throw EJBIG2Error("Huffman code too long");
    if (l.PrefixLength < 32 && l.PrefixCode >> l.PrefixLength)
      throw EJBIG2Error("Huffman codes over-subscribed");
    lines_.push_back(l);
  }
  std::stable_sort(lines_.begin(), lines_.end(), [](const THuffmanLine& a, const THuffmanLine& b) {
    return a.PrefixLength != b.PrefixLength ? a.PrefixLength < b.PrefixLength : a.PrefixCode < b.PrefixCode;
  });
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const THuffmanLine& l = lines_[i];
    Length& len = byLength_[l.PrefixLength];
    if (len.Count == 0) {
      len.FirstCode = l.PrefixCode;
      len.Index = static_cast<std::uint32_t>(i);
    } else if (l.PrefixCode != len.FirstCode + len.Count) {
      throw EJBIG2Error("Huffman codes not canonical");
    }
    ++len.Count;
    maxLength_ = std::max(maxLength_, l.PrefixLength);
  }
}

THuffmanTable BuildPrefixCodes(std::span<const THuffmanLine> lines) {
  std::vector<THuffmanLine> sorted;
  for (const THuffmanLine& l : lines) {
    if (l.RangeLength == kEndOfTable) break;
    if (l.PrefixLength > 0) sorted.push_back(l);
  }
  std::stable_sort(sorted.begin(), sorted.end(), [](const THuffmanLine& a, const THuffmanLine& b) {
    return a.PrefixLength < b.PrefixLength;
  });
  std::uint64_t code = 0;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0) code = (code + 1) << (sorted[i].PrefixLength - sorted[i - 1].PrefixLength);
    if (sorted[i].PrefixLength > 32 || code >> sorted[i].PrefixLength)
      throw EJBIG2Error("Huffman codes over-subscribed");
    sorted[i].PrefixCode = static_cast<std::uint32_t>(code);
  }
  return THuffmanTable(sorted);
}

THuffmanTable ReadCodeTable(TStreamReader& data) {
  const std::uint8_t flags = data.NextByte();
  const bool HTOOB = flags & 1;
  const int HTPS = ((flags >> 1) & 7) + 1;
  const int HTRS = ((flags >> 4) & 7) + 1;
  const std::int64_t HTLOW = data.NextInt32();
  const std::int64_t HTHIGH = data.NextInt32();
  std::vector<THuffmanLine> lines;
  auto add = [&](std::int64_t rangeLow, int prefixLength, int rangeLength) {
    if (lines.size() >= kMaxCodeTableLines) throw EJBIG2Error("code table too long");
    // Lines without a code are never decoded; a coded range wider than 32 bits could not be.
    if (prefixLength > 0 && rangeLength > 32) throw EJBIG2Error("code table range too wide");
    lines.push_back({static_cast<std::int32_t>(rangeLow), prefixLength, rangeLength, 0});
  };
  // B.2 step 3: ranges from HTLOW up, at least one, until they reach HTHIGH.
  std::int64_t CURRANGELOW = HTLOW;
  do {
    const int PREFLEN = static_cast<int>(data.NextBits(HTPS));
    const int RANGELEN = static_cast<int>(data.NextBits(HTRS));
    add(CURRANGELOW, PREFLEN, RANGELEN);
    // Past 2^32 every range has reached HTHIGH (a 32-bit value).
    CURRANGELOW = RANGELEN >= 32 ? HTHIGH : CURRANGELOW + (std::int64_t{1} << RANGELEN);
  } while (CURRANGELOW < HTHIGH);
  // Steps 4 to 6. The lower range line's low end, HTLOW - 1, must be a 32-bit value too.
  const int lowerLength = static_cast<int>(data.NextBits(HTPS));
  if (HTLOW == INT32_MIN && lowerLength > 0)
    throw EJBIG2Error("code table lower range out of range");
  add(HTLOW - 1, lowerLength, kLowerRange);
  add(HTHIGH, static_cast<int>(data.NextBits(HTPS)), 32);
  if (HTOOB) add(0, static_cast<int>(data.NextBits(HTPS)), kOutOfBand);
  return BuildPrefixCodes(lines);
}

std::span<const THuffmanLine> StandardTableLines(int n) {
  if (n < 1 || n > 15) throw EJBIG2Error("no such standard Huffman table");
  return kStandardTables[n - 1];
}

const THuffmanTable& StandardTable(int n) {
  static const std::vector<THuffmanTable> tables = [] {
    std::vector<THuffmanTable> t;
    for (int i = 1; i <= 15; ++i) t.emplace_back(StandardTableLines(i));
    return t;
  }();
  if (n < 1 || n > 15) throw EJBIG2Error("no such standard Huffman table");
  return tables[static_cast<std::size_t>(n - 1)];
}

std::optional<std::int32_t> THuffmanDecoder::DecodeValue(const THuffmanTable& table) {
  std::uint32_t code = 0;
  for (int len = 1; len <= table.MaxLength(); ++len) {
    code = (code << 1) | static_cast<std::uint32_t>(reader_.NextBit());
    const THuffmanLine* line = table.Find(len, code);
    if (!line) continue;
    std::int64_t value;
    if (line->RangeLength == kOutOfBand) return std::nullopt;
    if (line->RangeLength == kLowerRange) {
      value = std::int64_t{line->RangeLow} - reader_.NextBits(32);
    } else {
      value = std::int64_t{line->RangeLow} + reader_.NextBits(line->RangeLength);
    }
    if (value < INT32_MIN || value > INT32_MAX) throw EJBIG2Error("Huffman value out of range");
    return static_cast<std::int32_t>(value);
  }
  throw EJBIG2Error("invalid Huffman code");
}

}  // namespace jbig2
