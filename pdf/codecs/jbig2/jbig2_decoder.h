// TVPLJBIG2Decoder: decodes the JBIG2 data of one PDF image (JBIG2Decode filter, T.88
// embedded organisation with optional JBIG2Globals; data that begins with a JBIG2 file
// header is read as that file) into the bitmap of its page 1.
//
// Decode returns false when the data is empty or the page has no width or height, true
// once the page is decoded, and throws EJBIG2Error for every other failure (damaged or
// cut data, unsupported segment types, sizes beyond the limits). After a throw or false no
// rows are available (Width and Height are 0).
//
// The page is kept packed: Stride() = ceil(Width / 8) bytes per row, leftmost pixel in
// the most significant bit, bit 1 = black (so a PDF DeviceGray image with the default
// Decode array shows 1 as black), padding bits 0. PackedRow rows can be copied as they
// are into a 1-bit bitmap whose colour table has entry 0 white and entry 1 black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "pdf/codecs/jbig2/jbig2_error.h"

class TVPLJBIG2Decoder {
 public:
  bool Decode(std::span<const std::uint8_t> data, std::span<const std::uint8_t> globals);
  bool Decode(std::span<const std::uint8_t> data) { return Decode(data, {}); }
  // The same over byte strings.
  bool Decode(std::string_view data, std::string_view globals = {});

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  std::size_t Stride() const { return stride_; }

  // Row r packed as above; empty outside 0..Height-1.
  std::span<const std::uint8_t> PackedRow(std::int32_t r) const;
  // All rows, top first, Stride() bytes each.
  std::span<const std::uint8_t> PackedData() const { return packed_; }

  // Row r with one byte per pixel, 0 or 1 (1 black); out gets Width bytes. Outside
  // 0..Height-1 the bytes are 0 and the result is false.
  bool GetRow(std::int32_t r, std::vector<std::uint8_t>& out) const;

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::size_t stride_ = 0;
  std::vector<std::uint8_t> packed_;
};
