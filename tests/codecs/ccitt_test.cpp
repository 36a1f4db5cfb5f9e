#include "pdf/codecs/ccitt/ccitt_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "pdf/codecs/ccitt/ccitt_tables.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// "0001 001 1" -> bytes, MSB first, the last byte padded with 0 bits.
Bytes Bits(std::string_view text) {
  Bytes out;
  int used = 8;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    if (used == 8) {
      out.push_back(0);
      used = 0;
    }
    if (c == '1') out.back() |= static_cast<std::uint8_t>(0x80 >> used);
    ++used;
  }
  return out;
}

constexpr const char* kEOL = "000000000001 ";
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

Bytes ReadFixture(const std::string& name) {
  std::ifstream in(std::string(EXTRACTIMG_SOURCE_DIR) + "/tests/data/ccitt/" + name,
                   std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct TPbm {
  int Width = 0;
  int Height = 0;
  Bytes Pixels;  // rows padded to bytes, 1 = black: the decoder's own layout
};

TPbm ReadPbm(const std::string& name) {
  const Bytes file = ReadFixture(name);
  TPbm pbm;
  std::string header(file.begin(), file.begin() + std::min<std::size_t>(file.size(), 32));
  int consumed = 0;
  EXPECT_EQ(std::sscanf(header.c_str(), "P4 %d %d%n", &pbm.Width, &pbm.Height, &consumed), 2);
  pbm.Pixels.assign(file.begin() + consumed + 1, file.end());
  return pbm;
}

struct TResult {
  Bytes Pixels;
  std::string Error;  // what() of an ECCITTError that reached the caller
};

TResult Decode(std::int64_t k, int width, int height, const Bytes& input, bool align = false,
               int fillOrder = 1) {
  TVPLCCITTDecoder decoder(width, height, fillOrder, align);
  TResult result;
  result.Pixels.assign(decoder.OutputSize(), 0);
  try {
    decoder.Decode(k, result.Pixels, input);
  } catch (const ECCITTError& e) {
    result.Error = e.what();
  }
  return result;
}

std::uint64_t Fnv1a(const Bytes& data) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (std::uint8_t b : data) h = (h ^ b) * 0x100000001b3u;
  return h;
}

// Index of the first differing row, or -1.
int FirstDifferentRow(const Bytes& a, const Bytes& b, int width) {
  const std::size_t stride = TVPLCCITTDecoder::RowStride(width);
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) return static_cast<int>(i / stride);
  return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()) / stride);
}

// ---- Code tables ------------------------------------------------------------------------

// Every code word of Tables 2, 3a, 3b/T.4 comes back out of the lookup tables with its
// run, length and kind, so no code shadows another (the tables are prefix-free).
template <class Table>
void ExpectRoundTrip(const Table& table, std::span<const ccitt::TCodeGroup> groups) {
  for (const ccitt::TCodeGroup& group : groups) {
    for (const ccitt::TRunCode& code : group.Codes) {
      // Any bits after the code must not matter.
      for (std::uint32_t tail : {0u, 0xFFFFFFFFu, 0x55555555u}) {
        const std::uint32_t bits = (static_cast<std::uint32_t>(code.Code) << (32 - code.Length)) |
                                   (tail >> code.Length);
        ccitt::TLookupEntry entry = table.Entries[bits >> (32 - Table::kRootBits)];
        if (entry.Kind == ccitt::TCodeKind::Subtable)
          entry = table.Entries[entry.Value + ((bits >> (32 - Table::kMaxLength)) &
                                               ((1u << Table::kSubBits) - 1))];
        EXPECT_EQ(entry.Kind, group.Kind) << "run " << code.Run;
        EXPECT_EQ(entry.Length, code.Length) << "run " << code.Run;
        if (group.Kind != ccitt::TCodeKind::EndOfLine) {
          EXPECT_EQ(entry.Value, code.Run);
        }
      }
    }
  }
}

TEST(CCITTTables, EveryCodeLooksUpToItself) {
  ExpectRoundTrip(ccitt::kWhiteTable, ccitt::kWhiteGroups);
  ExpectRoundTrip(ccitt::kBlackTable, ccitt::kBlackGroups);
  std::set<int> modes;
  for (const ccitt::TModeCode& code : ccitt::kModeCodes) {
    const ccitt::TModeEntry entry = ccitt::kModeTable[code.Code << (7 - code.Length)];
    EXPECT_EQ(entry.Mode, code.Mode);
    EXPECT_EQ(entry.Length, code.Length);
    modes.insert(static_cast<int>(code.Mode));
  }
  EXPECT_EQ(modes.size(), std::size(ccitt::kModeCodes));
}

// ---- Whole images -------------------------------------------------------------------------

