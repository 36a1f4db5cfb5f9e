// CCITT decoding speed. The main case is a full A4 page of text at 300 dpi (2480 x 3508,
// Group 4, as a scanner would store it); its rate in pages per second compares with
// poppler's pdfimages on the same image (bench/README or the decoder's commit message).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf/codecs/ccitt/ccitt_decoder.h"

namespace {

std::string Fixture(const char* name) {
  const auto dir =
      std::filesystem::path(__FILE__).parent_path() / ".." / "tests" / "data" / "ccitt";
  std::ifstream in(dir / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void DecodeImage(benchmark::State& state, const char* name, std::int64_t k, int width,
                 int height, bool align) {
  const std::string input = Fixture(name);
  if (input.empty()) {
    state.SkipWithError("fixture missing");
    return;
  }
  TVPLCCITTDecoder decoder(width, height, 1, align);
  std::vector<std::uint8_t> output(decoder.OutputSize());
  for (auto _ : state) {
    // The caller hands over a zeroed buffer: that is part of every decode.
    std::memset(output.data(), 0, output.size());
    decoder.Decode(k, output, input);
    benchmark::DoNotOptimize(output.data());
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
}

void BM_A4TextGroup4(benchmark::State& state) {
  DecodeImage(state, "a4_text_300dpi_k-1.fax", -1, 2480, 3508, false);
}
BENCHMARK(BM_A4TextGroup4)->Unit(benchmark::kMillisecond);

// Small mixed images (long runs, single-pixel alternation): one-dimensional and mixed
// Group 3 paths.
void BM_SyntheticGroup3OneD(benchmark::State& state) {
  DecodeImage(state, "synthetic_k0_eol.fax", 0, 2750, 16, false);
}
BENCHMARK(BM_SyntheticGroup3OneD)->Unit(benchmark::kMicrosecond);

void BM_SyntheticGroup3TwoD(benchmark::State& state) {
  DecodeImage(state, "synthetic_k4_eol.fax", 4, 2750, 16, false);
}
BENCHMARK(BM_SyntheticGroup3TwoD)->Unit(benchmark::kMicrosecond);

}  // namespace
