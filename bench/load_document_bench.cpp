// Document loading: the cross-reference read and object index (LoadFromBytes), then
// resolving every object and walking every page, on synthetic files of many pages in three
// layouts: a classic table with a flat page tree, a two-level tree, and object streams with
// a cross-reference stream.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pdf/core/document.h"
#include "pdf/core/filters.h"
#include "pdf/core/page_tree.h"
#include "support/pdf_builder.h"

namespace {

constexpr int kPages = 5000;

std::string Page(int parent, int contents) {
  return "<< /Type /Page /Parent " + std::to_string(parent) +
         " 0 R /MediaBox [0 0 612 792] /Resources << /ProcSet [/PDF /ImageC] >> /Contents " +
         std::to_string(contents) + " 0 R >>";
}

std::string Content() { return "<< /Length 20 >>\nstream\nq 612 0 0 792 0 0 cm\nendstream"; }

// Catalog 1, root 2, pages 3.. with their contents right after each page.
std::string FlatFile() {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < kPages; ++i) {
    const int page = 3 + 2 * i;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back(Page(2, page + 1));
    objects.push_back(Content());
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
  return testpdf::Build(objects);
}

// Root 2 with 50 intermediate nodes of 100 pages each.
std::string TwoLevelFile() {
  constexpr int kNodes = 50;
  constexpr int kPerNode = kPages / kNodes;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string rootKids;
  for (int node = 0; node < kNodes; ++node) {
    const int nodeNumber = static_cast<int>(objects.size()) + 1;
    rootKids += std::to_string(nodeNumber) + " 0 R ";
    objects.emplace_back();
    std::string kids;
    for (int i = 0; i < kPerNode; ++i) {
      const int page = static_cast<int>(objects.size()) + 1;
      kids += std::to_string(page) + " 0 R ";
      objects.push_back(Page(nodeNumber, page + 1));
      objects.push_back(Content());
    }
    objects[nodeNumber - 1] = "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " +
                              std::to_string(kPerNode) + " >>";
  }
  objects[1] = "<< /Type /Pages /Kids [" + rootKids + "] /Count " + std::to_string(kPages) + " >>";
  return testpdf::Build(objects);
}

// Every page dictionary in object streams of 100 objects; contents stay plain objects; the
// cross-reference is a stream with /W [1 4 2].
std::string ObjectStreamFile() {
  std::string file = "%PDF-1.5\n";
  struct TEntry {
    int Type;
    long long Field2;
    int Field3;
  };
  const int pagesStart = 3;
  const int contentsStart = pagesStart + kPages;
  const int streamsStart = contentsStart + kPages;
  const int streams = (kPages + 99) / 100;
  const int xrefNumber = streamsStart + streams;
  std::vector<TEntry> entries(static_cast<std::size_t>(xrefNumber) + 1, TEntry{0, 0, 0});
  auto add = [&](int number, const std::string& body) {
    entries[static_cast<std::size_t>(number)] = {1, static_cast<long long>(file.size()), 0};
    file += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  };
  add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < kPages; ++i) kids += std::to_string(pagesStart + i) + " 0 R ";
  add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
  for (int i = 0; i < kPages; ++i) add(contentsStart + i, Content());
  for (int s = 0; s < streams; ++s) {
    std::string head;
    std::string body;
    int count = 0;
    for (int i = s * 100; i < kPages && i < (s + 1) * 100; ++i, ++count) {
      head += std::to_string(pagesStart + i) + " " + std::to_string(body.size()) + " ";
      body += Page(2, contentsStart + i) + "\n";
      entries[static_cast<std::size_t>(pagesStart + i)] = {2, streamsStart + s, count};
    }
    const std::string data = DeflateData(head + body);
    add(streamsStart + s, "<< /Type /ObjStm /N " + std::to_string(count) + " /First " +
                              std::to_string(head.size()) + " /Filter /FlateDecode /Length " +
                              std::to_string(data.size()) + " >>\nstream\n" + data +
                              "\nendstream");
  }
  entries[static_cast<std::size_t>(xrefNumber)] = {1, static_cast<long long>(file.size()), 0};
  std::string binary;
  for (const TEntry& e : entries) {
    binary += static_cast<char>(e.Type);
    for (int shift = 24; shift >= 0; shift -= 8) binary += static_cast<char>(e.Field2 >> shift);
    binary += static_cast<char>(e.Field3 >> 8);
    binary += static_cast<char>(e.Field3);
  }
  const std::string data = DeflateData(binary);
  const std::size_t xref = file.size();
  file += std::to_string(xrefNumber) + " 0 obj\n<< /Type /XRef /Size " +
          std::to_string(xrefNumber + 1) + " /W [1 4 2] /Root 1 0 R /Filter /FlateDecode" +
          " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
          "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return file;
}

void Load(benchmark::State& state, const std::string& file) {
  for (auto _ : state) {
    TPDFDocument document;
    benchmark::DoNotOptimize(document.LoadFromBytes(file));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

// What image discovery does first: every page and its resources.
void LoadAndWalkPages(benchmark::State& state, const std::string& file) {
  for (auto _ : state) {
    TPDFDocument document;
    document.LoadFromBytes(file);
    TPDFPageTree& tree = document.PageTree();
    for (std::int32_t n = 1; n <= tree.PageCount(); ++n) {
      TPDFDictionary* page = tree.FindPage(n);
      benchmark::DoNotOptimize(page != nullptr ? page->GetValue("Resources", true) : nullptr);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void LoadAndResolveAll(benchmark::State& state, const std::string& file) {
  for (auto _ : state) {
    TPDFDocument document;
    document.LoadFromBytes(file);
    for (std::size_t i = 0; i < document.ObjectRecordCount(); ++i) {
      benchmark::DoNotOptimize(document.ObjectRecordAt(i)->GetObject());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

const std::string& Flat() {
  static const std::string file = FlatFile();
  return file;
}
const std::string& TwoLevel() {
  static const std::string file = TwoLevelFile();
  return file;
}
const std::string& Compressed() {
  static const std::string file = ObjectStreamFile();
  return file;
}

void BM_LoadFlat(benchmark::State& state) { Load(state, Flat()); }
void BM_LoadObjectStreams(benchmark::State& state) { Load(state, Compressed()); }
void BM_WalkPagesFlat(benchmark::State& state) { LoadAndWalkPages(state, Flat()); }
void BM_WalkPagesTwoLevel(benchmark::State& state) { LoadAndWalkPages(state, TwoLevel()); }
void BM_WalkPagesObjectStreams(benchmark::State& state) { LoadAndWalkPages(state, Compressed()); }
void BM_ResolveAllFlat(benchmark::State& state) { LoadAndResolveAll(state, Flat()); }
void BM_ResolveAllObjectStreams(benchmark::State& state) {
  LoadAndResolveAll(state, Compressed());
}

BENCHMARK(BM_LoadFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadObjectStreams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkPagesFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkPagesTwoLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkPagesObjectStreams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveAllFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveAllObjectStreams)->Unit(benchmark::kMillisecond);

}  // namespace
