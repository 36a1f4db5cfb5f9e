// Every JPXDecode image of the shared corpus, decoded through the image decoder and compared
// with the reference extraction (corpus/expected/manifest.json): the 8-bit RGB pixels must
// hash to rgb8_sha256 (or to the fix in kReferenceFixes where the reference is off).
// Skipped when the corpus is absent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/document.h"
#include "pdf/core/structure.h"
#include "pdf/facade/vantrel_pdf.h"
#include "pdf/image/image_decoder.h"
#include "support/corpus.h"
#include "support/json.h"

namespace {

const std::string kCorpus = std::string(EXTRACTIMG_SHARED_DIR) + "/corpus/";

// Where the reference scales samples otherwise: the SHA-256 of the right pixels, checked
// against an independent decoder.
struct TReferenceFix {
  std::string_view Pdf;
  std::string_view Key;
  std::string_view Rgb8Sha256;
};
constexpr TReferenceFix kReferenceFixes[] = {
    // 16-bit grey: 255 / 65535 truncated, as mutool gives it; the reference rounds the top
    // byte up for 1379 of its pixels.
    {"issue19326.pdf", "8 0", "39cade782c5607c2e3a6f41af1e97faddccdb8a4f295de1a111fc7fea2489c40"},
};

using testcorpus::TPicture;

TPicture PictureOf(const TBitmap& bitmap) {
  TPicture picture{bitmap.Width(), bitmap.Height(), {}};
  picture.Rgb.reserve(std::size_t(picture.Width) * picture.Height * 3);
  for (int y = 0; y < picture.Height; ++y)
    for (int x = 0; x < picture.Width; ++x) {
      const std::uint32_t colour = bitmap.Pixel(x, y);
      picture.Rgb.push_back(std::uint8_t(colour));
      picture.Rgb.push_back(std::uint8_t(colour >> 8));
      picture.Rgb.push_back(std::uint8_t(colour >> 16));
    }
  return picture;
}

TEST(JpxCorpus, ImagesMatchTheReference) {
  if (!std::filesystem::exists(kCorpus + "expected/manifest.json"))
    GTEST_SKIP() << "no corpus at " << kCorpus;
  const testjson::Value manifest = testjson::ParseFile(kCorpus + "expected/manifest.json");
  int exact = 0;
  for (const auto& [name, pdf] : manifest["pdfs"].Members()) {
    const std::string& password = pdf["password_order"][0].AsString();
    const testjson::Value& expected = pdf["passwords"][password];
    std::unique_ptr<TVantrelPDF> facade;
    for (const auto& [key, ref] : expected["images"].Members()) {
      bool jpx = false;
      for (const testjson::Value& filter : ref["filters"].Items()) jpx |= filter.AsString() == "JPXDecode";
      if (!jpx) continue;
      SCOPED_TRACE(name + " " + key);
      if (!facade) {
        facade = std::make_unique<TVantrelPDF>();
        if (!password.empty()) facade->LoadPassword = password;
        ASSERT_EQ(facade->LoadFromFile(kCorpus + "pdfs/" + name), 1);
        if (!password.empty()) {
          ASSERT_NE(facade->ApplyPassword(password), 0);
        }
      }
      auto* stream = As<TPDFStream>(facade->CurrentDocument()->ObjectByNumber(std::stoi(key)));
      ASSERT_NE(stream, nullptr);
      TPDFImageDecoder decoder;
      decoder.ExtractionMode = true;
      decoder.LoadImage(stream);
      const TPicture ours = PictureOf(decoder.Bitmap());
      std::string expectedSha = ref["rgb8_sha256"].AsString();
      for (const TReferenceFix& fix : kReferenceFixes)
        if (fix.Pdf == name && fix.Key == key) expectedSha = fix.Rgb8Sha256;
      const bool same = testcorpus::Sha256Hex(ours.Rgb.data(), ours.Rgb.size()) == expectedSha;
      EXPECT_EQ(ours.Width, ref["width"].AsInt());
      EXPECT_EQ(ours.Height, ref["height"].AsInt());
      EXPECT_TRUE(same) << ref["cs"].AsString() << ", " << decoder.Bitmap().BitsPerPixel()
                        << " bits per pixel";
      exact += same;
    }
  }
  std::cout << "  " << exact << " JPX images exact\n";
}

}  // namespace
