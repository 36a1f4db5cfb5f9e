// Symbol dictionaries, text regions, pattern dictionaries and halftone regions (T.88 6.4
// to 6.7), and the Huffman tables of Annex B, through streams built by test encoders.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <random>

#include "codecs/jbig2_encoder.h"
#include "codecs/jbig2_test_util.h"
#include "pdf/codecs/jbig2/generic_region.h"
#include "pdf/codecs/jbig2/huffman_tables.h"
#include "pdf/codecs/jbig2/jbig2_decoder.h"
#include "pdf/codecs/jbig2/text_region.h"

namespace {

using namespace jbig2;
using namespace jbig2test;

// ---------------------------------------------------------------- Huffman tables

TEST(JBIG2HuffmanTables, PrintedCodesAreTheCanonicalCodesOfTheirLengths) {
  const int lineCounts[15] = {5, 8, 10, 7, 9, 15, 16, 22, 23, 22, 14, 14, 14, 6, 14};
  for (int n = 1; n <= 15; ++n) {
    SCOPED_TRACE(n);
    const std::span<const THuffmanLine> lines = StandardTableLines(n);
    EXPECT_EQ(static_cast<int>(lines.size()), lineCounts[n - 1]);
    EXPECT_EQ(lines.back().RangeLength, kEndOfTable);
    const THuffmanTable rebuilt = BuildPrefixCodes(lines);
    const THuffmanTable& table = StandardTable(n);
    ASSERT_EQ(rebuilt.Lines().size(), table.Lines().size());
    double kraft = 0;
    for (std::size_t i = 0; i < table.Lines().size(); ++i) {
      EXPECT_EQ(rebuilt.Lines()[i].PrefixCode, table.Lines()[i].PrefixCode);
      EXPECT_EQ(rebuilt.Lines()[i].RangeLow, table.Lines()[i].RangeLow);
      kraft += 1.0 / (1u << table.Lines()[i].PrefixLength);
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0);  // every table is a complete code
  }
}

TEST(JBIG2HuffmanTables, ValuesAtEveryRangeEdgeRoundTrip) {
  for (int n = 1; n <= 15; ++n) {
    SCOPED_TRACE(n);
    std::vector<std::optional<std::int32_t>> values;
    for (const THuffmanLine& l : StandardTableLines(n)) {
      if (l.RangeLength == kOutOfBand) values.push_back(std::nullopt);
      if (l.RangeLength == kLowerRange) values.insert(values.end(), {l.RangeLow, l.RangeLow - 1000000});
      if (l.RangeLength >= 0) {
        values.push_back(l.RangeLow);
        const std::int64_t top = l.RangeLength >= 31 ? INT32_MAX : l.RangeLow + (std::int64_t{1} << l.RangeLength) - 1;
        values.push_back(static_cast<std::int32_t>(top));
      }
    }
    TBitWriter w;
    for (const auto& v : values) EncodeHuffman(w, StandardTableLines(n), v);
    TStreamReader reader(w.Data);
    THuffmanDecoder decoder(reader);
    for (const auto& v : values) EXPECT_EQ(decoder.DecodeValue(StandardTable(n)), v);
  }
}

TEST(JBIG2HuffmanTables, BadCodesAndCutDataFail) {
  const std::vector<THuffmanLine> tooMany = {{0, 1, 0, 0}, {1, 1, 0, 0}, {2, 1, 0, 0}};
  EXPECT_THROW(BuildPrefixCodes(tooMany), EJBIG2Error);
  // An incomplete code: "1" matches nothing.
  const THuffmanTable partial = BuildPrefixCodes(std::vector<THuffmanLine>{{7, 1, 0, 0}});
  const Bytes ones = {0xFF};
  TStreamReader r1(ones);
  EXPECT_THROW(THuffmanDecoder(r1).DecodeValue(partial), EJBIG2Error);
  const Bytes cut = {0xFF, 0xFF};  // B.1's last line needs 32 more bits
  TStreamReader r2(cut);
  EXPECT_THROW(THuffmanDecoder(r2).DecodeValue(StandardTable(1)), EJBIG2Error);
}

// ---------------------------------------------------------------- encoders

std::vector<std::string> Rows(const TVPLJBIG2Decoder& d) {
  std::vector<std::string> rows;
  std::vector<std::uint8_t> row;
  for (int y = 0; y < d.Height(); ++y) {
    d.GetRow(y, row);
    std::string s;
    for (std::uint8_t v : row) s += static_cast<char>('0' + v);
    rows.push_back(s);
  }
  return rows;
}

std::vector<std::string> Rows(const TJBIG2Bitmap& bm) {
  std::vector<std::string> rows;
  for (int y = 0; y < bm.Height(); ++y) {
    std::string s;
    for (int x = 0; x < bm.Width(); ++x) s += static_cast<char>('0' + bm.GetPixel(x, y));
    rows.push_back(s);
  }
  return rows;
}

// ---------------------------------------------------------------- text regions

struct TCornerCase {
  const char* Name;
  int RefCorner;
  bool Transposed;
};

// ctest and failures name the case, not its bytes.
void PrintTo(const TCornerCase& c, std::ostream* os) { *os << c.Name; }

class JBIG2TextRegion : public ::testing::TestWithParam<TCornerCase> {};

// 300 symbols in the globals (SBSYMCODELEN 9), 1000 instances in strips of 4 rows on the
// page; one instance names symbol 300, one past the last: it draws nothing but counts.
TEST_P(JBIG2TextRegion, ThousandInstancesOfGlobalSymbolsLandOnTheirCorners) {
  const TCornerCase& c = GetParam();
  const std::vector<TJBIG2Bitmap> symbols = MakeSymbols(300, 1);
  TEncoderContexts dictCx;
  const Bytes globals = Segment(1, 0, {}, 0, SymbolDictionary(symbols, dictCx));

  TTextOptions o;
  o.LogStrips = 2;
  o.RefCorner = c.RefCorner;
  o.Transposed = c.Transposed;
  o.DsOffset = -2;
  std::mt19937 rng(3);
  std::vector<TInstance> instances;
  for (int strip = 0; strip < 40; ++strip) {
    std::int64_t s = 5 + rng() % 4;
    for (int k = 0; k < 25; ++k) {
      const std::uint32_t id = (strip == 7 && k == 3) ? 300u : static_cast<std::uint32_t>(rng() % 300);
      instances.push_back({id, s, strip * 6 + 20 + static_cast<std::int64_t>(rng() % 4)});
      s += 12 + rng() % 5;
    }
  }
  std::sort(instances.begin(), instances.end(), [](const TInstance& a, const TInstance& b) {
    return a.T / 4 != b.T / 4 ? a.T / 4 < b.T / 4 : a.S < b.S;
  });
  const int w = c.Transposed ? 280 : 400, h = c.Transposed ? 400 : 280;
  TJBIG2Bitmap expected(w, h);
  const Bytes page = Concat({Segment(2, 48, {}, 1, PageInfo(w, h)),
                             Segment(3, 6, {1}, 1, TextRegion(w, h, symbols, instances, o, expected))});
  TVPLJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(page, globals));
  EXPECT_EQ(Rows(d), Rows(expected));
}

