// TPNGWriter: encodes a bitmap as a PNG image in memory (ISO/IEC 15948), optionally with an
// iCCP chunk carrying an ICC profile: an image the imaging canvas draws colour-managed
// (TPDFPicasso::DrawImageStream). The image decoder converts its bitmaps in place instead
// (TPDFPicasso::ConvertCanvas), with the same pixels.
//
// The writer owns a 24-bit copy of the bitmap it was made with. Output: signature, IHDR
// (8 bits per sample, colour type 2, or 6 with alpha), pHYs, tRNS (with a transparent
// colour), iCCP (with a profile, named "VPLProfile"), one IDAT with every row unfiltered
// (filter byte 0) and compressed at zlib's default level (unless CompressionLevel says
// otherwise), IEND. An empty bitmap gives width
// or height 0 and the compression of no bytes. Nothing here throws but std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/image/bitmap.h"

class TPNGWriter {
 public:
  // Copies the bitmap, converted to 24 bits per pixel.
  explicit TPNGWriter(const TBitmap& bitmap);

  // Stores the zlib compression of the profile; a compression failure stores nothing, and no
  // iCCP chunk is written.
  void SetICCProfile(std::string_view profile);
  // Appends the complete PNG to `out`.
  void WriteTo(std::string& out) const;

  // The zlib level of the image data and of the profile: zlib's default unless changed
  // (before SetICCProfile). Level 0 stores the data, ten times faster to write and read,
  // which suits a PNG that never leaves memory.
  int CompressionLevel = kDefaultCompressionLevel;
  static constexpr int kDefaultCompressionLevel = -1;  // Z_DEFAULT_COMPRESSION
  // Dots per inch for pHYs; 0 writes 1 pixel per metre.
  std::int32_t Resolution = 0;
  // Adds an alpha channel (colour type 6): `rows` of alpha samples, scaled to the bitmap by
  // nearest neighbour.
  void SetAlpha(std::vector<std::string> rows);
  // Writes a tRNS chunk naming this colour (0x00BBGGRR) transparent.
  void SetTransparentColour(std::uint32_t colour);

 private:
  void AppendRows(std::string& out) const;

  TBitmap bitmap_;
  bool alpha_ = false;
  std::vector<std::string> alphaRows_;
  bool transparent_ = false;
  std::uint32_t transparentColour_ = 0;
  std::string iccProfile_;  // zlib-compressed
};
