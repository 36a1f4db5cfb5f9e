// User-supplied Huffman tables (T.88 B.2, tables segments of 7.4.13): reading them, their
// bounds, and their use by symbol dictionaries and text regions, through streams built by
// the test encoders.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codecs/jbig2_encoder.h"
#include "codecs/jbig2_test_util.h"
#include "pdf/codecs/jbig2/huffman_tables.h"
#include "pdf/codecs/jbig2/jbig2_decoder.h"
#include "pdf/codecs/jbig2/segments.h"

namespace {

using namespace jbig2;
using namespace jbig2test;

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

// A tables segment (B.2) describing a standard table reads back as that table, codes (B.3)
// included: ranges, lower and upper range lines, OOB, and the lines without a code.
TEST(JBIG2HuffmanTables, UserSuppliedTablesReadAsTheStandardOnes) {
  for (int n = 1; n <= 15; ++n) {
    SCOPED_TRACE(n);
    const Bytes data = CodeTableData(StandardTableLines(n));
    TStreamReader reader(data);
    const THuffmanTable table = ReadCodeTable(reader);
    const std::vector<THuffmanLine>& want = StandardTable(n).Lines();
    ASSERT_EQ(table.Lines().size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(table.Lines()[i].RangeLow, want[i].RangeLow) << i;
      EXPECT_EQ(table.Lines()[i].PrefixLength, want[i].PrefixLength) << i;
      EXPECT_EQ(table.Lines()[i].RangeLength, want[i].RangeLength) << i;
      EXPECT_EQ(table.Lines()[i].PrefixCode, want[i].PrefixCode) << i;
    }
  }
}

// Tables segment data: flags, HTLOW, HTHIGH and the packed lines.
Bytes TableData(std::uint8_t flags, std::int32_t low, std::int32_t high, const Bytes& lines) {
  TByteWriter w;
  w.U8(flags).U32(static_cast<std::uint32_t>(low)).U32(static_cast<std::uint32_t>(high)).Raw(lines);
  return w.Data;
}

// Hostile tables end the decode; sizes are bounded before anything grows with them.
TEST(JBIG2HuffmanTables, HostileUserSuppliedTablesThrow) {
  const std::uint8_t ps1rs1 = 0x00, ps8rs1 = 0x0E, ps1rs8 = 0x70;
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"cut header", {0x00, 0, 0}},
      {"cut lines", TableData(ps1rs1, 0, 8, {0x80})},
      // 2-bit lines "1 0" of one value each, one more than kMaxCodeTableLines.
      {"too many lines", TableData(ps1rs1, 0, 1 << 20, Bytes(kMaxCodeTableLines / 4 + 1, 0xAA))},
      {"coded range wider than 32 bits", TableData(ps1rs8, 0, 8, {0xA0, 0x80})},
      {"prefix longer than 32 bits", TableData(ps8rs1, 0, 1, {33, 0x00, 0x00, 0x00})},
      {"lower range below 32 bits", TableData(ps1rs1, INT32_MIN, INT32_MIN + 1, {0x70})},
      {"over-subscribed", TableData(ps1rs1, 0, 2, {0xAF})},
  };
  for (const auto& c : cases) {
    TStreamReader reader(c.data);
    EXPECT_THROW(ReadCodeTable(reader), EJBIG2Error) << c.name;
  }
  // A range wider than 32 bits on a line without a code only ends the ranges: values from
  // HTHIGH on take the upper range line's code.
  const Bytes wide = TableData(ps1rs8, 5, 1000, {0x64, 0x20});  // 0 200, lower 0, upper 1
  TStreamReader reader(wide);
  const THuffmanTable table = ReadCodeTable(reader);
  ASSERT_EQ(table.Lines().size(), 1u);
  EXPECT_EQ(table.Lines()[0].RangeLow, 1000);
  EXPECT_EQ(table.Lines()[0].RangeLength, 32);
}

