#include "pdf/codecs/jbig2/bitmap.h"

#include <algorithm>
#include <cstring>

#include "pdf/codecs/jbig2/jbig2_error.h"

namespace jbig2 {

namespace {

// Mask of the valid bits in the last byte of a row (bits past the width stay 0).
std::uint8_t LastByteMask(std::int32_t width) {
  const int used = width & 7;
  return used == 0 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - used));
}

// Eight pixels of a packed row starting at bit position x (any x), 0 outside the row.
std::uint8_t RowByteAt(const std::uint8_t* row, std::size_t stride, std::int64_t x) {
  const std::int64_t q = x >> 3;  // floor division
  const int r = static_cast<int>(x & 7);
  const std::int64_t n = static_cast<std::int64_t>(stride);
  const unsigned hi = (q >= 0 && q < n) ? row[q] : 0;
  if (r == 0) return static_cast<std::uint8_t>(hi);
  const unsigned lo = (q + 1 >= 0 && q + 1 < n) ? row[q + 1] : 0;
  return static_cast<std::uint8_t>((((hi << 8) | lo) << r) >> 8);
}

}  // namespace

void TWorkBudget::Charge(std::uint64_t units) {
  spent_ += units;
  if (spent_ > kMaxWorkUnits) throw EJBIG2Error("work limit exceeded");
}

void CheckBitmapSize(std::int64_t width, std::int64_t height) {
  if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX)
    throw EJBIG2Error("bitmap size out of range");
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxBitmapPixels)
    throw EJBIG2Error("bitmap too large");
}

TJBIG2Bitmap::TJBIG2Bitmap(std::int32_t width, std::int32_t height)
    : width_(width),
      height_(height),
      stride_((static_cast<std::size_t>(width) + 7) / 8),
      data_(stride_ * static_cast<std::size_t>(height), 0) {}

void TJBIG2Bitmap::SetPixel(std::int32_t x, std::int32_t y, int v) {
  std::uint8_t& b = Row(y)[x >> 3];
  const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
  b = v ? (b | bit) : (b & ~bit);
}

void TJBIG2Bitmap::Fill(int v) {
  if (!v) {
    std::fill(data_.begin(), data_.end(), 0);
    return;
  }
  std::fill(data_.begin(), data_.end(), 0xFF);
  if (stride_ == 0) return;
  const std::uint8_t mask = LastByteMask(width_);
  for (std::int32_t y = 0; y < height_; ++y) Row(y)[stride_ - 1] &= mask;
}

void TJBIG2Bitmap::CopyRowFrom(std::int32_t dst, std::int32_t src) {
  if (dst == src || stride_ == 0) return;
  std::memcpy(Row(dst), Row(src), stride_);
}

std::uint8_t TJBIG2Bitmap::ByteAt(std::int32_t y, std::int64_t x) const {
  if (y < 0 || y >= height_) return 0;
  return RowByteAt(Row(y), stride_, x);
}

void TJBIG2Bitmap::CombineInto(const TJBIG2Bitmap& src, std::int64_t x, std::int64_t y, int op) {
  if (op < kOpOr || op > kOpReplace) return;
  const std::int64_t dx0 = std::max<std::int64_t>(x, 0);
  const std::int64_t dx1 = std::min<std::int64_t>(x + src.width_, width_);
  const std::int64_t dy0 = std::max<std::int64_t>(y, 0);
  const std::int64_t dy1 = std::min<std::int64_t>(y + src.height_, height_);
  if (dx0 >= dx1 || dy0 >= dy1) return;
  const std::int64_t firstByte = dx0 >> 3;
  const std::int64_t lastByte = (dx1 - 1) >> 3;
  const std::uint8_t firstMask = static_cast<std::uint8_t>(0xFF >> (dx0 & 7));
  const std::uint8_t lastMask = static_cast<std::uint8_t>(0xFF << (7 - ((dx1 - 1) & 7)));
  for (std::int64_t dy = dy0; dy < dy1; ++dy) {
    const std::uint8_t* s = src.Row(static_cast<std::int32_t>(dy - y));
    std::uint8_t* d = Row(static_cast<std::int32_t>(dy));
    for (std::int64_t bi = firstByte; bi <= lastByte; ++bi) {
      std::uint8_t mask = 0xFF;
      if (bi == firstByte) mask &= firstMask;
      if (bi == lastByte) mask &= lastMask;
      const unsigned sb = RowByteAt(s, src.stride_, bi * 8 - x);
      const unsigned db = d[bi];
      unsigned r;
      switch (op) {
        case kOpOr: r = db | sb; break;
        case kOpAnd: r = db & sb; break;
        case kOpXor: r = db ^ sb; break;
        case kOpXnor: r = ~(db ^ sb); break;
        default: r = sb; break;
      }
      d[bi] = static_cast<std::uint8_t>((db & ~mask) | (r & mask));
    }
  }
}

void TJBIG2Bitmap::Resize(std::int32_t height, int v) {
  const std::int32_t old = height_;
  data_.resize(stride_ * static_cast<std::size_t>(height), v ? 0xFF : 0);
  height_ = height;
  if (v && stride_ != 0) {
    const std::uint8_t mask = LastByteMask(width_);
    for (std::int32_t y = old; y < height_; ++y) Row(y)[stride_ - 1] &= mask;
  }
}

void TJBIG2BitmapFactory::ChargeBytes(std::uint64_t bytes) {
  bytes_ += bytes;
  if (bytes_ > kMaxTotalBitmapBytes) throw EJBIG2Error("bitmap memory limit exceeded");
}

TJBIG2Bitmap* TJBIG2BitmapFactory::NewBitmap(std::int64_t width, std::int64_t height) {
  CheckBitmapSize(width, height);
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) + 7) / 8;
  ChargeBytes(stride * static_cast<std::uint64_t>(height) + kBitmapOverheadBytes);
  bitmaps_.push_back(std::make_unique<TJBIG2Bitmap>(static_cast<std::int32_t>(width),
                                                    static_cast<std::int32_t>(height)));
  return bitmaps_.back().get();
}

TJBIG2Bitmap* TJBIG2BitmapFactory::ExtractRegion(const TJBIG2Bitmap& src, std::int64_t x,
                                                 std::int64_t y, std::int64_t h, std::int64_t w) {
  TJBIG2Bitmap* out = NewBitmap(w, h);
  if (out->stride_ == 0) return out;
  budget_.Charge(out->data_.size() / 8 + 1);
  const std::uint8_t mask = LastByteMask(out->width_);
  for (std::int32_t row = 0; row < out->height_; ++row) {
    const std::int64_t sy = y + row;
    if (sy < 0 || sy >= src.height_) continue;
    const std::uint8_t* s = src.Row(static_cast<std::int32_t>(sy));
    std::uint8_t* d = out->Row(row);
    for (std::size_t k = 0; k < out->stride_; ++k)
      d[k] = RowByteAt(s, src.stride_, x + static_cast<std::int64_t>(k) * 8);
    d[out->stride_ - 1] &= mask;
  }
  return out;
}

void TJBIG2BitmapFactory::GrowTo(TJBIG2Bitmap& bitmap, std::int64_t h, int v) {
  if (h <= bitmap.height_) return;
  CheckBitmapSize(bitmap.width_, h);
  ChargeBytes(bitmap.stride_ * static_cast<std::uint64_t>(h - bitmap.height_));
  bitmap.Resize(static_cast<std::int32_t>(h), v);
}

}  // namespace jbig2
