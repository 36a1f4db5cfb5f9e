// TMMRDecoder: the MMR-coded bitmaps of T.88 6.2.6 (generic regions, symbol collective
// bitmaps, pattern collectives and halftone gray-scale planes). MMR data is ITU-T T.6
// data, so the fax decoder (pdf/codecs/ccitt) decodes it straight into the bitmap's rows:
// one Group 4 decoder and one set of code tables (ccitt_tables.h) serve both codecs.
//
// White runs come first; a black pixel decodes to 1. The decoder reads from a span it does
// not own. An EOFB, damaged data or the end of the data before the last row end the bitmap
// there, the remaining rows left 0, as TVPLCCITTDecoder::DecodeGroup4 describes; an EOFB
// after the last row is taken, so that the next gray-scale plane (T.88 C.5) starts after it.
// Nothing here throws but std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pdf/codecs/jbig2/bitmap.h"

namespace jbig2 {

class TMMRDecoder {
 public:
  explicit TMMRDecoder(std::span<const std::uint8_t> data) : data_(data) {}

  // Decodes bitmap.Height() rows of bitmap.Width() pixels into bitmap, which must be filled
  // with 0; the first row's reference line is all white.
  void DecodeBitmap(TJBIG2Bitmap& bitmap);

  // Bytes the last DecodeBitmap took, a partly used byte counting as taken.
  std::size_t BytesConsumed() const { return consumed_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t consumed_ = 0;
};

}  // namespace jbig2
