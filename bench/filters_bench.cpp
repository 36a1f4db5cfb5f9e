// Stream filters on image-sized data: inflate alone, inflate plus PNG predictors on a large
// RGB image, TIFF predictor, and LZW.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pdf/core/filters.h"

namespace {

constexpr int kWidth = 3000;
constexpr int kHeight = 2000;
constexpr int kColors = 3;
constexpr std::size_t kRowBytes = static_cast<std::size_t>(kWidth) * kColors;

// A photo-like RGB image: smooth gradients with noise, so predictors and zlib both work.
std::string PhotoLike() {
  std::mt19937 rng(1);
  std::string pixels(kRowBytes * kHeight, '\0');
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < kColors; ++c) {
        const int v = (x * (c + 1) / 7 + y / 5 + static_cast<int>(rng() % 9)) & 0xFF;
        pixels[y * kRowBytes + x * kColors + c] = static_cast<char>(v);
      }
    }
  }
  return pixels;
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// PNG-filters every row, cycling through the five types as encoders that pick per row do.
std::string PngFiltered(const std::string& raw) {
  std::string out;
  out.reserve(raw.size() + kHeight);
  for (int y = 0; y < kHeight; ++y) {
    const int type = y % 5;
    out.push_back(static_cast<char>(type));
    for (std::size_t i = 0; i < kRowBytes; ++i) {
      auto at = [&](int row, std::size_t col) {
        return static_cast<unsigned char>(raw[row * kRowBytes + col]);
      };
      const int a = i >= kColors ? at(y, i - kColors) : 0;
      const int b = y > 0 ? at(y - 1, i) : 0;
      const int c = y > 0 && i >= kColors ? at(y - 1, i - kColors) : 0;
      const int pred = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? Paeth(a, b, c) : 0;
      out.push_back(static_cast<char>(at(y, i) - pred));
    }
  }
  return out;
}

// Plain LZW encoder with early change, clearing the table before it fills.
std::string LzwEncode(const std::string& data) {
  std::vector<std::int16_t> child(4096 * 256, -1);
  std::string out;
  std::uint64_t acc = 0;
  int nbits = 0;
  auto put = [&](int code, int width) {
    acc = acc << width | static_cast<unsigned>(code);
    nbits += width;
    while (nbits >= 8) {
      out.push_back(static_cast<char>(acc >> (nbits - 8)));
      nbits -= 8;
    }
  };
  int next = 258;
  int emitted = 0;
  auto width = [&] {
    const int decoderNext = 258 + (emitted > 0 ? emitted - 1 : 0);
    int w = 9;
    while (w < 12 && decoderNext + 1 >= (1 << w)) ++w;
    return w;
  };
  put(256, 9);
  int w = -1;
  for (unsigned char ch : data) {
    if (w < 0) {
      w = ch;
      continue;
    }
    const int k = child[w * 256 + ch];
    if (k >= 0) {
      w = k;
      continue;
    }
    put(w, width());
    ++emitted;
    child[w * 256 + ch] = static_cast<std::int16_t>(next++);
    w = ch;
    if (next >= 4000) {
      put(256, width());
      std::fill(child.begin(), child.end(), -1);
      next = 258;
      emitted = 0;
    }
  }
  if (w >= 0) {
    put(w, width());
    ++emitted;
  }
  put(257, width());
  if (nbits > 0) out.push_back(static_cast<char>(acc << (8 - nbits)));
  return out;
}

const std::string& Raw() {
  static const std::string raw = PhotoLike();
  return raw;
}

void BM_Inflate(benchmark::State& state) {
  const std::string z = DeflateData(Raw());
  for (auto _ : state) benchmark::DoNotOptimize(InflateData(z));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Raw().size()));
}
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond);

// zlib alone into a buffer of the exact size: the floor for BM_Inflate.
void BM_ZlibUncompressFloor(benchmark::State& state) {
  const std::string z = DeflateData(Raw());
  std::string out(Raw().size(), '\0');
  for (auto _ : state) {
    uLongf size = out.size();
    uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
               reinterpret_cast<const Bytef*>(z.data()), z.size());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Raw().size()));
}
BENCHMARK(BM_ZlibUncompressFloor)->Unit(benchmark::kMillisecond);

void BM_InflatePngPredictorsRgb(benchmark::State& state) {
  const std::string z = DeflateData(PngFiltered(Raw()));
  const TPDFFlateParms parms{15, kColors, 8, kWidth};
  if (ApplyPredictor(z, parms) != Raw()) state.SkipWithError("predictor mismatch");
  for (auto _ : state) benchmark::DoNotOptimize(ApplyPredictor(z, parms));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Raw().size()));
}
BENCHMARK(BM_InflatePngPredictorsRgb)->Unit(benchmark::kMillisecond);

// The predictor pass alone, per PNG type: shows what inflate leaves for the row loops.
void BM_UndoPngRows(benchmark::State& state) {
  std::string filtered = PngFiltered(Raw());
  const char type = static_cast<char>(state.range(0));
  for (int y = 0; y < kHeight; ++y) filtered[y * (kRowBytes + 1)] = type;
  const TPDFFlateParms parms{15, kColors, 8, kWidth};
  for (auto _ : state) {
    state.PauseTiming();
    std::string data = filtered;
    state.ResumeTiming();
    UndoPredictor(data, parms);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Raw().size()));
}
BENCHMARK(BM_UndoPngRows)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_UndoTiffRgb8(benchmark::State& state) {
  const TPDFFlateParms parms{2, kColors, 8, kWidth};
  for (auto _ : state) {
    state.PauseTiming();
    std::string data = Raw();
    state.ResumeTiming();
    UndoPredictor(data, parms);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Raw().size()));
}
BENCHMARK(BM_UndoTiffRgb8)->Unit(benchmark::kMillisecond);

void BM_LZW(benchmark::State& state) {
  const std::string codes = LzwEncode(Raw());
  if (LZWDecodeData(codes, true) != Raw()) state.SkipWithError("LZW mismatch");
  for (auto _ : state) benchmark::DoNotOptimize(LZWDecodeData(codes, true));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Raw().size()));
}
BENCHMARK(BM_LZW)->Unit(benchmark::kMillisecond);

// A small stream that inflates to hundreds of megabytes: must cost linear time.
void BM_InflateBomb(benchmark::State& state) {
  const std::string z = DeflateData(std::string(static_cast<std::size_t>(state.range(0)) << 20, '\0'));
  for (auto _ : state) benchmark::DoNotOptimize(InflateData(z));
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
BENCHMARK(BM_InflateBomb)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
