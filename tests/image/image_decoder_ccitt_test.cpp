// CCITT fax images through the image decoder: the image dictionary and DecodeParms reach
// the codec, the rows land in the 1-bit bitmap unflipped and unshifted, and the two colour
// table entries follow the colour space, BlackIs1 and Decode.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/structure.h"
#include "pdf/image/image_decoder.h"
#include "support/pdf_builder.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kBlue = 0xFF0000;

// A decoder that has loaded an image stream with the dictionary `dict` and raw `data`.
std::unique_ptr<TPDFImageDecoder> Decode(const std::string& dict, std::string data) {
  TPDFStructure registry;
  auto* dictionary = As<TPDFDictionary>(registry.ParseObject(dict).Object);
  EXPECT_NE(dictionary, nullptr) << dict;
  auto decoder = std::make_unique<TPDFImageDecoder>();
  decoder->ExtractionMode = true;
  decoder->LoadImage(registry.NewStreamWith(dictionary, std::move(data)));
  return decoder;
}

std::string FaxDict(int width, int height, const std::string& rest) {
  return "<< /Width " + std::to_string(width) + " /Height " + std::to_string(height) +
         " /BitsPerComponent 1 /Filter /CCITTFaxDecode " + rest + " >>";
}

// "0001 001 1" -> bytes, most significant bit first, the last byte padded with 0 bits.
std::string Bits(std::string_view text) {
  std::string out;
  int used = 8;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    if (used == 8) {
      out.push_back(0);
      used = 0;
    }
    if (c == '1') out.back() = static_cast<char>(out.back() | 0x80 >> used);
    ++used;
  }
  return out;
}

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(EXTRACTIMG_SOURCE_DIR) + "/tests/data/ccitt/" + name,
                   std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A P4 file: rows packed to bytes, 1 = black, as the codec writes them.
struct TPbm {
  int Width = 0;
  int Height = 0;
  std::string Rows;
};

TPbm ReadPbm(const std::string& name) {
  const std::string file = ReadFixture(name);
  TPbm pbm;
  int consumed = 0;
  EXPECT_EQ(std::sscanf(file.c_str(), "P4 %d %d%n", &pbm.Width, &pbm.Height, &consumed), 2);
  pbm.Rows = file.substr(consumed + 1);
  return pbm;
}

// Row y of a 1-bit bitmap, padding included, as bytes.
std::string BitmapRow(const TBitmap& bitmap, int y) {
  return std::string(reinterpret_cast<const char*>(bitmap.Row(y)), bitmap.Stride());
}

// Index of the first bitmap row that differs from the packed `rows`, or -1. Pad bits and
// padding bytes must be 0.
int FirstDifferentRow(const TBitmap& bitmap, const std::string& rows, int width) {
  const std::size_t packed = (static_cast<std::size_t>(width) + 7) / 8;
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::string expected = rows.substr(y * packed, packed);
    expected.resize(bitmap.Stride(), '\0');
    if (BitmapRow(bitmap, y) != expected) return y;
  }
  return -1;
}

// ---- Codings ----------------------------------------------------------------------------

struct TCodingCase {
  const char* Name;
  const char* Fax;
  const char* Pbm;
  std::string Rest;  // the dictionary entries after Filter
  bool Deflated = false;
};

void PrintTo(const TCodingCase& c, std::ostream* os) { *os << c.Name; }

class DecodeCCITTCoding : public testing::TestWithParam<TCodingCase> {};

// Images 2750 pixels wide (rows not a multiple of 32 bits), made by libtiff; each must come
// out exactly, top row first, on a white-is-0 palette.
TEST_P(DecodeCCITTCoding, GivesTheEncodedRows) {
  const TCodingCase& c = GetParam();
  const TPbm expected = ReadPbm(c.Pbm);
  std::string data = ReadFixture(c.Fax);
  if (c.Deflated) data = testpdf::Deflate(data);
  const auto decoder =
      Decode(FaxDict(expected.Width, expected.Height, "/ColorSpace /DeviceGray " + c.Rest),
             std::move(data));
  const TBitmap& bitmap = decoder->Bitmap();
  ASSERT_EQ(bitmap.BitsPerPixel(), 1);
  ASSERT_EQ(bitmap.Width(), expected.Width);
  ASSERT_EQ(bitmap.Height(), expected.Height);
  EXPECT_EQ(FirstDifferentRow(bitmap, expected.Rows, expected.Width), -1);
  EXPECT_EQ(bitmap.ColourTableEntry(0), kWhite);
  EXPECT_EQ(bitmap.ColourTableEntry(1), kBlack);
}

