#include "pdf/image/jpeg2000_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "image/jpx_encoder.h"
#include "pdf/core/structure.h"
#include "pdf/image/image_decoder.h"

namespace {

using testjpx::ChannelDefinition;
using testjpx::Component;

// A component of a width x height image (after subsampling) whose sample at (x, y) is f(x, y).
Component Plane(std::uint32_t width, std::uint32_t height,
                const std::function<std::int32_t(std::uint32_t, std::uint32_t)>& f,
                std::uint32_t precision = 8, bool isSigned = false, std::uint32_t d = 1) {
  Component c;
  c.Dx = c.Dy = d;
  c.Precision = precision;
  c.Signed = isSigned;
  for (std::uint32_t y = 0; y < (height + d - 1) / d; ++y)
    for (std::uint32_t x = 0; x < (width + d - 1) / d; ++x) c.Samples.push_back(f(x, y));
  return c;
}

Component Constant(std::uint32_t width, std::uint32_t height, std::int32_t value) {
  return Plane(width, height, [=](std::uint32_t, std::uint32_t) { return value; });
}

std::string J2K(std::uint32_t width, std::uint32_t height, const std::vector<Component>& comps,
                const testjpx::EncodeOptions& options = {}) {
  std::string data = testjpx::EncodeJ2K(width, height, comps, options);
  EXPECT_FALSE(data.empty()) << "OpenJPEG did not encode the fixture";
  return data;
}

// The bytes of pixel (x, y): blue, green, red (and the fourth byte), or the 8-bit index.
std::vector<int> PixelBytes(const TBitmap& bitmap, int x, int y) {
  const int step = bitmap.BitsPerPixel() / 8;
  const std::uint8_t* p = bitmap.Row(y) + x * step;
  return std::vector<int>(p, p + step);
}

// The error message of loading `data`, empty when it loads.
std::string LoadError(std::string_view data) {
  TJpeg2000Bitmap bitmap;
  try {
    bitmap.LoadFromBytes(data);
  } catch (const EJpeg2000Error& error) {
    EXPECT_TRUE(bitmap.Empty());
    return error.what();
  }
  return {};
}

const std::string kUnknown = "Unknown JPEG 2000 file type";
const std::string kFailed = "JPEG 2000 image decoding failed";

TEST(Jpeg2000Bitmap, RejectsWhatIsNotJpeg2000) {
  const std::string codestream = J2K(4, 4, {Constant(4, 4, 7)});
  const std::string jp2 = testjpx::WrapJP2(codestream, 4, 4, 1, 7, testjpx::kGreyscale);
  struct Case {
    const char* name;
    std::string data;
    const std::string& message;
  } cases[] = {
      {"five bytes", codestream.substr(0, 5), kUnknown},
      {"seven bytes of the JP2 signature", jp2.substr(0, 7), kUnknown},
      {"empty", "", kUnknown},
      {"a PNG signature", "\x89PNG\r\n\x1A\n\0\0\0\0", kUnknown},
      {"SOC without SIZ", std::string("\xFF\x4F\xFF\x52", 4) + codestream.substr(4), kUnknown},
      {"codestream start, then junk", codestream.substr(0, 4) + std::string(40, '\x5A'), kFailed},
      {"JP2 signature, no codestream", jp2.substr(0, 12) + std::string(20, '\0'), kFailed},
      {"codestream cut inside SIZ", codestream.substr(0, 20), kFailed},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadError(c.data), c.message) << c.name;
}

TEST(Jpeg2000Bitmap, RawCodestreamOfThreeComponentsFillsRedGreenBlue) {
  const std::string data =
      J2K(5, 3, {Plane(5, 3, [](auto x, auto y) { return 10 * x + y; }),
                 Plane(5, 3, [](auto x, auto) { return 100 + x; }), Constant(5, 3, 200)});
  TJpeg2000Bitmap bitmap;
  bitmap.LoadFromBytes(data);
  ASSERT_EQ(bitmap.BitsPerPixel(), 24);
  ASSERT_EQ(bitmap.Width(), 5);
  ASSERT_EQ(bitmap.Height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(PixelBytes(bitmap, x, y), (std::vector<int>{200, 100 + x, 10 * x + y}))
          << x << "," << y;
}

TEST(Jpeg2000Bitmap, ScalesPrecisionAndSignedSamplesToBytes) {
  struct Case {
    const char* name;
    std::uint32_t precision;
    bool isSigned;
    std::vector<std::int32_t> samples;
    std::vector<int> bytes;
  } cases[] = {
      {"12 bits", 12, false, {4095, 2048, 0, 1}, {255, 127, 0, 0}},
      {"8 bits signed", 8, true, {-128, 0, 127, -1}, {0, 128, 255, 127}},
      {"12 bits signed", 12, true, {-2048, 2047, 0, -1}, {0, 255, 127, 127}},
      {"1 bit", 1, false, {0, 1, 1, 0}, {0, 255, 255, 0}},
      {"16 bits", 16, false, {65535, 32768, 257, 256}, {255, 127, 1, 0}},
      {"4 bits", 4, false, {15, 8, 1, 7}, {255, 136, 17, 119}},
  };
  for (const Case& c : cases) {
    Component comp = Constant(4, 1, 0);
    comp.Precision = c.precision;
    comp.Signed = c.isSigned;
    comp.Samples = c.samples;
    TJpeg2000Bitmap bitmap;
    bitmap.LoadFromBytes(J2K(4, 1, {comp}));
    ASSERT_EQ(bitmap.BitsPerPixel(), 8) << c.name;
    EXPECT_EQ(std::vector<int>(bitmap.Row(0), bitmap.Row(0) + 4), c.bytes) << c.name;
    EXPECT_EQ(bitmap.Pixel(0, 0), static_cast<std::uint32_t>(c.bytes[0]) * 0x010101u) << c.name;
  }
}

TEST(Jpeg2000Bitmap, OtherComponentCountsKeepTheFirstComponentAsGrey) {
  for (int count : {2, 5}) {
    std::vector<Component> comps;
    for (int i = 0; i < count; ++i) comps.push_back(Constant(3, 2, 40 * (i + 1)));
    std::vector<ChannelDefinition> channels = {{0, 0, 1}, {1, 1, 0}};  // grey, opacity
    for (int i = 2; i < count; ++i) channels.push_back({std::uint16_t(i), 65535, 65535});
    const std::string jp2 = testjpx::WrapJP2(J2K(3, 2, comps), 3, 2, std::uint16_t(count), 7,
                                             testjpx::kGreyscale, channels);
    TJpeg2000Bitmap bitmap;
    bitmap.LoadFromBytes(jp2);
    ASSERT_EQ(bitmap.BitsPerPixel(), 8) << count;
    EXPECT_EQ(PixelBytes(bitmap, 2, 1), std::vector<int>{40}) << count;
  }
}

// Four components of the values 10, 20, 30, 40 under a channel definition.
TEST(Jpeg2000Bitmap, ChannelDefinitionsChooseEachComponentsByte) {
  struct Case {
    const char* name;
    int count;
    std::uint32_t space;
    std::vector<ChannelDefinition> channels;
    std::vector<int> bytes;  // blue, green, red, fourth
  } cases[] = {
      {"three, no definitions", 3, testjpx::kSRGB, {}, {30, 20, 10}},
      {"four, no definitions: bytes 3, 2, 1, 0", 4, testjpx::kSRGB, {}, {40, 30, 20, 10}},
      {"RGB and opacity", 4, testjpx::kSRGB, {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 1, 0}},
       {30, 20, 10, 40}},
      {"stored blue, green, red", 3, testjpx::kSRGB, {{0, 0, 3}, {1, 0, 2}, {2, 0, 1}},
       {10, 20, 30}},
      {"opacity first", 4, testjpx::kSRGB, {{0, 1, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}},
       {40, 30, 20, 10}},
      {"premultiplied opacity counts as unspecified", 4, testjpx::kSRGB,
       {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 2, 0}}, {40, 20, 10, 0}},
  };
  for (const Case& c : cases) {
    std::vector<Component> comps;
    for (int i = 0; i < c.count; ++i) comps.push_back(Constant(2, 2, 10 * (i + 1)));
    const std::string jp2 = testjpx::WrapJP2(J2K(2, 2, comps), 2, 2, std::uint16_t(c.count), 7,
                                             c.space, c.channels);
    TJpeg2000Bitmap bitmap;
    bitmap.LoadFromBytes(jp2);
    ASSERT_EQ(bitmap.BitsPerPixel(), 8 * c.count) << c.name;
    EXPECT_EQ(PixelBytes(bitmap, 1, 1), c.bytes) << c.name;
  }
}

