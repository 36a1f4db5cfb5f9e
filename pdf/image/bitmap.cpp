#include "pdf/image/bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "pdf/core/filters.h"

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;

bool ValidFormat(int bitsPerPixel) {
  return bitsPerPixel == 1 || bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32;
}

int TableEntries(int bitsPerPixel) {
  return bitsPerPixel == 1 ? 2 : bitsPerPixel == 8 ? 256 : 0;
}

// ((width * bpp + 31) div 32) * 4, in 64 bits so that no 32-bit width overflows it.
std::uint64_t StrideFor(int bitsPerPixel, std::int64_t width) {
  return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitsPerPixel) + 31) /
         32 * 4;
}

void PutLE16(std::string& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void PutLE32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

bool TBitmap::SizeAllowed(int bitsPerPixel, std::int64_t width, std::int64_t height) {
  if (!ValidFormat(bitsPerPixel) || width < 0 || height < 0) return false;
  if (width > INT32_MAX || height > INT32_MAX) return false;
  const std::uint64_t stride = StrideFor(bitsPerPixel, width);
  const std::uint64_t fixed = kHeadersSize + 4 * TableEntries(bitsPerPixel);
  if (height != 0 && stride > (kMaxBitmapBytes - fixed) / static_cast<std::uint64_t>(height))
    return false;
  return true;
}

std::size_t TBitmap::RowBytes() const {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(width_) * bitsPerPixel_ + 7) / 8);
}

int TBitmap::ColourTableSize() const { return TableEntries(bitsPerPixel_); }

std::size_t TBitmap::PixelOffset() const { return kHeadersSize + 4 * ColourTableSize(); }

bool TBitmap::Allocate(std::int32_t width, std::int32_t height) {
  bool granted = SizeAllowed(bitsPerPixel_, width, height);
  if (!granted) width = height = 0;
  const std::size_t stride = static_cast<std::size_t>(StrideFor(bitsPerPixel_, width));
  std::string file;
  try {
    file.assign(PixelOffset() + stride * static_cast<std::size_t>(height), '\0');
  } catch (const std::bad_alloc&) {
    // Memory is the only limit left; the image then has no content.
    CountContainedAllocationFailure();
    granted = false;
    width = height = 0;
    file.assign(PixelOffset(), '\0');
  }
  // Keep the colour table of the current format.
  const std::size_t table = 4 * static_cast<std::size_t>(ColourTableSize());
  if (file_.size() >= kHeadersSize + table)
    std::memcpy(file.data() + kHeadersSize, file_.data() + kHeadersSize, table);
  file_ = std::move(file);
  width_ = width;
  height_ = height;
  stride_ = width == 0 || height == 0 ? 0 : stride;
  return granted;
}

void TBitmap::ResetColourTable() {
  const int entries = ColourTableSize();
  for (int i = 0; i < entries; ++i) {
    const std::uint32_t level = entries == 2 ? (i == 0 ? 0u : 255u) : static_cast<std::uint32_t>(i);
    SetColourTableEntry(i, level | level << 8 | level << 16);
  }
}

bool TBitmap::SetPixelFormat(int bitsPerPixel) {
  if (!ValidFormat(bitsPerPixel)) return false;
  if (bitsPerPixel == bitsPerPixel_ && !file_.empty()) return true;
  const std::int32_t width = width_;
  const std::int32_t height = height_;
  bitsPerPixel_ = bitsPerPixel;
  file_.clear();
  const bool sized = Allocate(width, height);
  ResetColourTable();
  return sized;
}

bool TBitmap::SetSize(std::int32_t width, std::int32_t height) {
  return Allocate(width, height);
}

void TBitmap::SetColourTableEntry(int index, std::uint32_t colour) {
  if (index < 0 || index >= ColourTableSize()) return;
  if (file_.empty()) Allocate(0, 0);
  // Stored as blue, green, red, 0.
  const std::size_t at = kHeadersSize + 4 * static_cast<std::size_t>(index);
  file_[at] = static_cast<char>((colour >> 16) & 0xFF);
  file_[at + 1] = static_cast<char>((colour >> 8) & 0xFF);
  file_[at + 2] = static_cast<char>(colour & 0xFF);
  file_[at + 3] = 0;
}

std::uint32_t TBitmap::ColourTableEntry(int index) const {
  if (index < 0 || index >= ColourTableSize() || file_.empty()) return 0;
  const auto* entry =
      reinterpret_cast<const std::uint8_t*>(file_.data()) + kHeadersSize + 4 * index;
  return std::uint32_t{entry[2]} | std::uint32_t{entry[1]} << 8 | std::uint32_t{entry[0]} << 16;
}

std::uint32_t TBitmap::Pixel(std::int32_t x, std::int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const std::uint8_t* row = Row(y);
  switch (bitsPerPixel_) {
    case 1:
      return ColourTableEntry((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 8:
      return ColourTableEntry(row[x]);
    default: {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * (bitsPerPixel_ / 8);
      return std::uint32_t{p[2]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[0]} << 16;
    }
  }
}

void TBitmap::CopyFrom(const TBitmap& source) {
  if (&source == this) return;
  bitsPerPixel_ = source.bitsPerPixel_;
  width_ = source.width_;
  height_ = source.height_;
  stride_ = source.stride_;
  try {
    file_ = source.file_;
  } catch (const std::bad_alloc&) {
    file_.clear();
    Allocate(0, 0);
    ResetColourTable();
  }
}

void TBitmap::WriteHeaders(std::string& file) const {
  const std::size_t imageSize = stride_ * static_cast<std::size_t>(height_);
  const std::size_t headerSize = kInfoHeaderSize + 4 * ColourTableSize();
  // Every size fits in 32 bits: SizeAllowed caps the buffer at kMaxBitmapBytes.
  file[0] = 'B';
  file[1] = 'M';
  PutLE32(file, 2, static_cast<std::uint32_t>(kFileHeaderSize + headerSize + imageSize));
  PutLE32(file, 6, 0);
  PutLE32(file, 10, static_cast<std::uint32_t>(kFileHeaderSize + headerSize));
  PutLE32(file, 14, static_cast<std::uint32_t>(kInfoHeaderSize));
  PutLE32(file, 18, static_cast<std::uint32_t>(width_));
  PutLE32(file, 22, static_cast<std::uint32_t>(height_));  // positive: bottom row first
  PutLE16(file, 26, 1);
  PutLE16(file, 28, static_cast<std::uint32_t>(bitsPerPixel_));
  PutLE32(file, 30, 0);
  PutLE32(file, 34, static_cast<std::uint32_t>(imageSize));
  PutLE32(file, 38, 0);
  PutLE32(file, 42, 0);
  PutLE32(file, 46, static_cast<std::uint32_t>(ColourTableSize()));
  PutLE32(file, 50, 0);
}

std::string TBitmap::BMPBytes() const {
  if (Empty()) return {};
  std::string out;
  try {
    out = file_;
  } catch (const std::bad_alloc&) {
    return {};
  }
  WriteHeaders(out);
  return out;
}

std::string_view TBitmap::FileView() {
  if (Empty()) return {};
  WriteHeaders(file_);
  return file_;
}

std::string TBitmap::TakeBMPBytes() {
  if (Empty()) return {};
  std::string out = std::move(file_);
  WriteHeaders(out);
  file_.clear();
  Allocate(0, 0);
  ResetColourTable();
  return out;
}
