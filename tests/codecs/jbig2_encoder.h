// A test-side MQ encoder (T.88 Annex E.2) and naive encoders for the arithmetic integer
// procedures and generic and refinement regions, written pixel by pixel straight from
// the standard's template figures, so that decoder tests can build any input they need.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <span>
#include <stdexcept>

#include "pdf/codecs/jbig2/bitmap.h"
#include "pdf/codecs/jbig2/huffman_tables.h"
#include "pdf/codecs/jbig2/mq_decoder.h"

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

}  // namespace jbig2test
