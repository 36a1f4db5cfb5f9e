#include "pdf/codecs/jbig2/mmr.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pdf/codecs/jbig2/jbig2_error.h"

namespace jbig2 {

// Table 2/T.4 - Terminating codes, white runs 0..63.
const TMMRCode kWhiteTerminatingCodes[64] = {
    {0, 8, 0b00110101},  {1, 6, 0b000111},    {2, 4, 0b0111},      {3, 4, 0b1000},
    {4, 4, 0b1011},      {5, 4, 0b1100},      {6, 4, 0b1110},      {7, 4, 0b1111},
    {8, 5, 0b10011},     {9, 5, 0b10100},     {10, 5, 0b00111},    {11, 5, 0b01000},
    {12, 6, 0b001000},   {13, 6, 0b000011},   {14, 6, 0b110100},   {15, 6, 0b110101},
    {16, 6, 0b101010},   {17, 6, 0b101011},   {18, 7, 0b0100111},  {19, 7, 0b0001100},
    {20, 7, 0b0001000},  {21, 7, 0b0010111},  {22, 7, 0b0000011},  {23, 7, 0b0000100},
    {24, 7, 0b0101000},  {25, 7, 0b0101011},  {26, 7, 0b0010011},  {27, 7, 0b0100100},
    {28, 7, 0b0011000},  {29, 8, 0b00000010}, {30, 8, 0b00000011}, {31, 8, 0b00011010},
    {32, 8, 0b00011011}, {33, 8, 0b00010010}, {34, 8, 0b00010011}, {35, 8, 0b00010100},
    {36, 8, 0b00010101}, {37, 8, 0b00010110}, {38, 8, 0b00010111}, {39, 8, 0b00101000},
    {40, 8, 0b00101001}, {41, 8, 0b00101010}, {42, 8, 0b00101011}, {43, 8, 0b00101100},
    {44, 8, 0b00101101}, {45, 8, 0b00000100}, {46, 8, 0b00000101}, {47, 8, 0b00001010},
    {48, 8, 0b00001011}, {49, 8, 0b01010010}, {50, 8, 0b01010011}, {51, 8, 0b01010100},
    {52, 8, 0b01010101}, {53, 8, 0b00100100}, {54, 8, 0b00100101}, {55, 8, 0b01011000},
    {56, 8, 0b01011001}, {57, 8, 0b01011010}, {58, 8, 0b01011011}, {59, 8, 0b01001010},
    {60, 8, 0b01001011}, {61, 8, 0b00110010}, {62, 8, 0b00110011}, {63, 8, 0b00110100},
};

// Table 2/T.4 - Terminating codes, black runs 0..63.
const TMMRCode kBlackTerminatingCodes[64] = {
    {0, 10, 0b0000110111},    {1, 3, 0b010},            {2, 2, 0b11},
    {3, 2, 0b10},             {4, 3, 0b011},            {5, 4, 0b0011},
    {6, 4, 0b0010},           {7, 5, 0b00011},          {8, 6, 0b000101},
    {9, 6, 0b000100},         {10, 7, 0b0000100},       {11, 7, 0b0000101},
    {12, 7, 0b0000111},       {13, 8, 0b00000100},      {14, 8, 0b00000111},
    {15, 9, 0b000011000},     {16, 10, 0b0000010111},   {17, 10, 0b0000011000},
    {18, 10, 0b0000001000},   {19, 11, 0b00001100111},  {20, 11, 0b00001101000},
    {21, 11, 0b00001101100},  {22, 11, 0b00000110111},  {23, 11, 0b00000101000},
    {24, 11, 0b00000010111},  {25, 11, 0b00000011000},  {26, 12, 0b000011001010},
    {27, 12, 0b000011001011}, {28, 12, 0b000011001100}, {29, 12, 0b000011001101},
    {30, 12, 0b000001101000}, {31, 12, 0b000001101001}, {32, 12, 0b000001101010},
    {33, 12, 0b000001101011}, {34, 12, 0b000011010010}, {35, 12, 0b000011010011},
    {36, 12, 0b000011010100}, {37, 12, 0b000011010101}, {38, 12, 0b000011010110},
    {39, 12, 0b000011010111}, {40, 12, 0b000001101100}, {41, 12, 0b000001101101},
    {42, 12, 0b000011011010}, {43, 12, 0b000011011011}, {44, 12, 0b000001010100},
    {45, 12, 0b000001010101}, {46, 12, 0b000001010110}, {47, 12, 0b000001010111},
    {48, 12, 0b000001100100}, {49, 12, 0b000001100101}, {50, 12, 0b000001010010},
    {51, 12, 0b000001010011}, {52, 12, 0b000000100100}, {53, 12, 0b000000110111},
    {54, 12, 0b000000111000}, {55, 12, 0b000000100111}, {56, 12, 0b000000101000},
    {57, 12, 0b000001011000}, {58, 12, 0b000001011001}, {59, 12, 0b000000101011},
    {60, 12, 0b000000101100}, {61, 12, 0b000001011010}, {62, 12, 0b000001100110},
    {63, 12, 0b000001100111},
};

// Table 3a/T.4 - Make-up codes, white runs 64..1728.
const TMMRCode kWhiteMakeUpCodes[27] = {
    {64, 5, 0b11011},        {128, 5, 0b10010},       {192, 6, 0b010111},
    {256, 7, 0b0110111},     {320, 8, 0b00110110},    {384, 8, 0b00110111},
    {448, 8, 0b01100100},    {512, 8, 0b01100101},    {576, 8, 0b01101000},
    {640, 8, 0b01100111},    {704, 9, 0b011001100},   {768, 9, 0b011001101},
    {832, 9, 0b011010010},   {896, 9, 0b011010011},   {960, 9, 0b011010100},
    {1024, 9, 0b011010101},  {1088, 9, 0b011010110},  {1152, 9, 0b011010111},
    {1216, 9, 0b011011000},  {1280, 9, 0b011011001},  {1344, 9, 0b011011010},
    {1408, 9, 0b011011011},  {1472, 9, 0b010011000},  {1536, 9, 0b010011001},
    {1600, 9, 0b010011010},  {1664, 6, 0b011000},     {1728, 9, 0b010011011},
};

// Table 3a/T.4 - Make-up codes, black runs 64..1728.
const TMMRCode kBlackMakeUpCodes[27] = {
    {64, 10, 0b0000001111},      {128, 12, 0b000011001000},   {192, 12, 0b000011001001},
    {256, 12, 0b000001011011},   {320, 12, 0b000000110011},   {384, 12, 0b000000110100},
    {448, 12, 0b000000110101},   {512, 13, 0b0000001101100},  {576, 13, 0b0000001101101},
    {640, 13, 0b0000001001010},  {704, 13, 0b0000001001011},  {768, 13, 0b0000001001100},
    {832, 13, 0b0000001001101},  {896, 13, 0b0000001110010},  {960, 13, 0b0000001110011},
    {1024, 13, 0b0000001110100}, {1088, 13, 0b0000001110101}, {1152, 13, 0b0000001110110},
    {1216, 13, 0b0000001110111}, {1280, 13, 0b0000001010010}, {1344, 13, 0b0000001010011},
    {1408, 13, 0b0000001010100}, {1472, 13, 0b0000001010101}, {1536, 13, 0b0000001011010},
    {1600, 13, 0b0000001011011}, {1664, 13, 0b0000001100100}, {1728, 13, 0b0000001100101},
};

// Table 3b/T.4 - Extended make-up codes, runs 1792..2560 of either colour.
const TMMRCode kExtendedMakeUpCodes[13] = {
    {1792, 11, 0b00000001000},  {1856, 11, 0b00000001100},  {1920, 11, 0b00000001101},
    {1984, 12, 0b000000010010}, {2048, 12, 0b000000010011}, {2112, 12, 0b000000010100},
    {2176, 12, 0b000000010101}, {2240, 12, 0b000000010110}, {2304, 12, 0b000000010111},
    {2368, 12, 0b000000011100}, {2432, 12, 0b000000011101}, {2496, 12, 0b000000011110},
    {2560, 12, 0b000000011111},
};

namespace {

struct TRunEntry {
  std::uint16_t Run;
  std::uint8_t Length;  // 0: no code
};

// Direct lookup of the next kBits bits: every code of a colour is a prefix of some entry.
template <int kBits>
struct TRunTable {
  TRunEntry Entries[1 << kBits] = {};

