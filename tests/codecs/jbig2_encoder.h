// Test-side encoders for the JBIG2 codec tests and benchmarks: an MQ encoder (T.88
// Annex E.2), the integer procedures, generic and refinement regions written pixel by
// pixel straight from the template figures, Huffman values, symbol dictionaries and text
// regions, so that any decoder input can be built without an outside encoder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <algorithm>
#include <random>
#include <span>
#include <stdexcept>

#include "jbig2_test_util.h"
#include "pdf/codecs/jbig2/bitmap.h"
#include "pdf/codecs/jbig2/generic_region.h"
#include "pdf/codecs/jbig2/huffman_tables.h"
#include "pdf/codecs/jbig2/mq_decoder.h"
#include "pdf/codecs/jbig2/text_region.h"

namespace jbig2test {

class TMQEncoder {
 public:
  TMQEncoder() { out_.push_back(0); }  // the byte before the start (E.2.8)

  void Encode(std::vector<std::uint8_t>& contexts, std::uint32_t cx, int d) {
    std::uint8_t& s = contexts.at(cx);
    const jbig2::TQeEntry& e = jbig2::kQeTable[s >> 1];
    const int mps = s & 1;
    if (d == mps) {
      a_ -= e.Qe;
      if ((a_ & 0x8000) == 0) {
        if (a_ < e.Qe) {
          a_ = e.Qe;
        } else {
          c_ += e.Qe;
        }
        s = static_cast<std::uint8_t>((e.NMPS << 1) | mps);
        Renorm();
      } else {
        c_ += e.Qe;
      }
    } else {
      a_ -= e.Qe;
      if (a_ < e.Qe) {
        c_ += e.Qe;
      } else {
        a_ = e.Qe;
      }
      s = static_cast<std::uint8_t>((e.NLPS << 1) | (mps ^ e.SWITCH));
      Renorm();
    }
  }

  // FLUSH (E.2.9) and the 0xFF 0xAC end marker; returns the coded bytes.
  std::vector<std::uint8_t> Finish() {
    const std::uint32_t tempc = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= tempc) c_ -= 0x8000;
    c_ <<= ct_;
    ByteOut();
    c_ <<= ct_;
    ByteOut();
    std::vector<std::uint8_t> bytes(out_.begin() + 1, out_.end());
    if (!bytes.empty() && bytes.back() == 0xFF) bytes.pop_back();
    bytes.push_back(0xFF);
    bytes.push_back(0xAC);
    return bytes;
  }

 private:
  void Renorm() {
    do {
      a_ <<= 1;
      c_ <<= 1;
      if (--ct_ == 0) ByteOut();
    } while ((a_ & 0x8000) == 0);
  }
  void ByteOut() {
    std::uint8_t& b = out_.back();
    if (b == 0xFF) {
      out_.push_back(static_cast<std::uint8_t>(c_ >> 20));
      c_ &= 0xFFFFF;
      ct_ = 7;
    } else if (c_ < 0x8000000) {
      out_.push_back(static_cast<std::uint8_t>(c_ >> 19));
      c_ &= 0x7FFFF;
      ct_ = 8;
    } else {
      ++b;
      if (b == 0xFF) {
        c_ &= 0x7FFFFFF;
        out_.push_back(static_cast<std::uint8_t>(c_ >> 20));
        c_ &= 0xFFFFF;
        ct_ = 7;
      } else {
        out_.push_back(static_cast<std::uint8_t>(c_ >> 19));
        c_ &= 0x7FFFF;
        ct_ = 8;
      }
    }
  }

  std::vector<std::uint8_t> out_;
  std::uint32_t a_ = 0x8000;
  std::uint32_t c_ = 0;
  int ct_ = 12;
};

// Context sets of the encoder side, sized as the decoder's.
struct TEncoderContexts {
  std::vector<std::uint8_t> Generic = std::vector<std::uint8_t>(1 << 16);
  std::vector<std::uint8_t> Refinement = std::vector<std::uint8_t>(1 << 13);
  std::array<std::vector<std::uint8_t>, 13> Integer;  // IADH .. IARI, in the decoder's order
  std::vector<std::uint8_t> IAID;
  TEncoderContexts() {
    for (auto& s : Integer) s.assign(512, 0);
  }
};

