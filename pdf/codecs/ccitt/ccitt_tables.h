// Code tables of ITU-T T.4 (also used by T.6, and so by JBIG2's MMR regions) and the lookup
// tables built from them.
//
// The code lists below are written as the Recommendation prints them, one {run, length,
// code} row per code word, so that they can be checked against it line by line. The
// decoder never walks them: it indexes the direct lookup tables that are built from them
// at compile time (two levels for the run-length codes, one for the mode codes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ccitt {

struct TRunCode {
  std::uint16_t Run;
  std::uint8_t Length;  // bits
  std::uint16_t Code;   // the code word, right-aligned
};

// Table 2/T.4: terminating codes, white runs 0..63.
inline constexpr TRunCode kWhiteTerminating[] = {
    {0, 8, 0b00110101}, {1, 6, 0b000111},   {2, 4, 0b0111},     {3, 4, 0b1000},
    {4, 4, 0b1011},     {5, 4, 0b1100},     {6, 4, 0b1110},     {7, 4, 0b1111},
    {8, 5, 0b10011},    {9, 5, 0b10100},    {10, 5, 0b00111},   {11, 5, 0b01000},
    {12, 6, 0b001000},  {13, 6, 0b000011},  {14, 6, 0b110100},  {15, 6, 0b110101},
    {16, 6, 0b101010},  {17, 6, 0b101011},  {18, 7, 0b0100111}, {19, 7, 0b0001100},
    {20, 7, 0b0001000}, {21, 7, 0b0010111}, {22, 7, 0b0000011}, {23, 7, 0b0000100},
    {24, 7, 0b0101000}, {25, 7, 0b0101011}, {26, 7, 0b0010011}, {27, 7, 0b0100100},
    {28, 7, 0b0011000}, {29, 8, 0b00000010}, {30, 8, 0b00000011}, {31, 8, 0b00011010},
    {32, 8, 0b00011011}, {33, 8, 0b00010010}, {34, 8, 0b00010011}, {35, 8, 0b00010100},
    {36, 8, 0b00010101}, {37, 8, 0b00010110}, {38, 8, 0b00010111}, {39, 8, 0b00101000},
    {40, 8, 0b00101001}, {41, 8, 0b00101010}, {42, 8, 0b00101011}, {43, 8, 0b00101100},
    {44, 8, 0b00101101}, {45, 8, 0b00000100}, {46, 8, 0b00000101}, {47, 8, 0b00001010},
    {48, 8, 0b00001011}, {49, 8, 0b01010010}, {50, 8, 0b01010011}, {51, 8, 0b01010100},
    {52, 8, 0b01010101}, {53, 8, 0b00100100}, {54, 8, 0b00100101}, {55, 8, 0b01011000},
    {56, 8, 0b01011001}, {57, 8, 0b01011010}, {58, 8, 0b01011011}, {59, 8, 0b01001010},
    {60, 8, 0b01001011}, {61, 8, 0b00110010}, {62, 8, 0b00110011}, {63, 8, 0b00110100},
};

