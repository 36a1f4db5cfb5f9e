// The JBIG2 segment stream as TVPLJBIG2Decoder sees it: headers, globals, page
// information and growth, region placement, end-of-page/stripe/file segments, and the
// failures that must end a decode cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "codecs/jbig2_encoder.h"
#include "codecs/jbig2_test_util.h"
#include "pdf/codecs/jbig2/generic_region.h"
#include "pdf/codecs/jbig2/jbig2_decoder.h"

namespace {

using namespace jbig2;
using namespace jbig2test;

TJBIG2Bitmap Pattern(int w, int h, int seed) {
  TJBIG2Bitmap bm(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bm.SetPixel(x, y, ((x * 3 + y * 5 + seed) % 7) < 3);
  return bm;
}

// Generic region segment data: region information, flags (template 0, nominal AT) and
// the arithmetic coding of bm.
Bytes GenericData(const TJBIG2Bitmap& bm, int x, int y, int op, bool tpgdon = false) {
  TMQEncoder enc;
  TEncoderContexts cx;
  EncodeGeneric(enc, cx.Generic, bm, 0, NominalGenericAT(0), tpgdon);
  TByteWriter w;
  w.Raw(RegionInfo(bm.Width(), bm.Height(), x, y, op)).U8(tpgdon ? 8 : 0);
  for (int v : {3, -1, -3, -1, 2, -2, -2, -2}) w.U8(static_cast<std::uint8_t>(v));
  w.Raw(enc.Finish());
  return w.Data;
}

// Refinement segment data (template 1) of target against ref at offset 0.
Bytes RefinementData(const TJBIG2Bitmap& target, const TJBIG2Bitmap& ref, int x, int y, int op) {
  TMQEncoder enc;
  TEncoderContexts cx;
  EncodeRefinement(enc, cx.Refinement, target, 1, {}, ref, 0, 0, false);
  TByteWriter w;
  w.Raw(RegionInfo(target.Width(), target.Height(), x, y, op)).U8(1).Raw(enc.Finish());
  return w.Data;
}

// The page as rows of '0'/'1' for readable comparisons.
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

TEST(JBIG2Stream, GenericRegionsWithAndWithoutEmptyGlobalsDecodeAlike) {
  const TJBIG2Bitmap region = Pattern(13, 6, 1);
  const Bytes stream = Concat({Segment(0, 48, {}, 1, PageInfo(20, 9)),
                               Segment(1, 38, {}, 1, GenericData(region, 4, 2, kOpOr))});
  TVPLJBIG2Decoder a, b, c;
  ASSERT_TRUE(a.Decode(stream));
  ASSERT_TRUE(b.Decode(stream, Bytes{}));
  ASSERT_TRUE(c.Decode(std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()), ""));
  EXPECT_EQ(Rows(a), Rows(b));
  EXPECT_EQ(Rows(a), Rows(c));
  TJBIG2Bitmap expected(20, 9);
  expected.CombineInto(region, 4, 2, kOpOr);
  EXPECT_EQ(Rows(a), Rows(expected));
  EXPECT_EQ(a.Stride(), 3u);
  EXPECT_EQ(a.PackedRow(2)[0], expected.Row(2)[0]);
}

TEST(JBIG2Stream, UnknownLengthRegionEndsAtItsMarkerAndRowCount) {
  const TJBIG2Bitmap first = Pattern(16, 8, 2);
  const TJBIG2Bitmap second = Pattern(16, 4, 3);
  // The row count (5) is below the height in the information field (8): 5 rows are coded.
  TJBIG2Bitmap firstFive(16, 5);
  firstFive.CombineInto(first, 0, 0, kOpReplace);
  Bytes data = GenericData(firstFive, 0, 0, kOpOr);
  data[7] = 8;  // region height field: 8
  TByteWriter rowCount;
  rowCount.U32(5);
  const Bytes stream = Concat({Segment(0, 48, {}, 1, PageInfo(16, 12)),
                               Segment(1, 38, {}, 1, Concat({data, rowCount.Data}), true),
                               Segment(2, 38, {}, 1, GenericData(second, 0, 8, kOpOr))});
  TVPLJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(stream));
  TJBIG2Bitmap expected(16, 12);
  expected.CombineInto(firstFive, 0, 0, kOpOr);
  expected.CombineInto(second, 0, 8, kOpOr);
  EXPECT_EQ(Rows(d), Rows(expected));
}

