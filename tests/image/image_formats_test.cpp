// The files of --format png and native, read back by libpng, libtiff and OpenJPEG: every
// pixel must equal the one our decoder's bitmap holds.
#include "pdf/image/image_formats.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/image_record.h"
#include "pdf/core/structure.h"
#include "pdf/facade/vantrel_pdf.h"
#include "pdf/image/bitmap.h"
#include "pdf/image/image_decoder.h"
#include "pdf/image/image_export.h"
#include "pdf/image/jpeg2000_bitmap.h"
#include "support/corpus.h"
#include "support/json.h"
#include "support/pdf_builder.h"

namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& path) {
  std::ifstream in(std::string(EXTRACTIMG_SOURCE_DIR) + "/tests/data/" + path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every pixel of a bitmap as 0x00BBGGRR, top row first.
std::vector<std::uint32_t> Pixels(const TBitmap& bitmap) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) out.push_back(bitmap.Pixel(x, y));
  return out;
}

std::vector<std::uint32_t> PngPixels(int width, int height, const testcorpus::TPicture& picture) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = picture.At(x, y);
      out.push_back(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16);
    }
  return out;
}

// A PNG's depth, and its pixels through libpng's plain reading (no gamma conversion): 8-bit
// ones as they are, 16-bit ones by their high byte, as our bitmaps keep them.
std::pair<int, std::vector<std::uint32_t>> PngDepthAndPixels(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::pair<int, std::vector<std::uint32_t>> result;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_ALPHA, nullptr);
    const int depth = png_get_bit_depth(png, info);
    const int channels = png_get_channels(png, info);
    const int bytes = depth == 16 ? 2 : 1;
    png_bytepp rows = png_get_rows(png, info);
    result.first = depth;
    for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y)
      for (png_uint_32 x = 0; x < png_get_image_width(png, info); ++x) {
        const png_bytep p = rows[y] + static_cast<std::size_t>(x) * channels * bytes;
        const std::uint32_t r = p[0], g = channels >= 3 ? p[bytes] : r,
                            b = channels >= 3 ? p[2 * bytes] : r;
        result.second.push_back(r | g << 8 | b << 16);
      }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return result;
}

std::vector<std::uint32_t> PngPixels(const std::string& path) {
  const auto picture = testcorpus::PictureFromPng(path);
  if (!picture) return {};
  return PngPixels(picture->Width, picture->Height, *picture);
}

// The depth and colour type in a PNG's header (IHDR at byte 16).
std::pair<int, int> PngDepthAndType(const std::string& path) {
  const std::string png = testcorpus::ReadFile(path);
  if (png.size() < 26) return {0, 0};
  return {static_cast<std::uint8_t>(png[24]), static_cast<std::uint8_t>(png[25])};
}

struct TPngCase {
  const char* Name;
  std::function<TBitmap()> Make;
  bool Grey;
  bool Palette;
  int Depth;      // what the PNG must use
  int ColourType;  // 0 grey, 2 RGB, 3 palette, 6 RGBA
};

void PrintTo(const TPngCase& c, std::ostream* os) { *os << c.Name; }

TBitmap Bitmap(int bits, int width, int height, const std::function<void(TBitmap&)>& fill) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(bits);
  bitmap.SetSize(width, height);
  fill(bitmap);
  return bitmap;
}

// A 1-bit checkerboard with the given table.
TBitmap Bilevel(std::uint32_t zero, std::uint32_t one) {
  return Bitmap(1, 13, 5, [&](TBitmap& b) {
    b.SetColourTableEntry(0, zero);
    b.SetColourTableEntry(1, one);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x)
        if ((x + y) % 3 == 0) b.Row(y)[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  });
}

// A 24-bit picture whose pixel (x, y) is colour(x, y).
TBitmap Colour(int width, int height, const std::function<std::uint32_t(int, int)>& colour) {
  return Bitmap(24, width, height, [&](TBitmap& b) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint32_t c = colour(x, y);
        b.Row(y)[3 * x] = static_cast<std::uint8_t>(c >> 16);
        b.Row(y)[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
        b.Row(y)[3 * x + 2] = static_cast<std::uint8_t>(c);
      }
  });
}

class PngOutput : public testing::TestWithParam<TPngCase> {};

