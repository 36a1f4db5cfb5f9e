#include "pdf/canvas/picasso.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/structure.h"
#include "pdf/image/bitmap.h"
#include "pdf/image/image_decoder.h"
#include "pdf/image/png_writer.h"

namespace {

// ICC profiles made by Little CMS.
std::string Saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

const cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};

// sRGB's primaries with red and green exchanged: a red sample means sRGB green.
std::string SwappedRedGreenProfile() {
  const cmsCIExyYTRIPLE primaries = {{0.30, 0.60, 1.0}, {0.64, 0.33, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  std::string profile = Saved(cmsCreateRGBProfile(&kD65, &primaries, curves));
  cmsFreeToneCurve(gamma);
  return profile;
}

// Grey with a linear tone curve: level 128 is half the light, sRGB 188.
std::string LinearGreyProfile() {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  std::string profile = Saved(cmsCreateGrayProfile(&kD65, linear));
  cmsFreeToneCurve(linear);
  return profile;
}

std::string SRGBProfile() { return Saved(cmsCreate_sRGBProfile()); }
std::string LabProfile() { return Saved(cmsCreateLab4Profile(nullptr)); }

// A 24-bit bitmap of the given colours (0x00BBGGRR), `width` per row.
TBitmap Bitmap(int width, const std::vector<std::uint32_t>& colours) {
  TBitmap bitmap;
  const int height = static_cast<int>(colours.size()) / width;
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = colours[y * width + x];
      std::uint8_t* p = bitmap.Row(y) + 3 * x;
      p[0] = std::uint8_t(c >> 16), p[1] = std::uint8_t(c >> 8), p[2] = std::uint8_t(c);
    }
  return bitmap;
}

std::vector<std::uint32_t> Colours(const TBitmap& bitmap) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) out.push_back(bitmap.Pixel(x, y));
  return out;
}

std::string Png(const TBitmap& bitmap, const std::string& profile = {}) {
  TPNGWriter writer(bitmap);
  if (!profile.empty()) writer.SetICCProfile(profile);
  std::string png;
  writer.WriteTo(png);
  return png;
}

TCanvasSurface Surface(TBitmap& bitmap) {
  return {bitmap.Row(0), bitmap.Width(), bitmap.Height(),
          -static_cast<std::ptrdiff_t>(bitmap.Stride()), bitmap.BitsPerPixel()};
}

// Draws `png` over the whole of `target` as the image decoder does.
void Redraw(TBitmap& target, const std::string& png, bool colourManaged = true) {
  TPDFPicasso canvas;
  canvas.AttachCanvas(Surface(target), {});
  ASSERT_EQ(canvas.Mode(), 2);
  canvas.DrawImageStream(png, colourManaged, {0, 0, target.Width(), target.Height()});
}

int Channel(std::uint32_t colour, int shift) { return int((colour >> shift) & 0xFF); }

class Picasso : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(LoadGdiPlus(""), TImagingStatus::Ready); }
  void TearDown() override { LoadGdiPlus(""); }
};

