#include "support/corpus.h"

#include <nettle/sha2.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace testcorpus {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> ReadLines(const std::filesystem::path& path) {
  std::set<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.insert(line);
  }
  return lines;
}

int ExpectedPages(const testjson::Value& manifest, const std::string& name) {
  const int pages = manifest["pdfs"][name]["pages"].AsInt();
  if (pages != 0 || !name.starts_with("dmg_")) return pages;
  const std::size_t cut = name.find('_', 4);
  return cut == std::string::npos ? pages : manifest["pdfs"][name.substr(cut + 1)]["pages"].AsInt();
}

std::string Sha256Hex(const void* data, std::size_t size) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, size, static_cast<const std::uint8_t*>(data));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

std::optional<TPicture> PictureFromPng(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  TPicture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}, {}};
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  if (!alpha) {
    picture.Rgb = std::move(pixels);
    return picture;
  }
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    picture.Rgb.insert(picture.Rgb.end(), pixels.begin() + i, pixels.begin() + i + 3);
    picture.Alpha.push_back(pixels[i + 3]);
  }
  return picture;
}

double Psnr(const TPicture& a, const TPicture& b) {
  double squares = 0;
  for (std::size_t i = 0; i < a.Rgb.size(); ++i) {
    const double d = double(a.Rgb[i]) - double(b.Rgb[i]);
    squares += d * d;
  }
  if (squares == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 * double(a.Rgb.size()) / squares);
}

}  // namespace testcorpus
