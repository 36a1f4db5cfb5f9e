#include "pdf/canvas/image_codec.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr std::string_view kPNGSignature = "\x89PNG\r\n\x1A\n";

std::uint32_t Big32(std::string_view b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint8_t(b[at + 3]);
}
std::uint32_t Little32(std::string_view b, std::size_t at) {
  return std::uint8_t(b[at]) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
std::uint32_t Little16(std::string_view b, std::size_t at) {
  return std::uint8_t(b[at]) | std::uint32_t(std::uint8_t(b[at + 1])) << 8;
}

bool SizeAllowed(std::uint64_t width, std::uint64_t height, int channels) {
  return width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX &&
         width * height <= kMaxCanvasImageBytes / static_cast<std::uint64_t>(channels);
}

std::optional<TRaster> DecodePNG(std::string_view data) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return std::nullopt;
  TRaster raster;
  raster.Channels = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0 ? 4 : 3;
  if (!SizeAllowed(image.width, image.height, raster.Channels)) {
    png_image_free(&image);
    return std::nullopt;
  }
  raster.Width = static_cast<std::int32_t>(image.width);
  raster.Height = static_cast<std::int32_t>(image.height);
  image.format = raster.Channels == 4 ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  try {
    raster.Pixels.resize(raster.Stride() * static_cast<std::size_t>(raster.Height));
  } catch (const std::bad_alloc&) {
    png_image_free(&image);
    return std::nullopt;
  }
  // Reads the samples as they are: without gAMA, cHRM or sRGB chunks libpng takes them as
  // sRGB and converts nothing.
  if (!png_image_finish_read(&image, nullptr, raster.Pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return raster;
}

// BITMAPINFOHEADER files (40 bytes or the longer V4 and V5 forms) without compression, 1, 4,
// 8, 24 or 32 bits per pixel, bottom-up or top-down.
std::optional<TRaster> DecodeBMP(std::string_view bmp) {
  if (bmp.size() < 54 || bmp.substr(0, 2) != "BM") return std::nullopt;
  const std::uint32_t headerSize = Little32(bmp, 14);
  const std::int32_t width = static_cast<std::int32_t>(Little32(bmp, 18));
  const std::int32_t rawHeight = static_cast<std::int32_t>(Little32(bmp, 22));
  const std::uint32_t bits = Little16(bmp, 28);
  const std::uint32_t offset = Little32(bmp, 10);
  if (headerSize < 40 || Little32(bmp, 30) != 0 || width <= 0 || rawHeight == 0 ||
      rawHeight == INT32_MIN)
    return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
  const std::int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
  if (!SizeAllowed(std::uint64_t(width), std::uint64_t(height), 3)) return std::nullopt;
  const std::uint64_t stride = (std::uint64_t(width) * bits + 31) / 32 * 4;
  std::uint64_t colours = 0;
  if (bits <= 8) {
    colours = Little32(bmp, 46);
    if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
  }
  const std::uint64_t table = 14 + std::uint64_t{headerSize};
  if (table + 4 * colours > offset || offset > bmp.size() ||
      stride * std::uint64_t(height) > bmp.size() - offset)
    return std::nullopt;

  TRaster raster;
  raster.Width = width;
  raster.Height = height;
  raster.Channels = 3;
  raster.Pixels.resize(raster.Stride() * static_cast<std::size_t>(height));
  for (std::int32_t y = 0; y < height; ++y) {
    const std::int32_t stored = rawHeight > 0 ? height - 1 - y : y;
    const char* in = bmp.data() + offset + stride * std::uint64_t(stored);
    std::uint8_t* out = raster.Row(y);
    for (std::int32_t x = 0; x < width; ++x, out += 3) {
      const char* bgr;
      if (bits <= 8) {
        const std::uint32_t perByte = 8 / bits;
        const std::uint32_t shift = bits * (perByte - 1 - x % perByte);
        std::uint32_t index = (std::uint8_t(in[x / perByte]) >> shift) & ((1u << bits) - 1);
        if (index >= colours) index = 0;
        bgr = bmp.data() + table + 4 * index;
      } else {
        bgr = in + std::size_t(x) * (bits / 8);
      }
      std::memcpy(out, bgr, 3);
    }
  }
  return raster;
}

}  // namespace

std::optional<TRaster> DecodeImage(std::string_view data) {
  try {
    if (data.starts_with(kPNGSignature)) return DecodePNG(data);
    if (data.starts_with("BM")) return DecodeBMP(data);
  } catch (const std::bad_alloc&) {
  }
  return std::nullopt;
}

std::string EmbeddedProfile(std::string_view png) {
  if (!png.starts_with(kPNGSignature)) return {};
  for (std::size_t at = kPNGSignature.size(); png.size() - at >= 12;) {
    const std::uint64_t length = Big32(png, at);
    const std::string_view type = png.substr(at + 4, 4);
    if (length > png.size() - at - 12 || type == "IDAT") return {};
    if (type == "iCCP") {
      // Name of 1 to 79 bytes, a zero byte, compression method 0, zlib data (11.3.3.3).
      const std::string_view chunk = png.substr(at + 8, static_cast<std::size_t>(length));
      const std::size_t end = chunk.find('\0');
      if (end == 0 || end == std::string_view::npos || end > 79 || end + 2 > chunk.size() ||
          chunk[end + 1] != 0)
        return {};
      const std::string_view compressed = chunk.substr(end + 2);
      z_stream stream{};
      if (inflateInit(&stream) != Z_OK) return {};
      std::string profile;
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
      stream.avail_in = static_cast<uInt>(compressed.size());
      int result = Z_OK;
      while (result == Z_OK) {
        char buffer[1 << 15];
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        profile.append(buffer, sizeof buffer - stream.avail_out);
        if (profile.size() > kMaxEmbeddedProfileBytes) result = Z_MEM_ERROR;
      }
      inflateEnd(&stream);
      return result == Z_STREAM_END ? profile : std::string();
    }
    at += 12 + static_cast<std::size_t>(length);
  }
  return {};
}

std::string EncodePNG(const TRaster& raster) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(raster.Width);
  image.height = static_cast<png_uint_32>(raster.Height);
  image.format = raster.Channels == 4 ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, raster.Pixels.data(), 0, nullptr))
    return {};
  std::string png(size, '\0');
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, raster.Pixels.data(), 0, nullptr))
    return {};
  png.resize(size);
  return png;
}

std::string EncodeBMP(const TRaster& raster) {
  const std::uint32_t bits = raster.Channels == 4 ? 32 : 24;
  const std::size_t stride = (std::size_t(raster.Width) * bits + 31) / 32 * 4;
  const std::size_t size = 54 + stride * std::size_t(raster.Height);
  if (size > UINT32_MAX) return {};
  std::string bmp(size, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = char(v >> (8 * i));
  };
  bmp[0] = 'B', bmp[1] = 'M';
  put32(2, static_cast<std::uint32_t>(size));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(raster.Width));
  put32(22, static_cast<std::uint32_t>(raster.Height));
  bmp[26] = 1;
  bmp[28] = char(bits);
  put32(34, static_cast<std::uint32_t>(stride * std::size_t(raster.Height)));
  for (std::int32_t y = 0; y < raster.Height; ++y)
    std::memcpy(bmp.data() + 54 + stride * std::size_t(raster.Height - 1 - y), raster.Row(y),
                raster.Stride());
  return bmp;
}
