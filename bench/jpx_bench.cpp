// JPEG 2000 decoding of a large photo-like image with one and with two threads, and the
// colour-managed conversion of an ICC-based image of the same size: in place, as the image
// decoder does it, and through a PNG drawn by the canvas (PNG out and in, Little CMS).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/canvas/picasso.h"
#include "pdf/image/jpeg2000_bitmap.h"
#include "pdf/image/png_writer.h"
#include "tests/image/jpx_encoder.h"

namespace {

constexpr std::uint32_t kWidth = 2480;   // A4 at 300 dpi
constexpr std::uint32_t kHeight = 3508;

// Smooth shading with texture: what scans and photos look like to a wavelet coder.
std::int32_t Sample(std::uint32_t x, std::uint32_t y, int channel) {
  const double shade = 128 + 90 * std::sin(x * 0.004 + channel) * std::cos(y * 0.003);
  const std::uint32_t hash = (x * 2654435761u) ^ (y * 40503u) ^ (channel * 97u);
  return static_cast<std::int32_t>(std::lround(shade)) + static_cast<std::int32_t>(hash % 21) - 10;
}

// Lossy at 1:20, as a scanner would store it.
const std::string& LargeImage() {
  static const std::string data = [] {
    std::vector<testjpx::Component> components(3);
    for (int c = 0; c < 3; ++c)
      for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
          components[c].Samples.push_back(std::clamp(Sample(x, y, c), 0, 255));
    return testjpx::EncodeJ2K(kWidth, kHeight, components, {.Lossless = false});
  }();
  return data;
}

void DecodeJPX(benchmark::State& state) {
  const std::string& data = LargeImage();
  for (auto _ : state) {
    TJpeg2000Bitmap bitmap;
    bitmap.Threads = static_cast<int>(state.range(0));
    bitmap.LoadFromBytes(data);
    benchmark::DoNotOptimize(bitmap.Row(0));
  }
  state.counters["Mpixel/s"] = benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(DecodeJPX)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// What ApplyICCProfile does with the decoded bitmap of an image in an RGB profile.
// An RGB profile unlike sRGB (D50 white, gamma 1.8), so that every pixel changes.
std::string WideGamutProfile() {
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  const cmsCIExyY white = {0.3457, 0.3585, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsHPROFILE rgb = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(rgb, nullptr, &size);
  std::string profile(size, '\0');
  cmsSaveProfileToMem(rgb, profile.data(), &size);
  cmsCloseProfile(rgb);
  cmsFreeToneCurve(gamma);
  return profile;
}

// state.range(0): 1 converts the bitmap in place, 0 draws it back from a PNG.
void ColourManagedConversion(benchmark::State& state) {
  TJpeg2000Bitmap decoded;
  decoded.LoadFromBytes(LargeImage());
  const std::string profile = WideGamutProfile();
  const bool inPlace = state.range(0) == 1;
  for (auto _ : state) {
    TBitmap bitmap;
    bitmap.CopyFrom(decoded);
    TPDFPicasso canvas;
    canvas.AttachCanvas({bitmap.Row(0), bitmap.Width(), bitmap.Height(),
                         -static_cast<std::ptrdiff_t>(bitmap.Stride()), 24},
                        {});
    if (inPlace) {
      canvas.ConvertCanvas(profile);
    } else {
      std::string png;
      TPNGWriter writer(bitmap);
      writer.CompressionLevel = 0;  // a PNG that never leaves memory
      writer.SetICCProfile(profile);
      writer.WriteTo(png);
      canvas.DrawImageStream(png, true, {0, 0, bitmap.Width(), bitmap.Height()});
    }
    benchmark::DoNotOptimize(bitmap.Row(0));
  }
  state.counters["Mpixel/s"] = benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(ColourManagedConversion)->ArgName("in_place")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
