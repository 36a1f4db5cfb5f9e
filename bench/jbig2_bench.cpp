// JBIG2 decoding speed on the two workloads of scanned documents: a full A4 page at
// 300 dpi as one generic region (template 0, with and without typical prediction), and
// the same page as a text region of 20000 instances of 1500 dictionary symbols.
#include <benchmark/benchmark.h>

#include <random>

#include "pdf/codecs/jbig2/jbig2_decoder.h"
#include "tests/codecs/jbig2_encoder.h"

namespace {

using namespace jbig2test;
using jbig2::TJBIG2Bitmap;

constexpr int kPageWidth = 2480;   // A4 at 300 dpi
constexpr int kPageHeight = 3508;

// Text-like content: lines of glyph-sized blobs with white margins and gaps.
TJBIG2Bitmap ScannedPage() {
  TJBIG2Bitmap page(kPageWidth, kPageHeight);
  std::mt19937 rng(42);
  for (int line = 200; line + 40 < kPageHeight - 200; line += 52) {
    for (int x = 200; x + 30 < kPageWidth - 200;) {
      const int w = 12 + static_cast<int>(rng() % 18), h = 20 + static_cast<int>(rng() % 14);
      for (int y = 0; y < h; ++y)
        for (int i = 0; i < w; ++i)
          if ((i * 7 + y * 3 + static_cast<int>(rng() % 5)) % 6 < 2) page.SetPixel(x + i, line + 34 - h + y, 1);
      x += w + 4 + static_cast<int>(rng() % 6) + (rng() % 7 == 0 ? 20 : 0);
    }
  }
  return page;
}

Bytes GenericPageStream(bool tpgdon) {
  const TJBIG2Bitmap page = ScannedPage();
  TMQEncoder enc;
  TEncoderContexts cx;
  EncodeGeneric(enc, cx.Generic, page, 0, jbig2::NominalGenericAT(0), tpgdon);
  TByteWriter region;
  region.Raw(RegionInfo(kPageWidth, kPageHeight, 0, 0, 0)).U8(tpgdon ? 8 : 0);
  for (int v : {3, -1, -3, -1, 2, -2, -2, -2}) region.U8(static_cast<std::uint8_t>(v));
  region.Raw(enc.Finish());
  return Concat({Segment(0, 48, {}, 1, PageInfo(kPageWidth, kPageHeight)), Segment(1, 38, {}, 1, region.Data)});
}

Bytes TextPageStream() {
  std::vector<TJBIG2Bitmap> symbols;
  std::mt19937 rng(7);
  for (int i = 0; i < 1500; ++i) {
    TJBIG2Bitmap s(10 + static_cast<int>(rng() % 20), 18 + i * 16 / 1500);
    for (int y = 0; y < s.Height(); ++y)
      for (int x = 0; x < s.Width(); ++x) s.SetPixel(x, y, (x * 5 + y * 3 + static_cast<int>(rng() % 4)) % 7 < 3);
    symbols.push_back(std::move(s));
  }
  std::vector<TInstance> instances;
  for (int line = 0; line < 64; ++line) {
    std::int64_t s = 150;
    for (int k = 0; k < 312; ++k) {
      const std::uint32_t id = static_cast<std::uint32_t>(rng() % symbols.size());
      instances.emplace_back(id, s, 200 + line * 50 + static_cast<std::int64_t>(rng() % 3));
      s += symbols[id].Width() + 2;
      if (s > kPageWidth - 200) break;
    }
  }
  std::stable_sort(instances.begin(), instances.end(),
                   [](const TInstance& a, const TInstance& b) { return a.T / 4 < b.T / 4; });
  TEncoderContexts dictCx;
  TJBIG2Bitmap expected(kPageWidth, kPageHeight);
  TTextOptions o;
  o.LogStrips = 2;
  return Concat({Segment(1, 0, {}, 1, SymbolDictionary(symbols, dictCx)),
                 Segment(2, 48, {}, 1, PageInfo(kPageWidth, kPageHeight)),
                 Segment(3, 6, {1}, 1, TextRegion(kPageWidth, kPageHeight, symbols, instances, o, expected))});
}

void Decode(benchmark::State& state, const Bytes& stream) {
  for (auto _ : state) {
    TVPLJBIG2Decoder d;
    benchmark::DoNotOptimize(d.Decode(stream));
    benchmark::DoNotOptimize(d.PackedData().data());
  }
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(kPageWidth) * kPageHeight / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void BM_JBIG2GenericPage(benchmark::State& state) {
  static const Bytes stream = GenericPageStream(false);
  Decode(state, stream);
}
BENCHMARK(BM_JBIG2GenericPage)->Unit(benchmark::kMillisecond);

void BM_JBIG2GenericPageTPGDON(benchmark::State& state) {
  static const Bytes stream = GenericPageStream(true);
  Decode(state, stream);
}
BENCHMARK(BM_JBIG2GenericPageTPGDON)->Unit(benchmark::kMillisecond);

void BM_JBIG2TextPage(benchmark::State& state) {
  static const Bytes stream = TextPageStream();
  Decode(state, stream);
}
BENCHMARK(BM_JBIG2TextPage)->Unit(benchmark::kMillisecond);

}  // namespace
