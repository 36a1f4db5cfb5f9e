// Text regions (T.88 6.4 and 7.4.3): the text region decoding procedure, used by text
// region segments and by symbol dictionaries for refinement/aggregation, and the segment.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "pdf/codecs/jbig2/bitmap.h"
#include "pdf/codecs/jbig2/huffman_tables.h"
#include "pdf/codecs/jbig2/mq_decoder.h"
#include "pdf/codecs/jbig2/segments.h"

namespace jbig2 {

// Symbols of one dictionary or region are at most this many: real dictionaries hold tens
// of thousands, and the IAID contexts grow with the symbol-ID code length.
inline constexpr std::uint32_t kMaxSymbolCount = std::uint32_t{1} << 20;

// Reference corners (REFCORNER).
enum : int { kBottomLeft = 0, kTopLeft = 1, kBottomRight = 2, kTopRight = 3 };

struct TTextRegionParams {
  bool SBHUFF = false;
  bool SBREFINE = false;
  std::uint32_t SBNUMINSTANCES = 0;
  int LOGSBSTRIPS = 0;
  // SBSYMS: entries may be null (nothing is drawn for them).
  std::span<TJBIG2Bitmap* const> SBSYMS;
  // Symbol IDs: through SBSYMCODES when given (Huffman text regions), else SBSYMCODELEN
  // bits (Huffman) or IAID (arithmetic).
  const THuffmanTable* SBSYMCODES = nullptr;
  int SBSYMCODELEN = 0;
  int SBDEFPIXEL = 0;
  int SBCOMBOP = kOpOr;
  bool TRANSPOSED = false;
  int REFCORNER = kTopLeft;
  int SBDSOFFSET = 0;
  const THuffmanTable* SBHUFFFS = nullptr;
  const THuffmanTable* SBHUFFDS = nullptr;
  const THuffmanTable* SBHUFFDT = nullptr;
  const THuffmanTable* SBHUFFRDW = nullptr;
  const THuffmanTable* SBHUFFRDH = nullptr;
  const THuffmanTable* SBHUFFRDX = nullptr;
  const THuffmanTable* SBHUFFRDY = nullptr;
  const THuffmanTable* SBHUFFRSIZE = nullptr;
  int SBRTEMPLATE = 0;
  std::array<std::int8_t, 4> SBRAT{-1, -1, -1, -1};
};

// 6.4.5: decodes region (already sized SBW x SBH). Arithmetic data comes from decoder,
// already initialised with its integer contexts (and refinement contexts with SBREFINE);
// Huffman data from huffman, whose reader also carries refinement bitmaps' data.
void DecodeTextRegion(TJBIG2Bitmap& region, const TTextRegionParams& params, TArithmeticDecoder& decoder,
                      THuffmanDecoder* huffman, TWorkBudget& budget);

class TTextRegionSegment : public TRegionSegment {
 public:
  using TRegionSegment::TRegionSegment;
  void ReadSegment(TStreamReader& data) override;
};

// The smallest n with 2^n >= count (0 for count <= 1).
int CeilLog2(std::uint64_t count);

}  // namespace jbig2
