// One filter chain for loading and for images: every filter name and abbreviation, with
// and without parameters, decodes to the same bytes through TPDFStream::DecodedData and
// through the image decoder (as the samples of a one-row grey image). The codec
// abbreviations select their codec.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pdf/core/structure.h"
#include "pdf/image/image_decoder.h"
#include "support/pdf_builder.h"

namespace {

using namespace std::string_literals;

// Streams whose dictionaries may refer to objects 2 and 3.
class Streams {
 public:
  Streams() {
    objects_[2] = registry_.ParseObject("<< /Predictor 12 /Columns 4 >>").Object;
    objects_[3] = registry_.ParseObject("/FlateDecode").Object;
    registry_.OnLookupObject = [this](TPDFIndRef*, std::int32_t number, std::int32_t) {
      const auto it = objects_.find(number);
      return it == objects_.end() ? nullptr : it->second;
    };
  }
  TPDFStream* Make(const std::string& dict, const std::string& raw) {
    auto* dictionary = As<TPDFDictionary>(registry_.ParseObject("<< " + dict + " >>").Object);
    EXPECT_NE(dictionary, nullptr) << dict;
    return registry_.NewStreamWith(dictionary, raw);
  }

 private:
  TPDFStructure registry_;
  std::map<int, TPDFObject*> objects_;
};

std::string Hex(const std::string& data) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : data) out += {kDigits[c >> 4], kDigits[c & 15]};
  return out + '>';
}

// LZW data of literal codes only (ISO 32000-1, 7.4.4.2): a clear code, one 9-bit code per
// byte, the end-of-data code. Short enough that the code width never grows.
std::string LiteralLzw(const std::string& data) {
  std::vector<unsigned> codes{256};
  for (unsigned char c : data) codes.push_back(c);
  codes.push_back(257);
  std::string out;
  unsigned long long bits = 0;
  int count = 0;
  for (unsigned code : codes) {
    bits = bits << 9 | code;
    for (count += 9; count >= 8; count -= 8) out += static_cast<char>(bits >> (count - 8));
  }
  if (count > 0) out += static_cast<char>(bits << (8 - count));
  return out;
}

const std::string kText = "One chain for every stream";
// Two rows of four bytes, PNG "Up" (type 2) and TIFF predicted, and what both decode to.
const std::string kPngRows = "\x02\x01\x02\x03\x04" "\x02\x01\x01\x01\x01"s;
const std::string kTiffRows = "\x01\x01\x01\x01" "\x02\x01\x01\x01"s;
const std::string kRowsDecoded = "\x01\x02\x03\x04" "\x02\x03\x04\x05"s;
// ISO 32000-1, 7.4.4.2, Example: "-----A---B" with the table growing.
const std::string kLzwExample = "\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01";

struct TChainCase {
  const char* Name;
  std::string Dict;  // the /Filter and /DecodeParms entries
  std::string Raw;
  std::string Plain;  // what both paths give
};

void PrintTo(const TChainCase& c, std::ostream* os) { *os << c.Name; }

