#include "pdf/image/image_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pdf/core/structure.h"
#include "support/pdf_builder.h"

namespace {

// Image streams and the objects they refer to, built from PDF text.
class Images {
 public:
  Images() {
    registry_.OnLookupObject = [this](TPDFIndRef*, std::int32_t number, std::int32_t) {
      const auto it = objects_.find(number);
      return it == objects_.end() ? nullptr : it->second;
    };
  }

  // Object `number` 0 R: the object written in `text`.
  void Define(int number, std::string_view text) {
    objects_[number] = registry_.ParseObject(text).Object;
  }
  // Object `number` 0 R: a stream with the dictionary `dict` and raw data.
  void DefineStream(int number, std::string_view dict, std::string data) {
    objects_[number] = Stream(dict, std::move(data));
  }

  TPDFStream* Stream(std::string_view dict, std::string data) {
    auto* dictionary = As<TPDFDictionary>(registry_.ParseObject(dict).Object);
    EXPECT_NE(dictionary, nullptr) << dict;
    return registry_.NewStreamWith(dictionary, std::move(data));
  }

  // A decoder that has loaded the image `dict` with `data`.
  std::unique_ptr<TPDFImageDecoder> Decode(std::string_view dict, std::string data) {
    auto decoder = std::make_unique<TPDFImageDecoder>();
    decoder->ExtractionMode = true;
    decoder->LoadImage(Stream(dict, std::move(data)));
    return decoder;
  }

 private:
  TPDFStructure registry_;
  std::map<int, TPDFObject*> objects_;
};

// Colours 0x00BBGGRR of every pixel, top row first.
std::vector<std::uint32_t> Pixels(const TBitmap& bitmap) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) out.push_back(bitmap.Pixel(x, y));
  return out;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0xFF0000;
constexpr std::uint32_t Grey(int v) { return static_cast<std::uint32_t>(v) * 0x010101u; }