struct TFixtureCase {
  const char* Fax;
  std::int64_t K;
  bool Align;
  const char* Expected;  // PBM with the expected pixels, or nullptr to check Hash
  int Width = 0;         // with Hash
  int Height = 0;
  std::uint64_t Hash = 0;  // FNV-1a of the expected buffer
};

// synthetic_* and all_codes_*: images made by make_fixtures.py and encoded by libtiff (or
// by its reference encoder, which reproduces libtiff bit for bit), covering every run
// code, runs past 2560, rows of single-pixel alternation (Width changing elements), rows
// opening with a white extended make-up code, with and without EOLs, fill and byte
// alignment. The others are image streams of the test corpus (pk_ccitt_k: libtiff strips
// in a PDF; eob_*: EndOfBlock true and false; issue*, bug*: real-world files), whose
// pixels were checked against poppler's pdfimages.
const TFixtureCase kFixtures[] = {
    {"all_codes_k0_eol.fax", 0, false, "all_codes.pbm"},
    {"all_codes_k-1.fax", -1, false, "all_codes.pbm"},
    {"synthetic_k-1.fax", -1, false, "synthetic.pbm"},
    {"synthetic_k-1_aligned.fax", -1, true, "synthetic.pbm"},
    {"synthetic_k0.fax", 0, false, "synthetic.pbm"},
    {"synthetic_k0_aligned.fax", 0, true, "synthetic.pbm"},
    {"synthetic_k0_eol.fax", 0, false, "synthetic.pbm"},
    {"synthetic_k0_eol_fill.fax", 0, true, "synthetic.pbm"},
    {"synthetic_k0_eol_fill.fax", 0, false, "synthetic.pbm"},
    {"synthetic_k4.fax", 4, false, "synthetic.pbm"},
    {"synthetic_k4_aligned.fax", 4, true, "synthetic.pbm"},
    {"synthetic_k4_eol.fax", 4, false, "synthetic.pbm"},
    {"synthetic_k4_eol_fill.fax", 4, true, "synthetic.pbm"},
    {"synthetic_k4_eol_fill.fax", 4, false, "synthetic.pbm"},
    {"pk_ccitt_k_obj5_k0_eol.fax", 0, false, "pk_ccitt_k.pbm"},
    {"pk_ccitt_k_obj6_k3_eol.fax", 3, false, "pk_ccitt_k.pbm"},
    {"pk_ccitt_k_obj7_k1_eol_aligned.fax", 1, true, "pk_ccitt_k.pbm"},
    {"pk_ccitt_k_obj8_k0_eol_aligned.fax", 0, true, "pk_ccitt_k.pbm"},
    {"pk_ccitt_k_obj9_k-1.fax", -1, false, "pk_ccitt_k.pbm"},
    {"eob_obj6_k-1_eob_false.fax", -1, false, "eob_k-1.pbm"},
    {"eob_obj7_k-1_eob_true.fax", -1, false, "eob_k-1.pbm"},
    {"eob_obj8_k0_eob_false.fax", 0, false, "eob_k0.pbm"},
    {"eob_obj9_k0_eob_true.fax", 0, false, "eob_k0.pbm"},
    {"eob_obj10_k1_eob_false.fax", 1, false, "eob_k1.pbm"},
    {"eob_obj11_k1_eob_true.fax", 1, false, "eob_k1.pbm"},
    {"issue13561_reduced_obj15_k-1.fax", -1, false, nullptr, 421, 320, 0x9271b231f32cbad6u},
    {"issue4379_obj1_k-1.fax", -1, false, nullptr, 1000, 800, 0x33b21b06f69d465bu},
    {"bug1795263_obj386_k-1.fax", -1, false, nullptr, 1168, 202, 0x9488604c8c662ce1u},
    {"bug1795263_obj403_k-1.fax", -1, false, nullptr, 1168, 202, 0x6c74d0450ae177e0u},
    // The benchmark page: a full A4 page of text at 300 dpi.
    {"a4_text_300dpi_k-1.fax", -1, false, nullptr, 2480, 3508, 0x6f2dc8804d6a5650u},
};

TEST(CCITTDecoder, DecodesFixturesExactly) {
  for (const TFixtureCase& c : kFixtures) {
    SCOPED_TRACE(std::string(c.Fax) + (c.Align ? " aligned" : ""));
    const Bytes input = ReadFixture(c.Fax);
    if (c.Expected) {
      const TPbm expected = ReadPbm(c.Expected);
      const TResult got = Decode(c.K, expected.Width, expected.Height, input, c.Align);
      EXPECT_EQ(got.Error, "");
      EXPECT_EQ(FirstDifferentRow(got.Pixels, expected.Pixels, expected.Width), -1);
    } else {
      const TResult got = Decode(c.K, c.Width, c.Height, input, c.Align);
      EXPECT_EQ(got.Error, "");
      EXPECT_EQ(Fnv1a(got.Pixels), c.Hash);
    }
  }
}