// Annex A.2 in reverse: std::nullopt encodes OOB.
inline void EncodeInteger(TMQEncoder& enc, std::vector<std::uint8_t>& cx, std::optional<std::int32_t> value) {
  std::uint32_t prev = 1;
  auto bit = [&](int d) {
    enc.Encode(cx, prev, d);
    prev = prev < 256 ? ((prev << 1) | d) : ((((prev << 1) | d) & 0x1FF) | 0x100);
  };
  auto bits = [&](std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bit(static_cast<int>((v >> i) & 1));
  };
  if (!value) {
    bit(1);
    bit(0);
    bits(0, 2);
    return;
  }
  const std::int64_t v = *value;
  const std::uint64_t mag = static_cast<std::uint64_t>(v < 0 ? -v : v);
  bit(v < 0 ? 1 : 0);
  struct TRange { int Prefix; int Bits; std::uint64_t Offset; };
  static const TRange kRanges[] = {{0, 2, 0}, {1, 4, 4}, {2, 6, 20}, {3, 8, 84}, {4, 12, 340}, {5, 32, 4436}};
  for (const TRange& r : kRanges) {
    if (r.Prefix == 5 || mag < r.Offset + (std::uint64_t{1} << r.Bits)) {
      for (int i = 0; i < r.Prefix; ++i) bit(1);
      if (r.Prefix < 5) bit(0);
      bits(mag - r.Offset, r.Bits);
      return;
    }
  }
}

// Annex A.3 in reverse.
inline void EncodeSymbolId(TMQEncoder& enc, std::vector<std::uint8_t>& cx, std::uint32_t id, int codeLength) {
  std::uint32_t prev = 1;
  for (int i = codeLength - 1; i >= 0; --i) {
    const int d = (id >> i) & 1;
    enc.Encode(cx, prev, d);
    prev = (prev << 1) | d;
  }
}