struct SampleCase {
  const char* name;
  const char* dict;  // the image dictionary without Width and Height
  int width, height;
  std::string data;
  int bitsPerPixel;
  std::vector<std::uint32_t> pixels;
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

// Objects the colour spaces of the cases refer to.
void DefineSharedObjects(Images& images) {
  images.DefineStream(10, "<< /N 3 >>", "profile");
  images.DefineStream(11, "<< /N 4 >>", "profile");
  images.DefineStream(12, "<< /N 1 /Alternate /DeviceGray >>", "profile");
  images.DefineStream(13, "<< >>", Bytes({0, 0, 255, 255, 0, 0}));  // blue, red
  // DeviceN tint transform: two inputs (a, b) give red a, green b, blue 0.
  images.DefineStream(14, "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>",
                      "{ 0 }");
  images.Define(15, "[/Indexed /DeviceRGB 1 13 0 R]");
}

class DecodeSamples : public testing::TestWithParam<SampleCase> {};

TEST_P(DecodeSamples, ConvertsToTheExpectedPixels) {
  const SampleCase& c = GetParam();
  Images images;
  DefineSharedObjects(images);
  const std::string dict = "<< /Width " + std::to_string(c.width) + " /Height " +
                           std::to_string(c.height) + " " + c.dict + " >>";
  auto decoder = images.Decode(dict, c.data);
  const TBitmap& bitmap = decoder->Bitmap();
  EXPECT_FALSE(decoder->KeepJPEG());
  EXPECT_EQ(bitmap.BitsPerPixel(), c.bitsPerPixel);
  ASSERT_EQ(bitmap.Width(), c.width);
  ASSERT_EQ(bitmap.Height(), c.height);
  EXPECT_EQ(Pixels(bitmap), c.pixels);
}

const SampleCase kSampleCases[] = {
    // Bilevel grey stays 1 bit; [1 0] complements every byte.
    {"Grey1", "/ColorSpace /DeviceGray /BitsPerComponent 1", 3, 2, Bytes({0xA0, 0x40}), 1,
     {kWhite, kBlack, kWhite, kBlack, kWhite, kBlack}},
    {"Grey1Inverted", "/ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]", 3, 1,
     Bytes({0xA0}), 1, {kBlack, kWhite, kBlack}},
    {"Grey2", "/ColorSpace /DeviceGray /BitsPerComponent 2", 5, 1, Bytes({0x1B, 0xC0}), 24,
     {Grey(0), Grey(85), Grey(170), Grey(255), Grey(255)}},
    {"Grey4", "/ColorSpace /DeviceGray /BitsPerComponent 4", 3, 1, Bytes({0x0F, 0x80}), 24,
     {Grey(0), Grey(255), Grey(136)}},
    {"Grey8Inverted", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]", 2, 1,
     Bytes({0x10, 0xFF}), 24, {Grey(0xEF), Grey(0)}},
    {"Grey16KeepsHighByte", "/ColorSpace /DeviceGray /BitsPerComponent 16", 2, 1,
     Bytes({0x12, 0xFF, 0xAB, 0x01}), 24, {Grey(0x12), Grey(0xAB)}},
    {"CalGray", "/ColorSpace [/CalGray << /WhitePoint [1 1 1] >>] /BitsPerComponent 8", 1, 1,
     Bytes({0x40}), 24, {Grey(0x40)}},
    {"Rgb8", "/ColorSpace /DeviceRGB /BitsPerComponent 8", 2, 1,
     Bytes({0x11, 0x22, 0x33, 0xFF, 0, 0}), 24, {0x332211, kRed}},
    {"Rgb16KeepsHighByte", "/ColorSpace /DeviceRGB /BitsPerComponent 16", 1, 1,
     Bytes({0x11, 0xFF, 0x22, 0xFF, 0x33, 0xFF}), 24, {0x332211}},
    {"Rgb4", "/ColorSpace /DeviceRGB /BitsPerComponent 4", 2, 1, Bytes({0xF0, 0x01, 0x23}), 24,
     {kRed, 0x332211}},
    // Colour images map each component through its Decode range.
    {"Rgb1DecodeInverts", "/ColorSpace /DeviceRGB /BitsPerComponent 1 /Decode [1 0 1 0 1 0]",
     2, 1, Bytes({0x84}), 24, {0xFFFF00, 0x00FFFF}},
    {"Rgb8DecodeRange", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [0 1 0 0.5 1 1]",
     1, 1, Bytes({0, 255, 0}), 24, {0xFF8000}},
    {"Rgb8ShortDecodeIgnored", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1 0]", 1, 1,
     Bytes({1, 2, 3}), 24, {0x030201}},
    {"Cmyk8DecodeInverts",
     "/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Decode [1 0 1 0 1 0 1 0]", 1, 1,
     Bytes({255, 255, 255, 0}), 24, {0x201F23}},
    {"CalRgbIsRgb", "/ColorSpace [/CalRGB << /WhitePoint [1 1 1] >>] /BitsPerComponent 8", 1,
     1, Bytes({0, 0xFF, 0}), 24, {kGreen}},
    // The (0, 0, 0, 1) corner of the CMYK cube is (0.1373, 0.1216, 0.1255).
    {"Cmyk8", "/ColorSpace /DeviceCMYK /BitsPerComponent 8", 3, 1,
     Bytes({0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255}), 24, {kWhite, 0x201F23, 0x201F23}},
    {"Cmyk1", "/ColorSpace /DeviceCMYK /BitsPerComponent 1", 2, 1, Bytes({0x10}), 24,
     {0x201F23, kWhite}},
    {"IccN3IsRgb", "/ColorSpace [/ICCBased 10 0 R] /BitsPerComponent 8", 1, 1,
     Bytes({1, 2, 3}), 24, {0x030201}},
    {"IccN4IsCmyk", "/ColorSpace [/ICCBased 11 0 R] /BitsPerComponent 8", 1, 1,
     Bytes({0, 0, 0, 255}), 24, {0x201F23}},
    {"IccAlternate", "/ColorSpace [/ICCBased 12 0 R] /BitsPerComponent 8", 1, 1, Bytes({7}),
     24, {Grey(7)}},
    // Indexed: indices at or above hival take hival; missing lookup entries are black.
    {"IndexedRgb8", "/ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 8",
     3, 1, Bytes({0, 1, 200}), 24, {kRed, kGreen, kGreen}},
    {"Indexed4ClampsToHival",
     "/ColorSpace [/Indexed /DeviceGray 3 <00102030>] /BitsPerComponent 4", 4, 1,
     Bytes({0x23, 0x4F}), 24, {Grey(0x20), Grey(0x30), Grey(0x30), Grey(0x30)}},
    {"IndexedShortLookup", "/ColorSpace [/Indexed /DeviceRGB 3 <FF000000FF>] /BitsPerComponent 2",
     3, 1, Bytes({0x18}), 24, {kRed, kBlack, kBlack}},
    {"IndexedGrey1", "/ColorSpace [/Indexed /DeviceGray 1 <4080>] /BitsPerComponent 1", 2, 1,
     Bytes({0x40}), 24, {Grey(0x40), Grey(0x80)}},
    // Decode maps samples to indices over [0 2^bpc-1]: [255 0] reverses the palette, a
    // fraction rounds to the nearest index and indices outside the palette clamp.
    {"IndexedDecodeReverses8",
     "/ColorSpace [/Indexed /DeviceRGB 2 <FF000000FF000000FF>] /BitsPerComponent 8 "
     "/Decode [255 0]",
     3, 1, Bytes({255, 254, 253}), 24, {kRed, kGreen, kBlue}},
    {"IndexedDecodeReverses4",
     "/ColorSpace [/Indexed /DeviceGray 15 <00112233445566778899AABBCCDDEEFF>] "
     "/BitsPerComponent 4 /Decode [15 0]",
     3, 1, Bytes({0x0F, 0x70}), 24, {Grey(0xFF), Grey(0x00), Grey(0x88)}},
    {"IndexedDecodeReverses1", "/ColorSpace [/Indexed /DeviceGray 1 <4080>] /BitsPerComponent 1 "
     "/Decode [1 0]",
     2, 1, Bytes({0x40}), 24, {Grey(0x80), Grey(0x40)}},
    {"IndexedDecodeRoundsAndClamps",
     "/ColorSpace [/Indexed /DeviceGray 3 <00102030>] /BitsPerComponent 2 /Decode [-1.5 4.5]",
     4, 1, Bytes({0x1B}), 24, {Grey(0x00), Grey(0x10), Grey(0x30), Grey(0x30)}},
    {"IndexedCmyk", "/ColorSpace [/Indexed /DeviceCMYK 1 <00000000000000FF>] /BitsPerComponent 8",
     2, 1, Bytes({1, 0}), 24, {0x201F23, kWhite}},
    {"IndexedStreamLookup", "/ColorSpace [/Indexed /DeviceRGB 1 13 0 R] /BitsPerComponent 8",
     2, 1, Bytes({0, 1}), 24, {kBlue, kRed}},
    {"IndexedIndirectSpace", "/ColorSpace 15 0 R /BitsPerComponent 8", 1, 1, Bytes({1}), 24,
     {kRed}},
    {"IndexedNoHival", "/ColorSpace [/Indexed /DeviceRGB /x <FF0000>] /BitsPerComponent 8", 1, 1,
     Bytes({0}), 24, {kBlack}},
    {"IndexedOverIndexed", "/ColorSpace [/Indexed 15 0 R 0 <FF0000>] /BitsPerComponent 8", 1,
     1, Bytes({0}), 24, {kBlack}},
    {"Indexed16IsNotRead", "/ColorSpace [/Indexed /DeviceGray 1 <FFFF>] /BitsPerComponent 16",
     1, 1, Bytes({0, 1}), 24, {kBlack}},
    // Masks: sample 0 paints (black in the mask's terms is sample 1 by default).
    {"ImageMask", "/ImageMask true /BitsPerComponent 1", 3, 1, Bytes({0x40}), 24,
     {kWhite, kBlack, kWhite}},
    {"ImageMaskInverted", "/ImageMask true /BitsPerComponent 1 /Decode [1 0]", 2, 1,
     Bytes({0x40}), 24, {kBlack, kWhite}},
    {"ImageMaskWithoutBpc", "/ImageMask true", 2, 1, Bytes({0x40}), 24, {kWhite, kBlack}},
    {"ImageMaskOverGrey", "/ImageMask true /ColorSpace /DeviceGray /BitsPerComponent 1", 2, 1,
     Bytes({0x80}), 24, {kBlack, kWhite}},
    {"ImageMaskOverRgbHasOneComponent", "/ImageMask true /ColorSpace /DeviceRGB", 3, 1,
     Bytes({0x40}), 24, {kWhite, kBlack, kWhite}},
    // Lab with Range [0 100 0 100]: byte 0 of a and b is 0, so (255, 0, 0) is L* 100.
    {"Lab", "/ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] /Range [0 100 0 100] >>] "
            "/BitsPerComponent 8",
     2, 1, Bytes({255, 0, 0, 0, 0, 0}), 24, {kWhite, kBlack}},
    {"IndexedLab",
     "/ColorSpace [/Indexed [/Lab << /WhitePoint [0.9505 1 1.089] /Range [0 100 0 100] >>] 0 "
     "<FF0000>] /BitsPerComponent 8",
     1, 1, Bytes({0}), 24, {kWhite}},
    {"Separation",
     "/ColorSpace [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
     "/C1 [1 0 0] /N 1 >>] /BitsPerComponent 8",
     3, 1, Bytes({0, 255, 128}), 24, {kWhite, kRed, 0x7F7FFF}},
    {"SeparationInverted",
     "/ColorSpace [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
     "/C1 [1 0 0] /N 1 >>] /BitsPerComponent 1 /Decode [1 0]",
     2, 1, Bytes({0x80}), 24, {kWhite, kRed}},
    {"DeviceN", "/ColorSpace [/DeviceN [/A /B] /DeviceRGB 14 0 R] /BitsPerComponent 8", 2, 1,
     Bytes({255, 0, 0, 255}), 24, {kRed, kGreen}},
    {"DeviceN2", "/ColorSpace [/DeviceN [/A /B] /DeviceRGB 14 0 R] /BitsPerComponent 2", 2, 1,
     Bytes({0xC3}), 24, {kRed, kGreen}},
    {"IndexedDeviceN",
     "/ColorSpace [/Indexed [/DeviceN [/A /B] /DeviceRGB 14 0 R] 1 <FF0000FF>] "
     "/BitsPerComponent 1",
     2, 1, Bytes({0x40}), 24, {kRed, kGreen}},
    {"DeviceNWithoutColorants", "/ColorSpace [/DeviceN [] /DeviceRGB 14 0 R] /BitsPerComponent 8",
     2, 1, "", 24, {kBlack, kBlack}},
    // Spaces and depths that are not converted leave a black bitmap.
    {"ArrayDeviceGrayIsBlack", "/ColorSpace [/DeviceGray] /BitsPerComponent 8", 1, 1,
     Bytes({0xFF}), 24, {kBlack}},
    {"PatternIsBlack", "/ColorSpace /Pattern /BitsPerComponent 8", 1, 1, Bytes({0xFF}), 24,
     {kBlack}},
    {"NoColourSpaceIsBlack", "/BitsPerComponent 8", 1, 1, Bytes({0xFF}), 24, {kBlack}},
    {"OddDepthIsBlack", "/ColorSpace /DeviceGray /BitsPerComponent 3", 2, 1, Bytes({0xFF}), 24,
     {kBlack, kBlack}},
    // Short data reads as zero; extra data is ignored.
    {"ShortDataReadsZero", "/ColorSpace /DeviceRGB /BitsPerComponent 8", 2, 2,
     Bytes({0xFF, 0xFF, 0xFF, 0xFF}), 24, {kWhite, kRed, kBlack, kBlack}},
    {"ShortBilevel", "/ColorSpace /DeviceGray /BitsPerComponent 1", 8, 2, Bytes({0xFF}), 1,
     {kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kBlack, kBlack, kBlack,
      kBlack, kBlack, kBlack, kBlack, kBlack}},
};

