// The MQ arithmetic decoder of T.88 Annex E, the integer decoding procedures of Annex A
// and the context sets ("statistics") that the region and dictionary decoders use.
//
// The decoder reads from a span that it does not own; past the end of the span it is fed
// 1 bits, as after a marker (E.3.4), so a cut segment decodes to something and never
// reads outside its data. The context sets are owned by the decoder; a symbol dictionary
// may keep copies of them for a later dictionary (7.4.2.2 "bitmap coding context retained").
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace jbig2 {

// One adaptive probability state: (index into Table E.1 << 1) | MPS. An enumeration
// rather than a byte, so that stores into context sets are not taken to alias the
// decoder's registers, which then stay in machine registers through the pixel loops.
enum class TMQContext : std::uint8_t {};

class TArithmeticDecoderStats {
 public:
  TArithmeticDecoderStats() = default;
  explicit TArithmeticDecoderStats(std::size_t contexts) : cx_(contexts, TMQContext{}) {}

  std::size_t Size() const { return cx_.size(); }
  void Reset() { std::fill(cx_.begin(), cx_.end(), TMQContext{}); }
  // Cleared and sized to n contexts.
  void ResetTo(std::size_t n);
  TMQContext& operator[](std::size_t i) {
    assert(i < cx_.size());
    return cx_[i];
  }
  TMQContext* Data() { return cx_.data(); }

 private:
  std::vector<TMQContext> cx_;
};

struct TQeEntry {
  std::uint16_t Qe;
  std::uint8_t NMPS;
  std::uint8_t NLPS;
  std::uint8_t SWITCH;
};
// Table E.1 - Qe values and probability estimation.
extern const TQeEntry kQeTable[47];

// The IAID contexts of a symbol-ID code length n take 2^(n+1) entries; a code length above
// this would mean a dictionary far beyond kMaxSymbolCount.
inline constexpr int kMaxSymbolCodeLength = 24;

// The MQ decoder proper: the registers A, C, CT and the byte pointer BP over its data.
// A small value type: pixel loops copy it into a local and back.
class TMQDecoder {
 public:
  // INITDEC (E.3.5) over data.
  void Init(std::span<const std::uint8_t> data);
  // DECODE (E.3.2) with context cx. Always inlined: it is the body of every pixel loop.
  [[gnu::always_inline]] inline int DecodeBit(TMQContext& cx);
  std::size_t Position() const { return bp_; }

 private:
  // Inlined too, so that no register has to live in memory inside the pixel loops.
  [[gnu::always_inline]] inline void ByteIn();
  std::uint8_t ByteAt(std::size_t i) const { return i < size_ ? data_[i] : 0xFF; }

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t bp_ = 0;   // BP
  std::uint32_t a_ = 0;  // A
  std::uint32_t c_ = 0;  // C; bits 31..16 are "Chigh"
  int ct_ = 0;           // CT
};

class TArithmeticDecoder {
 public:
  // INITDEC (E.3.5) over data.
  void InitDecoder(std::span<const std::uint8_t> data) { MQ.Init(data); }

  int DecodeBit(TArithmeticDecoderStats& stats, std::uint32_t context) {
    return MQ.DecodeBit(stats[context]);
  }

  // A.2: a value, or nullopt for OOB. Throws when the value does not fit 32 bits.
  std::optional<std::int32_t> DecodeInteger(TArithmeticDecoderStats& stats);
  // A.3 (IAID): a symbol ID of codeLength bits.
  std::uint32_t DecodeSymbolId(int codeLength, TArithmeticDecoderStats& stats);

  // The generic set gets 2^16, 2^13, 2^10, 2^10 contexts for templates 0..3 and becomes a
  // copy of previous when that has the same size, else it is cleared.
  void ResetGenericContexts(int gbTemplate, const TArithmeticDecoderStats* previous);
  // The refinement set: 2^13 contexts for template 0, 2^10 for template 1.
  void ResetRefinementContexts(int grTemplate, const TArithmeticDecoderStats* previous);
  // Clears the thirteen integer sets and sizes IAID for symbolCodeLength.
  void ResetIntegerContexts(int symbolCodeLength);

  // Bytes of the current span taken so far (the byte pointer BP).
  std::size_t Position() const { return MQ.Position(); }

  TMQDecoder MQ;
  TArithmeticDecoderStats Generic, Refinement;
  TArithmeticDecoderStats IADH, IADW, IAEX, IAAI, IADT, IAIT, IAFS, IADS, IARDX, IARDY, IARDW,
      IARDH, IARI, IAID;
};

// Transitions precomputed from Table E.1 for a state byte s = (I << 1) | MPS.
struct TMQTransitions {
  std::uint16_t Qe[94];
  std::uint8_t AfterMPS[94];
  std::uint8_t AfterLPS[94];
};
extern const TMQTransitions kMQ;

inline int TMQDecoder::DecodeBit(TMQContext& cx) {
  const unsigned s = static_cast<unsigned>(cx);
  const std::uint32_t qe = kMQ.Qe[s];
  const int mps = static_cast<int>(s & 1);
  int d;
  a_ -= qe;
  if ((c_ >> 16) < qe) {
    // LPS_EXCHANGE: the conditional exchange decides whether the LPS interval was the
    // larger one.
    if (a_ < qe) {
      d = mps;
      cx = TMQContext{kMQ.AfterMPS[s]};
    } else {
      d = mps ^ 1;
      cx = TMQContext{kMQ.AfterLPS[s]};
    }
    a_ = qe;
  } else {
    c_ -= qe << 16;
    if (a_ & 0x8000) return mps;
    // MPS_EXCHANGE
    if (a_ < qe) {
      d = mps ^ 1;
      cx = TMQContext{kMQ.AfterLPS[s]};
    } else {
      d = mps;
      cx = TMQContext{kMQ.AfterMPS[s]};
    }
  }
  // RENORMD
  do {
    if (ct_ == 0) ByteIn();
    a_ <<= 1;
    c_ <<= 1;
    --ct_;
  } while ((a_ & 0x8000) == 0);
  return d;
}

// BYTEIN (E.3.4). A 0xFF followed by a byte above 0x8F is a marker: the pointer stays and
// 1 bits are fed from then on. Bytes past the span read as 0xFF, so the end acts as one.
inline void TMQDecoder::ByteIn() {
  if (ByteAt(bp_) == 0xFF) {
    const std::uint8_t b1 = ByteAt(bp_ + 1);
    if (b1 > 0x8F) {
      c_ += 0xFF00;
      ct_ = 8;
    } else {
      ++bp_;
      c_ += static_cast<std::uint32_t>(b1) << 9;
      ct_ = 7;
    }
  } else {
    ++bp_;
    c_ += static_cast<std::uint32_t>(ByteAt(bp_)) << 8;
    ct_ = 8;
  }
}

}  // namespace jbig2