TEST_F(Picasso, EmbeddedProfilesConvertRGBAndGreyAndLeaveOtherSpacesAlone) {
  const std::vector<std::uint32_t> colours = {0x0000FF, 0x00FF00, 0x808080, 0xFFFFFF,
                                              0x000000, 0x123456};
  struct Case {
    const char* name;
    std::string profile;
    bool colourManaged;
    bool unchanged;
  } cases[] = {
      {"no profile", "", true, true},
      {"Lab profile", LabProfile(), true, true},
      {"damaged profile", SRGBProfile().substr(0, 200), true, true},
      {"not a profile", std::string(500, 'x'), true, true},
      {"profile, but no colour management", SwappedRedGreenProfile(), false, true},
  };
  for (const Case& c : cases) {
    TBitmap bitmap = Bitmap(3, colours);
    Redraw(bitmap, Png(bitmap, c.profile), c.colourManaged);
    EXPECT_EQ(Colours(bitmap), colours) << c.name;
  }

  TBitmap srgb = Bitmap(3, colours);
  Redraw(srgb, Png(srgb, SRGBProfile()));
  const std::vector<std::uint32_t> converted = Colours(srgb);
  for (std::size_t i = 0; i < colours.size(); ++i)
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(Channel(converted[i], shift), Channel(colours[i], shift), 1) << i;

  // Red and green exchange places; blue stays; grey stays grey.
  TBitmap swapped = Bitmap(3, colours);
  Redraw(swapped, Png(swapped, SwappedRedGreenProfile()));
  const std::uint32_t red = swapped.Pixel(0, 0), green = swapped.Pixel(1, 0);
  EXPECT_LE(Channel(red, 0), 8);
  EXPECT_GE(Channel(red, 8), 247);
  EXPECT_GE(Channel(green, 0), 247);
  EXPECT_LE(Channel(green, 8), 8);
  EXPECT_NEAR(Channel(swapped.Pixel(2, 0), 0), Channel(swapped.Pixel(2, 0), 8), 2);

  // A grey profile acts on the grey level: linear light 128 / 255 is sRGB 188.
  TBitmap grey = Bitmap(3, colours);
  Redraw(grey, Png(grey, LinearGreyProfile()));
  EXPECT_EQ(grey.Pixel(2, 0), 188u * 0x010101u);
  EXPECT_EQ(grey.Pixel(0, 1), 0xFFFFFFu);
  EXPECT_EQ(grey.Pixel(1, 1), 0u);
}

// The image decoder's way: the surface converted in place gives the pixels of drawing the
// same bitmap as a PNG that embeds the profile (the PNG route the decoder used before).
TEST_F(Picasso, ConvertCanvasGivesThePixelsOfDrawingThePng) {
  std::vector<std::uint32_t> colours;
  for (std::uint32_t i = 0; i < 5 * 41; ++i) colours.push_back((i * 0x9E3779B1u) >> 8);
  struct Case {
    const char* name;
    std::string profile;
    bool converts;
    bool changes;  // the pixels differ afterwards (sRGB to sRGB keeps them)
  } cases[] = {
      {"swapped RGB", SwappedRedGreenProfile(), true, true},
      {"sRGB", SRGBProfile(), true, false},
      {"linear grey", LinearGreyProfile(), true, true},
      {"Lab", LabProfile(), false, false},
      {"damaged", SRGBProfile().substr(0, 200), false, false},
      {"not a profile", std::string(500, 'x'), false, false},
      {"empty", "", false, false},
  };
  for (const Case& c : cases) {
    TBitmap drawn = Bitmap(5, colours);  // rows padded to 16 bytes
    Redraw(drawn, Png(drawn, c.profile));
    TBitmap converted = Bitmap(5, colours);
    TPDFPicasso canvas;
    canvas.AttachCanvas(Surface(converted), {});
    EXPECT_EQ(canvas.ConvertCanvas(c.profile), c.converts) << c.name;
    EXPECT_EQ(converted.BMPBytes(), drawn.BMPBytes()) << c.name;
    EXPECT_EQ(Colours(converted) != colours, c.changes) << c.name;
  }

  // A 32-bit surface keeps its fourth byte; without the engine nothing is converted.
  TBitmap wide;
  wide.SetPixelFormat(32);
  wide.SetSize(1, 1);
  std::memcpy(wide.Row(0), "\0\0\xFF\x40", 4);
  TPDFPicasso canvas;
  canvas.AttachCanvas(Surface(wide), {});
  EXPECT_TRUE(canvas.ConvertCanvas(SwappedRedGreenProfile()));
  EXPECT_GE(wide.Row(0)[1], 247);
  EXPECT_EQ(wide.Row(0)[3], 0x40);
  EXPECT_EQ(LoadGdiPlus("no-such-engine"), TImagingStatus::NotLoaded);
  TBitmap kept = Bitmap(2, {0x0000FF, 0x00FF00});
  TPDFPicasso without;
  without.AttachCanvas(Surface(kept), {});
  EXPECT_FALSE(without.ConvertCanvas(SwappedRedGreenProfile()));
  EXPECT_EQ(Colours(kept), (std::vector<std::uint32_t>{0x0000FF, 0x00FF00}));
}

