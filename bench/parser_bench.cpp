// Object parser throughput on typical object shapes: page dictionaries, long reference
// arrays (page kids), content streams, and number-heavy arrays (widths, decode arrays).
#include <benchmark/benchmark.h>

#include <string>

#include "pdf/core/parser.h"

namespace {

const std::string kPage =
    "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /CropBox [0 0 612 792]\n"
    "/Resources << /Font << /F1 10 0 R /F2 11 0 R >> /XObject << /Im1 12 0 R /Im2 13 0 R >>\n"
    "/ProcSet [/PDF /Text /ImageB /ImageC /ImageI] >> /Contents 14 0 R /Rotate 0\n"
    "/Annots [20 0 R 21 0 R 22 0 R] /Title (Chapter \\(one\\)) /ID <0123456789ABCDEF> >>";

std::string Kids(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) text += std::to_string(i + 10) + " 0 R ";
  return text + "]";
}

std::string Widths(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) text += std::to_string(250 + i % 500) + ".5 ";
  return text + "]";
}

void ParseText(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    TPDFStructure s;
    benchmark::DoNotOptimize(s.ParseObject(text).Object);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParsePageDictionary(benchmark::State& state) { ParseText(state, kPage); }
void BM_ParseKids(benchmark::State& state) { ParseText(state, Kids(10000)); }
void BM_ParseWidths(benchmark::State& state) { ParseText(state, Widths(10000)); }

void BM_ReadStreamObject(benchmark::State& state) {
  const std::string data(1 << 20, 'x');
  const std::string text = "12 0 obj\n<< /Length 100 /Filter /FlateDecode >>\nstream\n" + data +
                           "\nendstream\nendobj\n";
  for (auto _ : state) {
    TPDFStructure s;
    benchmark::DoNotOptimize(ReadIndirectObject(s, text, 12, 0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_ParsePageDictionary);
BENCHMARK(BM_ParseKids);
BENCHMARK(BM_ParseWidths);
BENCHMARK(BM_ReadStreamObject);
