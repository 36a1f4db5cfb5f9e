#include "pdf/codecs/jbig2/halftone.h"

#include <algorithm>

#include "pdf/codecs/jbig2/generic_region.h"
#include "pdf/codecs/jbig2/jbig2_error.h"
#include "pdf/codecs/jbig2/mmr.h"
#include "pdf/codecs/jbig2/text_region.h"

namespace jbig2 {

void TPatternDictionarySegment::ReadSegment(TStreamReader& data) {
  const std::uint8_t flags = data.NextByte();
  HD_MMR = flags & 1;
  HD_TEMPLATE = (flags >> 1) & 3;
  PatternWidth = data.NextByte();
  PatternHeight = data.NextByte();
  GRAYMAX = data.NextUInt32();
  if (PatternWidth == 0 || PatternHeight == 0) throw EJBIG2Error("empty patterns");
  // 6.7.5: all patterns side by side in one collective bitmap.
  const std::int64_t count = std::int64_t{GRAYMAX} + 1;
  TJBIG2BitmapFactory& factory = decoder_.Factory();
  TJBIG2Bitmap* collective = factory.NewBitmap(count * PatternWidth, PatternHeight);
  if (HD_MMR) {
    factory.Budget().Charge((static_cast<std::uint64_t>(collective->Stride()) + 1) * collective->Height() + 1);
    TMMRDecoder(data.Remaining()).DecodeBitmap(*collective);
  } else {
    TGenericRegionParams gp;
    gp.GBTEMPLATE = HD_TEMPLATE;
    gp.GBAT = {static_cast<std::int16_t>(-PatternWidth), 0, -3, -1, 2, -2, -2, -2};
    gp.Budget = &factory.Budget();
    TArithmeticDecoder& ad = decoder_.Arithmetic();
    ad.ResetGenericContexts(HD_TEMPLATE, nullptr);
    ad.InitDecoder(data.Remaining());
    DecodeGenericRegion(*collective, gp, ad);
  }
  Patterns.clear();
  for (std::int64_t i = 0; i < count; ++i)
    Patterns.push_back(factory.ExtractRegion(*collective, i * PatternWidth, 0, PatternHeight, PatternWidth));
}

void THalftoneRegionSegment::ReadSegment(TStreamReader& data) {
  ReadRegionInfo(data);
  const std::uint8_t flags = data.NextByte();
  const bool hMMR = flags & 1;
  const int hTemplate = (flags >> 1) & 3;
  const bool enableSkip = (flags >> 3) & 1;
  const int combOp = (flags >> 4) & 7;
  const int defPixel = (flags >> 7) & 1;
  const std::uint32_t hgw = data.NextUInt32();  // HGW
  const std::uint32_t hgh = data.NextUInt32();  // HGH
  const std::int64_t hgx = data.NextInt32();    // HGX, 1/256 pixel
  const std::int64_t hgy = data.NextInt32();    // HGY
  const std::int64_t hrx = data.NextUInt16();   // HRX
  const std::int64_t hry = data.NextUInt16();   // HRY

  if (header_.ReferredToSegments.empty()) throw EJBIG2Error("halftone region without patterns");
  auto* dict = dynamic_cast<TPatternDictionarySegment*>(decoder_.FindSegment(header_.ReferredToSegments[0]));
  if (!dict || dict->Patterns.empty()) throw EJBIG2Error("halftone region without pattern dictionary");
  const std::uint64_t numPatterns = dict->Patterns.size();  // HNUMPATS
  const int hbpp = CeilLog2(numPatterns);                    // HBPP
  const std::int64_t hpw = dict->Patterns[0]->Width();
  const std::int64_t hph = dict->Patterns[0]->Height();

  TJBIG2BitmapFactory& factory = decoder_.Factory();
  TWorkBudget& budget = factory.Budget();
  TJBIG2Bitmap* region = factory.NewBitmap(region_.Width, region_.Height);
  region->Fill(defPixel);

  // Grid cell (n, m) (column n, row m) is drawn at ((x >> 8), (y >> 8)).
  auto cellX = [&](std::int64_t n, std::int64_t m) { return (hgx + m * hry + n * hrx) >> 8; };
  auto cellY = [&](std::int64_t n, std::int64_t m) { return (hgy + m * hrx - n * hry) >> 8; };

  // 6.6.5.1: cells whose pattern would lie wholly outside the region are skipped.
  TJBIG2Bitmap* skip = nullptr;
  if (enableSkip) {
    skip = factory.NewBitmap(hgw, hgh);
    budget.Charge((std::uint64_t{hgw} + 1) * hgh);
    for (std::int64_t m = 0; m < hgh; ++m) {
      for (std::int64_t n = 0; n < hgw; ++n) {
        const std::int64_t x = cellX(n, m);
        const std::int64_t y = cellY(n, m);
        if (x + hpw <= 0 || x >= region_.Width || y + hph <= 0 || y >= region_.Height)
          skip->SetPixel(static_cast<std::int32_t>(n), static_cast<std::int32_t>(m), 1);
      }
    }
  }

  // C.5: HBPP planes, most significant first; each after the first is XORed with the one
  // above it, which undoes the Gray coding.
  std::vector<TJBIG2Bitmap*> planes(static_cast<std::size_t>(hbpp));
  TArithmeticDecoder& ad = decoder_.Arithmetic();
  TGenericRegionParams gp;
  gp.GBTEMPLATE = hTemplate;
  gp.GBAT = {static_cast<std::int16_t>(hTemplate <= 1 ? 3 : 2), -1, -3, -1, 2, -2, -2, -2};
  gp.SKIP = skip;
  gp.Budget = &budget;
  if (!hMMR) {
    ad.ResetGenericContexts(hTemplate, nullptr);
    ad.InitDecoder(data.Remaining());
  }
  for (int j = hbpp - 1; j >= 0; --j) {
    TJBIG2Bitmap* plane = factory.NewBitmap(hgw, hgh);
    if (hMMR) {
      // Each plane ends with EOFB; the next one starts on the following byte.
      budget.Charge((static_cast<std::uint64_t>(plane->Stride()) + 1) * plane->Height() + 1);
      TMMRDecoder mmr(data.Remaining());
      mmr.DecodeBitmap(*plane);
      data.SkipBytes(static_cast<std::int64_t>(std::min(mmr.BytesConsumed(), data.Remaining().size())));
    } else {
      DecodeGenericRegion(*plane, gp, ad);
    }
    if (j < hbpp - 1) {
      const TJBIG2Bitmap* above = planes[static_cast<std::size_t>(j + 1)];
      for (std::int32_t y = 0; y < plane->Height(); ++y) {
        std::uint8_t* row = plane->Row(y);
        const std::uint8_t* up = above->Row(y);
        for (std::size_t k = 0; k < plane->Stride(); ++k) row[k] ^= up[k];
      }
    }
    planes[static_cast<std::size_t>(j)] = plane;
  }

  // 6.6.5.2: draw the pattern of each cell's gray value.
  budget.Charge((std::uint64_t{hgw} * static_cast<std::uint64_t>(hbpp) / 4 + 1) * hgh + 1);
  std::vector<std::uint32_t> gray(hgw);
  for (std::int64_t m = 0; m < hgh; ++m) {
    std::fill(gray.begin(), gray.end(), 0);
    for (int j = 0; j < hbpp; ++j) {
      const std::uint8_t* row = planes[static_cast<std::size_t>(j)]->Row(static_cast<std::int32_t>(m));
      for (std::int64_t n = 0; n < hgw; ++n) gray[n] |= static_cast<std::uint32_t>((row[n >> 3] >> (7 - (n & 7))) & 1) << j;
    }
    for (std::int64_t n = 0; n < hgw; ++n) {
      if (skip && skip->GetPixel(n, m)) continue;
      if (gray[n] >= numPatterns) throw EJBIG2Error("gray value beyond the patterns");
      budget.Charge(1 + static_cast<std::uint64_t>(hpw * hph) / 8);
      region->CombineInto(*dict->Patterns[gray[n]], cellX(n, m), cellY(n, m), combOp);
    }
  }
  Deliver(*region);
}

}  // namespace jbig2