TEST_P(PngOutput, HoldsTheBitmapsPixelsInTheSmallestFittingLayout) {
  const TPngCase& c = GetParam();
  const TBitmap bitmap = c.Make();
  const std::string path = testpdf::MakeTempFolder() + "/1.png";
  ASSERT_TRUE(WriteFileAtomically(path, [&](int fd) {
    return WritePng(fd, bitmap, c.Grey, c.Palette);
  }));
  EXPECT_EQ(PngDepthAndType(path), std::make_pair(c.Depth, c.ColourType));
  EXPECT_EQ(PngPixels(path), Pixels(bitmap));
  fs::remove_all(fs::path(path).parent_path());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PngOutput,
    testing::Values(
        TPngCase{"BlackWhite", [] { return Bilevel(0x000000, 0xFFFFFF); }, false, false, 1, 0},
        TPngCase{"WhiteBlack", [] { return Bilevel(0xFFFFFF, 0x000000); }, false, false, 1, 0},
        TPngCase{"TwoColours", [] { return Bilevel(0x0000FF, 0xFF8000); }, false, false, 1, 3},
        TPngCase{"GreyRamp",
                 [] {
                   return Bitmap(8, 7, 3, [](TBitmap& b) {
                     for (int y = 0; y < 3; ++y)
                       for (int x = 0; x < 7; ++x) b.Row(y)[x] = static_cast<std::uint8_t>(37 * x + y);
                   });
                 },
                 false, false, 8, 0},
        TPngCase{"BilevelInEightBits",
                 [] {
                   return Bitmap(8, 9, 2, [](TBitmap& b) {
                     b.SetColourTableEntry(0, 0xFFFFFF);
                     b.SetColourTableEntry(1, 0x000000);
                     for (int x = 0; x < 9; ++x) b.Row(x % 2)[x] = 1;
                   });
                 },
                 false, false, 1, 0},
        TPngCase{"Rgb", [] { return Colour(5, 4, [](int x, int y) { return 0x102030u * x + 7u * y; }); },
                 false, false, 8, 2},
        TPngCase{"GreyLevels",
                 [] { return Colour(6, 2, [](int x, int y) { return 0x010101u * (40 * x + y); }); },
                 true, false, 8, 0},
        TPngCase{"FewColoursAsPalette",
                 [] { return Colour(9, 3, [](int x, int y) { return (x + y) % 3 == 0 ? 0xFF00FFu : 0x00FF00u + y; }); },
                 false, true, 2, 3},
        TPngCase{"TooManyColoursForPalette",
                 [] { return Colour(20, 20, [](int x, int y) { return 0x010203u * (x * 20 + y); }); },
                 false, true, 8, 2},
        TPngCase{"FourComponents",
                 [] {
                   return Bitmap(32, 3, 2, [](TBitmap& b) {
                     for (int i = 0; i < 24; ++i) b.Row(i / 12)[i % 12] = static_cast<std::uint8_t>(10 * i);
                   });
                 },
                 false, false, 8, 2}),
    [](const testing::TestParamInfo<TPngCase>& info) { return std::string(info.param.Name); });

// A prepared decoder of an image stream with the dictionary `dict` and raw `data`; the
// registry must outlive it.
std::unique_ptr<TPDFImageDecoder> Prepared(TPDFStructure& registry, const std::string& dict,
                                           std::string data) {
  auto* dictionary = As<TPDFDictionary>(registry.ParseObject(dict).Object);
  auto decoder = std::make_unique<TPDFImageDecoder>();
  decoder->ExtractionMode = true;
  decoder->Prepare(registry.NewStreamWith(dictionary, std::move(data)));
  return decoder;
}

// Every pixel of a TIFF as 0x00BBGGRR, top row first, through libtiff.
std::vector<std::uint32_t> TiffPixels(const std::string& path) {
  std::vector<std::uint32_t> out;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return out;
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  std::vector<std::uint32_t> abgr(static_cast<std::size_t>(width) * height);
  if (TIFFReadRGBAImageOriented(tiff, width, height, abgr.data(), ORIENTATION_TOPLEFT, 0))
    for (std::uint32_t p : abgr) out.push_back(p & 0xFFFFFF);  // A B G R -> 0x00BBGGRR
  TIFFClose(tiff);
  return out;
}

struct TFaxCase {
  const char* Name;
  const char* Fax;
  int Width;
  int Height;
  const char* Entries;  // dictionary entries after the filter
  const char* Extension;
};