// Y, Cb, Cr to red, green, blue with the sYCC matrix, rounded and clamped.
std::vector<int> FromSYCC(int y, int cb, int cr) {
  auto clamp = [](double v) { return static_cast<int>(std::clamp(std::lrint(v), 0L, 255L)); };
  return {clamp(y + 1.772 * (cb - 128)), clamp(y - 0.34414 * (cb - 128) - 0.71414 * (cr - 128)),
          clamp(y + 1.402 * (cr - 128))};
}

TEST(Jpeg2000Bitmap, ConvertsSYCCToRGB) {
  const int ys[] = {100, 250, 10, 0}, cbs[] = {150, 128, 0, 255}, crs[] = {90, 255, 128, 255};
  auto pick = [](const int* values) {
    return Plane(4, 1, [values](std::uint32_t x, std::uint32_t) { return values[x]; });
  };
  for (bool withDefinitions : {false, true}) {
    std::vector<ChannelDefinition> channels;
    if (withDefinitions) channels = {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}};
    const std::string jp2 = testjpx::WrapJP2(J2K(4, 1, {pick(ys), pick(cbs), pick(crs)}), 4, 1,
                                             3, 7, testjpx::kSYCC, channels);
    TJpeg2000Bitmap bitmap;
    bitmap.LoadFromBytes(jp2);
    ASSERT_EQ(bitmap.BitsPerPixel(), 24);
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(PixelBytes(bitmap, x, 0), FromSYCC(ys[x], cbs[x], crs[x])) << x;
  }
  EXPECT_EQ(FromSYCC(100, 150, 90), (std::vector<int>{139, 120, 47}));
}

