// Per-pixel colour conversions: CMYK and Lab through the colour manager, and tints through
// Separation and DeviceN spaces with their memos.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pdf/core/structure.h"
#include "pdf/image/colour_space.h"

namespace {

constexpr std::size_t kPixels = 1 << 16;

std::vector<std::uint8_t> RandomBytes(std::size_t n) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

void BM_CMYKToRGB(benchmark::State& state) {
  TPDFSimpleColorManager manager;
  const auto cmyk = RandomBytes(4 * kPixels);
  std::vector<std::uint8_t> rgb(3 * kPixels);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kPixels; ++i) {
      const std::uint8_t* p = &cmyk[4 * i];
      const TPDFRGB c = manager.CMYKToRGB(p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0);
      rgb[3 * i] = UnitToByte(c.R);
      rgb[3 * i + 1] = UnitToByte(c.G);
      rgb[3 * i + 2] = UnitToByte(c.B);
    }
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}
BENCHMARK(BM_CMYKToRGB);

void BM_LabToRGB(benchmark::State& state) {
  TPDFSimpleColorManager manager;
  const auto lab = RandomBytes(3 * kPixels);
  std::vector<std::uint8_t> rgb(3 * kPixels);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kPixels; ++i) {
      const std::uint8_t* p = &lab[3 * i];
      const TPDFRGB c = manager.LabToRGB(p[0] * 100 / 255.0, p[1] - 128.0, p[2] - 128.0);
      rgb[3 * i] = UnitToByte(c.R);
      rgb[3 * i + 1] = UnitToByte(c.G);
      rgb[3 * i + 2] = UnitToByte(c.B);
    }
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}
BENCHMARK(BM_LabToRGB);

// An 8-bit Separation image over CMYK with a calculator tint transform.
void BM_SeparationTint(benchmark::State& state) {
  TPDFStructure registry;
  TPDFSimpleColorManager manager;
  auto* function = registry.NewStreamWith(
      As<TPDFDictionary>(registry.ParseObject(
          "<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] >>").Object),
      "{ dup 0.1 mul exch dup 0.9 mul exch dup 0.5 mul exch 0.2 mul }");
  auto* array = As<TPDFArray>(registry.ParseObject("[/Separation /Spot /DeviceCMYK null]").Object);
  array->ReplaceAt(3, function);
  const auto tints = RandomBytes(kPixels);
  for (auto _ : state) {
    TPDFSeparationColorSpace space(&manager);
    space.ReadColorSpace(array);
    TPDFColor sum = 0;
    for (std::uint8_t t : tints) sum += space.TintToColor(t / 255.0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}
BENCHMARK(BM_SeparationTint);

// A two-colorant DeviceN image whose 4-bit samples make 256 distinct tint pairs.
void BM_DeviceNTint(benchmark::State& state) {
  TPDFStructure registry;
  TPDFSimpleColorManager manager;
  auto* function = registry.NewStreamWith(
      As<TPDFDictionary>(registry.ParseObject(
          "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>").Object),
      "{ 2 copy add 2 div 0 }");
  auto* array =
      As<TPDFArray>(registry.ParseObject("[/DeviceN [/A /B] /DeviceCMYK null]").Object);
  array->ReplaceAt(3, function);
  const auto samples = RandomBytes(kPixels);
  for (auto _ : state) {
    TPDFDeviceNColorSpace space(&manager);
    space.ReadColorSpace(array);
    TPDFColor sum = 0;
    for (std::uint8_t s : samples) {
      const double tints[2] = {(s >> 4) * 17 / 255.0, (s & 15) * 17 / 255.0};
      sum += space.TintToColor(tints);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}
BENCHMARK(BM_DeviceNTint);

}  // namespace