INSTANTIATE_TEST_SUITE_P(Families, DecodeSamples, testing::ValuesIn(kSampleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageDecoder, ReportsFamilyFiltersAndCentre) {
  Images images;
  DefineSharedObjects(images);
  auto decoder = images.Decode(
      "<< /Width 3 /Height 3 /ColorSpace [/ICCBased 10 0 R] /BitsPerComponent 8 "
      "/Filter [/ASCIIHexDecode /Unknown] >>",
      "000000 000000 000000 000000 0A0B0C 000000 000000 000000 000000>");
  EXPECT_EQ(decoder->Width(), 3);
  EXPECT_EQ(decoder->Height(), 3);
  EXPECT_EQ(decoder->ColourFamily(), "DeviceRGB");
  EXPECT_EQ(decoder->FilterNames(), "ASCIIHexDecode+Unknown");
  EXPECT_EQ(decoder->CentrePixel(), 0x0C0B0Au);
  const std::string bmp = decoder->BitmapFileBytes();
  EXPECT_EQ(bmp.size(), 54u + 3 * 12);
  EXPECT_EQ(decoder->EncodedBytes(), bmp);
  EXPECT_EQ(decoder->TakeFileBytes(), bmp);

  auto plain = images.Decode("<< /Width 1 /Height 1 >>", "");
  EXPECT_EQ(plain->ColourFamily(), "");
  EXPECT_EQ(plain->FilterNames(), "");
}

TEST(ImageDecoder, FilterChainFeedsTheSamples) {
  Images images;
  // Flate with a PNG Up predictor over two rows of two grey samples.
  const std::string predicted = testpdf::Deflate(Bytes({2, 10, 20, 2, 1, 1}));
  auto flate = images.Decode(
      "<< /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
      "/DecodeParms << /Predictor 12 /Columns 2 >> >>",
      predicted);
  EXPECT_EQ(Pixels(flate->Bitmap()),
            (std::vector<std::uint32_t>{Grey(10), Grey(20), Grey(11), Grey(21)}));

  // Parameters stand beside their filter; nulls fill the gaps.
  auto chained = images.Decode(
      "<< /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Filter [/ASCIIHexDecode /RunLengthDecode] /DecodeParms [null null] >>",
      "01 7F80 >");
  EXPECT_EQ(Pixels(chained->Bitmap()), (std::vector<std::uint32_t>{Grey(0x7F), Grey(0x80)}));
  EXPECT_EQ(chained->FilterNames(), "ASCIIHexDecode+RunLengthDecode");

  // Parameters given by reference still apply.
  images.Define(20, "<< /Predictor 12 /Columns 2 >>");
  auto referenced = images.Decode(
      "<< /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [/FlateDecode] "
      "/DecodeParms [20 0 R] >>",
      predicted);
  EXPECT_EQ(Pixels(referenced->Bitmap()), Pixels(flate->Bitmap()));
}

struct JpegCase {
  const char* name;
  const char* filter;
  std::string data;
  std::string expected;
};

void PrintTo(const JpegCase& c, std::ostream* os) { *os << c.name; }

class DecodeDCT : public testing::TestWithParam<JpegCase> {};

TEST_P(DecodeDCT, KeepsTheJpegBytes) {
  const JpegCase& c = GetParam();
  Images images;
  auto decoder = images.Decode(std::string("<< /Width 4000 /Height 4000 /ColorSpace /DeviceCMYK "
                                           "/BitsPerComponent 8 /Decode [1 0 1 0 1 0 1 0] ") +
                                   c.filter + " >>",
                               c.data);
  EXPECT_TRUE(decoder->KeepJPEG());
  EXPECT_EQ(decoder->CentrePixel(), 0u);
  EXPECT_EQ(decoder->EncodedBytes(), c.expected);
  EXPECT_EQ(decoder->TakeFileBytes(), c.expected);
}

const std::string kJpeg = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0xFF, 0xD9});