  void Add(std::span<const TMMRCode> codes) {
    for (const TMMRCode& c : codes) {
      const int spare = kBits - c.Length;
      const std::uint32_t first = static_cast<std::uint32_t>(c.Code) << spare;
      for (std::uint32_t i = 0; i < (1u << spare); ++i) Entries[first + i] = {c.Run, c.Length};
    }
  }
};

constexpr int kWhiteBits = 12;  // longest white code
constexpr int kBlackBits = 13;  // longest black code

const TRunTable<kWhiteBits>& WhiteTable() {
  static const TRunTable<kWhiteBits> table = [] {
    TRunTable<kWhiteBits> t;
    t.Add(kWhiteTerminatingCodes);
    t.Add(kWhiteMakeUpCodes);
    t.Add(kExtendedMakeUpCodes);
    return t;
  }();
  return table;
}

const TRunTable<kBlackBits>& BlackTable() {
  static const TRunTable<kBlackBits> table = [] {
    TRunTable<kBlackBits> t;
    t.Add(kBlackTerminatingCodes);
    t.Add(kBlackMakeUpCodes);
    t.Add(kExtendedMakeUpCodes);
    return t;
  }();
  return table;
}

// Two-dimensional modes of Table 4/T.4.
enum class TMode { Pass, Horizontal, Vertical, Extension, EndOfLine, Invalid };

void FillBits(std::uint8_t* row, std::int64_t s, std::int64_t e) {
  if (s >= e) return;
  const std::int64_t sb = s >> 3;
  const std::int64_t eb = (e - 1) >> 3;
  const std::uint8_t fm = static_cast<std::uint8_t>(0xFF >> (s & 7));
  const std::uint8_t lm = static_cast<std::uint8_t>(0xFF << (7 - ((e - 1) & 7)));
  if (sb == eb) {
    row[sb] |= fm & lm;
    return;
  }
  row[sb] |= fm;
  if (eb - sb > 1) std::memset(row + sb + 1, 0xFF, static_cast<std::size_t>(eb - sb - 1));
  row[eb] |= lm;
}

constexpr std::uint32_t kEOL = 0x001;  // 000000000001
constexpr std::uint32_t kEOFB = 0x001001;

}  // namespace

std::uint32_t TMMRDecoder::Peek(int n) const {
  const std::size_t i = bitPos_ >> 3;
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | (i + k < data_.size() ? data_[i + k] : 0u);
  v <<= (bitPos_ & 7);
  return v >> (32 - n);
}

std::int64_t TMMRDecoder::DecodeRun(int colour) {
  std::int64_t total = 0;
  for (;;) {
    TRunEntry e;
    if (colour == 0) {
      e = WhiteTable().Entries[Peek(kWhiteBits)];
    } else {
      e = BlackTable().Entries[Peek(kBlackBits)];
    }
    if (e.Length == 0) {
      // No code matches: take one bit as a run of 1 so that decoding moves on.
      Consume(1);
      return total + 1;
    }
    Consume(e.Length);
    total += e.Run;
    if (e.Run < 64) return total;
  }
}

void TMMRDecoder::DecodeBitmap(TJBIG2Bitmap& bitmap, bool endOfBlock) {
  const std::int64_t w = bitmap.Width();
  const std::int32_t h = bitmap.Height();
  // Changing elements: even entries start black runs, odd entries end them. The reference
  // line is followed by sentinels at the width so that b1 and b2 always exist.
  constexpr int kSentinels = 4;
  std::vector<std::int64_t> ref;
  std::vector<std::int64_t> cur;
  ref.reserve(static_cast<std::size_t>(std::min<std::int64_t>(w, 1 << 16)) + kSentinels);
  cur.reserve(ref.capacity());
  ref.assign(kSentinels, w);
  bool eofb = false;

  auto addChange = [&](std::int64_t p) {
    if (!cur.empty() && p < cur.back()) p = cur.back();
    if (!cur.empty() && cur.back() == p) {
      cur.pop_back();  // two changes at one place cancel
    } else {
      cur.push_back(p);
    }
  };

  for (std::int32_t y = 0; y < h && !eofb; ++y) {
    if (Exhausted()) break;
    cur.clear();
    std::int64_t a0 = -1;
    int colour = 0;
    std::size_t ri = 0;
    while (a0 < w) {
      // b1: the first changing element of the reference line right of a0 whose colour is
      // the opposite of a0's; b2 the next one.
      if (ri > 0) --ri;
      while (ref[ri] <= a0 && ref[ri] < w) ++ri;
      if ((ri & 1) != static_cast<std::size_t>(colour)) ++ri;
      const std::int64_t b1 = ref[ri];
      const std::int64_t b2 = ref[ri + 1];
      const std::int64_t start = std::max<std::int64_t>(a0, 0);

      const std::uint32_t bits = Peek(7);
      TMode mode;
      int delta = 0;
      if (bits & 0x40) {
        mode = TMode::Vertical;  // 1: V0
        Consume(1);
      } else if ((bits >> 4) == 0b011 || (bits >> 4) == 0b010) {
        mode = TMode::Vertical;
        delta = (bits >> 4) == 0b011 ? 1 : -1;
        Consume(3);
      } else if ((bits >> 4) == 0b001) {
        mode = TMode::Horizontal;
        Consume(3);
      } else if ((bits >> 3) == 0b0001) {
        mode = TMode::Pass;
        Consume(4);
      } else if ((bits >> 1) == 0b000011 || (bits >> 1) == 0b000010) {
        mode = TMode::Vertical;
        delta = (bits >> 1) == 0b000011 ? 2 : -2;
        Consume(6);
      } else if (bits == 0b0000011 || bits == 0b0000010) {
        mode = TMode::Vertical;
        delta = bits == 0b0000011 ? 3 : -3;
        Consume(7);
      } else if (bits == 0b0000001) {
        mode = TMode::Extension;
      } else if (Peek(12) == kEOL) {
        mode = TMode::EndOfLine;
      } else {
        mode = TMode::Invalid;
        Consume(7);
      }

      if (mode == TMode::Extension) {
        eofb = true;  // uncompressed mode is not supported: the bitmap ends here
        break;
      }
      if (mode == TMode::EndOfLine) {
        Consume(12);
        if (Peek(12) == kEOL) Consume(12);
        eofb = true;
        break;
      }
      if (mode == TMode::Pass || mode == TMode::Invalid) {
        // The colour continues to b2; no changing element is made.
        a0 = b2;
      } else if (mode == TMode::Horizontal) {
        const std::int64_t run1 = DecodeRun(colour);
        const std::int64_t run2 = DecodeRun(colour ^ 1);
        const std::int64_t a1 = std::min(start + run1, w);
        const std::int64_t a2 = std::min(a1 + run2, w);
        addChange(a1);
        addChange(a2);
        a0 = a2;
      } else {
        const std::int64_t a1 = std::clamp<std::int64_t>(b1 + delta, start, w);
        addChange(a1);
        colour ^= 1;
        a0 = a1;
      }
    }
    if (eofb) break;
    std::uint8_t* row = bitmap.Row(y);
    for (std::size_t i = 0; i < cur.size(); i += 2)
      FillBits(row, cur[i], i + 1 < cur.size() ? cur[i + 1] : w);
    ref.swap(cur);
    ref.insert(ref.end(), kSentinels, w);
  }
  if (endOfBlock && !eofb && Peek(24) == kEOFB) Consume(24);
}

}  // namespace jbig2
