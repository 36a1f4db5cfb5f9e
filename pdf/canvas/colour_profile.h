// Conversion of pixels from an embedded ICC profile to sRGB with Little CMS 2, perceptual
// intent. Internal to the canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Rows of blue, green, red (and alpha, kept as it is, when Channels is 4) pixels, Stride
// bytes apart from First on, in whatever order they make up an image.
struct TPixelRows {
  std::uint8_t* First = nullptr;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::size_t Stride = 0;
  int Channels = 3;
};

// Converts the pixels in place. An RGB profile applies to the colours, a grey profile to
// each pixel's grey level; profiles of other spaces (CMYK, Lab), device links, abstract and
// named-colour profiles and damaged profiles leave the pixels as they are (false).
bool ConvertToSRGB(std::string_view profile, const TPixelRows& rows);