INSTANTIATE_TEST_SUITE_P(Corners, JBIG2TextRegion,
                         ::testing::Values(TCornerCase{"BottomLeft", kBottomLeft, false},
                                           TCornerCase{"TopLeft", kTopLeft, false},
                                           TCornerCase{"BottomRight", kBottomRight, false},
                                           TCornerCase{"TopRight", kTopRight, false},
                                           TCornerCase{"TransposedBottomLeft", kBottomLeft, true},
                                           TCornerCase{"TransposedTopLeft", kTopLeft, true},
                                           TCornerCase{"TransposedBottomRight", kBottomRight, true},
                                           TCornerCase{"TransposedTopRight", kTopRight, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(JBIG2TextRegionRefinement, RefinedInstanceTakesItsRefinedSize) {
  const std::vector<TJBIG2Bitmap> symbols = MakeSymbols(3, 4);
  TEncoderContexts dictCx;
  TTextOptions o;
  o.Refine = true;
  // Symbol 1 refined two columns wider and one row taller.
  TJBIG2Bitmap refined(symbols[1].Width() + 2, symbols[1].Height() + 1);
  refined.CombineInto(symbols[1], 1, 0, kOpOr);
  refined.SetPixel(refined.Width() - 1, refined.Height() - 1, 1);
  std::vector<TInstance> instances = {{0, 2, 10}, {1, 4, 10}, {2, 9, 10}};
  instances[1].Rd[0] = 2;
  instances[1].Rd[1] = 1;
  instances[1].Refined = refined;
  TJBIG2Bitmap expected(40, 16);
  const Bytes stream = Concat({Segment(1, 0, {}, 1, SymbolDictionary(symbols, dictCx)),
                               Segment(2, 48, {}, 1, PageInfo(40, 16)),
                               Segment(3, 6, {1}, 1, TextRegion(40, 16, symbols, instances, o, expected))});
  TVPLJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(stream));
  EXPECT_EQ(Rows(d), Rows(expected));
}

TEST(JBIG2TextRegionPlacement, PageOfUnknownHeightGrowsToHoldATextRegion) {
  const std::vector<TJBIG2Bitmap> symbols = MakeSymbols(4, 8);
  TEncoderContexts dictCx;
  TJBIG2Bitmap region(30, 40);
  const Bytes text = TextRegion(30, 40, symbols, {TInstance(1, 3, 30), TInstance(2, 12, 38)}, {}, region);
  // The page starts one 16-row stripe high; the region at row 10 reaches row 49.
  Bytes placed = text;
  placed[15] = 10;  // region y
  const Bytes stream = Concat({Segment(1, 0, {}, 1, SymbolDictionary(symbols, dictCx)),
                               Segment(2, 48, {}, 1, PageInfo(30, 0xFFFFFFFF, 0, 0x8000 | 16)),
                               Segment(3, 6, {1}, 1, placed)});
  TVPLJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(stream));
  ASSERT_EQ(d.Height(), 50);
  TJBIG2Bitmap expected(30, 50);
  expected.CombineInto(region, 0, 10, kOpOr);
  EXPECT_EQ(Rows(d), Rows(expected));
}

TEST(JBIG2SymbolDictionary, RetainedContextsCarryIntoTheNextDictionary) {
  const std::vector<TJBIG2Bitmap> first = MakeSymbols(20, 5);
  const std::vector<TJBIG2Bitmap> second = MakeSymbols(20, 6);
  TEncoderContexts cx;  // one context set through both dictionaries
  TDictOptions retain;
  retain.Retain = true;
  TDictOptions reuse;
  reuse.UseRetained = true;
  reuse.ExportRuns = {20, 20};  // the runs cover the 20 input symbols too
  const Bytes d1 = SymbolDictionary(first, cx, retain);
  const Bytes d2 = SymbolDictionary(second, cx, reuse);
  // Draw symbol 20 (the second dictionary's first symbol) and symbol 0.
  std::vector<TJBIG2Bitmap> all = first;
  all.insert(all.end(), second.begin(), second.end());
  TJBIG2Bitmap expected(30, 20);
  const Bytes stream = Concat({Segment(1, 0, {}, 1, d1), Segment(2, 0, {1}, 1, d2),
                               Segment(3, 48, {}, 1, PageInfo(30, 20)),
                               Segment(4, 6, {1, 2}, 1, TextRegion(30, 20, all, {{20, 1, 12}, {0, 15, 12}}, {}, expected))});
  TVPLJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(stream));
  EXPECT_EQ(Rows(d), Rows(expected));
}