void PrintTo(const TFaxCase& c, std::ostream* os) { *os << c.Name; }

class NativeFax : public testing::TestWithParam<TFaxCase> {};

// CCITT data goes into a TIFF as it is; libtiff must show the pixels our decoder shows.
TEST_P(NativeFax, ATiffHoldsTheFaxAsItIs) {
  const TFaxCase& c = GetParam();
  const std::string data = Fixture(std::string("ccitt/") + c.Fax);
  const std::string dict = "<< /Width " + std::to_string(c.Width) + " /Height " +
                           std::to_string(c.Height) +
                           " /BitsPerComponent 1 /Filter /CCITTFaxDecode " + c.Entries + " >>";
  TPDFStructure registry;
  const auto reference = Prepared(registry, dict, data);
  reference->Decode();
  const auto prepared = Prepared(registry, dict, data);
  const TSaveOptions native{TImageFormat::Native};
  ASSERT_EQ(ImageFileExtension(*prepared, native), c.Extension);
  const std::string folder = testpdf::MakeTempFolder();
  const std::string path = folder + "/1." + c.Extension;
  ASSERT_TRUE(SaveImageAs(*prepared, path, native));
  const std::vector<std::uint32_t> pixels =
      std::string_view(c.Extension) == "tif" ? TiffPixels(path) : PngPixels(path);
  EXPECT_EQ(pixels, Pixels(reference->Bitmap()));
  if (std::string_view(c.Extension) == "tif") {
    EXPECT_NE(testcorpus::ReadFile(path).find(data.substr(0, 64)), std::string::npos)
        << "the fax data as it is";
  }
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Codings, NativeFax,
    testing::Values(
        TFaxCase{"Group4", "synthetic_k-1.fax", 2750, 16, "/DecodeParms << /K -1 >>", "tif"},
        TFaxCase{"Group4BlackIs1", "synthetic_k-1.fax", 2750, 16,
                 "/DecodeParms << /K -1 /BlackIs1 true >>", "tif"},
        TFaxCase{"Group4DecodeInverted", "synthetic_k-1.fax", 2750, 16,
                 "/Decode [1 0] /DecodeParms << /K -1 >>", "tif"},
        TFaxCase{"Group4ByteAlignedIsPng", "synthetic_k-1_aligned.fax", 2750, 16,
                 "/DecodeParms << /K -1 /EncodedByteAlign true >>", "png"},
        TFaxCase{"OneDimensionalWithoutEOLsIsPng", "synthetic_k0.fax", 2750, 16, "", "png"},
        TFaxCase{"OneDimensionalAligned", "synthetic_k0_aligned.fax", 2750, 16,
                 "/DecodeParms << /EncodedByteAlign true >>", "tif"},
        TFaxCase{"OneDimensionalWithEOLs", "synthetic_k0_eol.fax", 2750, 16,
                 "/DecodeParms << /EndOfLine true >>", "tif"},
        TFaxCase{"MixedWithEOLs", "pk_ccitt_k_obj6_k3_eol.fax", 335, 57,
                 "/DecodeParms << /K 3 /EndOfLine true >>", "tif"},
        TFaxCase{"MixedEOLsFilled", "synthetic_k4_eol_fill.fax", 2750, 16,
                 "/DecodeParms << /K 4 /EndOfLine true /EncodedByteAlign true >>", "tif"},
        TFaxCase{"MixedAlignedWithoutEOLsIsPng", "synthetic_k4_aligned.fax", 2750, 16,
                 "/DecodeParms << /K 4 /EncodedByteAlign true >>", "png"}),
    [](const testing::TestParamInfo<TFaxCase>& info) { return std::string(info.param.Name); });

