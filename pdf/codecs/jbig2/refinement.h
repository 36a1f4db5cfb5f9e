// The generic refinement region decoding procedure of T.88 6.3: templates 0 and 1,
// adaptive template pixels of template 0, and typical prediction (TPGRON).
#pragma once

#include <array>
#include <cstdint>

#include "pdf/codecs/jbig2/bitmap.h"
#include "pdf/codecs/jbig2/mq_decoder.h"

namespace jbig2 {

struct TRefinementParams {
  int GRTEMPLATE = 0;
  bool TPGRON = false;
  // GRATX1, GRATY1 (on the region), GRATX2, GRATY2 (on the reference); template 0 only.
  std::array<std::int8_t, 4> GRAT{-1, -1, -1, -1};
  // GRREFERENCE, read at (x - GRREFERENCEDX, y - GRREFERENCEDY); 0 outside it.
  const TJBIG2Bitmap* GRREFERENCE = nullptr;
  std::int64_t GRREFERENCEDX = 0;
  std::int64_t GRREFERENCEDY = 0;
  TWorkBudget* Budget = nullptr;  // charged with the pixels decoded; may be null
};

// Decodes bitmap (already sized GRW x GRH and filled with 0) from the decoder's current
// position with its refinement context set (sized for the template by the caller).
void DecodeRefinement(TJBIG2Bitmap& bitmap, const TRefinementParams& params,
                      TArithmeticDecoder& decoder);

}  // namespace jbig2