TEST(CCITTDecoder, FillOrderTwoReadsBitReversedBytes) {
  const TPbm expected = ReadPbm("synthetic.pbm");
  Bytes input = ReadFixture("synthetic_k4_eol.fax");
  for (std::uint8_t& b : input) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1 << i)) r |= static_cast<std::uint8_t>(0x80 >> i);
    b = r;
  }
  const TResult got = Decode(4, expected.Width, expected.Height, input, false, 2);
  EXPECT_EQ(got.Error, "");
  EXPECT_EQ(got.Pixels, expected.Pixels);
}

// Data cut half-way: K = 0 and K < 0 keep every row before the damage and leave the rest
// white without an error (at most the row that was cut is partly painted); K > 0 reports
// the missing EOL.
TEST(CCITTDecoder, TruncatedDataKeepsTheRowsBeforeTheCut) {
  const TPbm expected = ReadPbm("synthetic.pbm");
  const std::size_t stride = TVPLCCITTDecoder::RowStride(expected.Width);
  for (const auto& [fax, k] : {std::pair{"synthetic_k0.fax", 0}, {"synthetic_k0_eol.fax", 0},
                               {"synthetic_k-1.fax", -1}}) {
    SCOPED_TRACE(fax);
    Bytes input = ReadFixture(fax);
    input.resize(input.size() / 2);
    const TResult got = Decode(k, expected.Width, expected.Height, input);
    EXPECT_EQ(got.Error, "");
    const int kept = FirstDifferentRow(got.Pixels, expected.Pixels, expected.Width);
    EXPECT_GE(kept, expected.Height / 4);
    for (std::size_t i = (kept + 1) * stride; i < got.Pixels.size(); ++i)
      ASSERT_EQ(got.Pixels[i], 0) << "row " << i / stride;
  }
  Bytes input = ReadFixture("synthetic_k4_eol.fax");
  input.resize(input.size() / 2);
  EXPECT_EQ(Decode(4, expected.Width, expected.Height, input).Error,
            TCCITTMessages::kEOLNotFound);
}

// ---- Crafted rows -------------------------------------------------------------------------

struct TRowCase {
  const char* Name;
  std::int64_t K;
  int Width;
  int Height;
  std::string Bits;
  Bytes Expected;
  bool Align = false;
};

// Rows of width 8 unless said otherwise. MH "1000 10 0111" is white 3, black 3, white 2;
// G4 "001 1000 10 1" is the same row under a white one (horizontal, then V0 to the end).
const std::string kRowMH = "1000 10 0111 ";
const std::string kRowG4 = "001 1000 10 1 ";

const TRowCase kRowCases[] = {
    // T.6 data ending in EOFB before Height rows: the rest is white, no error.
    {"EOFB before Height", -1, 8, 4, kRowG4 + "111 " + kEOL + kEOL, {0x1C, 0x1C, 0, 0}},
    // The data simply ending reads as EOFB too.
    {"G4 data ends early", -1, 8, 3, kRowG4, {0x1C, 0, 0}},
    // An invalid white code in the last row: the rows before it stay.
    {"G4 invalid code in last row", -1, 8, 2, kRowG4 + "001 000000001 0000", {0x1C, 0}},
    {"G4 bad extension", -1, 8, 2, kRowG4 + "0000001 000", {0x1C, 0}},
    // Black runs coded past Width are cut there; the pad bits of the row stay 0.
    {"K0 overlong black run", 0, 10, 2, "0111 0000001111 0000110111 1000 10 1011",
     {0x3F, 0xC0, 0x1C, 0x00}},
    {"K4 overlong black run", 4, 10, 1,
     std::string(kEOL) + "1 0111 0000001111 0000110111", {0x3F, 0xC0}},
    {"G4 overlong black run", -1, 10, 1, "001 0111 0000001111 0000110111", {0x3F, 0xC0}},
    // An EOL inside a one-dimensional row ends that row (the rest white) and leads the next.
    {"K0 EOL ends a short row", 0, 8, 2, std::string(kEOL) + "1000 10 " + kEOL + kRowMH,
     {0x1C, 0x1C}},
    {"K0 EOL inside a black run", 0, 8, 2, std::string(kEOL) + "1000 " + kEOL + kRowMH,
     {0x00, 0x1C}},
    // K = 0: damaged data keeps the rows decoded before it, and what the damaged row had
    // painted.
    {"K0 invalid code", 0, 8, 3, kRowMH + "1000 10 000000001 0", {0x1C, 0x1C, 0}},
    // K > 0: RTC (six EOL + 1) before Height rows ends the image; the rest is white.
    {"K4 RTC before Height", 4, 8, 4,
     std::string(kEOL) + "1 " + kRowMH + kEOL + "0 111 " + Repeat(std::string(kEOL) + "1 ", 6),
     {0x1C, 0x1C, 0, 0}},
    // K > 0 with EncodedByteAlign: the EOL search finds each row wherever it starts.
    {"K4 EOLs byte-aligned", 4, 8, 2,
     std::string(kEOL) + "1 " + kRowMH + "000 " + kEOL + "0 111", {0x1C, 0x1C}, true},
    // T.6 uncompressed mode: "1" black, "01" white black, "00001" four
    // white and a black, exit "0000001" + tag 0. The next row repeats it with V0s, which
    // only works if the changing elements of the uncompressed row were recorded.
    {"G4 uncompressed mode", -1, 8, 2, "0000001111 1 01 00001 0000001 0 111111", {0xA1, 0xA1}},
    // Uncompressed mode: five white, then exit with two more white and tag 1 (black next).
    {"G4 uncompressed exit into black", -1, 8, 1, "0000001111 000001 000000001 1 1",
     {0x01}},
};

