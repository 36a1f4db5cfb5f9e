// Input: an encoded image (PNG with or without an iCCP profile, BMP) drawn colour-managed
// onto a 24-bit surface, then re-encoded as PNG and BMP.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/canvas/picasso.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size > 256 * 1024) return 0;
  const std::string_view image(reinterpret_cast<const char*>(bytes), size);
  std::vector<std::uint8_t> pixels(13 * 3 * 7, 0x80);
  TPDFPicasso canvas;
  canvas.AttachCanvas({pixels.data(), 13, 7, 13 * 3, 24}, {"", size % 2 == 0});
  canvas.DrawImageStream(image, true, {-2, 1, 16, 5});
  std::string out;
  canvas.ConvertImageStream(image, out, TImageEncoder::Png);
  canvas.ConvertImageStream(image, out, TImageEncoder::Bmp);
  return 0;
}
