// Image discovery through the facade, as the per-file job runs it without writing files:
// load an in-memory PDF, find every image of its pages (each decoded to its file bytes),
// select each. The files hold one image per page: Flate RGB with PNG Up rows, or DCT data
// kept as it is, so the figures show the per-image cost of loading, copying and keeping.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pdf/core/filters.h"
#include "pdf/facade/vantrel_pdf.h"
#include "support/pdf_builder.h"

namespace {

constexpr int kPages = 100;
constexpr int kSide = 512;

std::string ImageObject(bool dct) {
  if (dct) {
    // Only the markers discovery reads; the bytes are copied, never decoded.
    std::string jpeg = "\xFF\xD8\xFF\xC0\x00\x11\x08\x02\x00\x02\x00\x03\x01\x11\x00\x02\x11\x00"
                       "\x03\x11\x00";
    jpeg.resize(40000, '\x55');
    jpeg += "\xFF\xD9";
    return "<< /Type /XObject /Subtype /Image /Width 512 /Height 512 /BitsPerComponent 8 "
           "/ColorSpace /DeviceRGB /Filter /DCTDecode /Length " +
           std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream";
  }
  std::string rows;
  for (int y = 0; y < kSide; ++y) {
    rows += '\x02';  // PNG Up: a smooth gradient compresses as real scans do
    for (int x = 0; x < kSide * 3; ++x) rows += static_cast<char>(y == 0 ? x / 7 : (x % 5 == 0));
  }
  const std::string data = DeflateData(rows);
  return "<< /Type /XObject /Subtype /Image /Width 512 /Height 512 /BitsPerComponent 8 "
         "/ColorSpace /DeviceRGB /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 "
         "/Columns 512 >> /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// Catalog 1, pages 2, then page, contents and image for each page.
std::string File(bool dct) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  const std::string image = ImageObject(dct);
  for (int i = 0; i < kPages; ++i) {
    const int page = static_cast<int>(objects.size()) + 1;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 512 512] /Resources << "
                      "/XObject << /Im0 " + std::to_string(page + 2) + " 0 R >> >> /Contents " +
                      std::to_string(page + 1) + " 0 R >>");
    objects.push_back("<< /Length 30 >>\nstream\nq 512 0 0 512 0 0 cm /Im0 Do Q\nendstream");
    objects.push_back(image);
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
  return testpdf::Build(objects);
}

void Discover(benchmark::State& state, bool dct) {
  const std::string file = File(dct);
  for (auto _ : state) {
    TVantrelPDF pdf;
    if (pdf.LoadFromBytes(file) != 1 || pdf.FindImages() != kPages) {
      state.SkipWithError("discovery failed");
      break;
    }
    for (int i = 1; i <= kPages; ++i) pdf.SelectImage(pdf.ImageByIndex(i));
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}

void BM_DiscoverFlateRgb(benchmark::State& state) { Discover(state, false); }
BENCHMARK(BM_DiscoverFlateRgb)->Unit(benchmark::kMillisecond);

void BM_DiscoverDct(benchmark::State& state) { Discover(state, true); }
BENCHMARK(BM_DiscoverDct)->Unit(benchmark::kMillisecond);

}  // namespace