TEST_F(Picasso, DrawsScaledClippedAndBlended) {
  const std::string png = Png(Bitmap(2, {0x000010, 0x000020, 0x000030, 0x000040}));
  struct Case {
    const char* name;
    TCanvasRect rect;
    bool highQuality;
    std::vector<std::uint32_t> red;  // red channel of the 4 x 3 surface, 0xEE where untouched
  } cases[] = {
      {"same size, offset", {1, 1, 2, 2}, true,
       {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0x10, 0x20, 0xEE, 0xEE, 0x30, 0x40, 0xEE}},
      {"doubled, nearest, clipped", {-1, -1, 4, 4}, false,
       {0x10, 0x20, 0x20, 0xEE, 0x30, 0x40, 0x40, 0xEE, 0x30, 0x40, 0x40, 0xEE}},
      {"doubled, bilinear", {0, 0, 4, 4}, true,
       {0x10, 0x14, 0x1C, 0x20, 0x18, 0x1C, 0x24, 0x28, 0x28, 0x2C, 0x34, 0x38}},
      {"empty rectangle", {0, 0, 0, 3}, true, std::vector<std::uint32_t>(12, 0xEE)},
  };
  for (const Case& c : cases) {
    TBitmap surface = Bitmap(4, std::vector<std::uint32_t>(12, 0xEE));
    TPDFPicasso canvas;
    canvas.AttachCanvas(Surface(surface), {"", c.highQuality});
    canvas.DrawImageStream(png, false, c.rect);
    std::vector<std::uint32_t> red;
    for (std::uint32_t colour : Colours(surface)) red.push_back(colour & 0xFF);
    EXPECT_EQ(red, c.red) << c.name;
  }

  // Alpha blends over the surface; a 32-bit surface keeps its fourth byte.
  TPNGWriter writer(Bitmap(2, {0x0000FF, 0x0000FF}));
  writer.SetAlpha({std::string("\xFF\x80", 2)});
  std::string translucent;
  writer.WriteTo(translucent);
  TBitmap wide;
  wide.SetPixelFormat(32);
  wide.SetSize(2, 1);
  std::memset(wide.Row(0), 0x40, 8);
  TPDFPicasso canvas;
  canvas.AttachCanvas(Surface(wide), {});
  canvas.DrawImageStream(translucent, true, {0, 0, 2, 1});
  EXPECT_EQ(std::vector<int>(wide.Row(0), wide.Row(0) + 8),
            (std::vector<int>{0, 0, 0xFF, 0x40, 0x20, 0x20, 0xA0, 0x40}));
}

TEST_F(Picasso, WithoutTheEngineNothingIsDrawnOrConverted) {
  const std::vector<std::uint32_t> colours = {0x0000FF, 0x00FF00};
  TBitmap bitmap = Bitmap(2, colours);
  const std::string png = Png(Bitmap(2, {0, 0}), SwappedRedGreenProfile());

  EXPECT_EQ(LoadGdiPlus("no-such-engine"), TImagingStatus::NotLoaded);
  TPDFPicasso canvas;
  canvas.AttachCanvas(Surface(bitmap), {"", true});
  EXPECT_EQ(canvas.Mode(), 1);
  canvas.DrawImageStream(png, true, {0, 0, 2, 1});
  EXPECT_EQ(Colours(bitmap), colours);
  std::string converted;
  EXPECT_FALSE(canvas.ConvertImageStream(png, converted, TImageEncoder::Png));
  EXPECT_EQ(FindEncoder("image/png"), TImageEncoder::None);

  // Through the image decoder, an ICC-based image then keeps its decoded colours.
  TPDFStructure registry;
  auto* profile = registry.NewStreamWith(
      As<TPDFDictionary>(registry.ParseObject("<< /N 3 >>").Object), SwappedRedGreenProfile());
  auto* dictionary = As<TPDFDictionary>(
      registry.ParseObject("<< /Width 1 /Height 1 /BitsPerComponent 8 >>").Object);
  dictionary->SetValue("ColorSpace", registry.NewArrayOf({registry.NewName("ICCBased"), profile}));
  TPDFImageDecoder decoder;
  decoder.ExtractionMode = true;
  decoder.LoadImage(registry.NewStreamWith(dictionary, std::string("\xFF\0\0", 3)));
  EXPECT_EQ(decoder.CentrePixel(), 0x0000FFu);
}

