#include "pdf/codecs/jbig2/symbol_dictionary.h"

#include <algorithm>

#include "pdf/codecs/jbig2/generic_region.h"
#include "pdf/codecs/jbig2/huffman_tables.h"
#include "pdf/codecs/jbig2/jbig2_error.h"
#include "pdf/codecs/jbig2/mmr.h"
#include "pdf/codecs/jbig2/refinement.h"
#include "pdf/codecs/jbig2/text_region.h"

namespace jbig2 {

TSymbolDictionaryFlags TSymbolDictionaryFlags::From(std::uint16_t v) {
  TSymbolDictionaryFlags f;
  f.SD_HUFF = v & 1;
  f.SD_REF_AGG = (v >> 1) & 1;
  f.SD_HUFF_DH = (v >> 2) & 3;
  f.SD_HUFF_DW = (v >> 4) & 3;
  f.SD_HUFF_BM_SIZE = (v >> 6) & 1;
  f.SD_HUFF_AGG_INST = (v >> 7) & 1;
  f.BITMAP_CC_USED = (v >> 8) & 1;
  f.BITMAP_CC_RETAINED = (v >> 9) & 1;
  f.SD_TEMPLATE = (v >> 10) & 3;
  f.SD_R_TEMPLATE = (v >> 12) & 1;
  return f;
}

namespace {

// Height-class and symbol sizes are kept within this; anything larger is no symbol.
constexpr std::int64_t kMaxSymbolDimension = std::int64_t{1} << 24;

}  // namespace

void TSymbolDictionarySegment::ReadSegment(TStreamReader& data) {
  Flags = TSymbolDictionaryFlags::From(data.NextUInt16());
  const TSymbolDictionaryFlags& f = Flags;
  if (!f.SD_HUFF) {
    const int pairs = f.SD_TEMPLATE == 0 ? 4 : 1;
    for (int i = 0; i < 2 * pairs; ++i) SDAT[i] = data.NextSignedByte();
  }
  if (f.SD_REF_AGG && f.SD_R_TEMPLATE == 0) {
    for (int i = 0; i < 4; ++i) SDRAT[i] = data.NextSignedByte();
  }
  NumExportedSymbols = data.NextUInt32();
  NumNewSymbols = data.NextUInt32();

  // 7.4.2.2: the input symbols are the exports of the referred dictionaries.
  std::vector<TJBIG2Bitmap*> symbols;
  TSymbolDictionarySegment* lastInput = nullptr;
  for (std::uint32_t ref : header_.ReferredToSegments) {
    TSegment* s = decoder_.FindSegment(ref);
    if (!s) throw EJBIG2Error("referred segment not found");
    if (auto* sd = dynamic_cast<TSymbolDictionarySegment*>(s)) {
      if (symbols.size() + sd->ExportedSymbols.size() > kMaxSymbolCount)
        throw EJBIG2Error("too many symbols");
      symbols.insert(symbols.end(), sd->ExportedSymbols.begin(), sd->ExportedSymbols.end());
      lastInput = sd;
    }
  }
  const std::uint64_t numInSyms = symbols.size();  // SDNUMINSYMS
  const std::uint64_t total = numInSyms + NumNewSymbols;
  if (total > kMaxSymbolCount) throw EJBIG2Error("too many symbols");
  if (NumExportedSymbols > total) throw EJBIG2Error("more exported symbols than symbols");
  const int codeLength = CeilLog2(total);  // SBSYMCODELEN
  symbols.reserve(total);

  const THuffmanTable* dhTable = nullptr;
  const THuffmanTable* dwTable = nullptr;
  const THuffmanTable* bmSizeTable = nullptr;
  const THuffmanTable* aggInstTable = nullptr;
  TArithmeticDecoder& ad = decoder_.Arithmetic();
  THuffmanDecoder hd(data);
  if (f.SD_HUFF) {
    // 7.4.2.1.6: user-supplied tables are taken in this order.
    TCustomTables custom(decoder_, header_);
    dhTable = custom.Pick(f.SD_HUFF_DH, 3, {4, 5});
    dwTable = custom.Pick(f.SD_HUFF_DW, 3, {2, 3});
    bmSizeTable = custom.Pick(f.SD_HUFF_BM_SIZE, 1, {1});
    aggInstTable = custom.Pick(f.SD_HUFF_AGG_INST, 1, {1});
  } else {
    const bool reuse = f.BITMAP_CC_USED && lastInput && lastInput->RetainedGenericContexts;
    ad.ResetGenericContexts(f.SD_TEMPLATE, reuse ? &*lastInput->RetainedGenericContexts : nullptr);
    ad.ResetIntegerContexts(codeLength);
    ad.InitDecoder(data.Remaining());
  }
  if (f.SD_REF_AGG) {
    const bool reuse = f.BITMAP_CC_USED && lastInput && lastInput->RetainedRefinementContexts;
    ad.ResetRefinementContexts(f.SD_R_TEMPLATE, reuse ? &*lastInput->RetainedRefinementContexts : nullptr);
  }

  auto integer = [&](const THuffmanTable* table, TArithmeticDecoderStats& stats) {
    return f.SD_HUFF ? hd.DecodeValue(*table) : ad.DecodeInteger(stats);
  };
  auto integerNotOOB = [&](const THuffmanTable* table, TArithmeticDecoderStats& stats) {
    const std::optional<std::int32_t> v = integer(table, stats);
    if (!v) throw EJBIG2Error("unexpected OOB");
    return *v;
  };
  TWorkBudget& budget = decoder_.Factory().Budget();
  TJBIG2BitmapFactory& factory = decoder_.Factory();

  // 6.5.5: height classes until every new symbol is decoded.
  std::int64_t hcHeight = 0;
  std::vector<std::int64_t> classWidths;
  while (symbols.size() < total) {
    hcHeight += integerNotOOB(dhTable, ad.IADH);
    if (hcHeight < 0 || hcHeight > kMaxSymbolDimension) throw EJBIG2Error("bad height class");
    std::int64_t symWidth = 0;
    std::int64_t totWidth = 0;
    classWidths.clear();
    for (;;) {
      const std::optional<std::int32_t> dw = integer(dwTable, ad.IADW);
      if (!dw) break;  // OOB ends the height class
      if (symbols.size() + classWidths.size() >= total) throw EJBIG2Error("too many symbols in dictionary");
      symWidth += *dw;
      if (symWidth < 0 || symWidth > kMaxSymbolDimension) throw EJBIG2Error("bad symbol width");
      totWidth += symWidth;
      budget.Charge(1);
      if (f.SD_HUFF && !f.SD_REF_AGG) {
        if (totWidth > kMaxSymbolDimension) throw EJBIG2Error("height class too wide");
        classWidths.push_back(symWidth);
        continue;
      }
      TJBIG2Bitmap* bitmap = factory.NewBitmap(symWidth, hcHeight);
      if (!f.SD_REF_AGG) {
        // 6.5.8.1: direct coding; the contexts carry on from symbol to symbol.
        TGenericRegionParams gp;
        gp.GBTEMPLATE = f.SD_TEMPLATE;
        gp.GBAT = SDAT;
        gp.Budget = &budget;
        DecodeGenericRegion(*bitmap, gp, ad);
      } else {
        const std::int32_t instances = integerNotOOB(aggInstTable, ad.IAAI);  // REFAGGNINST
        if (instances < 1) throw EJBIG2Error("bad aggregate instance count");
        if (instances == 1) {
          // 6.5.8.2.2: one symbol refined.
          const std::uint32_t id = f.SD_HUFF ? data.NextBits(codeLength) : ad.DecodeSymbolId(codeLength, ad.IAID);
          const std::int32_t rdx = f.SD_HUFF ? integerNotOOB(&StandardTable(15), ad.IARDX)
                                             : integerNotOOB(nullptr, ad.IARDX);
          const std::int32_t rdy = f.SD_HUFF ? integerNotOOB(&StandardTable(15), ad.IARDY)
                                             : integerNotOOB(nullptr, ad.IARDY);
          if (id >= symbols.size() || !symbols[id]) throw EJBIG2Error("refinement of an unknown symbol");
          TRefinementParams rp;
          rp.GRTEMPLATE = f.SD_R_TEMPLATE;
          rp.GRAT = SDRAT;
          rp.GRREFERENCE = symbols[id];
          rp.GRREFERENCEDX = rdx;
          rp.GRREFERENCEDY = rdy;
          rp.Budget = &budget;
          if (f.SD_HUFF) {
            const std::int32_t bmsize = integerNotOOB(&StandardTable(1), ad.IAID);
            if (bmsize < 0) throw EJBIG2Error("negative refinement data size");
            data.SkipToByteBoundary();
            TStreamReader coded = data.Take(static_cast<std::size_t>(bmsize));
            ad.InitDecoder(coded.Data());
          }
          DecodeRefinement(*bitmap, rp, ad);
        } else {
          // 6.5.8.2.1: an aggregate of refined symbols, as a text region.
          TTextRegionParams tp;
          tp.SBHUFF = f.SD_HUFF;
          tp.SBREFINE = true;
          tp.SBNUMINSTANCES = static_cast<std::uint32_t>(instances);
          tp.SBSYMS = symbols;
          tp.SBSYMCODELEN = codeLength;
          tp.SBCOMBOP = kOpOr;
          tp.REFCORNER = kTopLeft;
          tp.SBHUFFFS = &StandardTable(6);
          tp.SBHUFFDS = &StandardTable(8);
          tp.SBHUFFDT = &StandardTable(11);
          tp.SBHUFFRDW = tp.SBHUFFRDH = tp.SBHUFFRDX = tp.SBHUFFRDY = &StandardTable(15);
          tp.SBHUFFRSIZE = &StandardTable(1);
          tp.SBRTEMPLATE = f.SD_R_TEMPLATE;
          tp.SBRAT = SDRAT;
          DecodeTextRegion(*bitmap, tp, ad, f.SD_HUFF ? &hd : nullptr, budget);
        }
      }
      symbols.push_back(bitmap);
    }
    if (!f.SD_HUFF || f.SD_REF_AGG) continue;

    // 6.5.9: the height class as one collective bitmap, cut into its symbols.
    const std::int32_t bmsize = integerNotOOB(bmSizeTable, ad.IADH);
    if (bmsize < 0) throw EJBIG2Error("negative collective bitmap size");
    data.SkipToByteBoundary();
    TJBIG2Bitmap* collective = factory.NewBitmap(totWidth, hcHeight);
    if (bmsize == 0) {
      // Uncompressed: rows of whole bytes, bits past the width ignored.
      const std::size_t stride = collective->Stride();
      TStreamReader raw = data.Take(stride * static_cast<std::size_t>(hcHeight));
      const int used = static_cast<int>(totWidth & 7);
      for (std::int32_t y = 0; y < collective->Height(); ++y) {
        std::uint8_t* row = collective->Row(y);
        for (std::size_t k = 0; k < stride; ++k) row[k] = raw.NextByte();
        if (stride && used) row[stride - 1] &= static_cast<std::uint8_t>(0xFF << (8 - used));
      }
    } else {
      TStreamReader coded = data.Take(static_cast<std::size_t>(bmsize));
      budget.Charge((static_cast<std::uint64_t>(collective->Stride()) + 1) * collective->Height() + 1);
      TMMRDecoder(coded.Data()).DecodeBitmap(*collective);
    }
    std::int64_t x = 0;
    for (std::int64_t w : classWidths) {
      symbols.push_back(factory.ExtractRegion(*collective, x, 0, hcHeight, w));
      x += w;
    }
  }

  // 6.5.10: alternating runs of symbols not exported and exported, starting with "not".
  ExportedSymbols.clear();
  std::uint64_t index = 0;
  bool exported = false;
  std::uint64_t runs = 0;
  while (index < total) {
    const std::int32_t run = integerNotOOB(f.SD_HUFF ? &StandardTable(1) : nullptr, ad.IAEX);
    // Runs of 0 are allowed, but never more runs than flags to set.
    if (run < 0 || index + static_cast<std::uint64_t>(run) > total || ++runs > 2 * total + 2)
      throw EJBIG2Error("bad export run");
    if (exported) {
      for (std::uint64_t i = index; i < index + static_cast<std::uint64_t>(run); ++i)
        if (ExportedSymbols.size() < NumExportedSymbols) ExportedSymbols.push_back(symbols[i]);
    }
    index += static_cast<std::uint64_t>(run);
    exported = !exported;
  }

  if (!f.SD_HUFF && f.BITMAP_CC_RETAINED) {
    RetainedGenericContexts = ad.Generic;
    if (f.SD_REF_AGG) RetainedRefinementContexts = ad.Refinement;
  }
}

}  // namespace jbig2
