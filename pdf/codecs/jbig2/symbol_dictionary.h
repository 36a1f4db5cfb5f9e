// Symbol dictionary segments (T.88 6.5 and 7.4.2): arithmetic and Huffman coding, height
// classes, refinement/aggregation, collective bitmaps (MMR or uncompressed), export runs
// and retained contexts. Symbol bitmaps belong to the stream decoder's factory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "pdf/codecs/jbig2/mq_decoder.h"
#include "pdf/codecs/jbig2/segments.h"

namespace jbig2 {

struct TSymbolDictionaryFlags {
  bool SD_HUFF = false;
  bool SD_REF_AGG = false;
  int SD_HUFF_DH = 0;
  int SD_HUFF_DW = 0;
  int SD_HUFF_BM_SIZE = 0;
  int SD_HUFF_AGG_INST = 0;
  bool BITMAP_CC_USED = false;
  bool BITMAP_CC_RETAINED = false;
  int SD_TEMPLATE = 0;
  int SD_R_TEMPLATE = 0;

  static TSymbolDictionaryFlags From(std::uint16_t value);
};

class TSymbolDictionarySegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadSegment(TStreamReader& data) override;

  TSymbolDictionaryFlags Flags;
  std::array<std::int16_t, 8> SDAT{};
  std::array<std::int8_t, 4> SDRAT{-1, -1, -1, -1};
  std::uint32_t NumExportedSymbols = 0;  // SDNUMEXSYMS as declared
  std::uint32_t NumNewSymbols = 0;       // SDNUMNEWSYMS
  // The symbols exported, in order; never more than declared.
  std::vector<TJBIG2Bitmap*> ExportedSymbols;
  // Context sets kept for a later dictionary ("bitmap coding context retained").
  std::optional<TArithmeticDecoderStats> RetainedGenericContexts;
  std::optional<TArithmeticDecoderStats> RetainedRefinementContexts;
};

}  // namespace jbig2
