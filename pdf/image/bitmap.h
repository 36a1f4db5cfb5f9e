// TBitmap: the in-memory bitmap the image decoders fill and the export writes as a BMP file.
//
// Pixel formats: 1, 8, 24 or 32 bits per pixel. Rows are addressed by index from the top and
// padded to a multiple of 4 bytes. A 24-bit pixel is blue, green, red; a 1-bit row holds the
// leftmost pixel in the most significant bit; 1- and 8-bit bitmaps have a colour table of 2
// or 256 entries. Colours are 0x00BBGGRR (red in the low byte).
//
// The pixels live in one buffer laid out exactly as a BMP file (file header, 40-byte
// information header, colour table, rows bottom row first), so the file is written straight
// from it (FileView), or taken without a copy (TakeBMPBytes).
//
// Sizing never throws: a size that is negative, needs more than kMaxBitmapBytes, or cannot
// be allocated leaves the bitmap empty (0 x 0) and returns false. An empty bitmap writes no
// bytes at all (an empty file). Row(y) requires 0 <= y < Height(); everything else checks
// its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The largest bitmap buffer: a 16000 x 22000 24-bit image still fits, while a hostile
// Width x Height cannot exhaust memory or overflow the BMP's 32-bit size fields.
inline constexpr std::size_t kMaxBitmapBytes = std::size_t{1} << 30;

class TBitmap {
 public:
  TBitmap() = default;

  // 1, 8, 24 or 32; anything else is refused (false). Changing the format keeps the size
  // and clears the pixels to 0 (black for 24 and 32 bits, colour 0 for 1 and 8 bits); the
  // colour table becomes (black, white) for 1 bit and the grey ramp i = (i, i, i) for 8 bits.
  bool SetPixelFormat(int bitsPerPixel);
  int BitsPerPixel() const { return bitsPerPixel_; }

  // Resizes and clears every pixel to 0; the colour table is kept.
  bool SetSize(std::int32_t width, std::int32_t height);
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }

  // Bytes per stored row, padding included.
  std::size_t Stride() const { return stride_; }
  // Bytes that hold pixels in a row, without padding.
  std::size_t RowBytes() const;
  // Whether a bitmap of this format and size would be accepted by SetSize.
  static bool SizeAllowed(int bitsPerPixel, std::int64_t width, std::int64_t height);

  std::uint8_t* Row(std::int32_t y) { return pixels() + RowOffset(y); }
  const std::uint8_t* Row(std::int32_t y) const { return pixels() + RowOffset(y); }

  // Entries of the colour table; out-of-range indices are ignored (set) or give 0 (read).
  int ColourTableSize() const;
  void SetColourTableEntry(int index, std::uint32_t colour);
  std::uint32_t ColourTableEntry(int index) const;

  // The pixel as a colour: through the colour table for 1 and 8 bits, the first three bytes
  // (blue, green, red) for 24 and 32 bits; 0 outside the bitmap.
  std::uint32_t Pixel(std::int32_t x, std::int32_t y) const;

  // Format, size, colour table and pixels of `source`.
  void CopyFrom(const TBitmap& source);

  // The complete BMP file; empty when the bitmap is empty.
  std::string BMPBytes() const;
  // The same bytes viewed in place: the headers are filled in the bitmap's own buffer.
  // Valid until the bitmap changes.
  std::string_view FileView();
  // The same bytes without a copy; the bitmap is left empty.
  std::string TakeBMPBytes();

 private:
  std::size_t PixelOffset() const;
  std::size_t RowOffset(std::int32_t y) const {
    return static_cast<std::size_t>(height_ - 1 - y) * stride_;
  }
  std::uint8_t* pixels() { return reinterpret_cast<std::uint8_t*>(file_.data()) + PixelOffset(); }
  const std::uint8_t* pixels() const {
    return reinterpret_cast<const std::uint8_t*>(file_.data()) + PixelOffset();
  }
  // Lays out headers, colour table and zeroed rows for the current format and size.
  bool Allocate(std::int32_t width, std::int32_t height);
  void ResetColourTable();
  // Fills the file and information headers of `file`, a copy of (or moved from) file_.
  void WriteHeaders(std::string& file) const;

  int bitsPerPixel_ = 24;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::size_t stride_ = 0;
  // The BMP file image: headers, colour table, rows. Holds at least the colour table even
  // when the bitmap is empty, so colour entries survive a later SetSize.
  std::string file_;
};