// Chroma sampled every second pixel and row fills 2 x 2 blocks, cut at odd edges, and leaves
// the full-resolution component of every row in place.
TEST(Jpeg2000Bitmap, SubsampledComponentsFillTheirBlocks) {
  const std::uint32_t w = 5, h = 5;
  auto luma = [](std::uint32_t x, std::uint32_t y) { return std::int32_t(10 * y + x); };
  auto cb = [](std::uint32_t x, std::uint32_t y) { return std::int32_t(100 + 10 * y + x); };
  auto cr = [](std::uint32_t x, std::uint32_t y) { return std::int32_t(200 + 10 * y + x); };
  const std::string data = J2K(w, h, {Plane(w, h, luma), Plane(w, h, cb, 8, false, 2),
                                      Plane(w, h, cr, 8, false, 2)});
  for (bool sycc : {false, true}) {
    TJpeg2000Bitmap bitmap;
    bitmap.LoadFromBytes(sycc ? testjpx::WrapJP2(data, w, h, 3, 7, testjpx::kSYCC) : data);
    ASSERT_EQ(bitmap.Width(), 5);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const int Y = luma(x, y), Cb = cb(x / 2, y / 2), Cr = cr(x / 2, y / 2);
        const std::vector<int> expected = sycc ? FromSYCC(Y, Cb, Cr) : std::vector{Cr, Cb, Y};
        EXPECT_EQ(PixelBytes(bitmap, int(x), int(y)), expected) << x << "," << y << " " << sycc;
      }
  }
}