TEST(JBIG2Stream, StripedPageOfUnknownHeightGrowsWithDefaultPixels) {
  const TJBIG2Bitmap band = Pattern(10, 50, 4);
  // Stripes of at most 64 rows; regions at rows 0, 64, 128 and 150 reach row 199; an end
  // of stripe at row 209 makes the page 210 rows high.
  TByteWriter eos;
  eos.U32(209);
  const Bytes stream = Concat({Segment(0, 48, {}, 1, PageInfo(10, 0xFFFFFFFF, 1, 0x8000 | 64)),
                               Segment(1, 38, {}, 1, GenericData(band, 0, 0, kOpReplace)),
                               Segment(2, 38, {}, 1, GenericData(band, 0, 64, kOpReplace)),
                               Segment(3, 38, {}, 1, GenericData(band, 0, 128, kOpReplace)),
                               Segment(4, 38, {}, 1, GenericData(band, 0, 150, kOpReplace)),
                               Segment(5, 50, {}, 1, eos.Data)});
  TVPLJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(stream));
  EXPECT_EQ(d.Height(), 210);
  TJBIG2Bitmap expected(10, 210);
  expected.Fill(1);
  for (int y : {0, 64, 128, 150}) expected.CombineInto(band, 0, y, kOpReplace);
  EXPECT_EQ(Rows(d), Rows(expected));
}

TEST(JBIG2Stream, OverlappingRegionsFollowTheirOperatorsInOrder) {
  const TJBIG2Bitmap a = Pattern(12, 5, 5);
  const TJBIG2Bitmap b = Pattern(12, 5, 6);
  for (int op = 0; op <= 7; ++op) {
    SCOPED_TRACE(op);
    const Bytes stream = Concat({Segment(0, 48, {}, 1, PageInfo(16, 8)),
                                 Segment(1, 38, {}, 1, GenericData(a, 0, 0, kOpOr)),
                                 Segment(2, 39, {}, 1, GenericData(b, 3, 2, op))});
    TVPLJBIG2Decoder d;
    ASSERT_TRUE(d.Decode(stream));
    TJBIG2Bitmap expected(16, 8);
    expected.CombineInto(a, 0, 0, kOpOr);
    expected.CombineInto(b, 3, 2, op);  // 5 to 7 change nothing
    EXPECT_EQ(Rows(d), Rows(expected));
  }
}

TEST(JBIG2Stream, EndOfPageContinuesAndEndOfFileStops) {
  const TJBIG2Bitmap a = Pattern(8, 4, 7);
  const TJBIG2Bitmap b = Pattern(8, 4, 8);
  const Bytes stream = Concat({Segment(0, 48, {}, 1, PageInfo(8, 8, 1)),
                               Segment(1, 38, {}, 1, GenericData(a, 0, 0, kOpReplace)),
                               Segment(2, 49, {}, 1, {}),
                               Segment(3, 38, {}, 1, GenericData(b, 0, 4, kOpReplace)),
                               {0, 0, 0, 4, 51, 0, 1},  // end of file (no length field)
                               Bytes(40, 0xEE)});        // not read
  TVPLJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(stream));
  TJBIG2Bitmap expected(8, 8);
  expected.CombineInto(a, 0, 0, kOpReplace);
  expected.CombineInto(b, 0, 4, kOpReplace);
  EXPECT_EQ(Rows(d), Rows(expected));
}

// The ID string of a JBIG2 file (D.4.1).
const Bytes kFileId = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

// A file (D.4) decodes as the same segments embedded: sequential with or without the number
// of pages, and random-access, whose headers all come before the data.
TEST(JBIG2Stream, FileOrganisationsDecodeAsTheEmbeddedSegments) {
  const TJBIG2Bitmap a = Pattern(8, 4, 14);
  const std::vector<Bytes> data = {PageInfo(8, 8, 1), GenericData(a, 0, 2, kOpReplace), {}, {}};
  const std::vector<Bytes> segments = {Segment(0, 48, {}, 1, data[0]), Segment(1, 38, {}, 1, data[1]),
                                       Segment(2, 49, {}, 1, data[2]), Segment(3, 51, {}, 1, data[3])};
  Bytes headers, bodies;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    headers.insert(headers.end(), segments[i].begin(), segments[i].end() - static_cast<std::ptrdiff_t>(data[i].size()));
    bodies.insert(bodies.end(), data[i].begin(), data[i].end());
  }
  const Bytes sequential = Concat({segments[0], segments[1], segments[2], segments[3]});
  const struct {
    const char* name;
    Bytes stream;
  } cases[] = {
      {"embedded", Concat({segments[0], segments[1]})},
      {"sequential", Concat({kFileId, {0x01, 0, 0, 0, 1}, sequential})},
      {"sequential, pages unknown", Concat({kFileId, {0x03}, sequential})},
      {"random-access", Concat({kFileId, {0x00, 0, 0, 0, 1}, headers, bodies})},
  };
  TJBIG2Bitmap expected(8, 8);
  expected.Fill(1);
  expected.CombineInto(a, 0, 2, kOpReplace);
  for (const auto& c : cases) {
    TVPLJBIG2Decoder d;
    ASSERT_TRUE(d.Decode(c.stream)) << c.name;
    EXPECT_EQ(Rows(d), Rows(expected)) << c.name;
  }
}

