#include "pdf/image/jpeg_pixels.h"

// jpeglib.h needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>

#include <cstdint>

#include "pdf/image/bitmap.h"

namespace {

struct TErrorManager {
  jpeg_error_mgr Base;
  std::jmp_buf Jump;
};

[[noreturn]] void JumpOnError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<TErrorManager*>(info->err)->Jump, 1);
}

void Silent(j_common_ptr, int) {}

}  // namespace

int JpegComponents(std::string_view data) {
  // Markers (T.81 B.1.1.2): FF xx, then a two-byte length for all but RSTn, SOI, EOI, TEM.
  std::size_t at = 2;
  while (at + 4 <= data.size()) {
    if (static_cast<std::uint8_t>(data[at]) != 0xFF) return 0;
    const auto marker = static_cast<std::uint8_t>(data[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const std::size_t length = std::size_t{static_cast<std::uint8_t>(data[at + 2])} << 8 |
                               static_cast<std::uint8_t>(data[at + 3]);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                       marker != 0xCC;
    if (frame) return at + 9 < data.size() ? static_cast<std::uint8_t>(data[at + 9]) : 0;
    if (marker == 0xDA || length < 2) return 0;  // the scan starts: no frame before it
    at += 2 + length;
  }
  return 0;
}

bool DecodeJpegPixels(std::string_view data, TBitmap& bitmap) {
  bitmap.SetSize(0, 0);
  if (data.empty()) return false;
  const int components = JpegComponents(data);
  if (components != 1 && components != 3) return false;

  jpeg_decompress_struct info{};
  TErrorManager errors{};
  info.err = jpeg_std_error(&errors.Base);
  errors.Base.error_exit = JumpOnError;
  errors.Base.emit_message = Silent;
  // No C++ object is made after the jump point: libjpeg's own pools hold the row buffer,
  // and jpeg_destroy_decompress frees them on either path.
  if (setjmp(errors.Jump)) {
    jpeg_destroy_decompress(&info);
    bitmap.SetSize(0, 0);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;  // grey and YCbCr both come out as RGB
  if (!TBitmap::SizeAllowed(24, info.image_width, info.image_height) ||
      !bitmap.SetPixelFormat(24) ||
      !bitmap.SetSize(static_cast<std::int32_t>(info.image_width),
                      static_cast<std::int32_t>(info.image_height))) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  JSAMPARRAY rows = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                              info.output_width * 3, 1);
  while (info.output_scanline < info.output_height) {
    const std::int32_t y = static_cast<std::int32_t>(info.output_scanline);
    if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
    const JSAMPLE* row = rows[0];
    std::uint8_t* out = bitmap.Row(y);
    for (std::size_t x = 0; x < info.output_width; ++x, out += 3) {
      out[0] = row[3 * x + 2];  // blue, green, red
      out[1] = row[3 * x + 1];
      out[2] = row[3 * x];
    }
  }
  jpeg_abort_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}
