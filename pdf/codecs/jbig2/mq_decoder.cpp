#include "pdf/codecs/jbig2/mq_decoder.h"

#include <algorithm>

#include "pdf/codecs/jbig2/jbig2_error.h"

namespace jbig2 {

// Table E.1 - Qe values and probability estimation process.
const TQeEntry kQeTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

namespace {

constexpr TMQTransitions BuildTransitions(const TQeEntry (&table)[47]) {
  TMQTransitions t{};
  for (int i = 0; i < 47; ++i) {
    for (int mps = 0; mps < 2; ++mps) {
      const int s = (i << 1) | mps;
      t.Qe[s] = table[i].Qe;
      t.AfterMPS[s] = static_cast<std::uint8_t>((table[i].NMPS << 1) | mps);
      t.AfterLPS[s] = static_cast<std::uint8_t>((table[i].NLPS << 1) | (mps ^ table[i].SWITCH));
    }
  }
  return t;
}

}  // namespace

const TMQTransitions kMQ = BuildTransitions(kQeTable);

void TArithmeticDecoderStats::ResetTo(std::size_t n) {
  if (cx_.size() == n) {
    Reset();
  } else {
    cx_.assign(n, TMQContext{});
  }
}

void TMQDecoder::Init(std::span<const std::uint8_t> data) {
  data_ = data.data();
  size_ = data.size();
  bp_ = 0;
  c_ = static_cast<std::uint32_t>(ByteAt(0)) << 16;
  ByteIn();
  c_ <<= 7;
  ct_ -= 7;
  a_ = 0x8000;
}

std::optional<std::int32_t> TArithmeticDecoder::DecodeInteger(TArithmeticDecoderStats& stats) {
  std::uint32_t prev = 1;
  auto bit = [&]() {
    const int d = DecodeBit(stats, prev);
    prev = prev < 256 ? ((prev << 1) | static_cast<std::uint32_t>(d))
                      : ((((prev << 1) | static_cast<std::uint32_t>(d)) & 0x1FF) | 0x100);
    return d;
  };
  auto bits = [&](int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | static_cast<std::uint64_t>(bit());
    return v;
  };
  const int sign = bit();
  // Table A.1: the prefix selects how many value bits follow and the offset added.
  std::uint64_t v;
  if (!bit()) {
    v = bits(2);
  } else if (!bit()) {
    v = bits(4) + 4;
  } else if (!bit()) {
    v = bits(6) + 20;
  } else if (!bit()) {
    v = bits(8) + 84;
  } else if (!bit()) {
    v = bits(12) + 340;
  } else {
    v = bits(32) + 4436;
  }
  if (sign && v == 0) return std::nullopt;  // OOB
  if (v > static_cast<std::uint64_t>(INT32_MAX)) throw EJBIG2Error("integer out of range");
  const std::int32_t value = static_cast<std::int32_t>(v);
  return sign ? -value : value;
}

std::uint32_t TArithmeticDecoder::DecodeSymbolId(int codeLength, TArithmeticDecoderStats& stats) {
  std::uint32_t prev = 1;
  for (int i = 0; i < codeLength; ++i)
    prev = (prev << 1) | static_cast<std::uint32_t>(DecodeBit(stats, prev));
  return prev - (std::uint32_t{1} << codeLength);
}

namespace {

void ResetSet(TArithmeticDecoderStats& set, std::size_t n, const TArithmeticDecoderStats* previous) {
  if (previous && previous->Size() == n) {
    set = *previous;
  } else {
    set.ResetTo(n);
  }
}

}  // namespace

void TArithmeticDecoder::ResetGenericContexts(int gbTemplate, const TArithmeticDecoderStats* previous) {
  static constexpr int kBits[4] = {16, 13, 10, 10};
  ResetSet(Generic, std::size_t{1} << kBits[gbTemplate & 3], previous);
}

void TArithmeticDecoder::ResetRefinementContexts(int grTemplate, const TArithmeticDecoderStats* previous) {
  ResetSet(Refinement, std::size_t{1} << (grTemplate ? 10 : 13), previous);
}

void TArithmeticDecoder::ResetIntegerContexts(int symbolCodeLength) {
  for (TArithmeticDecoderStats* s : {&IADH, &IADW, &IAEX, &IAAI, &IADT, &IAIT, &IAFS, &IADS, &IARDX,
                                     &IARDY, &IARDW, &IARDH, &IARI})
    s->ResetTo(512);
  if (symbolCodeLength < 0 || symbolCodeLength > kMaxSymbolCodeLength)
    throw EJBIG2Error("symbol code length out of range");
  IAID.ResetTo(std::size_t{2} << symbolCodeLength);
}

}  // namespace jbig2