TEST(JBIG2SymbolDictionary, ExportRunsSelectSymbolsAndNeverOverrun) {
  const std::vector<TJBIG2Bitmap> symbols = MakeSymbols(6, 7);
  TEncoderContexts cx;
  TDictOptions o;
  o.ExportRuns = {2, 1, 2, 1};  // exports symbols 2 and 5
  o.DeclaredExports = 2;
  TJBIG2Bitmap expected(20, 12);
  const std::vector<TJBIG2Bitmap> exported = {symbols[2], symbols[5]};
  const Bytes stream = Concat({Segment(1, 0, {}, 1, SymbolDictionary(symbols, cx, o)),
                               Segment(2, 48, {}, 1, PageInfo(20, 12)),
                               Segment(3, 6, {1}, 1, TextRegion(20, 12, exported, {{0, 1, 9}, {1, 8, 9}}, {}, expected))});
  TVPLJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(stream));
  EXPECT_EQ(Rows(d), Rows(expected));

  TEncoderContexts cx2;
  o.ExportRuns = {2, 9};  // runs past the symbols
  TVPLJBIG2Decoder bad;
  EXPECT_THROW(bad.Decode(Concat({Segment(1, 0, {}, 1, SymbolDictionary(symbols, cx2, o)),
                                  Segment(2, 48, {}, 1, PageInfo(20, 12))})),
               EJBIG2Error);
}