INSTANTIATE_TEST_SUITE_P(
    Filters, DecodeDCT,
    testing::Values(
        JpegCase{"Plain", "/Filter /DCTDecode", kJpeg, kJpeg},
        JpegCase{"LeadingLineFeedDropped", "/Filter /DCTDecode", "\n" + kJpeg, kJpeg},
        JpegCase{"OtherLeadingBytesKept", "/Filter /DCTDecode", "\r\n" + kJpeg, "\r\n" + kJpeg},
        JpegCase{"LineFeedNotBeforeSoi", "/Filter /DCTDecode", "\n\xFF\x01", "\n\xFF\x01"},
        JpegCase{"Empty", "/Filter /DCTDecode", "", ""},
        JpegCase{"Ascii85First", "/Filter [/ASCII85Decode /DCTDecode]", "s8W-!~>",
                 Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
        JpegCase{"FlateFirst", "/Filter [/FlateDecode /DCTDecode]", testpdf::Deflate(kJpeg),
                 kJpeg},
        JpegCase{"LineFeedAfterHex", "/Filter [/ASCIIHexDecode /DCTDecode]", "0AFFD8FF>",
                 Bytes({0xFF, 0xD8, 0xFF})},
        JpegCase{"FiltersAfterDctStillApply", "/Filter [/DCTDecode /ASCIIHexDecode]",
                 "FFD8FFD9>", Bytes({0xFF, 0xD8, 0xFF, 0xD9})},
        JpegCase{"LastCodecCounts", "/Filter [/CCITTFaxDecode /DCTDecode]", kJpeg, kJpeg}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageDecoder, CodecPathsWithoutContentGiveEmptyFiles) {
  Images images;
  // CCITT data always yields rows (damage decodes as white), so it is not among these.
  for (const char* filter : {"/JBIG2Decode", "/JPXDecode", "[/DCTDecode /JPXDecode]"}) {
    auto decoder = images.Decode(
        std::string("<< /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                    "/Filter ") + filter + " >>",
        "\x00\x01\x02");
    EXPECT_FALSE(decoder->KeepJPEG()) << filter;
    EXPECT_TRUE(decoder->EncodedBytes().empty()) << filter;
    EXPECT_EQ(decoder->CentrePixel(), 0u);
  }
}

struct HostileCase {
  const char* name;
  std::int64_t width, height;
  const char* dict;
  std::size_t dataSize;
  bool hasContent;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileSizes : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileSizes, NeverAbortAndYieldNoContentWhenAbsurd) {
  const HostileCase& c = GetParam();
  Images images;
  auto decoder = images.Decode("<< /Width " + std::to_string(c.width) + " /Height " +
                                   std::to_string(c.height) + " " + c.dict + " >>",
                               std::string(c.dataSize, '\x55'));
  EXPECT_EQ(!decoder->Bitmap().Empty(), c.hasContent);
  EXPECT_EQ(!decoder->BitmapFileBytes().empty(), c.hasContent);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HostileSizes,
    testing::Values(
        HostileCase{"ZeroWidth", 0, 5, "/ColorSpace /DeviceRGB /BitsPerComponent 8", 10, false},
        HostileCase{"NegativeHeight", 5, -5, "/ColorSpace /DeviceRGB /BitsPerComponent 8", 10,
                    false},
        HostileCase{"HugeWithLittleData", 100000, 100000,
                    "/ColorSpace /DeviceRGB /BitsPerComponent 8", 10, false},
        HostileCase{"MaxInt", 2147483647, 2147483647,
                    "/ColorSpace /DeviceCMYK /BitsPerComponent 16", 10, false},
        HostileCase{"BeyondIntIsSaturated", 1000000000000, 1000000000000,
                    "/ColorSpace /DeviceGray /BitsPerComponent 1", 10, false},
        HostileCase{"HugeDeviceN", 60000, 60000,
                    "/ColorSpace [/DeviceN [/A /B /C /D /E /F /G /H] /DeviceCMYK null] "
                    "/BitsPerComponent 16",
                    10, false},
        HostileCase{"OddDepthHuge", 100000, 100000, "/ColorSpace /DeviceGray /BitsPerComponent 5",
                    0, false},
        // 32 MiB of 1-bit samples: one byte is a lie, 1 MiB is a truncated image.
        HostileCase{"BilevelOneByte", 16384, 16384, "/ColorSpace /DeviceGray /BitsPerComponent 1",
                    1, false},
        HostileCase{"BilevelTruncated", 16384, 16384, "/ColorSpace /DeviceGray /BitsPerComponent 1",
                    1 << 20, true},
        // Small images with no data at all stay black images.
        HostileCase{"SmallWithoutData", 200, 200, "/ColorSpace /DeviceRGB /BitsPerComponent 8", 0,
                    true},
        // Within the data limits but beyond the bitmap limit: a 24-bit mask of 1.5 GiB.
        HostileCase{"MaskBeyondBitmapLimit", 23000, 23000, "/ImageMask true", 2 << 20, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