INSTANTIATE_TEST_SUITE_P(
    Images, DecodeCCITTCoding,
    testing::Values(
        TCodingCase{"Group4", "synthetic_k-1.fax", "synthetic.pbm", "/DecodeParms << /K -1 >>"},
        TCodingCase{"Group4ByteAligned", "synthetic_k-1_aligned.fax", "synthetic.pbm",
                    "/DecodeParms << /K -1 /EncodedByteAlign true >>"},
        // K absent: one-dimensional.
        TCodingCase{"NoDecodeParms", "synthetic_k0.fax", "synthetic.pbm", ""},
        TCodingCase{"MixedByteAligned", "synthetic_k4_aligned.fax", "synthetic.pbm",
                    "/DecodeParms << /K 4 /EncodedByteAlign true >>"},
        TCodingCase{"MixedWithEOLs", "pk_ccitt_k_obj6_k3_eol.fax", "pk_ccitt_k.pbm",
                    "/DecodeParms << /K 3 /EndOfLine true >>"},
        // Width and Height rule; Columns (default 1728) and Rows are not read.
        TCodingCase{"ColumnsAndRowsDisagree", "synthetic_k-1.fax", "synthetic.pbm",
                    "/DecodeParms << /K -1 /Columns 1728 /Rows 3 >>"},
        TCodingCase{"EndOfBlockFalse", "eob_obj6_k-1_eob_false.fax", "eob_k-1.pbm",
                    "/DecodeParms << /K -1 /EndOfBlock false >>"},
        // The filters before the codec run first; each takes its own DecodeParms.
        TCodingCase{"AfterFlate", "synthetic_k-1.fax", "synthetic.pbm",
                    "/Filter [/FlateDecode /CCITTFaxDecode] /DecodeParms [null << /K -1 >>]",
                    true}),
    [](const testing::TestParamInfo<TCodingCase>& info) { return info.param.Name; });

// ---- Palette ----------------------------------------------------------------------------

// A 5 x 3 fax image in one-dimensional coding:
//   row 0: black, then 4 white    (white 0, black 1, white 4)
//   row 1: 5 white                (white 5)
//   row 2: 2 white, 2 black, white (white 2, black 2, white 1)
constexpr const char* kRow0 = "00110101 010 1011 ";
constexpr const char* kRow1 = "1100 ";
constexpr const char* kRow2 = "0111 11 000111 ";
constexpr const char* kEOL = "000000000001 ";
const std::vector<std::vector<int>> kFaxBlack = {
    {1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 1, 1, 0}};

// Colours of every pixel, top row first, for fax pixels coloured `white` and `black`, with
// rows from `firstWhiteRow` on white.
std::vector<std::uint32_t> Expected(std::uint32_t white, std::uint32_t black,
                                    int firstWhiteRow = 3) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) out.push_back(y < firstWhiteRow && kFaxBlack[y][x] ? black : white);
  return out;
}

std::vector<std::uint32_t> Pixels(const TBitmap& bitmap) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) out.push_back(bitmap.Pixel(x, y));
  return out;
}

struct TPaletteCase {
  const char* Name;
  const char* Entries;  // the image dictionary's colour entries
  const char* Parms;    // inside DecodeParms
  std::uint32_t White;  // colour of a white fax pixel
  std::uint32_t Black;  // colour of a black fax pixel
};