// ---------------------------------------------------------------- Huffman coding

// A Huffman dictionary of one height class whose collective bitmap (total width 13) is
// stored uncompressed, and a Huffman text region drawing its symbols.
TEST(JBIG2Huffman, UncompressedCollectiveBitmapAndHuffmanTextRegion) {
  TJBIG2Bitmap a(5, 4), b(8, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) a.SetPixel(x, y, (x + y) % 2);
    for (int x = 0; x < 8; ++x) b.SetPixel(x, y, x == y || x == 7 - y);
  }
  TBitWriter sd;
  EncodeHuffman(sd, StandardTableLines(4), 4);            // HCDH (B.4)
  EncodeHuffman(sd, StandardTableLines(2), 5);            // DW (B.2)
  EncodeHuffman(sd, StandardTableLines(2), 3);            // DW: 8
  EncodeHuffman(sd, StandardTableLines(2), std::nullopt);  // end of class
  EncodeHuffman(sd, StandardTableLines(1), 0);            // BMSIZE 0: uncompressed
  sd.Align();
  for (int y = 0; y < 4; ++y) {
    // Two bytes per row; only the top 5 bits of the second are used, the rest is noise.
    unsigned bits = 0;
    for (int x = 0; x < 5; ++x) bits = (bits << 1) | static_cast<unsigned>(a.GetPixel(x, y));
    for (int x = 0; x < 8; ++x) bits = (bits << 1) | static_cast<unsigned>(b.GetPixel(x, y));
    sd.Bits((bits << 3) | 0x7, 16);
  }
  EncodeHuffman(sd, StandardTableLines(1), 0);  // export runs: 0 not exported, 2 exported
  EncodeHuffman(sd, StandardTableLines(1), 2);
  TByteWriter sdData;
  sdData.U16(1).U32(2).U32(2).Raw(sd.Data);

  // Text region: one strip, symbols b at S=1 and a at S=12, T=6 (bottom-left corner).
  TBitWriter tr;
  for (int i = 0; i < 35; ++i) tr.Bits(i == 1 ? 1 : 0, 4);  // only run code 1 (length 1): "0"
  tr.Bits(0, 1);
  tr.Bits(0, 1);  // both symbol IDs take 1-bit codes
  tr.Align();
  EncodeHuffman(tr, StandardTableLines(11), 1);  // initial DT: STRIPT = -1
  EncodeHuffman(tr, StandardTableLines(11), 7);  // strip DT: STRIPT = 6
  EncodeHuffman(tr, StandardTableLines(6), 1);   // FS: S = 1
  tr.Bits(1, 1);                                  // symbol 1 (b)
  EncodeHuffman(tr, StandardTableLines(8), 4);   // DS: 1 + 7 + 4 = 12
  tr.Bits(0, 1);                                  // symbol 0 (a)
  EncodeHuffman(tr, StandardTableLines(8), std::nullopt);
  TByteWriter trData;
  trData.Raw(RegionInfo(24, 8, 0, 0, kOpOr)).U16(1).U16(0).U32(2).Raw(tr.Data);

  TJBIG2Bitmap expected(24, 8);
  expected.CombineInto(b, 1, 3, kOpOr);
  expected.CombineInto(a, 12, 3, kOpOr);
  const Bytes stream = Concat({Segment(1, 0, {}, 1, sdData.Data), Segment(2, 48, {}, 1, PageInfo(24, 8)),
                               Segment(3, 6, {1}, 1, trData.Data)});
  TVPLJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(stream));
  EXPECT_EQ(Rows(d), Rows(expected));
}