// The dictionary and text region of UncompressedCollectiveBitmapAndHuffmanTextRegion with
// user-supplied tables (7.4.13) in every selection that takes one there, each a copy of a
// standard table the flags cannot name, so that a table taken out of order decodes wrongly.
// The tables segments may sit in the globals or in the page stream.
TEST(JBIG2Huffman, UserSuppliedTablesInDictionaryAndTextRegion) {
  TJBIG2Bitmap a(5, 4), b(8, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) a.SetPixel(x, y, (x + y) % 2);
    for (int x = 0; x < 8; ++x) b.SetPixel(x, y, x == y || x == 7 - y);
  }
  // Dictionary: DH as B.11, DW as B.8, BMSIZE as B.2.
  TBitWriter sd;
  EncodeHuffman(sd, StandardTableLines(11), 4);            // HCDH
  EncodeHuffman(sd, StandardTableLines(8), 5);             // DW
  EncodeHuffman(sd, StandardTableLines(8), 3);             // DW: 8
  EncodeHuffman(sd, StandardTableLines(8), std::nullopt);  // end of class
  EncodeHuffman(sd, StandardTableLines(2), 0);             // BMSIZE 0: uncompressed
  sd.Align();
  for (int y = 0; y < 4; ++y) {
    unsigned bits = 0;
    for (int x = 0; x < 5; ++x) bits = (bits << 1) | static_cast<unsigned>(a.GetPixel(x, y));
    for (int x = 0; x < 8; ++x) bits = (bits << 1) | static_cast<unsigned>(b.GetPixel(x, y));
    sd.Bits(bits << 3, 16);
  }
  EncodeHuffman(sd, StandardTableLines(1), 0);  // export runs (always B.1)
  EncodeHuffman(sd, StandardTableLines(1), 2);
  TByteWriter sdData;
  sdData.U16(1 | 3 << 2 | 3 << 4 | 1 << 6).U32(2).U32(2).Raw(sd.Data);

  // Text region: FS as B.12, DS as B.9, DT as B.13.
  TBitWriter tr;
  for (int i = 0; i < 35; ++i) tr.Bits(i == 1 ? 1 : 0, 4);
  tr.Bits(0, 1);
  tr.Bits(0, 1);
  tr.Align();
  EncodeHuffman(tr, StandardTableLines(13), 1);  // initial DT: STRIPT = -1
  EncodeHuffman(tr, StandardTableLines(13), 7);  // strip DT: STRIPT = 6
  EncodeHuffman(tr, StandardTableLines(12), 1);  // FS: S = 1
  tr.Bits(1, 1);                                  // symbol 1 (b)
  EncodeHuffman(tr, StandardTableLines(9), 4);   // DS: 1 + 7 + 4 = 12
  tr.Bits(0, 1);                                  // symbol 0 (a)
  EncodeHuffman(tr, StandardTableLines(9), std::nullopt);
  TByteWriter trData;
  trData.Raw(RegionInfo(24, 8, 0, 0, kOpOr)).U16(1).U16(3 | 3 << 2 | 3 << 4).U32(2).Raw(tr.Data);

  TJBIG2Bitmap expected(24, 8);
  expected.CombineInto(b, 1, 3, kOpOr);
  expected.CombineInto(a, 12, 3, kOpOr);
  auto table = [](std::uint32_t number, int n, std::uint8_t page) {
    return Segment(number, 53, {}, page, CodeTableData(StandardTableLines(n)));
  };
  const Bytes rest = Concat({Segment(1, 0, {10, 11, 12}, 1, sdData.Data), Segment(2, 48, {}, 1, PageInfo(24, 8)),
                             Segment(3, 6, {1, 13, 14, 15}, 1, trData.Data)});
  const Bytes tables = Concat({table(10, 11, 0), table(11, 8, 0), table(12, 2, 0), table(13, 12, 0),
                               table(14, 9, 0), table(15, 13, 0)});
  {
    TVPLJBIG2Decoder d;
    ASSERT_TRUE(d.Decode(Concat({tables, rest})));
    EXPECT_EQ(Rows(d), Rows(expected));
  }
  {
    TVPLJBIG2Decoder d;
    ASSERT_TRUE(d.Decode(rest, tables));
    EXPECT_EQ(Rows(d), Rows(expected));
  }

  // A selection of a user-supplied table that the segment does not refer to, and a reserved
  // selection (SDHUFFDH = 2), end the decode.
  const Bytes missing = Concat({tables, Segment(1, 0, {10, 11, 12}, 1, sdData.Data), Segment(2, 48, {}, 1, PageInfo(24, 8)),
                                Segment(3, 6, {1, 13, 14}, 1, trData.Data)});
  Bytes reserved = Concat({tables, Segment(1, 0, {10, 11, 12}, 1, sdData.Data)});
  reserved[tables.size() + 11 + 3 + 1] = static_cast<std::uint8_t>(1 | 2 << 2 | 3 << 4 | 1 << 6);
  for (const Bytes& stream : {missing, reserved}) {
    TVPLJBIG2Decoder d;
    EXPECT_THROW(d.Decode(stream), EJBIG2Error);
  }
}

// All tables of one decode share a bound on their lines.
TEST(JBIG2Huffman, UserSuppliedTableLinesAreBoundedPerDecode) {
  // kMaxCodeTableLines lines of one value, with the lower and upper lines all 12-bit codes.
  static_assert(kMaxCodeTableLines == 1 << 12);
  TBitWriter lines;
  for (std::size_t i = 0; i < kMaxCodeTableLines; ++i) {
    lines.Bits(12, 4);                                  // PREFLEN
    if (i + 2 < kMaxCodeTableLines) lines.Bits(0, 1);  // RANGELEN of a range line
  }
  TByteWriter data;
  data.U8(3 << 1).U32(0).U32(static_cast<std::uint32_t>(kMaxCodeTableLines - 2)).Raw(lines.Data);
  {
    TStreamReader reader(data.Data);
    EXPECT_EQ(ReadCodeTable(reader).Lines().size(), kMaxCodeTableLines);
  }
  Bytes stream = Segment(0, 48, {}, 1, PageInfo(8, 8));
  for (std::uint32_t i = 1; i <= kMaxTotalCodeTableLines / kMaxCodeTableLines; ++i)
    stream = Concat({stream, Segment(i, 53, {}, 1, data.Data)});
  TVPLJBIG2Decoder d;
  EXPECT_TRUE(d.Decode(stream));
  stream = Concat({stream, Segment(100, 53, {}, 1, data.Data)});
  EXPECT_THROW(d.Decode(stream), EJBIG2Error);
}

}  // namespace
