// The arithmetic core of the JBIG2 codec: the MQ decoder and integer procedures
// (T.88 Annexes E and A), generic and refinement region decoding (6.2.5, 6.3.5), the
// MMR decoder (6.2.6) and the bitmap operations regions are composed with.
#include <gtest/gtest.h>

#include <ostream>
#include <random>

#include "codecs/jbig2_encoder.h"
#include "codecs/jbig2_test_util.h"
#include "pdf/codecs/jbig2/generic_region.h"
#include "pdf/codecs/jbig2/jbig2_error.h"
#include "pdf/codecs/jbig2/mmr.h"
#include "pdf/codecs/jbig2/refinement.h"

namespace {

using namespace jbig2;
using namespace jbig2test;

// A bitmap with text-like structure: runs, repeated rows and noise, so that every
// context bit and typical prediction get exercised.
TJBIG2Bitmap MakeBitmap(int w, int h, unsigned seed) {
  TJBIG2Bitmap bm(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    if (y > 0 && rng() % 4 == 0) {
      bm.CopyRowFrom(y, y - 1);
      continue;
    }
    int v = 0;
    for (int x = 0; x < w; ++x) {
      if (rng() % 5 == 0) v ^= 1;
      bm.SetPixel(x, y, v);
    }
  }
  return bm;
}

bool SamePixels(const TJBIG2Bitmap& a, const TJBIG2Bitmap& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         std::equal(a.Data().begin(), a.Data().end(), b.Data().begin());
}

// T.88 H.2: the test sequence of the arithmetic decoder, all decisions in one context.
TEST(JBIG2MQDecoder, DecodesTheStandardTestSequence) {
  const Bytes coded = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20, 0x00, 0x00, 0x41, 0x0D, 0xBB,
                       0x86, 0xF4, 0x31, 0x7F, 0xFF, 0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};
  const Bytes expected = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA,
                          0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7, 0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
  TArithmeticDecoder dec;
  TArithmeticDecoderStats stats(1);
  dec.InitDecoder(coded);
  Bytes decoded;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    unsigned byte = 0;
    for (int b = 0; b < 8; ++b) byte = (byte << 1) | static_cast<unsigned>(dec.DecodeBit(stats, 0));
    decoded.push_back(static_cast<std::uint8_t>(byte));
  }
  EXPECT_EQ(decoded, expected);
}

TEST(JBIG2MQDecoder, PastTheEndFeedsOnesWithoutReading) {
  TArithmeticDecoder dec;
  TArithmeticDecoderStats stats(1);
  const Bytes empty;
  dec.InitDecoder(empty);
  for (int i = 0; i < 10000; ++i) dec.DecodeBit(stats, 0);
  EXPECT_EQ(dec.Position(), 0u);
}

TEST(JBIG2IntegerDecoding, RoundTripsEveryRangeAndOOB) {
  const std::vector<std::optional<std::int32_t>> values = {
      0, 1, 3, 4, 19, 20, 83, 84, 339, 340, 4435, 4436, 100000, INT32_MAX,
      -1, -3, -4, -20, -340, -4436, -INT32_MAX, std::nullopt, 7};
  TMQEncoder enc;
  TEncoderContexts cx;
  cx.IAID.assign(2 << 9, 0);
  for (const auto& v : values) EncodeInteger(enc, cx.Integer[4], v);
  for (std::uint32_t id : {0u, 1u, 300u, 511u}) EncodeSymbolId(enc, cx.IAID, id, 9);
  const Bytes coded = enc.Finish();

  TArithmeticDecoder dec;
  dec.ResetIntegerContexts(9);
  dec.InitDecoder(coded);
  for (const auto& v : values) EXPECT_EQ(dec.DecodeInteger(dec.IADT), v);
  for (std::uint32_t id : {0u, 1u, 300u, 511u}) EXPECT_EQ(dec.DecodeSymbolId(9, dec.IAID), id);
}