TEST(CCITTDecoder, CraftedRows) {
  for (const TRowCase& c : kRowCases) {
    SCOPED_TRACE(c.Name);
    const TResult got = Decode(c.K, c.Width, c.Height, Bits(c.Bits), c.Align);
    EXPECT_EQ(got.Error, "");
    EXPECT_EQ(got.Pixels, c.Expected);
  }
}

// Zero width or height: nothing is read or painted, whatever the data, in every mode.
TEST(CCITTDecoder, EmptyImages) {
  const Bytes junk = Bits("0000000 0000000 0000000 1");
  for (std::int64_t k : {-1, 0, 4}) {
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {0, 0}}) {
      const TResult got = Decode(k, w, h, junk);
      EXPECT_EQ(got.Error, "") << k;
      EXPECT_EQ(got.Pixels.size(), static_cast<std::size_t>(h) * ((w + 7) / 8));
    }
  }
}

struct TErrorCase {
  const char* Name;
  std::string Bits;
  const char* Message;
  int FillOrder = 1;
};

// K > 0: each failure reaches the caller with its message; the same damage under K = 0 or
// K < 0 (where the codes mean the same) is contained.
const TErrorCase kTwoDErrors[] = {
    {"first row two-dimensional", std::string(kEOL) + "0 1", TCCITTMessages::kFirstScanlineNot1D},
    {"too few rows", std::string(kEOL) + "1 " + kRowMH, TCCITTMessages::kEOLNotFound},
    {"no data", "", TCCITTMessages::kEOLNotFound},
    {"extension in a 2-D row", std::string(kEOL) + "1 " + kRowMH + kEOL + "0 0000001 111",
     TCCITTMessages::kInvalid2DGroup3},
    {"EOL as a mode", std::string(kEOL) + "1 " + kRowMH + kEOL + "0 " + kEOL,
     TCCITTMessages::kInvalid2DGroup3},
    {"EOL in a white run", std::string(kEOL) + "1 " + kRowMH + kEOL + "0 001 " + kEOL,
     TCCITTMessages::kEOLInWhiteRun},
    {"EOL in a black run", std::string(kEOL) + "1 " + kRowMH + kEOL + "0 001 1000 " + kEOL,
     TCCITTMessages::kEOLInBlackRun},
    {"invalid white code", std::string(kEOL) + "1 000000001 0", TCCITTMessages::kInvalidCode},
    {"fill order 3", std::string(kEOL) + "1 " + kRowMH, TCCITTMessages::kBadFillOrder, 3},
};

TEST(CCITTDecoder, TwoDimensionalGroup3ErrorsReachTheCaller) {
  for (const TErrorCase& c : kTwoDErrors) {
    SCOPED_TRACE(c.Name);
    TVPLCCITTDecoder decoder(8, 2, c.FillOrder, false);
    Bytes out(decoder.OutputSize(), 0);
    try {
      decoder.DecodeGroup3TwoD(out, Bits(c.Bits));
      ADD_FAILURE() << "no error";
    } catch (const ECCITTError& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
  for (std::int64_t k : {0, -1}) {
    const TResult got = Decode(k, 8, 2, Bits(kRowMH), false, 3);
    EXPECT_EQ(got.Error, "");
    EXPECT_EQ(got.Pixels, Bytes(2, 0));
  }
}

TEST(CCITTDecoder, RejectsCallerMistakes) {
  EXPECT_THROW(TVPLCCITTDecoder(-1, 1), std::invalid_argument);
  EXPECT_THROW(TVPLCCITTDecoder(1, -1), std::invalid_argument);
  TVPLCCITTDecoder decoder(9, 3);
  Bytes small(5, 0);
  EXPECT_THROW(decoder.DecodeGroup4(small, Bytes{}), std::invalid_argument);
}

}  // namespace
