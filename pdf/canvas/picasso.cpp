#include "pdf/canvas/picasso.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "pdf/canvas/colour_profile.h"
#include "pdf/canvas/image_codec.h"

namespace {

// Blends one blue, green, red, alpha colour over a pixel.
void Put(std::uint8_t* target, const std::uint8_t* bgra) {
  const unsigned alpha = bgra[3];
  if (alpha == 255) {
    std::memcpy(target, bgra, 3);
    return;
  }
  for (int c = 0; c < 3; ++c)
    target[c] = static_cast<std::uint8_t>((bgra[c] * alpha + target[c] * (255 - alpha) + 127) / 255);
}

// The image's colour at rectangle pixel (u, v): the covering pixel, or with `smooth` the
// bilinear mix of the four nearest pixel centres.
void Sample(const TRaster& image, const TCanvasRect& rect, std::int64_t u, std::int64_t v,
            bool smooth, std::uint8_t* bgra) {
  auto at = [&](std::int64_t x, std::int64_t y, int c) -> double {
    if (c == 3 && image.Channels == 3) return 255;
    return image.Row(static_cast<std::int32_t>(y))[x * image.Channels + c];
  };
  if (!smooth) {
    const std::int64_t x = (2 * u + 1) * image.Width / (2 * std::int64_t{rect.Width});
    const std::int64_t y = (2 * v + 1) * image.Height / (2 * std::int64_t{rect.Height});
    for (int c = 0; c < 4; ++c) bgra[c] = static_cast<std::uint8_t>(at(x, y, c));
    return;
  }
  const double fx = std::clamp((u + 0.5) * image.Width / rect.Width - 0.5, 0.0, image.Width - 1.0);
  const double fy =
      std::clamp((v + 0.5) * image.Height / rect.Height - 0.5, 0.0, image.Height - 1.0);
  const auto x0 = static_cast<std::int64_t>(fx), y0 = static_cast<std::int64_t>(fy);
  const std::int64_t x1 = std::min<std::int64_t>(x0 + 1, image.Width - 1);
  const std::int64_t y1 = std::min<std::int64_t>(y0 + 1, image.Height - 1);
  const double wx = fx - x0, wy = fy - y0;
  for (int c = 0; c < 4; ++c) {
    const double top = at(x0, y0, c) * (1 - wx) + at(x1, y0, c) * wx;
    const double bottom = at(x0, y1, c) * (1 - wx) + at(x1, y1, c) * wx;
    bgra[c] = static_cast<std::uint8_t>(std::lround(top * (1 - wy) + bottom * wy));
  }
}

}  // namespace

void TPDFPicasso::AttachCanvas(const TCanvasSurface& canvas, const TGDIPlusSettings& settings) {
  settings_ = settings;
  canvas_ = canvas;
  if (ImagingStatus() == TImagingStatus::NotTried) LoadGdiPlus(settings.LibraryName);
  if (ImagingStatus() == TImagingStatus::Ready) {
    mode_ = 2;
    BmpEncoder = FindEncoder("image/bmp");
    PngEncoder = FindEncoder("image/png");
  } else {
    mode_ = 1;
  }
}

void TPDFPicasso::DrawImageStream(std::string_view stream, bool colourManaged,
                                  const TCanvasRect& rect) {
  if (mode_ != 2 || canvas_.Pixels == nullptr ||
      (canvas_.BitsPerPixel != 24 && canvas_.BitsPerPixel != 32) || rect.Width <= 0 ||
      rect.Height <= 0)
    return;
  std::optional<TRaster> image = DecodeImage(stream);
  if (!image) return;
  if (colourManaged) {
    const std::string profile = EmbeddedProfile(stream);
    if (!profile.empty())
      ConvertToSRGB(profile, {image->Pixels.data(), image->Width, image->Height, image->Stride(),
                              image->Channels});
  }

  const std::int64_t left = std::max<std::int64_t>(rect.X, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{rect.X} + rect.Width, canvas_.Width);
  const std::int64_t top = std::max<std::int64_t>(rect.Y, 0);
  const std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t{rect.Y} + rect.Height, canvas_.Height);
  const bool sameSize = rect.Width == image->Width && rect.Height == image->Height;
  const int step = canvas_.BitsPerPixel / 8;
  std::uint8_t bgra[4] = {0, 0, 0, 255};
  for (std::int64_t y = top; y < bottom; ++y) {
    std::uint8_t* row = canvas_.Pixels + y * canvas_.RowStep;
    const std::int64_t v = y - rect.Y;
    if (sameSize && image->Channels == 3) {
      std::uint8_t* out = row + left * step;
      const std::uint8_t* in = image->Row(static_cast<std::int32_t>(v)) + (left - rect.X) * 3;
      if (step == 3) {
        std::memcpy(out, in, static_cast<std::size_t>(right - left) * 3);
      } else {
        for (std::int64_t x = left; x < right; ++x, out += step, in += 3) std::memcpy(out, in, 3);
      }
      continue;
    }
    for (std::int64_t x = left; x < right; ++x) {
      const std::int64_t u = x - rect.X;
      if (sameSize) {
        const std::uint8_t* in = image->Row(static_cast<std::int32_t>(v)) + u * image->Channels;
        std::memcpy(bgra, in, static_cast<std::size_t>(image->Channels));
      } else {
        Sample(*image, rect, u, v, settings_.HighQuality, bgra);
      }
      Put(row + x * step, bgra);
    }
  }
}

bool TPDFPicasso::ConvertCanvas(std::string_view profile) {
  if (mode_ != 2 || canvas_.Pixels == nullptr ||
      (canvas_.BitsPerPixel != 24 && canvas_.BitsPerPixel != 32) || canvas_.Width <= 0 ||
      canvas_.Height <= 0 || profile.size() > kMaxEmbeddedProfileBytes)
    return false;
  // The conversion goes pixel by pixel, so the rows may be taken in memory order.
  const std::ptrdiff_t step = canvas_.RowStep;
  std::uint8_t* lowest = step < 0 ? canvas_.Pixels + (canvas_.Height - 1) * step : canvas_.Pixels;
  const std::size_t stride = static_cast<std::size_t>(step < 0 ? -step : step);
  return ConvertToSRGB(profile, {lowest, canvas_.Width, canvas_.Height, stride,
                                 canvas_.BitsPerPixel / 8});
}

bool TPDFPicasso::ConvertImageStream(std::string_view source, std::string& target,
                                     TImageEncoder encoder) const {
  if (mode_ != 2 || encoder == TImageEncoder::None) return false;
  const std::optional<TRaster> image = DecodeImage(source);
  if (!image) return false;
  const std::string encoded = encoder == TImageEncoder::Png ? EncodePNG(*image) : EncodeBMP(*image);
  if (encoded.empty()) return false;
  target += encoded;
  return true;
}