TEST(JBIG2Stream, EachSegmentResumesAtItsDeclaredLength) {
  // Data the decoding does not use (after the page fields, after the coded region) is
  // skipped: the next header is where the length says.
  const TJBIG2Bitmap a = Pattern(8, 4, 13);
  const Bytes junk(7, 0x5A);
  const Bytes stream = Concat({Segment(0, 48, {}, 1, Concat({PageInfo(8, 8), junk})),
                               Segment(1, 38, {}, 1, Concat({GenericData(a, 0, 0, kOpOr), junk})),
                               Segment(2, 38, {}, 1, GenericData(a, 0, 4, kOpOr))});
  TVPLJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(stream));
  TJBIG2Bitmap expected(8, 8);
  expected.CombineInto(a, 0, 0, kOpOr);
  expected.CombineInto(a, 0, 4, kOpOr);
  EXPECT_EQ(Rows(d), Rows(expected));
}

TEST(JBIG2Stream, DefaultPixelOneLeavesUnpaintedPartsBlack) {
  TVPLJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(Segment(0, 48, {}, 1, PageInfo(9, 2, 1))));
  EXPECT_EQ(Rows(d), (std::vector<std::string>{"111111111", "111111111"}));
  EXPECT_EQ(d.PackedRow(0)[1], 0x80);  // padding bits stay 0
  std::vector<std::uint8_t> row;
  EXPECT_FALSE(d.GetRow(2, row));
  EXPECT_EQ(row, std::vector<std::uint8_t>(9, 0));
}

TEST(JBIG2Stream, EmptyDataOrEmptyPageGivesFalse) {
  TVPLJBIG2Decoder d;
  EXPECT_FALSE(d.Decode(Bytes{}));
  EXPECT_FALSE(d.Decode(Segment(0, 48, {}, 1, PageInfo(0, 10))));
  EXPECT_FALSE(d.Decode(Segment(0, 48, {}, 1, PageInfo(10, 0))));
  EXPECT_EQ(d.Width(), 0);
  EXPECT_TRUE(d.PackedData().empty());
}

TEST(JBIG2Stream, RefinementOfAnIntermediateRegionWithLongReferences) {
  // Segment numbers above 65536 take 4-byte referred-to numbers.
  const TJBIG2Bitmap rough = Pattern(11, 7, 9);
  TJBIG2Bitmap fine = rough;
  fine.SetPixel(3, 3, 1 - fine.GetPixel(3, 3));
  fine.SetPixel(10, 6, 1 - fine.GetPixel(10, 6));
  const Bytes stream = Concat({Segment(0, 48, {}, 1, PageInfo(16, 10)),
                               Segment(70000, 36, {}, 1, GenericData(rough, 0, 0, kOpOr)),
                               Segment(70001, 42, {70000}, 1, RefinementData(fine, rough, 2, 1, kOpOr))});
  TVPLJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(stream));
  TJBIG2Bitmap expected(16, 10);
  expected.CombineInto(fine, 2, 1, kOpOr);  // the intermediate region itself is not drawn
  EXPECT_EQ(Rows(d), Rows(expected));
}

TEST(JBIG2Stream, RefinementOfThePageRegion) {
  const TJBIG2Bitmap base = Pattern(12, 6, 10);
  TJBIG2Bitmap page(12, 6);
  page.CombineInto(base, 0, 0, kOpOr);
  TJBIG2Bitmap fine = base;
  fine.SetPixel(5, 2, 1 - fine.GetPixel(5, 2));
  const Bytes stream = Concat({Segment(0, 48, {}, 1, PageInfo(12, 6)),
                               Segment(1, 38, {}, 1, GenericData(base, 0, 0, kOpOr)),
                               Segment(2, 42, {}, 1, RefinementData(fine, page, 0, 0, kOpReplace))});
  TVPLJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(stream));
  EXPECT_EQ(Rows(d), Rows(fine));
}

TEST(JBIG2Stream, LongFormReferredToCountIsParsed) {
  // Count 7 form: 29-bit count 2, then ceil(3 / 8) = 1 retention byte; the refinement
  // refers to two segments, so nothing is decoded and the page stays as it was.
  const TJBIG2Bitmap a = Pattern(8, 4, 11);
  TByteWriter w;
  w.U32(3).U8(42).U8(0xE0).U16(0).U8(2).U8(0).U8(1).U8(2).U8(1);
  const Bytes refineData = RefinementData(a, a, 0, 0, kOpXor);
  w.U32(static_cast<std::uint32_t>(refineData.size())).Raw(refineData);
  const Bytes stream = Concat({Segment(0, 48, {}, 1, PageInfo(8, 4)),
                               Segment(1, 36, {}, 1, GenericData(a, 0, 0, kOpOr)),
                               Segment(2, 38, {}, 1, GenericData(a, 0, 0, kOpOr)), w.Data});
  TVPLJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(stream));
  EXPECT_EQ(Rows(d), Rows(a));
}

