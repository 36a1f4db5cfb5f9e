#include "pdf/codecs/jbig2/refinement.h"

#include "pdf/codecs/jbig2/jbig2_error.h"

namespace jbig2 {

namespace {

// Successive pixels of one row from any starting column, 0 outside the bitmap; refilled a
// byte at a time.
class TRowBits {
 public:
  TRowBits(const TJBIG2Bitmap* bm, std::int64_t y, std::int64_t x) {
    if (bm && y >= 0 && y < bm->Height()) {
      row_ = bm->Row(static_cast<std::int32_t>(y));
      stride_ = static_cast<std::int64_t>(bm->Stride());
    }
    q_ = x >> 3;
    Load();
    const int skip = static_cast<int>(x & 7);
    cur_ <<= skip;
    bits_ = 8 - skip;
  }
  std::uint32_t Next() {
    if (bits_ == 0) {
      ++q_;
      Load();
      bits_ = 8;
    }
    const std::uint32_t b = (cur_ >> 7) & 1;
    cur_ <<= 1;
    --bits_;
    return b;
  }

 private:
  void Load() { cur_ = (row_ && q_ >= 0 && q_ < stride_) ? row_[q_] : 0u; }

  const std::uint8_t* row_ = nullptr;
  std::int64_t stride_ = 0;
  std::int64_t q_ = 0;
  std::uint32_t cur_ = 0;
  int bits_ = 0;
};

// Context numbering (Figures 12 and 13), with windows of three pixels (left in the high
// bit) on the region's row above (C), the reference rows above, at and below (U, M, D):
//   template 0: U -> bits 12..10, M -> 9..7, D -> 6..4, C -> 3..1, pixel x-1 -> bit 0;
//     the nominal AT pixels (-1, -1) are bit 3 (region) and bit 12 (reference).
//   template 1: U centre -> bit 9, M -> 8..6, D centre and right -> 5..4, C -> 3..1, x-1.
// The SLTP context of 6.3.5.6 is the one whose only 1 is the reference pixel at (x, y).
constexpr std::uint32_t kSLTP[2] = {0x100, 0x080};

template <int T, bool kMovedAT>
void DecodeRows(TJBIG2Bitmap& bm, const TRefinementParams& p, TArithmeticDecoder& dec) {
  const std::int32_t w = bm.Width();
  const std::int32_t h = bm.Height();
  const TJBIG2Bitmap* ref = p.GRREFERENCE;
  const std::int64_t dx = p.GRREFERENCEDX;
  const std::int64_t dy = p.GRREFERENCEDY;
  TMQContext* cx = dec.Refinement.Data();
  TMQDecoder mq = dec.MQ;  // registers in locals for the pixel loop
  const bool moved1 = kMovedAT && (p.GRAT[0] != -1 || p.GRAT[1] != -1);
  const bool moved2 = kMovedAT && (p.GRAT[2] != -1 || p.GRAT[3] != -1);
  const std::uint32_t movedMask = (moved1 ? 1u << 3 : 0u) | (moved2 ? 1u << 12 : 0u);

  bool ltp = false;
  for (std::int32_t y = 0; y < h; ++y) {
    if (p.TPGRON) ltp ^= mq.DecodeBit(cx[kSLTP[T]]) != 0;
    std::uint8_t* out = bm.Row(y);
    const std::int64_t ry = y - dy;
    TRowBits c(&bm, y - 1, -1);
    TRowBits u(ref, ry - 1, -dx - 1);
    TRowBits m(ref, ry, -dx - 1);
    TRowBits d(ref, ry + 1, -dx - 1);
    // Preload columns x-1 and x of each window (two sequenced reads).
    std::uint32_t wc = c.Next();
    std::uint32_t wu = u.Next();
    std::uint32_t wm = m.Next();
    std::uint32_t wd = d.Next();
    wc = (wc << 1) | c.Next();
    wu = (wu << 1) | u.Next();
    wm = (wm << 1) | m.Next();
    wd = (wd << 1) | d.Next();
    std::uint32_t prev = 0;  // pixel x-1 of this row
    for (std::int32_t x = 0; x < w; ++x) {
      wc = ((wc << 1) | c.Next()) & 7;
      wu = ((wu << 1) | u.Next()) & 7;
      wm = ((wm << 1) | m.Next()) & 7;
      wd = ((wd << 1) | d.Next()) & 7;
      std::uint32_t bit;
      if (ltp && (wu | wm | wd) == 0) {
        bit = 0;  // TPGRPIX: a uniform reference neighbourhood predicts the pixel
      } else if (ltp && (wu & wm & wd) == 7) {
        bit = 1;
      } else {
        std::uint32_t ctx;
        if constexpr (T == 0) {
          ctx = (wu << 10) | (wm << 7) | (wd << 4) | (wc << 1) | prev;
        } else {
          ctx = (((wu >> 1) & 1) << 9) | (wm << 6) | ((wd & 3) << 4) | (wc << 1) | prev;
        }
        if constexpr (kMovedAT) {
          ctx &= ~movedMask;
          if (moved1) {
            // Pixels of this row left of x are already written; later ones are still 0.
            ctx |= static_cast<std::uint32_t>(bm.GetPixel(std::int64_t{x} + p.GRAT[0],
                                                          std::int64_t{y} + p.GRAT[1]))
                   << 3;
          }
          if (moved2 && ref) {
            ctx |= static_cast<std::uint32_t>(ref->GetPixel(x - dx + p.GRAT[2], ry + p.GRAT[3]))
                   << 12;
          }
        }
        bit = static_cast<std::uint32_t>(mq.DecodeBit(cx[ctx]));
      }
      if (bit) out[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
      prev = bit;
    }
  }
  dec.MQ = mq;
}

}  // namespace

void DecodeRefinement(TJBIG2Bitmap& bitmap, const TRefinementParams& params,
                      TArithmeticDecoder& decoder) {
  const int t = params.GRTEMPLATE ? 1 : 0;
  if (decoder.Refinement.Size() != (t ? 1u << 10 : 1u << 13))
    decoder.ResetRefinementContexts(t, nullptr);
  if (params.Budget)
    params.Budget->Charge((static_cast<std::uint64_t>(bitmap.Width()) + 1) * bitmap.Height() + 1);
  if (t == 1) {
    DecodeRows<1, false>(bitmap, params, decoder);
  } else if (params.GRAT == std::array<std::int8_t, 4>{-1, -1, -1, -1}) {
    DecodeRows<0, false>(bitmap, params, decoder);
  } else {
    DecodeRows<0, true>(bitmap, params, decoder);
  }
}

}  // namespace jbig2