// JPEG 2000 data goes into a .jp2 as it is: a JP2 file unchanged, a raw codestream in JP2
// boxes; OpenJPEG must decode the file to the pixels of the original.
TEST(NativeJpx, AJp2HoldsTheCodestreamAsItIs) {
  for (const char* name : {"grey_8x8.j2k", "rgb_16x12_lossy.j2k", "tiled_32x32.j2k",
                           "rgba_6x6.jp2", "sycc_420_15x9.jp2"}) {
    SCOPED_TRACE(name);
    const std::string data = Fixture(std::string("jpx/") + name);
    TJpeg2000Bitmap original;
    original.LoadFromBytes(data);
    TPDFStructure registry;
    const auto prepared =
        Prepared(registry, "<< /Width 4 /Height 4 /Filter /JPXDecode >>", data);
    const TSaveOptions native{TImageFormat::Native};
    ASSERT_EQ(ImageFileExtension(*prepared, native), "jp2");
    const std::string folder = testpdf::MakeTempFolder();
    ASSERT_TRUE(SaveImageAs(*prepared, folder + "/1.jp2", native));
    const std::string file = testcorpus::ReadFile(folder + "/1.jp2");
    EXPECT_EQ(file.substr(4, 4), "jP  ") << "a JP2 file";
    if (std::string_view(name).ends_with(".jp2")) {
      EXPECT_EQ(file, data);
    }
    EXPECT_NE(file.find(data.substr(0, 200)), std::string::npos);
    TJpeg2000Bitmap written;
    written.LoadFromBytes(file);
    EXPECT_EQ(written.BitsPerPixel(), original.BitsPerPixel());
    EXPECT_EQ(Pixels(written), Pixels(original));
    fs::remove_all(folder);
  }
  EXPECT_EQ(WrapCodestream("not a codestream", {}), "");
}

// The opacity a soft mask gives an image of width x height, decoded apart from it: the
// mask's grey level at the nearest mask pixel.
std::vector<std::uint8_t> MaskOpacity(TPDFStream* mask, std::int32_t width, std::int32_t height) {
  TPDFImageDecoder decoder;
  decoder.LoadImage(mask);
  const TBitmap& bitmap = decoder.Bitmap();
  std::vector<std::uint8_t> out;
  for (std::int64_t y = 0; y < height; ++y)
    for (std::int64_t x = 0; x < width; ++x)
      out.push_back(static_cast<std::uint8_t>(bitmap.Pixel(
          static_cast<std::int32_t>(x * bitmap.Width() / width),
          static_cast<std::int32_t>(y * bitmap.Height() / height))));
  return out;
}

// Every image of the shared corpus written as PNG (with its mask as alpha) and in its native
// format: libpng and libtiff must read back the pixels of our bitmap, and the alpha of the
// image's soft mask; OpenJPEG the codestream's own pixels.
TEST(ImageFormats, CorpusImagesKeepTheirPixelsInEveryFormat) {
  const std::string corpus = std::string(EXTRACTIMG_SHARED_DIR) + "/corpus/";
  if (!fs::exists(corpus + "passwords.json")) GTEST_SKIP() << "no corpus at " << corpus;
  const testjson::Value passwords = testjson::ParseFile(corpus + "passwords.json");
  const std::string folder = testpdf::MakeTempFolder();
  int png = 0, alpha = 0, deep = 0, tif = 0, jp2 = 0;
  for (const auto& entry : fs::directory_iterator(corpus + "pdfs")) {
    const std::string name = entry.path().filename().string();
    TVantrelPDF pdf;
    if (pdf.LoadFromFile(entry.path().string()) != 1) continue;
    const testjson::Value& pair = passwords[name];
    pdf.ApplyPassword(pair.IsArray() ? pair[0].AsString() : "");
    const int count = pdf.FindImages();
    for (int i = 1; i <= count; ++i) {
      SCOPED_TRACE(name + " image " + std::to_string(i));
      const TPDFImage& record = *pdf.ImageByIndex(i);
      const auto reference = PrepareImage(record, true);
      reference->Decode({.Alpha = true});
      for (const TSaveOptions options :
           {TSaveOptions{TImageFormat::PNG, true}, TSaveOptions{TImageFormat::Native, false}}) {
        const auto prepared = PrepareImage(record, options.Alpha);
        const std::string extension = ImageFileExtension(*prepared, options);
        if (extension == "jpg") continue;
        if (options.Format == TImageFormat::Native && extension == "png") continue;  // as above
        const std::string path = folder + "/" + std::to_string(i) + "." + extension;
        ASSERT_TRUE(SaveImageAs(*prepared, path, options));
        if (extension == "png") {
          if (reference->Bitmap().Empty()) continue;  // an empty file, as for BMP
          ++png;
          const auto picture = testcorpus::PictureFromPng(path);
          ASSERT_TRUE(picture);
          const auto [depth, pixels] = PngDepthAndPixels(path);
          deep += depth == 16 ? 1 : 0;
          ASSERT_EQ(pixels, Pixels(reference->Bitmap()));
          ASSERT_EQ(picture->Alpha, reference->Alpha());
          if (auto* soft = As<TPDFStream>(record.ImageDictionary->GetValue("SMask", true));
              soft != nullptr && !picture->Alpha.empty()) {
            ++alpha;
            ASSERT_EQ(picture->Alpha, MaskOpacity(soft, picture->Width, picture->Height));
          }
        } else if (extension == "tif") {
          ++tif;
          ASSERT_EQ(TiffPixels(path), Pixels(reference->Bitmap()));
        } else {
          ++jp2;
          const auto original = PrepareImage(record);
          original->Decode({.KeepEncoded = true});
          TJpeg2000Bitmap expected, written;
          try {
            expected.LoadFromBytes(original->Encoded());
          } catch (const EJpeg2000Error&) {
            continue;  // undecodable data stays undecodable
          }
          written.LoadFromBytes(testcorpus::ReadFile(path));
          ASSERT_EQ(Pixels(written), Pixels(expected));
        }
      }
    }
  }
  std::printf(
      "corpus formats: %d PNG (%d with a soft mask's alpha, %d of 16 bits), %d TIFF, %d JP2\n",
      png, alpha, deep, tif, jp2);
  // What the corpus holds: its CCITT and JPEG 2000 images, its other images as PNG.
  EXPECT_GE(png, 1100);
  EXPECT_GE(alpha, 50);
  EXPECT_GE(deep, 2);
  EXPECT_GE(tif, 30);
  EXPECT_GE(jp2, 30);
  fs::remove_all(folder);
}

