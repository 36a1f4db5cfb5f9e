#include "pdf/codecs/jbig2/generic_region.h"

#include <algorithm>

#include "pdf/codecs/jbig2/jbig2_error.h"

namespace jbig2 {

namespace {

// The context of each template is formed from three row windows: row y-2, row y-1 and
// the pixels already decoded on row y. With the nominal AT positions the windows cover
// every template pixel, AT pixels included, and the bits fall in the order of the
// standard's context numbering (which the SLTP contexts of 6.2.5.7 refer to): rows from
// the top, each row left to right, most significant first. Rows y-1 and y-2 are held in
// 24-bit registers of three bytes (k-1, k, k+1) while pixels 8k..8k+7 are decoded.
template <int T>
struct TTemplateShape;

template <>
struct TTemplateShape<0> {
  // Row y-2: x-2..x+2 -> bits 15..11; row y-1: x-3..x+3 -> bits 10..4; row y: x-4..x-1.
  static std::uint32_t Context(std::uint32_t l2, std::uint32_t l1, std::uint32_t l0, int j) {
    return (((l2 >> (13 - j)) & 0x1F) << 11) | (((l1 >> (12 - j)) & 0x7F) << 4) | (l0 & 0xF);
  }
  static constexpr std::uint32_t kSLTP = 0x9B25;
  static constexpr int kATCount = 4;
  static constexpr int kATBit[4] = {4, 10, 11, 15};
  static constexpr bool kUsesRow2 = true;
};

template <>
struct TTemplateShape<1> {
  // Row y-2: x-1..x+2 -> bits 12..9; row y-1: x-2..x+3 -> bits 8..3; row y: x-3..x-1.
  static std::uint32_t Context(std::uint32_t l2, std::uint32_t l1, std::uint32_t l0, int j) {
    return (((l2 >> (13 - j)) & 0xF) << 9) | (((l1 >> (12 - j)) & 0x3F) << 3) | (l0 & 0x7);
  }
  static constexpr std::uint32_t kSLTP = 0x0795;
  static constexpr int kATCount = 1;
  static constexpr int kATBit[4] = {3, 0, 0, 0};
  static constexpr bool kUsesRow2 = true;
};

template <>
struct TTemplateShape<2> {
  // Row y-2: x-1..x+1 -> bits 9..7; row y-1: x-2..x+2 -> bits 6..2; row y: x-2..x-1.
  static std::uint32_t Context(std::uint32_t l2, std::uint32_t l1, std::uint32_t l0, int j) {
    return (((l2 >> (14 - j)) & 0x7) << 7) | (((l1 >> (13 - j)) & 0x1F) << 2) | (l0 & 0x3);
  }
  static constexpr std::uint32_t kSLTP = 0x00E5;
  static constexpr int kATCount = 1;
  static constexpr int kATBit[4] = {2, 0, 0, 0};
  static constexpr bool kUsesRow2 = true;
};

template <>
struct TTemplateShape<3> {
  // Row y-1: x-3..x+2 -> bits 9..4; row y: x-4..x-1.
  static std::uint32_t Context(std::uint32_t, std::uint32_t l1, std::uint32_t l0, int j) {
    return (((l1 >> (13 - j)) & 0x3F) << 4) | (l0 & 0xF);
  }
  static constexpr std::uint32_t kSLTP = 0x0195;
  static constexpr int kATCount = 1;
  static constexpr int kATBit[4] = {4, 0, 0, 0};
  static constexpr bool kUsesRow2 = false;
};

// An AT pixel away from its nominal place, read outside the row windows.
struct TMovedAT {
  std::uint32_t Bit;
  int Dx;
  int Dy;
};

template <int T, bool kMovedAT, bool kSkip>
void DecodeRows(TJBIG2Bitmap& bm, const TGenericRegionParams& p, TArithmeticDecoder& dec) {
  using Shape = TTemplateShape<T>;
  const std::int32_t w = bm.Width();
  const std::int32_t h = bm.Height();
  const std::size_t stride = bm.Stride();
  TMQContext* cx = dec.Generic.Data();
  TMQDecoder mq = dec.MQ;  // registers in locals for the pixel loop

  TMovedAT moved[4] = {};
  int movedCount = 0;
  std::uint32_t movedMask = 0;
  if constexpr (kMovedAT) {
    const std::array<std::int16_t, 8> nominal = NominalGenericAT(T);
    for (int i = 0; i < Shape::kATCount; ++i) {
      if (p.GBAT[2 * i] == nominal[2 * i] && p.GBAT[2 * i + 1] == nominal[2 * i + 1]) continue;
      moved[movedCount++] = {static_cast<std::uint32_t>(Shape::kATBit[i]), p.GBAT[2 * i],
                             p.GBAT[2 * i + 1]};
      movedMask |= std::uint32_t{1} << Shape::kATBit[i];
    }
  }

  bool ltp = false;
  for (std::int32_t y = 0; y < h; ++y) {
    if (p.TPGDON) {
      ltp ^= mq.DecodeBit(cx[Shape::kSLTP]) != 0;
      if (ltp) {
        // A typical row repeats the row above; above row 0 everything is 0.
        if (y > 0) bm.CopyRowFrom(y, y - 1);
        continue;
      }
    }
    const std::uint8_t* r1 = y >= 1 ? bm.Row(y - 1) : nullptr;
    const std::uint8_t* r2 = (Shape::kUsesRow2 && y >= 2) ? bm.Row(y - 2) : nullptr;
    std::uint8_t* out = bm.Row(y);
    const std::uint8_t* skipRow = nullptr;
    if constexpr (kSkip) skipRow = p.SKIP->Row(y);
    std::uint32_t l1 = r1 ? r1[0] : 0;
    std::uint32_t l2 = r2 ? r2[0] : 0;
    std::uint32_t l0 = 0;  // pixels decoded on this row, x-1 in bit 0
    for (std::size_t k = 0; k < stride; ++k) {
      const bool more = k + 1 < stride;
      l1 = (l1 << 8) | ((r1 && more) ? r1[k + 1] : 0u);
      if constexpr (Shape::kUsesRow2) l2 = (l2 << 8) | ((r2 && more) ? r2[k + 1] : 0u);
      const int jmax = static_cast<int>(std::min<std::int64_t>(8, w - static_cast<std::int64_t>(k) * 8));
      const std::int64_t x0 = static_cast<std::int64_t>(k) * 8;
      std::uint32_t outByte = 0;
      std::uint32_t skipByte = 0;
      if constexpr (kSkip) skipByte = skipRow[k];
      for (int j = 0; j < jmax; ++j) {
        std::uint32_t ctx = Shape::Context(l2, l1, l0, j);
        if constexpr (kMovedAT) {
          ctx &= ~movedMask;
          for (int i = 0; i < movedCount; ++i) {
            const TMovedAT& a = moved[i];
            std::uint32_t v;
            if (a.Dy < 0) {
              v = static_cast<std::uint32_t>(bm.GetPixel(x0 + j + a.Dx, y + a.Dy));
            } else if (a.Dy > 0 || a.Dx >= 0) {
              v = 0;  // not decoded yet
            } else if (a.Dx >= -32) {
              v = (l0 >> (-a.Dx - 1)) & 1;
            } else {
              v = static_cast<std::uint32_t>(bm.GetPixel(x0 + j + a.Dx, y));  // stored bytes
            }
            ctx |= v << a.Bit;
          }
        }
        std::uint32_t bit;
        if (kSkip && ((skipByte >> (7 - j)) & 1)) {
          bit = 0;
        } else {
          bit = static_cast<std::uint32_t>(mq.DecodeBit(cx[ctx]));
        }
        l0 = (l0 << 1) | bit;
        outByte |= bit << (7 - j);
      }
      out[k] = static_cast<std::uint8_t>(outByte);
    }
  }
  dec.MQ = mq;
}

template <int T>
void DecodeTemplate(TJBIG2Bitmap& bm, const TGenericRegionParams& p, TArithmeticDecoder& dec) {
  const std::array<std::int16_t, 8> nominal = NominalGenericAT(T);
  const int pairs = T == 0 ? 4 : 1;
  const bool moved = !std::equal(p.GBAT.begin(), p.GBAT.begin() + 2 * pairs, nominal.begin());
  const bool skip = p.SKIP != nullptr;
  if (moved) {
    skip ? DecodeRows<T, true, true>(bm, p, dec) : DecodeRows<T, true, false>(bm, p, dec);
  } else {
    skip ? DecodeRows<T, false, true>(bm, p, dec) : DecodeRows<T, false, false>(bm, p, dec);
  }
}

}  // namespace

std::array<std::int16_t, 8> NominalGenericAT(int gbTemplate) {
  switch (gbTemplate) {
    case 0: return {3, -1, -3, -1, 2, -2, -2, -2};
    case 1: return {3, -1, 0, 0, 0, 0, 0, 0};
    default: return {2, -1, 0, 0, 0, 0, 0, 0};
  }
}

void DecodeGenericRegion(TJBIG2Bitmap& bitmap, const TGenericRegionParams& params,
                         TArithmeticDecoder& decoder) {
  static constexpr std::size_t kContexts[4] = {1u << 16, 1u << 13, 1u << 10, 1u << 10};
  const int t = params.GBTEMPLATE & 3;
  if (decoder.Generic.Size() != kContexts[t]) decoder.ResetGenericContexts(t, nullptr);
  if (params.SKIP && (params.SKIP->Width() < bitmap.Width() || params.SKIP->Height() < bitmap.Height()))
    throw EJBIG2Error("skip bitmap smaller than the region");
  if (params.Budget)
    params.Budget->Charge((static_cast<std::uint64_t>(bitmap.Width()) + 1) * bitmap.Height() + 1);
  switch (t) {
    case 0: DecodeTemplate<0>(bitmap, params, decoder); break;
    case 1: DecodeTemplate<1>(bitmap, params, decoder); break;
    case 2: DecodeTemplate<2>(bitmap, params, decoder); break;
    default: DecodeTemplate<3>(bitmap, params, decoder); break;
  }
}

}  // namespace jbig2
