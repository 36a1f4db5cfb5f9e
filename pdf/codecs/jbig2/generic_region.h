// The generic region decoding procedure of T.88 6.2 with arithmetic coding (6.2.5):
// templates 0 to 3, adaptive template (AT) pixels, typical prediction (TPGDON) and the
// skip bitmap of halftone gray-scale planes. MMR coding (6.2.6) is in mmr.h.
#pragma once

#include <array>
#include <cstdint>

#include "pdf/codecs/jbig2/bitmap.h"
#include "pdf/codecs/jbig2/mq_decoder.h"

namespace jbig2 {

struct TGenericRegionParams {
  int GBTEMPLATE = 0;
  bool TPGDON = false;
  // GBATX1, GBATY1 ... GBATX4, GBATY4; templates 1 to 3 use the first pair only. Wider
  // than the segment fields: a pattern dictionary puts A1 at -HDPW (up to -255).
  std::array<std::int16_t, 8> GBAT{};
  // USESKIP / SKIP: a bitmap of the region's size whose 1 pixels are not decoded (0).
  const TJBIG2Bitmap* SKIP = nullptr;
  // Charged with the pixels decoded; may be null.
  TWorkBudget* Budget = nullptr;
};

// The nominal AT pixel positions of each template (Figures 3 to 6).
std::array<std::int16_t, 8> NominalGenericAT(int gbTemplate);

// Decodes bitmap (already sized GBW x GBH and filled with 0) from the decoder's current
// position, with the decoder's generic context set (sized for the template by the caller).
void DecodeGenericRegion(TJBIG2Bitmap& bitmap, const TGenericRegionParams& params,
                         TArithmeticDecoder& decoder);

}  // namespace jbig2