// ---------------------------------------------------------------- halftones

// Pattern dictionary data: 4 x 4 patterns, arithmetic template 0.
Bytes PatternDictionary(const std::vector<TJBIG2Bitmap>& patterns) {
  const int pw = patterns[0].Width(), ph = patterns[0].Height();
  TJBIG2Bitmap collective(pw * static_cast<int>(patterns.size()), ph);
  for (std::size_t i = 0; i < patterns.size(); ++i) collective.CombineInto(patterns[i], pw * static_cast<int>(i), 0, kOpOr);
  TMQEncoder enc;
  TEncoderContexts cx;
  EncodeGeneric(enc, cx.Generic, collective, 0, {static_cast<std::int16_t>(-pw), 0, -3, -1, 2, -2, -2, -2}, false);
  TByteWriter w;
  w.U8(0).U8(pw).U8(ph).U32(static_cast<std::uint32_t>(patterns.size() - 1)).Raw(enc.Finish());
  return w.Data;
}

// Halftone region data over a grid of gray values, Gray-coded planes, template 0.
Bytes HalftoneRegion(int w, int h, const std::vector<std::vector<std::uint32_t>>& gray, int bpp, int gx, int gy,
                     int rx, int ry, bool skip, int patternSize) {
  const int gh = static_cast<int>(gray.size()), gw = static_cast<int>(gray[0].size());
  TJBIG2Bitmap skipBm(gw, gh);
  if (skip) {
    for (int m = 0; m < gh; ++m)
      for (int n = 0; n < gw; ++n) {
        const int x = (gx + m * ry + n * rx) >> 8, y = (gy + m * rx - n * ry) >> 8;
        skipBm.SetPixel(n, m, x + patternSize <= 0 || x >= w || y + patternSize <= 0 || y >= h);
      }
  }
  TMQEncoder enc;
  TEncoderContexts cx;
  for (int j = bpp - 1; j >= 0; --j) {
    TJBIG2Bitmap plane(gw, gh);
    for (int m = 0; m < gh; ++m)
      for (int n = 0; n < gw; ++n) {
        const std::uint32_t v = gray[m][n];
        plane.SetPixel(n, m, skipBm.GetPixel(n, m) ? 0 : ((v ^ (v >> 1)) >> j) & 1);
      }
    EncodeGeneric(enc, cx.Generic, plane, 0, {3, -1, -3, -1, 2, -2, -2, -2}, false, skip ? &skipBm : nullptr);
  }
  TByteWriter b;
  b.Raw(RegionInfo(w, h, 0, 0, kOpOr)).U8(skip ? 8 : 0).U32(gw).U32(gh).U32(gx).U32(gy).U16(rx).U16(ry);
  b.Raw(enc.Finish());
  return b.Data;
}

