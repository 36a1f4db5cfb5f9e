// The canvas's image formats: PNG through libpng's simplified interface (which reports
// damage as a result, never by jumping out), uncompressed BMP files as image export writes
// them, and the ICC profile of a PNG's iCCP chunk. Internal to the canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Decoded images beyond this are refused: four bytes per pixel of the image decoder's
// largest bitmap.
inline constexpr std::uint64_t kMaxCanvasImageBytes = std::uint64_t{1} << 30;
// Embedded profiles: the largest printer profiles are a few megabytes.
inline constexpr std::size_t kMaxEmbeddedProfileBytes = std::size_t{64} << 20;

// Pixels top row first: blue, green, red, and alpha when Channels is 4.
struct TRaster {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  int Channels = 3;
  std::vector<std::uint8_t> Pixels;

  std::size_t Stride() const { return static_cast<std::size_t>(Width) * Channels; }
  std::uint8_t* Row(std::int32_t y) { return Pixels.data() + y * Stride(); }
  const std::uint8_t* Row(std::int32_t y) const { return Pixels.data() + y * Stride(); }
};

// A PNG or BMP image; nothing when it is neither, damaged or beyond kMaxCanvasImageBytes.
// Alpha is kept (4 channels) only when the image has it.
std::optional<TRaster> DecodeImage(std::string_view data);

// The decompressed profile of the iCCP chunk before the image data; empty when there is
// none, it is damaged or longer than kMaxEmbeddedProfileBytes.
std::string EmbeddedProfile(std::string_view png);

// The raster as a PNG (8 bits per sample, RGB or RGBA) or as a BMP file (24 or 32 bits per
// pixel, bottom row first); empty on failure.
std::string EncodePNG(const TRaster& raster);
std::string EncodeBMP(const TRaster& raster);