// Template pixels of Figures 3 to 6, most significant context bit first; -1 entries
// mark the AT pixels A1..A4 (in that numbering).
struct TTemplatePixel {
  int Dx, Dy, At;
};
inline std::vector<TTemplatePixel> GenericTemplate(int t) {
  switch (t) {
    case 0:
      return {{0, 0, 4}, {-1, -2, 0}, {0, -2, 0}, {1, -2, 0}, {0, 0, 3}, {0, 0, 2}, {-2, -1, 0}, {-1, -1, 0},
              {0, -1, 0}, {1, -1, 0}, {2, -1, 0}, {0, 0, 1}, {-4, 0, 0}, {-3, 0, 0}, {-2, 0, 0}, {-1, 0, 0}};
    case 1:
      return {{-1, -2, 0}, {0, -2, 0}, {1, -2, 0}, {2, -2, 0}, {-2, -1, 0}, {-1, -1, 0}, {0, -1, 0},
              {1, -1, 0}, {2, -1, 0}, {0, 0, 1}, {-3, 0, 0}, {-2, 0, 0}, {-1, 0, 0}};
    case 2:
      return {{-1, -2, 0}, {0, -2, 0}, {1, -2, 0}, {-2, -1, 0}, {-1, -1, 0}, {0, -1, 0}, {1, -1, 0},
              {0, 0, 1}, {-2, 0, 0}, {-1, 0, 0}};
    default:
      return {{-3, -1, 0}, {-2, -1, 0}, {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {0, 0, 1},
              {-4, 0, 0}, {-3, 0, 0}, {-2, 0, 0}, {-1, 0, 0}};
  }
}

// Encodes bm as a generic region (6.2.5), reading pixels one by one.
inline void EncodeGeneric(TMQEncoder& enc, std::vector<std::uint8_t>& cx, const jbig2::TJBIG2Bitmap& bm,
                          int t, const std::array<std::int16_t, 8>& at, bool tpgdon,
                          const jbig2::TJBIG2Bitmap* skip = nullptr) {
  static const std::uint32_t kSltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  const auto tmpl = GenericTemplate(t);
  bool ltp = false;
  for (int y = 0; y < bm.Height(); ++y) {
    if (tpgdon) {
      bool same = true;
      for (int x = 0; x < bm.Width() && same; ++x) same = bm.GetPixel(x, y) == bm.GetPixel(x, y - 1);
      enc.Encode(cx, kSltp[t], same != ltp);
      ltp = same;
      if (ltp) continue;
    }
    for (int x = 0; x < bm.Width(); ++x) {
      if (skip && skip->GetPixel(x, y)) continue;
      std::uint32_t ctx = 0;
      for (const TTemplatePixel& p : tmpl) {
        int dx = p.Dx, dy = p.Dy;
        if (p.At) {
          dx = at[2 * (p.At - 1)];
          dy = at[2 * (p.At - 1) + 1];
        }
        // Pixels not yet decoded read 0 at the decoder.
        const bool causal = dy < 0 || (dy == 0 && dx < 0);
        ctx = (ctx << 1) | (causal ? static_cast<std::uint32_t>(bm.GetPixel(x + dx, y + dy)) : 0u);
      }
      enc.Encode(cx, ctx, bm.GetPixel(x, y));
    }
  }
}

// Encodes bm as a refinement region (6.3.5) of ref with offsets (dx, dy), template 0 or 1.
inline void EncodeRefinement(TMQEncoder& enc, std::vector<std::uint8_t>& cx, const jbig2::TJBIG2Bitmap& bm,
                             int t, const std::array<std::int8_t, 4>& at, const jbig2::TJBIG2Bitmap& ref,
                             int rdx, int rdy, bool tpgron) {
  struct P { bool Ref; int Dx, Dy; int At; };
  // Figures 12 and 13, most significant bit first.
  const std::vector<P> t0 = {{true, 0, 0, 2}, {true, 0, -1, 0}, {true, 1, -1, 0}, {true, -1, 0, 0},
                             {true, 0, 0, 0}, {true, 1, 0, 0}, {true, -1, 1, 0}, {true, 0, 1, 0},
                             {true, 1, 1, 0}, {false, 0, 0, 1}, {false, 0, -1, 0}, {false, 1, -1, 0},
                             {false, -1, 0, 0}};
  const std::vector<P> t1 = {{true, 0, -1, 0}, {true, -1, 0, 0}, {true, 0, 0, 0}, {true, 1, 0, 0},
                             {true, 0, 1, 0}, {true, 1, 1, 0}, {false, -1, -1, 0}, {false, 0, -1, 0},
                             {false, 1, -1, 0}, {false, -1, 0, 0}};
  const auto& tmpl = t ? t1 : t0;
  bool ltp = false;
  for (int y = 0; y < bm.Height(); ++y) {
    if (tpgron) {
      // Typical when every pixel equals the reference wherever its neighbourhood is uniform.
      bool typical = true;
      for (int x = 0; x < bm.Width() && typical; ++x) {
        int sum = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) sum += ref.GetPixel(x - rdx + i, y - rdy + j);
        if (sum == 0 || sum == 9) typical = bm.GetPixel(x, y) == (sum == 9);
      }
      enc.Encode(cx, t ? 0x080 : 0x100, typical != ltp);
      ltp = typical;
    }
    for (int x = 0; x < bm.Width(); ++x) {
      if (ltp) {
        int sum = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) sum += ref.GetPixel(x - rdx + i, y - rdy + j);
        if (sum == 0 || sum == 9) continue;
      }
      std::uint32_t ctx = 0;
      for (const P& p : tmpl) {
        int dx = p.Dx, dy = p.Dy;
        if (p.At == 1) { dx = at[0]; dy = at[1]; }
        if (p.At == 2) { dx = at[2]; dy = at[3]; }
        int v;
        if (p.Ref) {
          v = ref.GetPixel(x - rdx + dx, y - rdy + dy);
        } else {
          const bool causal = dy < 0 || (dy == 0 && dx < 0);
          v = causal ? bm.GetPixel(x + dx, y + dy) : 0;
        }
        ctx = (ctx << 1) | static_cast<std::uint32_t>(v);
      }
      enc.Encode(cx, ctx, bm.GetPixel(x, y));
    }
  }
}

}  // namespace jbig2test

