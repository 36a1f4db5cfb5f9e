// Every JPXDecode image of the shared corpus, decoded through the image decoder and compared
// with the reference extraction (corpus/expected/manifest.json): the 8-bit RGB pixels must
// hash to rgb8_sha256 (or to the fix in kReferenceFixes where the reference is off). Where
// the reference maps the components differently from us, the image is listed in
// kDifferentMapping with the reason, and its PSNR against the reference picture is reported
// instead. Skipped when the corpus is absent.
#include <gtest/gtest.h>
#include <nettle/sha2.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/document.h"
#include "pdf/core/structure.h"
#include "pdf/facade/vantrel_pdf.h"
#include "pdf/image/image_decoder.h"
#include "support/json.h"

namespace {

const std::string kCorpus = std::string(EXTRACTIMG_SHARED_DIR) + "/corpus/";

// Images whose reference decoding maps components other than we do.
struct TDifferentMapping {
  std::string_view Pdf;
  std::string_view Key;
  std::string_view Reason;
};
constexpr TDifferentMapping kDifferentMapping[] = {
    {"issue12213.pdf", "16 0",
     "Indexed over ICCBased: the reference looks the indices up; we keep them as grey"},
};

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

bool DifferentMapping(std::string_view pdf, std::string_view key) {
  for (const TDifferentMapping& entry : kDifferentMapping)
    if (entry.Pdf == pdf && entry.Key == key) return true;
  return false;
}

struct TPicture {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Rgb;
};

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

std::string Sha256Hex(const std::vector<std::uint8_t>& data) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data.size(), data.data());
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  std::string text;
  for (std::uint8_t b : digest) text += "0123456789abcdef"[b >> 4], text += "0123456789abcdef"[b & 15];
  return text;
}

std::optional<TPicture> PictureFromPng(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  TPicture picture{int(image.width), int(image.height), std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, picture.Rgb.data(), 0, nullptr)) return std::nullopt;
  return picture;
}

double Psnr(const TPicture& a, const TPicture& b) {
  double squares = 0;
  for (std::size_t i = 0; i < a.Rgb.size(); ++i) squares += std::pow(double(a.Rgb[i]) - b.Rgb[i], 2);
  return squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * double(a.Rgb.size()) / squares);
}

TEST(JpxCorpus, ImagesMatchTheReference) {
  if (!std::filesystem::exists(kCorpus + "expected/manifest.json"))
    GTEST_SKIP() << "no corpus at " << kCorpus;
  const testjson::Value manifest = testjson::ParseFile(kCorpus + "expected/manifest.json");
  int exact = 0, reported = 0;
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
      const bool same = Sha256Hex(ours.Rgb) == expectedSha;
      if (DifferentMapping(name, key)) {
        EXPECT_FALSE(same) << "matches now: drop it from kDifferentMapping";
        const std::optional<TPicture> theirs = PictureFromPng(kCorpus + "expected/" + ref["png"].AsString());
        std::cout << "  " << name << " " << key << " (" << ref["cs"].AsString() << "): ";
        if (theirs && theirs->Width == ours.Width && theirs->Height == ours.Height)
          std::cout << "PSNR " << Psnr(ours, *theirs) << " dB\n";
        else
          std::cout << ours.Width << "x" << ours.Height << ", reference of another size\n";
        ++reported;
        continue;
      }
      EXPECT_EQ(ours.Width, ref["width"].AsInt());
      EXPECT_EQ(ours.Height, ref["height"].AsInt());
      EXPECT_TRUE(same) << ref["cs"].AsString() << ", " << decoder.Bitmap().BitsPerPixel()
                        << " bits per pixel";
      exact += same;
    }
  }
  std::cout << "  " << exact << " JPX images exact, " << reported << " mapped differently\n";
}

}  // namespace
