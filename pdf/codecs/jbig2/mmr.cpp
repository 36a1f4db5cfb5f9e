#include "pdf/codecs/jbig2/mmr.h"

#include "pdf/codecs/ccitt/ccitt_decoder.h"

namespace jbig2 {

void TMMRDecoder::DecodeBitmap(TJBIG2Bitmap& bitmap) {
  // The bitmap's rows are packed as the fax decoder writes them: Stride() is
  // RowStride(Width()), rows follow one another, pad bits stay 0.
  TVPLCCITTDecoder decoder(bitmap.Width(), bitmap.Height());
  const std::size_t bytes = static_cast<std::size_t>(bitmap.Height()) * bitmap.Stride();
  decoder.DecodeGroup4(std::span<std::uint8_t>(bitmap.Row(0), bytes), data_);
  consumed_ = decoder.BytesConsumed();
}

}  // namespace jbig2