// A document-less image with its mask: `image` and `mask` are "dictionary|data" pairs, the
// mask referred to as 9 0 R (a soft mask with `soft`, else a stencil /Mask).
struct TMaskedImage {
  TPDFStructure Registry;
  std::unique_ptr<TPDFImageDecoder> Prepared;
};

std::unique_ptr<TMaskedImage> Masked(const std::string& imageDict, std::string imageData,
                                     const std::string& maskDict, std::string maskData,
                                     const char* key) {
  auto made = std::make_unique<TMaskedImage>();
  TPDFStructure& registry = made->Registry;
  auto* mask = registry.NewStreamWith(
      As<TPDFDictionary>(registry.ParseObject(maskDict).Object), std::move(maskData));
  auto* dictionary = As<TPDFDictionary>(registry.ParseObject(imageDict).Object);
  if (key != nullptr) dictionary->SetValue(key, mask);
  auto* stream = registry.NewStreamWith(dictionary, std::move(imageData));
  made->Prepared = std::make_unique<TPDFImageDecoder>();
  made->Prepared->ExtractionMode = true;
  made->Prepared->Prepare(stream);
  made->Prepared->PrepareMask(stream);
  return made;
}

// Saved as PNG with alpha: the colours, and the opacity per pixel.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint8_t>> SavedWithAlpha(
    TPDFImageDecoder& prepared, TImageFormat format = TImageFormat::PNG) {
  const std::string folder = testpdf::MakeTempFolder();
  const TSaveOptions options{format, true};
  EXPECT_EQ(ImageFileExtension(prepared, options), "png");
  EXPECT_TRUE(SaveImageAs(prepared, folder + "/1.png", options));
  const auto picture = testcorpus::PictureFromPng(folder + "/1.png");
  fs::remove_all(folder);
  if (!picture) return {};
  return {PngPixels(picture->Width, picture->Height, *picture), picture->Alpha};
}

