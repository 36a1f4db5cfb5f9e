// Bilevel bitmaps of the JBIG2 codec and the factory that owns them.
//
// Pixels are packed one bit per pixel, leftmost pixel in the most significant bit, each
// row Stride() = ceil(Width / 8) bytes, row 0 at the top; 1 is black (foreground). The
// bits past Width in the last byte of a row are always 0, so whole bytes may be copied
// into a 1-bit-per-pixel image and compared as they are.
//
// Every bitmap of one decode is made by one TJBIG2BitmapFactory, which owns it until the
// factory is destroyed; everyone else holds plain pointers. The factory enforces the size
// limits below and charges the work budget, so a hostile header cannot make the codec
// allocate gigabytes or spin for hours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace jbig2 {

// One bitmap may hold at most 2^28 pixels (32 MiB): an A0 page at 400 dpi or an A2 page
// at 600 dpi fits.
inline constexpr std::uint64_t kMaxBitmapPixels = std::uint64_t{1} << 28;
// All bitmaps of one decode together: a maximal page, a full-page region and symbols.
inline constexpr std::uint64_t kMaxTotalBitmapBytes = std::uint64_t{128} << 20;
// Book-keeping charged per bitmap, so that millions of empty symbols are bounded too.
inline constexpr std::uint64_t kBitmapOverheadBytes = 128;
// Pixel decisions, copies and placements of one decode: two maximal pages' worth, a few
// seconds at most. Sanitizer builds run several times slower and fuzzing builds (with
// coverage tracing) a hundred times, so there the budget shrinks to match: fuzzing must
// not take a hostile stream's long but bounded decode for a hang.
#if defined(__has_feature)
#if __has_feature(coverage_sanitizer)
#define JBIG2_FUZZING_BUILD 1
#elif __has_feature(address_sanitizer)
#define JBIG2_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(JBIG2_FUZZING_BUILD)
#define JBIG2_SANITIZED_BUILD 1
#endif
#if defined(JBIG2_FUZZING_BUILD)
inline constexpr std::uint64_t kMaxWorkUnits = std::uint64_t{1} << 22;
#elif defined(JBIG2_SANITIZED_BUILD)
inline constexpr std::uint64_t kMaxWorkUnits = std::uint64_t{1} << 27;
#else
inline constexpr std::uint64_t kMaxWorkUnits = std::uint64_t{1} << 29;
#endif

// Combination operators of T.88 7.4.1 / 7.4.8 (region and page).
enum : int { kOpOr = 0, kOpAnd = 1, kOpXor = 2, kOpXnor = 3, kOpReplace = 4 };

// Counts the work of one decode and fails it once kMaxWorkUnits are spent.
class TWorkBudget {
 public:
  void Charge(std::uint64_t units);

 private:
  std::uint64_t spent_ = 0;
};

class TJBIG2Bitmap {
 public:
  // Sizes are checked by the factory; a bitmap may be empty (width or height 0).
  TJBIG2Bitmap(std::int32_t width, std::int32_t height);

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  std::size_t Stride() const { return stride_; }
  std::uint8_t* Row(std::int32_t y) { return data_.data() + static_cast<std::size_t>(y) * stride_; }
  const std::uint8_t* Row(std::int32_t y) const {
    return data_.data() + static_cast<std::size_t>(y) * stride_;
  }
  std::span<const std::uint8_t> Data() const { return data_; }

  // 0 outside the bitmap.
  int GetPixel(std::int64_t x, std::int64_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return (Row(static_cast<std::int32_t>(y))[x >> 3] >> (7 - (x & 7))) & 1;
  }
  // Inside the bitmap only (the caller's invariant).
  void SetPixel(std::int32_t x, std::int32_t y, int v);

  void Fill(int v);
  void CopyRowFrom(std::int32_t dst, std::int32_t src);
  // Combines src into this bitmap with its top-left corner at (x, y); pixels falling
  // outside are dropped. Operators other than 0..4 leave this bitmap unchanged.
  void CombineInto(const TJBIG2Bitmap& src, std::int64_t x, std::int64_t y, int op);
  // Eight pixels of row y starting at column x (any x), 0 outside, first pixel in bit 7.
  std::uint8_t ByteAt(std::int32_t y, std::int64_t x) const;

  // "BitmapNumber": the segment number of an intermediate region.
  std::uint32_t BitmapNumber = 0;

 private:
  friend class TJBIG2BitmapFactory;
  void Resize(std::int32_t height, int v);  // used by GrowTo

  std::int32_t width_;
  std::int32_t height_;
  std::size_t stride_;
  std::vector<std::uint8_t> data_;
};

class TJBIG2BitmapFactory {
 public:
  // A new bitmap, all pixels 0. Throws EJBIG2Error for negative sizes or sizes beyond the
  // limits above.
  TJBIG2Bitmap* NewBitmap(std::int64_t width, std::int64_t height);
  // A new w x h bitmap holding the pixels of src at (x, y); positions outside src read 0.
  TJBIG2Bitmap* ExtractRegion(const TJBIG2Bitmap& src, std::int64_t x, std::int64_t y,
                              std::int64_t h, std::int64_t w);
  // Raises the height of bitmap to h (never lowers it), new rows filled with v.
  void GrowTo(TJBIG2Bitmap& bitmap, std::int64_t h, int v);

  TWorkBudget& Budget() { return budget_; }

 private:
  void ChargeBytes(std::uint64_t bytes);

  std::vector<std::unique_ptr<TJBIG2Bitmap>> bitmaps_;
  std::uint64_t bytes_ = 0;
  TWorkBudget budget_;
};

// Checks a bitmap size against kMaxBitmapPixels; throws EJBIG2Error when it is beyond.
void CheckBitmapSize(std::int64_t width, std::int64_t height);

}  // namespace jbig2