TEST(Jpeg2000Bitmap, TruncatedCodestreamsNeverOverrun) {
  auto noise = [](std::uint32_t x, std::uint32_t y) { return std::int32_t((x * 37 + y * 91) % 256); };
  const std::string full = J2K(64, 48, {Plane(64, 48, noise), Plane(64, 48, noise, 8, false, 2),
                                        Plane(64, 48, noise, 8, false, 2)},
                               {.Lossless = false, .TileSize = 32});
  const std::string jp2 = testjpx::WrapJP2(full, 64, 48, 3, 7, testjpx::kSYCC);
  for (const std::string* data : {&full, &jp2}) {
    for (std::size_t size = 8; size < data->size(); size += 7) {
      TJpeg2000Bitmap bitmap;
      try {
        bitmap.LoadFromBytes(data->substr(0, size));
        EXPECT_EQ(bitmap.Width(), 64) << size;
        EXPECT_EQ(bitmap.Height(), 48) << size;
      } catch (const EJpeg2000Error& error) {
        EXPECT_EQ(error.what(), kFailed) << size;
      }
    }
  }
}

// Overwrites the 32-bit field at `offset` of the SIZ segment (which starts at byte 2).
std::string PatchSiz(std::string codestream, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) codestream[4 + offset + i] = char(value >> (24 - 8 * i));
  return codestream;
}

TEST(Jpeg2000Bitmap, SizesBeyondTheCapsFailBeforeDecoding) {
  const std::string data = J2K(64, 64, {Constant(64, 64, 9)}, {.TileSize = 64});
  // SIZ: Lsiz(2) Rsiz(2) Xsiz(4) Ysiz(4) XOsiz(4) YOsiz(4) XTsiz(4) YTsiz(4) ...
  constexpr std::size_t kXsiz = 4, kYsiz = 8, kXTsiz = 20, kYTsiz = 24;
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"64 M samples from a hundred bytes", PatchSiz(data, kXsiz, 65536 * 16)},
      {"32 K tiles of 4 x 4",
       PatchSiz(PatchSiz(PatchSiz(PatchSiz(data, kXsiz, 512), kYsiz, 1024), kXTsiz, 4), kYTsiz,
                4)},
      // Found by fuzzing: took five seconds and 500 MB to give a blank 33 MB image.
      {"63232 quality layers over a 16 M-sample row in 92 bytes",
       std::string(
          "\xff\x4f\xff\x51\x00\x29\x00\x00\x00\xff\x01\x08\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00"
          "\x00\x01\x08\x00\x00\x08\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x07\x01"
          "\x01\xff\x52\x00\x0c\x00\x00\xf7\x00\x00\x03\x04\x04\x00\x01\xff\x5c\x00\x0d\x40\x40\x48"
          "\x48\x6e\x20\x32\x2e\x35\x2e\x30\xff\x90\x00\x0a\x00\x00\x00\x00\x00\x00\x00\x07\xff\x93"
          "\xcf\x7f\xff\xd9",
          92)},
      // Found by fuzzing: the same row in 4 x 4 code-blocks, 4 M of them, took 2.7 GB.
      {"4 M code-blocks of 4 x 4 over a 16 M-sample row in 92 bytes",
       std::string(
          "\xff\x4f\xff\x51\x00\x29\x00\x00\x00\xff\x01\x08\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00"
          "\x00\x01\x08\x00\x00\x08\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x07\x01"
          "\x01\xff\x52\x00\x0c\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\xff\x5c\x00\x0d\x40\x40\x48"
          "\x48\x6e\x20\x32\x2e\x35\x2e\x30\xff\x90\x00\x0a\x00\x00\x00\x00\x00\x00\x00\x07\xff\x93"
          "\xcf\x7f\xff\xd9",
          92)},
      // Found by fuzzing: one component subsampled 255 x 255 on a 54 x 16 M grid gave a
      // 900 MB bitmap from 136 bytes.
      {"a 900 M-pixel grid of subsampled samples in 136 bytes",
       std::string(
          "\xff\x4f\xff\x51\x00\x29\x00\x00\x00\x00\x00\x36\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00"
          "\x00\x00\x00\x88\x00\x00\x00\x08\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x07\xff"
          "\xff\xff\xff\xff\xff\xff\xff\xff\x01\xff\x52\x00\x0c\x00\x00\x00\x01\x00\x03\x04\x04\x00"
          "\x01\xff\x5c\x00\x0d\x40\x40\x48\x20\x6e\x30\x48\x2e\x35\x2e\x30\xff\x90\x00\x0a\x00\x00"
          "\x00\x00\x00\x34\x00\x01\xff\x93\xcf\xb4\x08\x08\x6f\xc3\xea\x01\x81\xf2\x02\x00\x04\x00"
          "\x3f\xc1\xf3\x82\x80\xf8\x42\x15\x00\x00\x00\x37\xc0\x7c\x21\xc0\x3a\x18\x22\x18\x7f\x03"
          "\x7e\x7f\xff\xd9",
          136)},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadError(c.data), kFailed) << c.name;
  // Within the caps, the same kind of damage decodes: missing tiles stay black.
  TJpeg2000Bitmap bitmap;
  bitmap.LoadFromBytes(PatchSiz(data, kXsiz, 128));
  EXPECT_EQ(bitmap.Width(), 128);
  EXPECT_EQ(bitmap.Pixel(10, 10), 9u * 0x010101u);
  EXPECT_EQ(bitmap.Pixel(100, 10), 0u);
}