namespace jbig2test {

// MSB-first bit writer for Huffman-coded test data.
struct TBitWriter {
  std::vector<std::uint8_t> Data;
  int Used = 8;
  void Bits(std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (Used == 8) {
        Data.push_back(0);
        Used = 0;
      }
      if ((v >> i) & 1) Data.back() |= static_cast<std::uint8_t>(0x80 >> Used);
      ++Used;
    }
  }
  void Align() { Used = 8; }
  void Raw(const std::vector<std::uint8_t>& bytes) {
    Align();
    Data.insert(Data.end(), bytes.begin(), bytes.end());
  }
};

// B.4 in reverse over the lines of a table (std::nullopt: OOB).
inline void EncodeHuffman(TBitWriter& w, std::span<const jbig2::THuffmanLine> lines, std::optional<std::int32_t> value) {
  for (const jbig2::THuffmanLine& l : lines) {
    if (l.RangeLength == jbig2::kEndOfTable) break;
    if (l.PrefixLength == 0) continue;
    const std::int64_t v = value.value_or(0);
    if (!value) {
      if (l.RangeLength != jbig2::kOutOfBand) continue;
      w.Bits(l.PrefixCode, l.PrefixLength);
      return;
    }
    if (l.RangeLength == jbig2::kOutOfBand) continue;
    if (l.RangeLength == jbig2::kLowerRange) {
      if (v > l.RangeLow) continue;
      w.Bits(l.PrefixCode, l.PrefixLength);
      w.Bits(static_cast<std::uint64_t>(l.RangeLow - v), 32);
      return;
    }
    if (v < l.RangeLow || (l.RangeLength < 32 && v >= l.RangeLow + (std::int64_t{1} << l.RangeLength))) continue;
    w.Bits(l.PrefixCode, l.PrefixLength);
    w.Bits(static_cast<std::uint64_t>(v - l.RangeLow), l.RangeLength);
    return;
  }
  throw std::logic_error("value not in table");
}

// The data of a tables segment (T.88 B.2 in reverse) that holds the lines of a standard
// table as printed in Annex B: its ranges in ascending order, the last 32-bit range as the
// upper range line, the lower range and OOB lines; prefix lengths only, in the fewest bits.
inline std::vector<std::uint8_t> CodeTableData(std::span<const jbig2::THuffmanLine> lines) {
  std::vector<jbig2::THuffmanLine> ranges;
  int lowerLength = 0, oobLength = -1, maxPrefix = 1, maxRange = 1;
  for (const jbig2::THuffmanLine& l : lines) {
    if (l.RangeLength == jbig2::kEndOfTable) break;
    if (l.RangeLength == jbig2::kLowerRange) lowerLength = l.PrefixLength;
    if (l.RangeLength == jbig2::kOutOfBand) oobLength = l.PrefixLength;
    if (l.RangeLength >= 0) ranges.push_back(l);
    maxPrefix = std::max(maxPrefix, l.PrefixLength);
  }
  int upperLength = 0;
  std::int64_t high = ranges.back().RangeLow + (std::int64_t{1} << ranges.back().RangeLength);
  if (ranges.back().RangeLength == 32) {
    upperLength = ranges.back().PrefixLength;
    high = ranges.back().RangeLow;
    ranges.pop_back();
  }
  for (const jbig2::THuffmanLine& l : ranges) maxRange = std::max(maxRange, l.RangeLength);
  auto bitsFor = [](int v) {
    int n = 1;
    while ((1 << n) <= v) ++n;
    return n;
  };
  const int htps = bitsFor(maxPrefix), htrs = bitsFor(maxRange);
  TByteWriter w;
  w.U8((oobLength >= 0 ? 1 : 0) | (htps - 1) << 1 | (htrs - 1) << 4);
  w.U32(static_cast<std::uint32_t>(ranges.front().RangeLow)).U32(static_cast<std::uint32_t>(high));
  TBitWriter b;
  for (const jbig2::THuffmanLine& l : ranges) {
    b.Bits(static_cast<std::uint64_t>(l.PrefixLength), htps);
    b.Bits(static_cast<std::uint64_t>(l.RangeLength), htrs);
  }
  b.Bits(static_cast<std::uint64_t>(lowerLength), htps);
  b.Bits(static_cast<std::uint64_t>(upperLength), htps);
  if (oobLength >= 0) b.Bits(static_cast<std::uint64_t>(oobLength), htps);
  return w.Raw(b.Data).Data;
}

}  // namespace jbig2test