const std::vector<TChainCase> kChainCases = {
    {"NoFilter", "", kText, kText},
    {"FlateDecode", "/Filter /FlateDecode", testpdf::Deflate(kText), kText},
    {"Fl", "/Filter /Fl", testpdf::Deflate(kText), kText},
    {"FlateDecode_Png", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>",
     testpdf::Deflate(kPngRows), kRowsDecoded},
    {"Fl_Png_DP", "/Filter /Fl /DP << /Predictor 12 /Columns 4 >>", testpdf::Deflate(kPngRows),
     kRowsDecoded},
    {"Fl_Tiff", "/Filter /Fl /DecodeParms << /Predictor 2 /Columns 4 >>",
     testpdf::Deflate(kTiffRows), kRowsDecoded},
    {"Flate_ReferencedNameAndParms", "/Filter [3 0 R] /DecodeParms [2 0 R]",
     testpdf::Deflate(kPngRows), kRowsDecoded},
    {"Flate_ParmsDictionaryByReference", "/Filter /FlateDecode /DecodeParms 2 0 R",
     testpdf::Deflate(kPngRows), kRowsDecoded},
    {"LZWDecode", "/Filter /LZWDecode", kLzwExample, "-----A---B"},
    {"LZW", "/Filter /LZW", kLzwExample, "-----A---B"},
    {"LZW_Png", "/Filter /LZW /DecodeParms << /Predictor 12 /Columns 4 >>", LiteralLzw(kPngRows),
     kRowsDecoded},
    {"LZWDecode_Tiff_EarlyChange0",
     "/Filter /LZWDecode /DecodeParms << /Predictor 2 /Columns 4 /EarlyChange 0 >>",
     LiteralLzw(kTiffRows), kRowsDecoded},
    {"ASCII85Decode", "/Filter /ASCII85Decode", "87cURD]i,\"Ebo7~>", "Hello World"},
    {"A85", "/Filter /A85", "87cURD]i,\"Ebo7~>", "Hello World"},
    {"ASCIIHexDecode", "/Filter /ASCIIHexDecode", Hex(kText), kText},
    {"AHx", "/Filter /AHx", Hex(kText), kText},
    {"RunLengthDecode", "/Filter /RunLengthDecode", "\x02" "abc\xFE" "x\x80", "abcxxx"},
    {"RL", "/Filter /RL", "\x02" "abc\xFE" "x\x80", "abcxxx"},
    {"AHx_Fl", "/Filter [/AHx /Fl]", Hex(testpdf::Deflate(kText)), kText},
    {"AHx_Fl_ParmsArray", "/Filter [/AHx /Fl] /DecodeParms [null << /Predictor 12 /Columns 4 >>]",
     Hex(testpdf::Deflate(kPngRows)), kRowsDecoded},
    {"NonNameItemKeepsItsPlace",
     "/Filter [(x) /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 4 >>]",
     testpdf::Deflate(kPngRows), kRowsDecoded},
    {"Crypt_Passes", "/Filter [/Crypt /Fl]", testpdf::Deflate(kText), kText},
    {"UnknownName_Passes", "/Filter /Zip", kText, kText},
    {"NamesAreCaseSensitive", "/Filter /fl", kText, kText},
};

class FilterChain : public testing::TestWithParam<TChainCase> {};

TEST_P(FilterChain, LoadingAndImagesDecodeAlike) {
  const TChainCase& c = GetParam();
  Streams streams;
  EXPECT_EQ(streams.Make(c.Dict, c.Raw)->DecodedData(), c.Plain);

  TPDFImageDecoder decoder;
  decoder.LoadImage(streams.Make(c.Dict + " /Subtype /Image /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 8 /Height 1 /Width " +
                                     std::to_string(c.Plain.size()),
                                 c.Raw));
  const TBitmap& bitmap = decoder.Bitmap();
  ASSERT_EQ(bitmap.Width(), static_cast<std::int32_t>(c.Plain.size()));
  std::string samples;
  for (std::int32_t x = 0; x < bitmap.Width(); ++x)
    samples += static_cast<char>(bitmap.Pixel(x, 0) & 0xFF);
  EXPECT_EQ(samples, c.Plain);
}

INSTANTIATE_TEST_SUITE_P(Names, FilterChain, testing::ValuesIn(kChainCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The codec abbreviations choose the codec: the image decoder keeps DCT data and decodes
// fax data, while loading passes both through.
TEST(FilterChainCodecs, AbbreviationsSelectTheCodec) {
  const std::string jpeg = "\xFF\xD8\xFF\xE0 kept as stored \xFF\xD9";
  for (const char* name : {"DCTDecode", "DCT"}) {
    SCOPED_TRACE(name);
    Streams streams;
    const std::string dict = "/Filter [/AHx /"s + name + "]";
    EXPECT_EQ(streams.Make(dict, Hex(jpeg))->DecodedData(), jpeg);
    TPDFImageDecoder decoder;
    decoder.LoadImage(streams.Make(
        dict + " /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", Hex(jpeg)));
    EXPECT_TRUE(decoder.KeepJPEG());
    EXPECT_EQ(decoder.EncodedBytes(), jpeg);
  }
  // T.6: horizontal mode, white run 0, black run 8: one row of eight black pixels.
  const std::string fax = "\x26\xA2\x80";
  for (const char* name : {"CCITTFaxDecode", "CCF"}) {
    SCOPED_TRACE(name);
    Streams streams;
    const std::string dict = "/Filter /"s + name + " /DecodeParms << /K -1 /Columns 8 >>";
    EXPECT_EQ(streams.Make(dict, fax)->DecodedData(), fax);
    TPDFImageDecoder decoder;
    decoder.LoadImage(streams.Make(
        dict + " /Width 8 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1", fax));
    ASSERT_EQ(decoder.Bitmap().Width(), 8);
    for (std::int32_t x = 0; x < 8; ++x) EXPECT_EQ(decoder.Bitmap().Pixel(x, 0), 0u) << x;
  }
}

}  // namespace