TEST(DecodeCCITT, PaletteFollowsTheColourSpaceBlackIs1AndDecode) {
  const TPaletteCase cases[] = {
      {"grey", "/ColorSpace /DeviceGray", "", kWhite, kBlack},
      {"grey BlackIs1", "/ColorSpace /DeviceGray", "/BlackIs1 true", kBlack, kWhite},
      {"grey BlackIs1 false", "/ColorSpace /DeviceGray", "/BlackIs1 false", kWhite, kBlack},
      {"grey Decode [1 0]", "/ColorSpace /DeviceGray /Decode [1 0]", "", kBlack, kWhite},
      {"grey BlackIs1 and Decode [1 0] cancel", "/ColorSpace /DeviceGray /Decode [1 0]",
       "/BlackIs1 true", kWhite, kBlack},
      {"image mask", "/ImageMask true", "", kWhite, kBlack},
      {"image mask Decode [1 0]", "/ImageMask true /Decode [1 0]", "", kBlack, kWhite},
      // A white fax pixel is sample 1 unless BlackIs1: lookup colour 1.
      {"Indexed RGB", "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>]", "", kBlue, kRed},
      {"Indexed RGB BlackIs1", "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>]",
       "/BlackIs1 true", kRed, kBlue},
      {"Indexed RGB Decode [1 0]",
       "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>] /Decode [1 0]", "", kRed, kBlue},
      {"Indexed RGB lookup too short", "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000>]", "",
       kBlack, kRed},
      // Neither grey, a mask nor a two-colour Indexed RGB space: the fax's own colours.
      {"Indexed RGB of one colour", "/ColorSpace [/Indexed /DeviceRGB 0 <FF0000>]", "", kWhite,
       kBlack},
      {"no colour space", "", "", kWhite, kBlack},
  };
  const std::string data = Bits(std::string(kRow0) + kRow1 + kRow2);
  for (const TPaletteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto decoder =
        Decode(FaxDict(5, 3, std::string(c.Entries) + " /DecodeParms << " + c.Parms + " >>"),
               data);
    const TBitmap& bitmap = decoder->Bitmap();
    ASSERT_EQ(bitmap.BitsPerPixel(), 1);
    EXPECT_EQ(Pixels(bitmap), Expected(c.White, c.Black));
  }
}

// ---- Damaged data and sizes -------------------------------------------------------------

// Two-dimensional coding reports damage, but an image with a bad row keeps the rows
// before it, like the other codings do: were the error let out, the image search would
// end and the document's other images be lost with it.
TEST(DecodeCCITT, DamagedTwoDimensionalDataKeepsTheRowsBeforeTheDamage) {
  const struct {
    const char* Name;
    std::string Data;
    int RowsKept;
  } cases[] = {
      {"data ends after two rows", std::string(kEOL) + "1 " + kRow0 + kEOL + "1 " + kRow1, 2},
      {"first row two-dimensional", std::string(kEOL) + "0 1 1 1", 0},
      {"invalid mode code in row 1",
       std::string(kEOL) + "1 " + kRow0 + kEOL + "0 0000000 " + kEOL + "1 " + kRow2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TPDFImageDecoder> decoder;
    try {
      decoder = Decode(FaxDict(5, 3, "/ColorSpace /DeviceGray /DecodeParms << /K 4 >>"),
                       Bits(c.Data));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "escaped: " << e.what();
      continue;
    }
    EXPECT_EQ(Pixels(decoder->Bitmap()), Expected(kWhite, kBlack, c.RowsKept));
  }
}

TEST(DecodeCCITT, SizesWithoutPixelsOrPastTheLimitGiveAnEmptyFile) {
  const std::string data = Bits(std::string(kRow0) + kRow1 + kRow2);
  const std::pair<int, int> sizes[] = {
      {0, 3}, {5, 0}, {-5, 3}, {5, -3}, {2000000000, 2000000000}, {1 << 30, 64}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const auto decoder = Decode(FaxDict(width, height, "/ColorSpace /DeviceGray"), data);
    EXPECT_TRUE(decoder->Bitmap().Empty());
    EXPECT_EQ(decoder->BitmapFileBytes(), "");
  }
}

}  // namespace