// Table 2/T.4: terminating codes, black runs 0..63.
inline constexpr TRunCode kBlackTerminating[] = {
    {0, 10, 0b0000110111},   {1, 3, 0b010},           {2, 2, 0b11},
    {3, 2, 0b10},            {4, 3, 0b011},           {5, 4, 0b0011},
    {6, 4, 0b0010},          {7, 5, 0b00011},         {8, 6, 0b000101},
    {9, 6, 0b000100},        {10, 7, 0b0000100},      {11, 7, 0b0000101},
    {12, 7, 0b0000111},      {13, 8, 0b00000100},     {14, 8, 0b00000111},
    {15, 9, 0b000011000},    {16, 10, 0b0000010111},  {17, 10, 0b0000011000},
    {18, 10, 0b0000001000},  {19, 11, 0b00001100111}, {20, 11, 0b00001101000},
    {21, 11, 0b00001101100}, {22, 11, 0b00000110111}, {23, 11, 0b00000101000},
    {24, 11, 0b00000010111}, {25, 11, 0b00000011000}, {26, 12, 0b000011001010},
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

// Table 3a/T.4: make-up codes, white runs 64..1728.
inline constexpr TRunCode kWhiteMakeUp[] = {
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

// Table 3a/T.4: make-up codes, black runs 64..1728.
inline constexpr TRunCode kBlackMakeUp[] = {
    {64, 10, 0b0000001111},     {128, 12, 0b000011001000},  {192, 12, 0b000011001001},
    {256, 12, 0b000001011011},  {320, 12, 0b000000110011},  {384, 12, 0b000000110100},
    {448, 12, 0b000000110101},  {512, 13, 0b0000001101100}, {576, 13, 0b0000001101101},
    {640, 13, 0b0000001001010}, {704, 13, 0b0000001001011}, {768, 13, 0b0000001001100},
    {832, 13, 0b0000001001101}, {896, 13, 0b0000001110010}, {960, 13, 0b0000001110011},
    {1024, 13, 0b0000001110100}, {1088, 13, 0b0000001110101}, {1152, 13, 0b0000001110110},
    {1216, 13, 0b0000001110111}, {1280, 13, 0b0000001010010}, {1344, 13, 0b0000001010011},
    {1408, 13, 0b0000001010100}, {1472, 13, 0b0000001010101}, {1536, 13, 0b0000001011010},
    {1600, 13, 0b0000001011011}, {1664, 13, 0b0000001100100}, {1728, 13, 0b0000001100101},
};

// Table 3b/T.4: extended make-up codes, runs 1792..2560 of either colour.
inline constexpr TRunCode kExtendedMakeUp[] = {
    {1792, 11, 0b00000001000},  {1856, 11, 0b00000001100},  {1920, 11, 0b00000001101},
    {1984, 12, 0b000000010010}, {2048, 12, 0b000000010011}, {2112, 12, 0b000000010100},
    {2176, 12, 0b000000010101}, {2240, 12, 0b000000010110}, {2304, 12, 0b000000010111},
    {2368, 12, 0b000000011100}, {2432, 12, 0b000000011101}, {2496, 12, 0b000000011110},
    {2560, 12, 0b000000011111},
};

// EOL (4.1.2/T.4): eleven 0 bits and a 1.
inline constexpr std::uint32_t kEOLCode = 0b000000000001;
inline constexpr int kEOLLength = 12;

// Table 4/T.4: two-dimensional mode codes.
enum class TMode : std::uint8_t {
  Pass,
  Horizontal,
  VerticalL3,
  VerticalL2,
  VerticalL1,
  Vertical0,
  VerticalR1,
  VerticalR2,
  VerticalR3,
  Extension,   // 0000001xxx: the three x bits select the extension (111: uncompressed)
  EndOfLine,   // 0000000: the start of an EOL, of EOFB/RTC, or data that has run out
};

struct TModeCode {
  TMode Mode;
  std::uint8_t Length;
  std::uint8_t Code;
};

inline constexpr TModeCode kModeCodes[] = {
    {TMode::Pass, 4, 0b0001},          {TMode::Horizontal, 3, 0b001},
    {TMode::Vertical0, 1, 0b1},        {TMode::VerticalR1, 3, 0b011},
    {TMode::VerticalR2, 6, 0b000011},  {TMode::VerticalR3, 7, 0b0000011},
    {TMode::VerticalL1, 3, 0b010},     {TMode::VerticalL2, 6, 0b000010},
    {TMode::VerticalL3, 7, 0b0000010}, {TMode::Extension, 7, 0b0000001},
    {TMode::EndOfLine, 7, 0b0000000},
};

// The vertical offset a1 - b1 of each vertical mode.
constexpr int VerticalOffset(TMode mode) {
  return static_cast<int>(mode) - static_cast<int>(TMode::Vertical0);
}

// ---- Lookup tables ------------------------------------------------------------------

enum class TCodeKind : std::uint8_t {
  Invalid,      // no code word starts with these bits
  Terminating,  // completes the run
  MakeUp,       // another code of the same colour follows
  EndOfLine,    // EOL, or a run of zero bits that can only lead to one (or to the end)
  Subtable,     // Value is the index of a second-level table
};

struct TLookupEntry {
  std::uint16_t Value = 0;  // run length, or subtable index
  std::uint8_t Length = 0;  // bits of the complete code
  TCodeKind Kind = TCodeKind::Invalid;
};

// A two-level table: the first RootBits of the input select an entry; codes longer than
// that sit in second-level tables of SubBits each, one per root prefix that needs one.
template <int RootBits, int SubBits, int Subtables>
struct TRunTable {
  static constexpr int kRootBits = RootBits;
  static constexpr int kSubBits = SubBits;
  static constexpr int kMaxLength = RootBits + SubBits;
  std::array<TLookupEntry, (1u << RootBits) + Subtables * (1u << SubBits)> Entries{};
};

struct TCodeGroup {
  std::span<const TRunCode> Codes;
  TCodeKind Kind;
};

namespace detail {

// Number of root prefixes that hold codes longer than rootBits.
constexpr int CountSubtables(std::span<const TCodeGroup> groups, int rootBits, bool withEOL) {
  std::array<bool, 1u << 12> needed{};
  int count = 0;
  auto need = [&](std::uint32_t prefix) {
    if (!needed[prefix]) {
      needed[prefix] = true;
      ++count;
    }
  };
  for (const TCodeGroup& group : groups)
    for (const TRunCode& code : group.Codes)
      if (code.Length > rootBits) need(code.Code >> (code.Length - rootBits));
  if (withEOL) need(0);
  return count;
}

// Fills [first, first + 2^(bits - length)) of a table indexed by `bits` bits with one code.
template <std::size_t N>
constexpr void Spread(std::array<TLookupEntry, N>& entries, std::size_t base, int bits,
                      std::uint32_t code, int codeBits, TLookupEntry entry) {
  const std::uint32_t first = code << (bits - codeBits);
  const std::uint32_t count = 1u << (bits - codeBits);
  for (std::uint32_t i = 0; i < count; ++i) entries[base + first + i] = entry;
}

}  // namespace detail

// Builds a run-length lookup table from code groups. Codes longer than RootBits go to
// subtables; every slot no code claims gets `unassigned`. With `eolAfterZeros`, every
// input that starts with that many 0 bits reads as EndOfLine (of length 12).
template <int RootBits, int SubBits, int Subtables>
constexpr TRunTable<RootBits, SubBits, Subtables> BuildRunTable(
    std::span<const TCodeGroup> groups, TLookupEntry unassigned, int eolAfterZeros) {
  TRunTable<RootBits, SubBits, Subtables> table;
  constexpr int kMax = RootBits + SubBits;
  for (auto& entry : table.Entries) entry = unassigned;
  std::array<int, 1u << RootBits> subtableOf{};
  for (auto& s : subtableOf) s = -1;
  int nextSubtable = 0;
  auto subtable = [&](std::uint32_t prefix) {
    if (subtableOf[prefix] < 0) {
      subtableOf[prefix] = nextSubtable++;
      table.Entries[prefix] = TLookupEntry{
          static_cast<std::uint16_t>((1u << RootBits) + subtableOf[prefix] * (1u << SubBits)),
          0, TCodeKind::Subtable};
    }
    return static_cast<std::size_t>(table.Entries[prefix].Value);
  };
  // Zero runs first, so that real codes (EOL among them) overwrite what they own.
  if (eolAfterZeros > 0) {
    const std::size_t base = subtable(0);
    detail::Spread(table.Entries, base, SubBits, 0, eolAfterZeros - RootBits,
                   TLookupEntry{0, kEOLLength, TCodeKind::EndOfLine});
  }
  for (const TCodeGroup& group : groups) {
    for (const TRunCode& code : group.Codes) {
      const TLookupEntry entry{code.Run, code.Length, group.Kind};
      if (code.Length <= RootBits) {
        detail::Spread(table.Entries, 0, RootBits, code.Code, code.Length, entry);
      } else {
        const std::uint32_t prefix = code.Code >> (code.Length - RootBits);
        const std::uint32_t rest = code.Code & ((1u << (code.Length - RootBits)) - 1);
        detail::Spread(table.Entries, subtable(prefix), SubBits, rest, code.Length - RootBits,
                       entry);
      }
    }
  }
  static_assert(kMax <= 16);
  return table;
}

inline constexpr TRunCode kEOL[] = {{0, kEOLLength, kEOLCode}};

inline constexpr TCodeGroup kWhiteGroups[] = {
    {kWhiteTerminating, TCodeKind::Terminating},
    {kWhiteMakeUp, TCodeKind::MakeUp},
    {kExtendedMakeUp, TCodeKind::MakeUp},
    {kEOL, TCodeKind::EndOfLine},
};

inline constexpr TCodeGroup kBlackGroups[] = {
    {kBlackTerminating, TCodeKind::Terminating},
    {kBlackMakeUp, TCodeKind::MakeUp},
    {kExtendedMakeUp, TCodeKind::MakeUp},
    {kEOL, TCodeKind::EndOfLine},
};

// White codes are 4..9 bits apart from the extended make-up codes and EOL (11, 12 bits).
// Ten or more 0 bits can only be fill before an EOL, or data that has run out: they read
// as EndOfLine. Any other unassigned pattern is an invalid code.
inline constexpr int kWhiteRootBits = 9;
inline constexpr int kWhiteSubBits = 3;
inline constexpr int kWhiteZerosAsEOL = 10;
inline constexpr auto kWhiteTable =
    BuildRunTable<kWhiteRootBits, kWhiteSubBits,
                  detail::CountSubtables(kWhiteGroups, kWhiteRootBits, true)>(
        kWhiteGroups, TLookupEntry{0, 0, TCodeKind::Invalid}, kWhiteZerosAsEOL);

// Black codes are 2..13 bits. An unassigned pattern (all start with 0000) reads as a
// black run of length 0 that takes 4 bits, so damage in a black run costs no more than
// the run; only the EOL code itself ends the line.
inline constexpr int kBlackRootBits = 6;
inline constexpr int kBlackSubBits = 7;
inline constexpr int kBlackZerosAsEOL = 0;
inline constexpr auto kBlackTable =
    BuildRunTable<kBlackRootBits, kBlackSubBits,
                  detail::CountSubtables(kBlackGroups, kBlackRootBits, true)>(
        kBlackGroups, TLookupEntry{0, 4, TCodeKind::Terminating}, kBlackZerosAsEOL);

// Mode lookup indexed by the next 7 bits.
struct TModeEntry {
  TMode Mode = TMode::EndOfLine;
  std::uint8_t Length = 7;
};

constexpr std::array<TModeEntry, 128> BuildModeTable() {
  std::array<TModeEntry, 128> table{};
  for (const TModeCode& code : kModeCodes) {
    const std::uint32_t first = static_cast<std::uint32_t>(code.Code) << (7 - code.Length);
    for (std::uint32_t i = 0; i < (1u << (7 - code.Length)); ++i)
      table[first + i] = TModeEntry{code.Mode, code.Length};
  }
  return table;
}

inline constexpr auto kModeTable = BuildModeTable();

}  // namespace ccitt