// Symbol dictionaries and text regions, arithmetic coding (T.88 6.5 and 6.4 in reverse).
namespace jbig2test {

using jbig2::TJBIG2Bitmap;
using jbig2::kOpOr;
using jbig2::kTopLeft;
using jbig2::kTopRight;
using jbig2::kBottomLeft;
using jbig2::CeilLog2;
using jbig2::NominalGenericAT;

std::vector<TJBIG2Bitmap> MakeSymbols(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<TJBIG2Bitmap> symbols;
  for (int i = 0; i < count; ++i) {
    // Heights ascend so that symbols fall into height classes in order.
    TJBIG2Bitmap s(2 + static_cast<int>(rng() % 9), 3 + i * 8 / count);
    for (int y = 0; y < s.Height(); ++y)
      for (int x = 0; x < s.Width(); ++x) s.SetPixel(x, y, rng() % 3 == 0);
    s.SetPixel(0, 0, 1);
    symbols.push_back(std::move(s));
  }
  return symbols;
}

struct TDictOptions {
  bool Retain = false;
  bool UseRetained = false;
  // Export runs; empty: none not exported, then all.
  std::vector<std::int32_t> ExportRuns;
  std::uint32_t DeclaredExports = 0xFFFFFFFF;  // default: all
};

// An arithmetic symbol dictionary coding symbols directly with template 0. cx carries
// generic contexts from a dictionary whose contexts are retained.
std::vector<std::uint8_t> SymbolDictionary(const std::vector<TJBIG2Bitmap>& symbols, TEncoderContexts& cx, const TDictOptions& o = {}) {
  TMQEncoder enc;
  for (auto& s : cx.Integer) s.assign(512, 0);
  std::int64_t height = 0;
  for (std::size_t i = 0; i < symbols.size();) {
    EncodeInteger(enc, cx.Integer[0], static_cast<std::int32_t>(symbols[i].Height() - height));  // IADH
    height = symbols[i].Height();
    std::int64_t width = 0;
    for (; i < symbols.size() && symbols[i].Height() == height; ++i) {
      EncodeInteger(enc, cx.Integer[1], static_cast<std::int32_t>(symbols[i].Width() - width));  // IADW
      width = symbols[i].Width();
      EncodeGeneric(enc, cx.Generic, symbols[i], 0, NominalGenericAT(0), false);
    }
    EncodeInteger(enc, cx.Integer[1], std::nullopt);
  }
  std::vector<std::int32_t> runs = o.ExportRuns;
  if (runs.empty()) runs = {0, static_cast<std::int32_t>(symbols.size())};
  for (std::int32_t r : runs) EncodeInteger(enc, cx.Integer[2], r);  // IAEX
  TByteWriter w;
  w.U16((o.UseRetained ? 0x100 : 0) | (o.Retain ? 0x200 : 0));
  for (int v : {3, -1, -3, -1, 2, -2, -2, -2}) w.U8(static_cast<std::uint8_t>(v));
  w.U32(o.DeclaredExports == 0xFFFFFFFF ? static_cast<std::uint32_t>(symbols.size()) : o.DeclaredExports);
  w.U32(static_cast<std::uint32_t>(symbols.size()));
  w.Raw(enc.Finish());
  return w.Data;
}

struct TInstance {
  TInstance(std::uint32_t id, std::int64_t s, std::int64_t t) : Id(id), S(s), T(t) {}
  std::uint32_t Id;
  std::int64_t S, T;
  // Refinement: RDW, RDH, RDX, RDY and the refined bitmap; none when Refined is empty.
  std::int32_t Rd[4] = {0, 0, 0, 0};
  std::optional<TJBIG2Bitmap> Refined;
};

struct TTextOptions {
  int LogStrips = 0;
  int RefCorner = kTopLeft;
  bool Transposed = false;
  int DsOffset = 0;
  bool Refine = false;
  int Op = kOpOr;
};

// The page a text region should produce, by T.88's placement rules.
void Place(TJBIG2Bitmap& page, const TJBIG2Bitmap& ib, std::int64_t s, std::int64_t t, const TTextOptions& o) {
  const bool top = o.RefCorner == kTopLeft || o.RefCorner == kTopRight;
  const bool left = o.RefCorner == kTopLeft || o.RefCorner == kBottomLeft;
  if (!o.Transposed) {
    page.CombineInto(ib, s, top ? t : t - ib.Height() + 1, o.Op);
  } else {
    page.CombineInto(ib, left ? t : t - ib.Width() + 1, s, o.Op);
  }
}

// An arithmetic text region: instances grouped in strips (T of each strip's first
// instance rounded down to the strip size), S ascending within a strip.
std::vector<std::uint8_t> TextRegion(int width, int height, const std::vector<TJBIG2Bitmap>& symbols, const std::vector<TInstance>& instances,
                 const TTextOptions& o, TJBIG2Bitmap& expected) {
  TMQEncoder enc;
  TEncoderContexts cx;
  const int codeLength = CeilLog2(symbols.size());
  cx.IAID.assign(std::size_t{2} << codeLength, 0);
  const std::int64_t strips = std::int64_t{1} << o.LogStrips;
  auto& [IADH, IADW, IAEX, IAAI, IADT, IAIT, IAFS, IADS, IARDX, IARDY, IARDW, IARDH, IARI] = cx.Integer;
  (void)IADH, (void)IADW, (void)IAEX, (void)IAAI;
  EncodeInteger(enc, IADT, 0);  // STRIPT starts at 0
  std::int64_t stript = 0, firsts = 0;
  std::size_t i = 0;
  while (i < instances.size()) {
    const std::int64_t stripT = instances[i].T / strips * strips;
    EncodeInteger(enc, IADT, static_cast<std::int32_t>((stripT - stript) / strips));
    stript = stripT;
    EncodeInteger(enc, IAFS, static_cast<std::int32_t>(instances[i].S - firsts));
    firsts = instances[i].S;
    std::int64_t curs = firsts;
    for (bool first = true; i < instances.size() && instances[i].T / strips * strips == stript; first = false, ++i) {
      const TInstance& in = instances[i];
      if (!first) EncodeInteger(enc, IADS, static_cast<std::int32_t>(in.S - curs - o.DsOffset));
      curs = in.S;
      if (strips > 1) EncodeInteger(enc, IAIT, static_cast<std::int32_t>(in.T - stript));
      EncodeSymbolId(enc, cx.IAID, in.Id, codeLength);
      if (in.Id >= symbols.size()) continue;
      const TJBIG2Bitmap* ib = &symbols[in.Id];
      if (o.Refine) {
        EncodeInteger(enc, IARI, in.Refined ? 1 : 0);
        if (in.Refined) {
          EncodeInteger(enc, IARDW, in.Rd[0]);
          EncodeInteger(enc, IARDH, in.Rd[1]);
          EncodeInteger(enc, IARDX, in.Rd[2]);
          EncodeInteger(enc, IARDY, in.Rd[3]);
          EncodeRefinement(enc, cx.Refinement, *in.Refined, 1, {}, *ib, (in.Rd[0] >> 1) + in.Rd[2],
                           (in.Rd[1] >> 1) + in.Rd[3], false);
          ib = &*in.Refined;
        }
      }
      Place(expected, *ib, curs, in.T, o);
      curs += (o.Transposed ? ib->Height() : ib->Width()) - 1;
    }
    EncodeInteger(enc, IADS, std::nullopt);
  }
  TByteWriter w;
  w.Raw(RegionInfo(width, height, 0, 0, kOpOr));
  const int ds = o.DsOffset & 0x1F;
  w.U16((o.Refine ? 2 : 0) | (o.LogStrips << 2) | (o.RefCorner << 4) | (o.Transposed ? 0x40 : 0) |
        (o.Op << 7) | (ds << 10) | 0x8000 /* refinement template 1 */);
  w.U32(static_cast<std::uint32_t>(instances.size()));
  w.Raw(enc.Finish());
  return w.Data;
}

}  // namespace jbig2test