std::vector<TJBIG2Bitmap> RampPatterns() {
  // 16 patterns of 4 x 4 with 0..15 black pixels.
  std::vector<TJBIG2Bitmap> patterns;
  for (int g = 0; g < 16; ++g) {
    TJBIG2Bitmap p(4, 4);
    for (int i = 0; i < g; ++i) p.SetPixel((i * 5) % 4, ((i * 5) / 4) % 4, 1);
    patterns.push_back(p);
  }
  return patterns;
}

TEST(JBIG2Halftone, GrayCodedPlanesPickPatternsOnARotatedGridWithSkips) {
  const std::vector<TJBIG2Bitmap> patterns = RampPatterns();
  std::vector<std::vector<std::uint32_t>> gray(7, std::vector<std::uint32_t>(9));
  for (int m = 0; m < 7; ++m)
    for (int n = 0; n < 9; ++n) gray[m][n] = static_cast<std::uint32_t>((m * 9 + n * 5) % 16);
  // Grid vector (4, 1) pixels rotated slightly; origin left of and above the region so
  // that some cells fall wholly outside and are skipped.
  const int gx = -6 * 256, gy = -3 * 256, rx = 4 * 256, ry = 256;
  const Bytes stream = Concat({Segment(1, 16, {}, 1, PatternDictionary(patterns)), Segment(2, 48, {}, 1, PageInfo(30, 24)),
                               Segment(3, 22, {1}, 1, HalftoneRegion(30, 24, gray, 4, gx, gy, rx, ry, true, 4))});
  TJBIG2Bitmap expected(30, 24);
  for (int m = 0; m < 7; ++m)
    for (int n = 0; n < 9; ++n)
      expected.CombineInto(patterns[gray[m][n]], (gx + m * ry + n * rx) >> 8, (gy + m * rx - n * ry) >> 8, kOpOr);
  TVPLJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(stream));
  EXPECT_EQ(Rows(d), Rows(expected));
}

TEST(JBIG2Halftone, PatternDictionaryOfSixteenPatternsFromA64By4Bitmap) {
  const std::vector<TJBIG2Bitmap> patterns = RampPatterns();
  // An intermediate halftone region shows nothing; an identity grid shows each pattern.
  std::vector<std::vector<std::uint32_t>> gray(1, std::vector<std::uint32_t>(16));
  for (int n = 0; n < 16; ++n) gray[0][n] = static_cast<std::uint32_t>(n);
  const Bytes stream = Concat({Segment(1, 16, {}, 1, PatternDictionary(patterns)), Segment(2, 48, {}, 1, PageInfo(64, 4)),
                               Segment(3, 22, {1}, 1, HalftoneRegion(64, 4, gray, 4, 0, 0, 4 * 256, 0, false, 4))});
  TJBIG2Bitmap expected(64, 4);
  for (int n = 0; n < 16; ++n) expected.CombineInto(patterns[n], 4 * n, 0, kOpOr);
  TVPLJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(stream));
  EXPECT_EQ(Rows(d), Rows(expected));
}

TEST(JBIG2Halftone, GrayValueBeyondThePatternsOrNoPatternDictionaryFails) {
  std::vector<TJBIG2Bitmap> three = RampPatterns();
  three.erase(three.begin() + 3, three.end());  // HBPP 2: value 3 has no pattern
  const std::vector<std::vector<std::uint32_t>> gray = {{0, 1, 3}};
  const Bytes beyond = Concat({Segment(1, 16, {}, 1, PatternDictionary(three)), Segment(2, 48, {}, 1, PageInfo(12, 4)),
                               Segment(3, 22, {1}, 1, HalftoneRegion(12, 4, gray, 2, 0, 0, 1024, 0, false, 4))});
  const Bytes noDict = Concat({Segment(2, 48, {}, 1, PageInfo(12, 4)),
                               Segment(3, 22, {2}, 1, HalftoneRegion(12, 4, gray, 2, 0, 0, 1024, 0, false, 4))});
  for (const Bytes& stream : {beyond, noDict}) {
    TVPLJBIG2Decoder d;
    EXPECT_THROW(d.Decode(stream), EJBIG2Error);
  }
}

}  // namespace