TEST(Jpeg2000Bitmap, ThreadsDoNotChangeTheImage) {
  auto noise = [](std::uint32_t x, std::uint32_t y) { return std::int32_t((x * x + 7 * y) % 256); };
  const std::string data = J2K(256, 256, {Plane(256, 256, noise), Plane(256, 256, noise),
                                          Plane(256, 256, noise)},
                               {.Lossless = false, .TileSize = 128});
  TJpeg2000Bitmap one, two;
  one.Threads = 1;
  two.Threads = 2;
  one.LoadFromBytes(data);
  two.LoadFromBytes(data);
  EXPECT_EQ(one.BMPBytes(), two.BMPBytes());
}

TEST(Jpeg2000Bitmap, LoadFromStreamReadsFromThePosition) {
  const std::string data = J2K(2, 2, {Constant(2, 2, 77)});
  std::istringstream stream("abc" + data);
  stream.seekg(3);
  TJpeg2000Bitmap bitmap;
  bitmap.LoadFromStream(stream);
  EXPECT_EQ(bitmap.Pixel(1, 1), 77u * 0x010101u);
  EXPECT_EQ(stream.tellg(), std::streampos(3 + data.size()));

  std::istringstream unknown("abcdefghijkl");
  unknown.seekg(2);
  EXPECT_THROW(bitmap.LoadFromStream(unknown), EJpeg2000Error);
  EXPECT_EQ(unknown.tellg(), std::streampos(2));
}

// ---------------------------------------------------------------------------------------------
// Through the image decoder.

std::unique_ptr<TPDFImageDecoder> DecodeImage(TPDFStructure& registry, std::string_view dict,
                                              std::string data) {
  auto* dictionary = As<TPDFDictionary>(registry.ParseObject(dict).Object);
  EXPECT_NE(dictionary, nullptr) << dict;
  auto decoder = std::make_unique<TPDFImageDecoder>();
  decoder->ExtractionMode = true;
  decoder->LoadImage(registry.NewStreamWith(dictionary, std::move(data)));
  return decoder;
}