TEST(AlphaOutput, SoftMasksStencilsAndColourKeysBecomeTheAlphaChannel) {
  // A 4 x 2 RGB image; its soft mask is 2 x 1 (scaled over it), grey 0x20 then 0xF0.
  const std::string rgb = "\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0"
                          "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C";
  const std::string image =
      "<< /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>";
  {
    auto soft = Masked(image, rgb,
                       "<< /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                       "\x20\xF0", "SMask");
    const auto [pixels, alpha] = SavedWithAlpha(*soft->Prepared);
    EXPECT_EQ(pixels.size(), 8u);
    EXPECT_EQ(pixels[0], 0x302010u);
    EXPECT_EQ(alpha, (std::vector<std::uint8_t>{0x20, 0x20, 0xF0, 0xF0, 0x20, 0x20, 0xF0, 0xF0}));
  }
  {
    // A stencil mask paints where its samples are 0: opaque there.
    auto stencil = Masked(image, rgb, "<< /Width 4 /Height 2 /ImageMask true >>",
                          "\x50\xA0", "Mask");
    EXPECT_EQ(SavedWithAlpha(*stencil->Prepared).second,
              (std::vector<std::uint8_t>{255, 0, 255, 0, 0, 255, 0, 255}));
  }
  {
    // Colour key on the stored samples: red 0x40..0x70 with any green and blue.
    auto keyed = Masked(
        "<< /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Mask [64 112 0 255 0 255] >>",
        rgb, "<< >>", "", nullptr);
    EXPECT_TRUE(keyed->Prepared->HasMask());
    EXPECT_EQ(SavedWithAlpha(*keyed->Prepared, TImageFormat::Native).second,
              (std::vector<std::uint8_t>{255, 0, 0, 255, 255, 255, 255, 255}));
  }
  {
    // Without a mask, or with --no-alpha, nothing changes.
    auto plain = Masked(image, rgb, "<< >>", "", nullptr);
    EXPECT_FALSE(plain->Prepared->HasMask());
    EXPECT_EQ(ImageFileExtension(*plain->Prepared, {TImageFormat::BMP, true}), "bmp");
  }
}

// The rows of a PNG as stored (16-bit samples big-endian), through libpng.
std::string PngRawRows(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::string rows;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    const png_bytepp stored = png_get_rows(png, info);
    for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y)
      rows.append(reinterpret_cast<const char*>(stored[y]), png_get_rowbytes(png, info));
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return rows;
}

TEST(PngOutput, SixteenBitSamplesKeepTheirSixteenBits) {
  struct TCase {
    const char* Dict;
    std::string Samples;
    std::string Expected;  // the PNG's rows
    int ColourType;
  };
  const TCase cases[] = {
      {"/ColorSpace /DeviceGray", std::string("\x12\x34\xFE\xDC", 4), std::string("\x12\x34\xFE\xDC", 4), 0},
      {"/ColorSpace /DeviceGray /Decode [1 0]", std::string("\x12\x34\xFE\xDC", 4),
       std::string("\xED\xCB\x01\x23", 4), 0},
      {"/ColorSpace /DeviceRGB", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 12),
       std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 12), 2},
      // Data that ends early: the missing samples are zero, as in the decoded bitmap.
      {"/ColorSpace /DeviceGray", std::string("\xAB\xCD", 2), std::string("\xAB\xCD\0\0", 4), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Dict);
    TPDFStructure registry;
    const auto prepared = Prepared(
        registry, std::string("<< /Width 2 /Height 1 /BitsPerComponent 16 ") + c.Dict + " >>",
        c.Samples);
    const std::string folder = testpdf::MakeTempFolder();
    ASSERT_TRUE(SaveImageAs(*prepared, folder + "/1.png", {TImageFormat::PNG}));
    EXPECT_EQ(PngDepthAndType(folder + "/1.png"), std::make_pair(16, c.ColourType));
    EXPECT_EQ(PngRawRows(folder + "/1.png"), c.Expected);
    fs::remove_all(folder);
  }
}

TEST(ImageFormats, NamesAndExtensions) {
  TImageFormat format = TImageFormat::BMP;
  EXPECT_TRUE(ParseImageFormat("native", format));
  EXPECT_EQ(format, TImageFormat::Native);
  EXPECT_TRUE(ParseImageFormat("png", format));
  EXPECT_EQ(format, TImageFormat::PNG);
  EXPECT_FALSE(ParseImageFormat("PNG", format));
  EXPECT_FALSE(ParseImageFormat("tiff", format));
  TPDFStructure registry;
  const auto jpeg = Prepared(registry, "<< /Width 1 /Height 1 /Filter /DCTDecode >>", "x");
  const auto raw = Prepared(registry, "<< /Width 1 /Height 1 /BitsPerComponent 8 >>", "x");
  for (TImageFormat f : {TImageFormat::BMP, TImageFormat::PNG, TImageFormat::Native})
    EXPECT_EQ(ImageFileExtension(*jpeg, {f}), "jpg");
  EXPECT_EQ(ImageFileExtension(*raw, {TImageFormat::BMP}), "bmp");
  EXPECT_EQ(ImageFileExtension(*raw, {TImageFormat::PNG}), "png");
  EXPECT_EQ(ImageFileExtension(*raw, {TImageFormat::Native}), "png");
}

}  // namespace