TEST(JBIG2IntegerDecoding, ValueBeyond32BitsFails) {
  // Prefix 11111 selects 32 value bits plus 4436: all ones overflows.
  TMQEncoder enc;
  TEncoderContexts cx;
  std::uint32_t prev = 1;
  for (int i = 0; i < 38; ++i) {
    enc.Encode(cx.Integer[0], prev, i == 0 ? 0 : 1);
    prev = prev < 256 ? ((prev << 1) | (i == 0 ? 0 : 1)) : ((((prev << 1) | 1) & 0x1FF) | 0x100);
  }
  const Bytes coded = enc.Finish();
  TArithmeticDecoder dec;
  dec.ResetIntegerContexts(0);
  dec.InitDecoder(coded);
  EXPECT_THROW(dec.DecodeInteger(dec.IADH), EJBIG2Error);
}

struct TGenericCase {
  const char* Name;
  int Template;
  std::array<std::int16_t, 8> AT;  // all zero: the nominal positions
  bool TPGDON;
  int Width, Height;
};

// ctest and failures name the case, not its bytes.
void PrintTo(const TGenericCase& c, std::ostream* os) { *os << c.Name; }

class JBIG2GenericRegion : public ::testing::TestWithParam<TGenericCase> {};

TEST_P(JBIG2GenericRegion, DecodesWhatTheNaiveEncoderCoded) {
  const TGenericCase& c = GetParam();
  const std::array<std::int16_t, 8> at = c.AT == std::array<std::int16_t, 8>{} ? NominalGenericAT(c.Template) : c.AT;
  const TJBIG2Bitmap original = MakeBitmap(c.Width, c.Height, 7u + c.Template);
  TMQEncoder enc;
  TEncoderContexts cx;
  EncodeGeneric(enc, cx.Generic, original, c.Template, at, c.TPGDON);
  const Bytes coded = enc.Finish();

  TArithmeticDecoder dec;
  dec.ResetGenericContexts(c.Template, nullptr);
  dec.InitDecoder(coded);
  TJBIG2Bitmap decoded(c.Width, c.Height);
  TGenericRegionParams p;
  p.GBTEMPLATE = c.Template;
  p.TPGDON = c.TPGDON;
  p.GBAT = at;
  DecodeGenericRegion(decoded, p, dec);
  EXPECT_TRUE(SamePixels(original, decoded));
}

