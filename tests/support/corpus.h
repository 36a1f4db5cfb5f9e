// Helpers of the tests that compare with the shared corpus: its text lists, the manifest's
// page counts, and RGB pictures (hashed, read from the reference PNGs, compared by PSNR).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/json.h"

namespace testcorpus {

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// The non-empty lines of a text file, trailing carriage returns and blanks removed.
std::set<std::string> ReadLines(const std::filesystem::path& path);

// The manifest's page count; for a damaged copy that the reference tool could not read
// (0 pages), the count of the file it was made from ("dmg_<damage>_<original>").
int ExpectedPages(const testjson::Value& manifest, const std::string& name);

// 8-bit RGB pixels, rows top first; the alpha byte of each when the file has alpha.
struct TPicture {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Rgb;
  std::vector<std::uint8_t> Alpha = {};

  const std::uint8_t* At(int x, int y) const {
    return Rgb.data() + (static_cast<std::size_t>(y) * Width + x) * 3;
  }
};

// Lower-case hex SHA-256, as the manifest records the reference pixels.
std::string Sha256Hex(const void* data, std::size_t size);

// A PNG read as 8-bit RGB (and alpha when it has some); nothing when it cannot be read.
std::optional<TPicture> PictureFromPng(const std::string& path);

// Peak signal-to-noise ratio in dB of two pictures of the same size; infinity when equal.
double Psnr(const TPicture& a, const TPicture& b);

}  // namespace testcorpus