// Indexed spaces look the JPEG 2000 samples up as the sample path looks up raw samples: the
// samples are the indices, unscaled whatever their precision.
TEST(DecodeJPX, IndexedSpacesLookTheSamplesUp) {
  const std::string indices8 = J2K(4, 1, {Plane(4, 1, [](auto x, auto) { return x; })});
  const std::string indices4 = J2K(4, 1, {Plane(4, 1, [](auto x, auto) { return x; }, 4)});
  const char* spaces[] = {
      "[/Indexed /DeviceCMYK 2 <00000000 FF000000 00FF0000 000000FF>]",
      "[/Indexed /DeviceRGB 3 <000000 FF0000 00FF00 0000FF>]",
      "[/Indexed /DeviceGray 2 <10 20 30>]",
      "[/Indexed /DeviceN [/A] /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] "
      "/C1 [1 1 0] /N 1 >>] 3 <00 55 AA FF>]",
  };
  TPDFStructure registry;
  for (const char* space : spaces) {
    SCOPED_TRACE(space);
    auto raw = DecodeImage(registry,
                           std::string("<< /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace ") +
                               space + " >>",
                           std::string("\x00\x01\x02\x03", 4));
    for (const std::string& data : {indices8, indices4}) {
      auto jpx = DecodeImage(registry,
                             std::string("<< /Width 4 /Height 1 /BitsPerComponent 8 "
                                         "/Filter /JPXDecode /ColorSpace ") + space + " >>",
                             data);
      ASSERT_EQ(jpx->Bitmap().BitsPerPixel(), 24);
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(jpx->Bitmap().Pixel(x, 0), raw->Bitmap().Pixel(x, 0)) << x;
    }
  }
}

// A JP2 file with its own palette (pclr and cmap boxes, I.5.3.4 and I.5.3.5) in an Indexed
// space, as scanners write them: the space's lookup maps the 4-bit samples; the file's
// palette and the samples' precision change nothing.
TEST(DecodeJPX, IndexedSpaceOverridesTheFilePalette) {
  const std::string codestream = J2K(4, 1, {Plane(4, 1, [](auto x, auto) { return 3 - x; }, 4)});
  using testjpx::detail::U16;
  // Four entries of three 8-bit columns, none of them the space's colours.
  std::string pclr = U16(4) + std::string{3, 7, 7, 7};
  for (int i = 0; i < 4; ++i) pclr += std::string{char(10 * i), char(10 * i + 1), char(10 * i + 2)};
  std::string cmap;
  for (int column = 0; column < 3; ++column) cmap += U16(0) + std::string{1, char(column)};
  const std::string jp2 = testjpx::WrapJP2(codestream, 4, 1, 1, 3, testjpx::kSRGB, {},
                                           testjpx::Box("pclr", pclr) + testjpx::Box("cmap", cmap));
  TPDFStructure registry;
  auto decoder = DecodeImage(registry,
                             "<< /Width 4 /Height 1 /BitsPerComponent 4 /Filter /JPXDecode "
                             "/ColorSpace [/Indexed /DeviceRGB 3 <000000 FF0000 00FF00 0000FF>] >>",
                             jp2);
  ASSERT_EQ(decoder->Bitmap().BitsPerPixel(), 24);
  const std::uint32_t expected[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000};  // 0x00BBGGRR
  for (int x = 0; x < 4; ++x) EXPECT_EQ(decoder->Bitmap().Pixel(x, 0), expected[x]) << x;

  // Outside a PDF Indexed space the file's palette applies.
  TJpeg2000Bitmap bitmap;
  bitmap.LoadFromBytes(jp2);
  ASSERT_EQ(bitmap.BitsPerPixel(), 24);
  EXPECT_EQ(bitmap.Pixel(0, 0), 0x201F1Eu);  // entry 3: (30, 31, 32)
}

TEST(DecodeJPX, DamagedDataGivesAnEmptyFile) {
  TPDFStructure registry;
  for (const std::string& data : {std::string("\xFF\x4F\xFF\x51garbage", 11), std::string("x")}) {
    auto decoder = DecodeImage(registry, "<< /Width 4 /Height 4 /Filter /JPXDecode >>", data);
    EXPECT_TRUE(decoder->BitmapFileBytes().empty());
    EXPECT_EQ(decoder->CentrePixel(), 0u);
  }
  auto decoded = DecodeImage(registry, "<< /Width 9 /Height 9 /Filter /JPXDecode >>",
                             J2K(3, 2, {Constant(3, 2, 1), Constant(3, 2, 2), Constant(3, 2, 3)}));
  EXPECT_EQ(decoded->Bitmap().Width(), 3);  // the codestream's size, not the dictionary's
  EXPECT_EQ(decoded->CentrePixel(), 0x030201u);
}

}  // namespace