TEST_F(Picasso, ConvertsBetweenPngAndBmp) {
  TBitmap bitmap = Bitmap(3, {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112});
  TPDFPicasso canvas;
  canvas.AttachCanvas(Surface(bitmap), {});
  ASSERT_EQ(canvas.PngEncoder, TImageEncoder::Png);
  ASSERT_EQ(canvas.BmpEncoder, TImageEncoder::Bmp);
  std::string bmp, png;
  ASSERT_TRUE(canvas.ConvertImageStream(bitmap.BMPBytes(), png, canvas.PngEncoder));
  ASSERT_TRUE(canvas.ConvertImageStream(png, bmp, canvas.BmpEncoder));
  EXPECT_EQ(bmp, bitmap.BMPBytes());
  EXPECT_FALSE(canvas.ConvertImageStream("not an image", png, canvas.PngEncoder));
  EXPECT_FALSE(canvas.ConvertImageStream(bitmap.BMPBytes(), png, TImageEncoder::None));

  // Undecodable or truncated images draw nothing.
  const std::vector<std::uint32_t> before = Colours(bitmap);
  for (const std::string& stream : {std::string("junk"), png.substr(0, png.size() / 2), bmp.substr(0, 60)})
    canvas.DrawImageStream(stream, true, {0, 0, 3, 2});
  EXPECT_EQ(Colours(bitmap), before);
}

// ICC-based images through the image decoder: RGB and Indexed over RGB are converted; a
// CMYK image converts through the colour manager and keeps that with a profile of another
// space.
TEST_F(Picasso, ImageDecoderAppliesTheProfileOfICCBasedSpaces) {
  TPDFStructure registry;
  auto stream = [&](const char* dict, std::string data) {
    return registry.NewStreamWith(As<TPDFDictionary>(registry.ParseObject(dict).Object),
                                  std::move(data));
  };
  auto decode = [&](const char* dict, TPDFObject* colourSpace, std::string data) {
    auto* dictionary = As<TPDFDictionary>(registry.ParseObject(dict).Object);
    dictionary->SetValue("ColorSpace", colourSpace);
    auto decoder = std::make_unique<TPDFImageDecoder>();
    decoder->ExtractionMode = true;
    decoder->LoadImage(registry.NewStreamWith(dictionary, std::move(data)));
    return decoder;
  };
  auto iccBased = [&](TPDFStream* profile) {
    return registry.NewArrayOf({registry.NewName("ICCBased"), profile});
  };
  TPDFStream* swapped = stream("<< /N 3 >>", SwappedRedGreenProfile());

  auto rgb = decode("<< /Width 1 /Height 1 /BitsPerComponent 8 >>", iccBased(swapped),
                    std::string("\xFF\0\0", 3));
  EXPECT_GE(Channel(rgb->CentrePixel(), 8), 247);
  EXPECT_LE(Channel(rgb->CentrePixel(), 0), 8);

  auto* indexed = registry.NewArrayOf({registry.NewName("Indexed"), iccBased(swapped),
                                       registry.NewNumber(0),
                                       registry.NewString(std::string("\xFF\0\0", 3), 0)});
  auto palette = decode("<< /Width 1 /Height 1 /BitsPerComponent 8 >>", indexed,
                        std::string(1, '\0'));
  EXPECT_EQ(palette->CentrePixel(), rgb->CentrePixel());

  auto cmyk = decode("<< /Width 1 /Height 1 /BitsPerComponent 8 >>",
                     iccBased(stream("<< /N 4 >>", LabProfile())), std::string("\0\xFF\0\0", 4));
  auto device = decode("<< /Width 1 /Height 1 /BitsPerComponent 8 >>",
                       registry.NewName("DeviceCMYK"), std::string("\0\xFF\0\0", 4));
  EXPECT_EQ(cmyk->CentrePixel(), device->CentrePixel());
}

}  // namespace