INSTANTIATE_TEST_SUITE_P(
    Templates, JBIG2GenericRegion,
    ::testing::Values(
        TGenericCase{"T0", 0, {}, false, 61, 17}, TGenericCase{"T1", 1, {}, false, 61, 17},
        TGenericCase{"T2", 2, {}, false, 61, 17}, TGenericCase{"T3", 3, {}, false, 61, 17},
        TGenericCase{"T0_TPGDON", 0, {}, true, 64, 30}, TGenericCase{"T1_TPGDON", 1, {}, true, 9, 30},
        TGenericCase{"T2_TPGDON", 2, {}, true, 33, 30}, TGenericCase{"T3_TPGDON", 3, {}, true, 1, 30},
        // AT pixels moved: far left on the same row (beyond the row window), two rows up,
        // to the right above, and onto not-yet-decoded pixels (read as 0).
        TGenericCase{"T0_MovedAT", 0, {-40, 0, -3, -2, 5, -1, -128, -1}, false, 150, 12},
        TGenericCase{"T0_MovedAT_TPGDON", 0, {-1, 0, 2, 0, 0, 1, 127, -128}, true, 70, 12},
        TGenericCase{"T1_MovedAT", 1, {-5, 0, 0, 0, 0, 0, 0, 0}, false, 40, 12},
        TGenericCase{"T3_MovedAT", 3, {-9, -1, 0, 0, 0, 0, 0, 0}, true, 40, 12}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(JBIG2GenericRegionSkip, SkippedPixelsAreZeroAndNotDecoded) {
  const TJBIG2Bitmap source = MakeBitmap(23, 9, 3);
  TJBIG2Bitmap skip(23, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 23; ++x) skip.SetPixel(x, y, (x * 7 + y * 3) % 5 == 0);
  TJBIG2Bitmap expected = source;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 23; ++x)
      if (skip.GetPixel(x, y)) expected.SetPixel(x, y, 0);
  TMQEncoder enc;
  TEncoderContexts cx;
  EncodeGeneric(enc, cx.Generic, expected, 0, NominalGenericAT(0), false, &skip);
  const Bytes coded = enc.Finish();
  TArithmeticDecoder dec;
  dec.ResetGenericContexts(0, nullptr);
  dec.InitDecoder(coded);
  TJBIG2Bitmap decoded(23, 9);
  TGenericRegionParams p;
  p.GBAT = NominalGenericAT(0);
  p.SKIP = &skip;
  DecodeGenericRegion(decoded, p, dec);
  EXPECT_TRUE(SamePixels(expected, decoded));
}

struct TRefinementCase {
  const char* Name;
  int Template;
  bool TPGRON;
  int Dx, Dy;
  std::array<std::int8_t, 4> AT;
};

void PrintTo(const TRefinementCase& c, std::ostream* os) { *os << c.Name; }

class JBIG2Refinement : public ::testing::TestWithParam<TRefinementCase> {};

TEST_P(JBIG2Refinement, DecodesWhatTheNaiveEncoderCoded) {
  const TRefinementCase& c = GetParam();
  const TJBIG2Bitmap reference = MakeBitmap(45, 21, 11);
  // The target differs from the reference by a shift and some flipped pixels.
  TJBIG2Bitmap target(47, 20);
  std::mt19937 rng(5);
  for (int y = 0; y < target.Height(); ++y)
    for (int x = 0; x < target.Width(); ++x)
      target.SetPixel(x, y, reference.GetPixel(x - c.Dx, y - c.Dy) ^ (rng() % 17 == 0));
  TMQEncoder enc;
  TEncoderContexts cx;
  EncodeRefinement(enc, cx.Refinement, target, c.Template, c.AT, reference, c.Dx, c.Dy, c.TPGRON);
  const Bytes coded = enc.Finish();

  TArithmeticDecoder dec;
  dec.ResetRefinementContexts(c.Template, nullptr);
  dec.InitDecoder(coded);
  TJBIG2Bitmap decoded(target.Width(), target.Height());
  TRefinementParams p;
  p.GRTEMPLATE = c.Template;
  p.TPGRON = c.TPGRON;
  p.GRAT = c.AT;
  p.GRREFERENCE = &reference;
  p.GRREFERENCEDX = c.Dx;
  p.GRREFERENCEDY = c.Dy;
  DecodeRefinement(decoded, p, dec);
  EXPECT_TRUE(SamePixels(target, decoded));
}

INSTANTIATE_TEST_SUITE_P(
    Templates, JBIG2Refinement,
    ::testing::Values(TRefinementCase{"T0", 0, false, 0, 0, {-1, -1, -1, -1}},
                      TRefinementCase{"T1", 1, false, 0, 0, {-1, -1, -1, -1}},
                      TRefinementCase{"T0_Offsets", 0, false, 3, -2, {-1, -1, -1, -1}},
                      TRefinementCase{"T1_NegativeOffsets_TPGRON", 1, true, -9, 1, {-1, -1, -1, -1}},
                      TRefinementCase{"T0_TPGRON", 0, true, 1, 1, {-1, -1, -1, -1}},
                      TRefinementCase{"T0_MovedAT", 0, false, 2, 0, {-3, 0, 2, 2}},
                      TRefinementCase{"T0_MovedAT_TPGRON", 0, true, 0, 3, {1, -2, -4, 1}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A page made with tiffcp -c g4 from a pbmtext rendering; the strip holds T.6 data.
TEST(JBIG2MMR, DecodesAGroup4Page) {
  const Bytes mmr = ReadFile(FixturePath("mmr_text.g4"));
  const Bytes pbm = ReadFile(FixturePath("mmr_text.pbm"));
  ASSERT_FALSE(mmr.empty());
  ASSERT_FALSE(pbm.empty());
  // "P4\n<w> <h>\n" then packed rows, 1 = black, as ours.
  int w = 0, h = 0, consumed = 0;
  ASSERT_EQ(std::sscanf(reinterpret_cast<const char*>(pbm.data()), "P4 %d %d%n", &w, &h, &consumed), 2);
  const std::size_t header = static_cast<std::size_t>(consumed) + 1;
  TJBIG2Bitmap bm(w, h);
  TMMRDecoder(mmr).DecodeBitmap(bm);
  ASSERT_EQ(pbm.size() - header, bm.Data().size());
  EXPECT_TRUE(std::equal(bm.Data().begin(), bm.Data().end(), pbm.begin() + static_cast<std::ptrdiff_t>(header)));
}

TEST(JBIG2MMR, EndOfBlockEndsTheBitmapAndCountsItsBytes) {
  // Row 1: V0 (a white row over a white reference: b1 is the width), then EOFB (two
  // EOL codes), 25 bits in all; the 0xFF after them is not taken. With three rows the
  // EOFB ends the bitmap early; with one it follows the last row (a gray-scale plane).
  const Bytes data = {0x80, 0x08, 0x00, 0x80, 0xFF};
  for (int rows : {3, 1}) {
    TJBIG2Bitmap bm(16, rows);
    TMMRDecoder mmr(data);
    mmr.DecodeBitmap(bm);
    EXPECT_EQ(mmr.BytesConsumed(), 4u) << rows;
    EXPECT_TRUE(std::all_of(bm.Data().begin(), bm.Data().end(), [](std::uint8_t b) { return b == 0; }));
  }
  // Without an EOFB the count ends with the last row's code.
  const Bytes v0 = {0x80, 0xFF};
  TJBIG2Bitmap one(16, 1);
  TMMRDecoder row(v0);
  row.DecodeBitmap(one);
  EXPECT_EQ(row.BytesConsumed(), 1u);
}

TEST(JBIG2MMR, GarbageNeverLoopsOrWritesOutside) {
  std::mt19937 rng(1);
  for (int i = 0; i < 200; ++i) {
    Bytes data(rng() % 64);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    TJBIG2Bitmap bm(1 + rng() % 100, 1 + rng() % 50);
    TMMRDecoder(data).DecodeBitmap(bm);
    // Padding bits past the width stay 0.
    const int used = bm.Width() & 7;
    for (int y = 0; used && y < bm.Height(); ++y) EXPECT_EQ(bm.Row(y)[bm.Stride() - 1] & (0xFF >> used), 0);
  }
}

TEST(JBIG2Bitmap, CombineIntoFollowsEachOperatorAndClips) {
  const TJBIG2Bitmap src = MakeBitmap(21, 7, 21);
  for (int op = 0; op <= 7; ++op) {
    for (auto [x, y] : {std::pair{-5, -2}, std::pair{3, 1}, std::pair{11, 4}, std::pair{40, 0}}) {
      SCOPED_TRACE(testing::Message() << "op " << op << " at " << x << "," << y);
      TJBIG2Bitmap dst = MakeBitmap(30, 9, 99);
      TJBIG2Bitmap expected = dst;
      for (int j = 0; j < src.Height(); ++j) {
        for (int i = 0; i < src.Width(); ++i) {
          const int dx = x + i, dy = y + j;
          if (dx < 0 || dy < 0 || dx >= 30 || dy >= 9) continue;
          const int s = src.GetPixel(i, j), d = expected.GetPixel(dx, dy);
          const int r[8] = {d | s, d & s, d ^ s, 1 - (d ^ s), s, d, d, d};
          expected.SetPixel(dx, dy, r[op]);
        }
      }
      dst.CombineInto(src, x, y, op);
      EXPECT_TRUE(SamePixels(expected, dst));
    }
  }
}

TEST(JBIG2Bitmap, ExtractRegionReadsZeroOutsideAndGrowFillsNewRows) {
  TJBIG2BitmapFactory factory;
  TJBIG2Bitmap* page = factory.NewBitmap(20, 4);
  page->Fill(1);
  const TJBIG2Bitmap* part = factory.ExtractRegion(*page, 15, -1, 3, 9);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(part->GetPixel(x, y), (y >= 1 && x < 5) ? 1 : 0) << x << "," << y;
  factory.GrowTo(*page, 6, 0);
  EXPECT_EQ(page->Height(), 6);
  EXPECT_EQ(page->GetPixel(19, 3), 1);
  EXPECT_EQ(page->GetPixel(19, 4), 0);
  factory.GrowTo(*page, 2, 1);  // never shrinks
  EXPECT_EQ(page->Height(), 6);
}

TEST(JBIG2Bitmap, HostileSizesFailBeforeAllocating) {
  TJBIG2BitmapFactory factory;
  EXPECT_THROW(factory.NewBitmap(0xFFFFFFFFll, 1), EJBIG2Error);
  EXPECT_THROW(factory.NewBitmap(1 << 20, 1 << 20), EJBIG2Error);
  EXPECT_THROW(factory.NewBitmap(-1, 5), EJBIG2Error);
  EXPECT_NO_THROW(factory.NewBitmap(0, 5));
}

}  // namespace
