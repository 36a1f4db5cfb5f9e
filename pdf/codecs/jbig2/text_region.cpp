#include "pdf/codecs/jbig2/text_region.h"

#include <algorithm>
#include <vector>

#include "pdf/codecs/jbig2/jbig2_error.h"
#include "pdf/codecs/jbig2/refinement.h"
#include "pdf/codecs/jbig2/symbol_dictionary.h"

namespace jbig2 {

namespace {

// Strip and symbol coordinates are clamped to this magnitude: far beyond any bitmap, and
// no sum of 2^32 decoded 32-bit deltas can overflow on the way.
constexpr std::int64_t kMaxCoordinate = std::int64_t{1} << 40;

std::int64_t Clamp(std::int64_t v) { return std::clamp(v, -kMaxCoordinate, kMaxCoordinate); }

class TTextRegionDecoder {
 public:
  TTextRegionDecoder(const TTextRegionParams& p, TArithmeticDecoder& ad, THuffmanDecoder* hd)
      : p_(p), ad_(ad), hd_(hd) {
    if (p.SBHUFF && !hd) throw EJBIG2Error("Huffman text region without data");
  }

  // One integer of the text region: Huffman table or arithmetic context set.
  std::optional<std::int32_t> Int(const THuffmanTable* table, TArithmeticDecoderStats& stats) {
    if (p_.SBHUFF) {
      if (!table) throw EJBIG2Error("missing Huffman table");
      return hd_->DecodeValue(*table);
    }
    return ad_.DecodeInteger(stats);
  }
  std::int32_t IntNotOOB(const THuffmanTable* table, TArithmeticDecoderStats& stats) {
    const std::optional<std::int32_t> v = Int(table, stats);
    if (!v) throw EJBIG2Error("unexpected OOB");
    return *v;
  }

  std::uint32_t SymbolId() {
    if (!p_.SBHUFF) return ad_.DecodeSymbolId(p_.SBSYMCODELEN, ad_.IAID);
    if (p_.SBSYMCODES) return static_cast<std::uint32_t>(IntNotOOB(p_.SBSYMCODES, ad_.IAID));
    return hd_->Reader().NextBits(p_.SBSYMCODELEN);
  }