struct TFailureCase {
  const char* Name;
  Bytes Stream;
};

// ctest and failures name the case, not its bytes.
void PrintTo(const TFailureCase& c, std::ostream* os) { *os << c.Name; }

class JBIG2StreamFailure : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(JBIG2StreamFailure, ThrowsAndLeavesNoRows) {
  TVPLJBIG2Decoder d;
  EXPECT_THROW(d.Decode(GetParam().Stream), EJBIG2Error);
  EXPECT_EQ(d.Width(), 0);
  EXPECT_EQ(d.Height(), 0);
  EXPECT_TRUE(d.PackedRow(0).empty());
}

const Bytes kPage = Segment(0, 48, {}, 1, PageInfo(8, 8));
const Bytes kRegion = GenericData(Pattern(8, 8, 12), 0, 0, kOpOr);

INSTANTIATE_TEST_SUITE_P(
    Cases, JBIG2StreamFailure,
    ::testing::Values(
        TFailureCase{"CutFileHeader", Concat({kFileId, {0x00, 0, 0}})},
        TFailureCase{"RandomAccessDataCut", Concat({kFileId, {0x00, 0, 0, 0, 1}, Bytes(kPage.begin(), kPage.end() - 19),
                                                    Segment(1, 51, {}, 1, {}), Bytes(kPage.end() - 19, kPage.end() - 2)})},
        TFailureCase{"CutCodeTable", Concat({kPage, Segment(1, 53, {}, 1, {1, 2, 3})})},
        TFailureCase{"Profiles", Concat({kPage, Segment(1, 52, {}, 1, {})})},
        TFailureCase{"UnknownType", Concat({kPage, Segment(1, 17, {}, 1, {})})},
        TFailureCase{"CutHeader", Bytes{0, 0, 0, 1, 48, 0}},
        TFailureCase{"CutData", Bytes(kPage.begin(), kPage.end() - 3)},
        TFailureCase{"RegionWithoutPage", Segment(1, 38, {}, 1, kRegion)},
        TFailureCase{"RegionOfAnotherPage", Concat({kPage, Segment(1, 38, {}, 2, kRegion)})},
        TFailureCase{"NoPageOne", Segment(0, 48, {}, 2, PageInfo(8, 8))},
        TFailureCase{"MissingReference", Concat({kPage, Segment(2, 42, {1}, 1, RefinementData(Pattern(8, 8, 1), Pattern(8, 8, 1), 0, 0, 0))})},
        TFailureCase{"UnknownLengthPage", Segment(0, 48, {}, 1, PageInfo(8, 8), true)},
        TFailureCase{"UnknownLengthWithoutMarker", Concat({kPage, Segment(1, 38, {}, 1, Bytes(kRegion.begin(), kRegion.end() - 2), true)})},
        TFailureCase{"HugePage", Segment(0, 48, {}, 1, PageInfo(0x7FFFFFFF, 0x7FFFFFFF))},
        TFailureCase{"HugeRegion", Concat({kPage, Segment(1, 38, {}, 1, Concat({RegionInfo(1 << 20, 1 << 20, 0, 0, 0), {0, 3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE}}))})}),
    [](const auto& info) { return std::string(info.param.Name); });

// Inputs the fuzzer found (fuzz/jbig2_fuzzer.cpp layout: an odd first byte means two
// length bytes and globals follow): each must end with a result or EJBIG2Error.
TEST(JBIG2FuzzRegressions, EveryFoundInputEndsCleanly) {
  const std::filesystem::path dir = FixturePath("fuzz");
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    const Bytes input = ReadFile(entry.path().string());
    ASSERT_GE(input.size(), 3u);
    std::span<const std::uint8_t> page(input.data() + 1, input.size() - 1), globals;
    if (input[0] & 1) {
      const std::size_t n = std::min<std::size_t>((input[1] << 8) | input[2], input.size() - 3);
      globals = std::span<const std::uint8_t>(input.data() + 3, n);
      page = std::span<const std::uint8_t>(input.data() + 3 + n, input.size() - 3 - n);
    }
    TVPLJBIG2Decoder d;
    try {
      if (!d.Decode(page, globals)) {
        EXPECT_EQ(d.Width(), 0);
      }
    } catch (const EJBIG2Error&) {
      EXPECT_EQ(d.Width(), 0);
    }
    ++count;
  }
  EXPECT_GT(count, 0);
}

}  // namespace
