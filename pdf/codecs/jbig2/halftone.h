// Pattern dictionaries (T.88 6.7, 7.4.4) and halftone regions (6.6, 7.4.5), with the
// gray-scale image decoding of Annex C.5 (Gray-coded bit planes, MMR or arithmetic,
// optional skip bitmap). Pattern bitmaps belong to the stream decoder's factory.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf/codecs/jbig2/segments.h"

namespace jbig2 {

class TPatternDictionarySegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadSegment(TStreamReader& data) override;

  bool HD_MMR = false;
  int HD_TEMPLATE = 0;
  int PatternWidth = 0;   // HDPW
  int PatternHeight = 0;  // HDPH
  std::uint32_t GRAYMAX = 0;
  std::vector<TJBIG2Bitmap*> Patterns;  // GRAYMAX + 1 of them
};

class THalftoneRegionSegment : public TRegionSegment {
 public:
  using TRegionSegment::TRegionSegment;
  void ReadSegment(TStreamReader& data) override;
};

}  // namespace jbig2