  // 6.4.11: the refined instance bitmap of symbol ibo.
  const TJBIG2Bitmap& Refine(const TJBIG2Bitmap& ibo, TWorkBudget& budget) {
    const std::int32_t rdw = IntNotOOB(p_.SBHUFFRDW, ad_.IARDW);
    const std::int32_t rdh = IntNotOOB(p_.SBHUFFRDH, ad_.IARDH);
    const std::int32_t rdx = IntNotOOB(p_.SBHUFFRDX, ad_.IARDX);
    const std::int32_t rdy = IntNotOOB(p_.SBHUFFRDY, ad_.IARDY);
    const std::int64_t w = std::int64_t{ibo.Width()} + rdw;
    const std::int64_t h = std::int64_t{ibo.Height()} + rdh;
    CheckBitmapSize(w, h);
    refined_ = TJBIG2Bitmap(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
    TRefinementParams rp;
    rp.GRTEMPLATE = p_.SBRTEMPLATE;
    rp.GRAT = p_.SBRAT;
    rp.GRREFERENCE = &ibo;
    rp.GRREFERENCEDX = (rdw >> 1) + std::int64_t{rdx};  // floor(RDW / 2) + RDX
    rp.GRREFERENCEDY = (rdh >> 1) + std::int64_t{rdy};
    rp.Budget = &budget;
    if (p_.SBHUFF) {
      // The refinement data is BMSIZE bytes of arithmetic coding from the next byte.
      const std::int32_t bmsize = IntNotOOB(p_.SBHUFFRSIZE, ad_.IAID);
      if (bmsize < 0) throw EJBIG2Error("negative refinement data size");
      TStreamReader& r = hd_->Reader();
      r.SkipToByteBoundary();
      TStreamReader data = r.Take(static_cast<std::size_t>(bmsize));
      ad_.InitDecoder(data.Data());
      DecodeRefinement(refined_, rp, ad_);
    } else {
      DecodeRefinement(refined_, rp, ad_);
    }
    return refined_;
  }

 private:
  const TTextRegionParams& p_;
  TArithmeticDecoder& ad_;
  THuffmanDecoder* hd_;
  TJBIG2Bitmap refined_{0, 0};
};

}  // namespace

int CeilLog2(std::uint64_t count) {
  int n = 0;
  while ((std::uint64_t{1} << n) < count) ++n;
  return n;
}

void DecodeTextRegion(TJBIG2Bitmap& region, const TTextRegionParams& p, TArithmeticDecoder& ad,
                      THuffmanDecoder* hd, TWorkBudget& budget) {
  TTextRegionDecoder d(p, ad, hd);
  region.Fill(p.SBDEFPIXEL);
  const std::int64_t strips = std::int64_t{1} << p.LOGSBSTRIPS;
  const std::uint64_t numSyms = p.SBSYMS.size();

  // 6.4.5: STRIPT starts at minus the first DT; every strip adds its DT.
  std::int64_t stript = -std::int64_t{d.IntNotOOB(p.SBHUFFDT, ad.IADT)} * strips;
  std::int64_t firsts = 0;
  std::uint32_t ninstances = 0;
  while (ninstances < p.SBNUMINSTANCES) {
    stript = Clamp(stript + std::int64_t{d.IntNotOOB(p.SBHUFFDT, ad.IADT)} * strips);
    firsts = Clamp(firsts + d.IntNotOOB(p.SBHUFFFS, ad.IAFS));
    std::int64_t curs = firsts;
    for (bool first = true;; first = false) {
      if (!first) {
        const std::optional<std::int32_t> ids = d.Int(p.SBHUFFDS, ad.IADS);
        if (!ids) break;  // OOB ends the strip
        curs = Clamp(curs + *ids + p.SBDSOFFSET);
      }
      // A strip that never ends is cut at the declared number of instances.
      if (ninstances >= p.SBNUMINSTANCES) break;
      std::int64_t curt = 0;
      if (strips != 1) {
        curt = p.SBHUFF ? std::int64_t{hd->Reader().NextBits(p.LOGSBSTRIPS)} : d.IntNotOOB(nullptr, ad.IAIT);
      }
      const std::int64_t t = stript + curt;
      const std::uint32_t id = d.SymbolId();
      ++ninstances;
      budget.Charge(1);
      // An ID beyond the symbols draws nothing and reads no refinement data.
      if (id >= numSyms || !p.SBSYMS[id]) continue;
      const TJBIG2Bitmap* ib = p.SBSYMS[id];
      if (p.SBREFINE) {
        const int ri = p.SBHUFF ? hd->Reader().NextBit() : d.IntNotOOB(nullptr, ad.IARI);
        if (ri) ib = &d.Refine(*ib, budget);
      }
      const std::int64_t wi = ib->Width();
      const std::int64_t hi = ib->Height();
      // 6.4.5 3c: the symbol's left (not transposed) or top (transposed) edge is at CURS
      // for every corner; the corner decides the other coordinate.
      std::int64_t x, y;
      if (!p.TRANSPOSED) {
        x = curs;
        y = (p.REFCORNER == kTopLeft || p.REFCORNER == kTopRight) ? t : t - (hi - 1);
        curs = Clamp(curs + wi - 1);
      } else {
        x = (p.REFCORNER == kTopLeft || p.REFCORNER == kBottomLeft) ? t : t - (wi - 1);
        y = curs;
        curs = Clamp(curs + hi - 1);
      }
      budget.Charge(static_cast<std::uint64_t>(wi * hi) / 8);
      region.CombineInto(*ib, x, y, p.SBCOMBOP);
    }
  }
}

void TTextRegionSegment::ReadSegment(TStreamReader& data) {
  ReadRegionInfo(data);
  const std::uint16_t flags = data.NextUInt16();
  const bool sbHuff = flags & 1;
  const bool sbRefine = (flags >> 1) & 1;
  TTextRegionParams p;
  p.SBHUFF = sbHuff;
  p.SBREFINE = sbRefine;
  p.LOGSBSTRIPS = (flags >> 2) & 3;
  p.REFCORNER = (flags >> 4) & 3;
  p.TRANSPOSED = (flags >> 6) & 1;
  p.SBCOMBOP = (flags >> 7) & 3;
  p.SBDEFPIXEL = (flags >> 9) & 1;
  const int dsOffset = (flags >> 10) & 0x1F;
  p.SBDSOFFSET = dsOffset > 15 ? dsOffset - 32 : dsOffset;  // 5-bit two's complement
  p.SBRTEMPLATE = (flags >> 15) & 1;
  std::uint16_t huffFlags = 0;
  if (sbHuff) huffFlags = data.NextUInt16();
  if (sbRefine && p.SBRTEMPLATE == 0) {
    for (int i = 0; i < 4; ++i) p.SBRAT[i] = data.NextSignedByte();
  }
  p.SBNUMINSTANCES = data.NextUInt32();

  // 7.4.3.1.x: the symbols are the exported symbols of the referred dictionaries, in order.
  std::vector<TJBIG2Bitmap*> symbols;
  for (std::uint32_t ref : header_.ReferredToSegments) {
    TSegment* s = decoder_.FindSegment(ref);
    if (!s) throw EJBIG2Error("referred segment not found");
    if (auto* sd = dynamic_cast<TSymbolDictionarySegment*>(s)) {
      if (symbols.size() + sd->ExportedSymbols.size() > kMaxSymbolCount)
        throw EJBIG2Error("too many symbols");
      symbols.insert(symbols.end(), sd->ExportedSymbols.begin(), sd->ExportedSymbols.end());
    }
  }
  p.SBSYMS = symbols;
  p.SBSYMCODELEN = CeilLog2(symbols.size());

  TArithmeticDecoder& ad = decoder_.Arithmetic();
  THuffmanTable symbolCodes;
  std::optional<THuffmanDecoder> huffman;
  if (sbHuff) {
    // 7.4.3.1.6: user-supplied tables are taken in this order.
    TCustomTables custom(decoder_, header_);
    p.SBHUFFFS = custom.Pick(huffFlags & 3, 3, {6, 7});
    p.SBHUFFDS = custom.Pick((huffFlags >> 2) & 3, 3, {8, 9, 10});
    p.SBHUFFDT = custom.Pick((huffFlags >> 4) & 3, 3, {11, 12, 13});
    p.SBHUFFRDW = custom.Pick((huffFlags >> 6) & 3, 3, {14, 15});
    p.SBHUFFRDH = custom.Pick((huffFlags >> 8) & 3, 3, {14, 15});
    p.SBHUFFRDX = custom.Pick((huffFlags >> 10) & 3, 3, {14, 15});
    p.SBHUFFRDY = custom.Pick((huffFlags >> 12) & 3, 3, {14, 15});
    p.SBHUFFRSIZE = custom.Pick((huffFlags >> 14) & 1, 1, {1});
    huffman.emplace(data);

    // 7.4.3.1.7: the symbol ID code lengths, themselves run-length coded.
    data.SkipToByteBoundary();
    std::vector<THuffmanLine> runLines;
    for (int i = 0; i < 35; ++i) {
      const int len = static_cast<int>(data.NextBits(4));
      if (i < 32) {
        runLines.push_back({i, len, 0, 0});
      } else {
        static constexpr std::int32_t kLow[3] = {259, 515, 523};
        static constexpr int kBits[3] = {2, 3, 7};
        runLines.push_back({kLow[i - 32], len, kBits[i - 32], 0});
      }
    }
    const THuffmanTable runTable = BuildPrefixCodes(runLines);
    std::vector<THuffmanLine> symbolLines;
    symbolLines.reserve(symbols.size());
    while (symbolLines.size() < symbols.size()) {
      const std::optional<std::int32_t> v = huffman->DecodeValue(runTable);
      if (!v) throw EJBIG2Error("unexpected OOB");
      std::int32_t length = 0;
      std::int32_t repeat = 1;
      if (*v <= 256) {
        length = *v;
      } else if (*v <= 512) {
        if (symbolLines.empty()) throw EJBIG2Error("symbol code length repeat without a previous one");
        length = symbolLines.back().PrefixLength;
        repeat = *v - 256;
      } else {
        repeat = *v - 512;
      }
      for (std::int32_t i = 0; i < repeat && symbolLines.size() < symbols.size(); ++i) {
        const std::int32_t index = static_cast<std::int32_t>(symbolLines.size());
        symbolLines.push_back({index, length, 0, 0});
      }
    }
    data.SkipToByteBoundary();
    symbolCodes = BuildPrefixCodes(symbolLines);
    p.SBSYMCODES = &symbolCodes;
  } else {
    ad.ResetIntegerContexts(p.SBSYMCODELEN);
    ad.InitDecoder(data.Remaining());
  }
  if (sbRefine) ad.ResetRefinementContexts(p.SBRTEMPLATE, nullptr);

  TJBIG2Bitmap* region = decoder_.Factory().NewBitmap(region_.Width, region_.Height);
  DecodeTextRegion(*region, p, ad, huffman ? &*huffman : nullptr, decoder_.Factory().Budget());
  Deliver(*region);
}

}  // namespace jbig2
