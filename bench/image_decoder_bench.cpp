// Sample conversion per colour family and BMP writing, on 1024 x 1024 images whose samples
// are pseudo-random (the worst case for the colour caches) or smooth gradients.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "pdf/core/structure.h"
#include "pdf/image/image_decoder.h"

namespace {

constexpr int kSide = 1024;

std::string Samples(std::size_t bytes, bool random) {
  std::string data(bytes, '\0');
  std::mt19937 generator(7);
  for (std::size_t i = 0; i < bytes; ++i)
    data[i] = static_cast<char>(random ? generator() : (i / 3) % 251);
  return data;
}

// The image stream, and object 1 0 R: a calculator tint transform of two inputs.
struct TImage {
  TImage() {
    auto* dictionary = As<TPDFDictionary>(
        registry.ParseObject("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>")
            .Object);
    tintTransform = registry.NewStreamWith(dictionary, "{ 0.5 mul exch 0.25 mul 0 0 }");
    registry.OnLookupObject = [this](TPDFIndRef*, std::int32_t number, std::int32_t) {
      return number == 1 ? tintTransform : nullptr;
    };
  }
  TPDFStructure registry;
  TPDFObject* tintTransform = nullptr;
  TPDFStream* stream = nullptr;
};

void Prepare(TImage& image, const std::string& colourSpace, int bits, int components,
             bool random, const std::string& extra = {}) {
  const std::string dict = "<< /Width " + std::to_string(kSide) + " /Height " +
                           std::to_string(kSide) + " /ColorSpace " + colourSpace +
                           " /BitsPerComponent " + std::to_string(bits) + " " + extra + " >>";
  auto* dictionary = As<TPDFDictionary>(image.registry.ParseObject(dict).Object);
  const std::size_t rowBytes = (static_cast<std::size_t>(kSide) * components * bits + 7) / 8;
  image.stream = image.registry.NewStreamWith(dictionary, Samples(rowBytes * kSide, random));
}

void Convert(benchmark::State& state, const std::string& colourSpace, int bits, int components,
             bool random, const std::string& extra = {}) {
  TImage image;
  Prepare(image, colourSpace, bits, components, random, extra);
  for (auto _ : state) {
    TPDFImageDecoder decoder;
    decoder.ExtractionMode = true;
    decoder.LoadImage(image.stream);
    benchmark::DoNotOptimize(decoder.CentrePixel());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

const std::string kSeparation =
    "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
    "/C1 [0.2 0.9 0.1 0.05] /N 1 >>]";
const std::string kDeviceN = "[/DeviceN [/A /B] /DeviceCMYK 1 0 R]";
const std::string kPalette = [] {
  std::string hex = "<";
  for (int i = 0; i < 256; ++i) {
    static const char* digits = "0123456789ABCDEF";
    for (int c = 0; c < 3; ++c) {
      const int v = (i * (c + 3)) & 255;
      hex += digits[v >> 4];
      hex += digits[v & 15];
    }
  }
  return hex + ">";
}();

void BM_Grey1(benchmark::State& s) { Convert(s, "/DeviceGray", 1, 1, true); }
void BM_Grey8(benchmark::State& s) { Convert(s, "/DeviceGray", 8, 1, true); }
void BM_Grey8Inverted(benchmark::State& s) {
  Convert(s, "/DeviceGray", 8, 1, true, "/Decode [1 0]");
}
void BM_ImageMask(benchmark::State& s) { Convert(s, "/DeviceGray", 1, 1, true, "/ImageMask true"); }
void BM_Rgb8(benchmark::State& s) { Convert(s, "/DeviceRGB", 8, 3, true); }
void BM_Rgb4(benchmark::State& s) { Convert(s, "/DeviceRGB", 4, 3, true); }
void BM_Rgb16(benchmark::State& s) { Convert(s, "/DeviceRGB", 16, 3, true); }
void BM_Cmyk8Random(benchmark::State& s) { Convert(s, "/DeviceCMYK", 8, 4, true); }
void BM_Cmyk8Smooth(benchmark::State& s) { Convert(s, "/DeviceCMYK", 8, 4, false); }
void BM_Indexed8(benchmark::State& s) {
  Convert(s, "[/Indexed /DeviceRGB 255 " + kPalette + "]", 8, 1, true);
}
void BM_Indexed4(benchmark::State& s) {
  Convert(s, "[/Indexed /DeviceRGB 15 " + kPalette + "]", 4, 1, true);
}
void BM_LabRandom(benchmark::State& s) {
  Convert(s, "[/Lab << /WhitePoint [0.9505 1 1.089] >>]", 8, 3, true);
}
void BM_LabSmooth(benchmark::State& s) {
  Convert(s, "[/Lab << /WhitePoint [0.9505 1 1.089] >>]", 8, 3, false);
}
void BM_Separation8(benchmark::State& s) { Convert(s, kSeparation, 8, 1, true); }
void BM_DeviceN8Smooth(benchmark::State& s) { Convert(s, kDeviceN, 8, 2, false); }

BENCHMARK(BM_Grey1);
BENCHMARK(BM_Grey8);
BENCHMARK(BM_Grey8Inverted);
BENCHMARK(BM_ImageMask);
BENCHMARK(BM_Rgb8);
BENCHMARK(BM_Rgb4);
BENCHMARK(BM_Rgb16);
BENCHMARK(BM_Cmyk8Random);
BENCHMARK(BM_Cmyk8Smooth);
BENCHMARK(BM_Indexed8);
BENCHMARK(BM_Indexed4);
BENCHMARK(BM_LabRandom);
BENCHMARK(BM_LabSmooth);
BENCHMARK(BM_Separation8);
BENCHMARK(BM_DeviceN8Smooth);

// BMP writing of a 2048 x 2048 24-bit bitmap: a copy, and the move that discovery uses.
void BM_BMPBytes(benchmark::State& state) {
  TBitmap bitmap;
  bitmap.SetSize(2048, 2048);
  for (auto _ : state) benchmark::DoNotOptimize(bitmap.BMPBytes());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bitmap.Stride()) * 2048);
}
void BM_TakeBMPBytes(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TBitmap bitmap;
    bitmap.SetSize(2048, 2048);
    state.ResumeTiming();
    benchmark::DoNotOptimize(bitmap.TakeBMPBytes());
  }
}
BENCHMARK(BM_BMPBytes);
BENCHMARK(BM_TakeBMPBytes);

}  // namespace
