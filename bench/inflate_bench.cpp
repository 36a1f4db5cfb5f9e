// Inflate implementations side by side on real Flate streams: zlib (what the library used
// first), ISA-L's igzip and libdeflate. Streams come from PDFs: the shared corpus when it
// is present, and any files named in EXTRACTIMG_INFLATE_PDFS (colon-separated; the peer
// comparison's flate.pdf and big.pdf, for instance). Each implementation inflates every
// stream whole into a buffer of the size zlib found; the counter "mismatch" counts streams
// whose output differs from zlib's (it must stay 0).
#include <benchmark/benchmark.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/document.h"
#include "pdf/core/file_data.h"
#include "pdf/core/structure.h"

namespace {

struct TSample {
  std::string Packed;  // raw deflate, after the two-byte zlib header
  std::string Expected;
};

// zlib's raw inflate: the reference output. Empty for damaged data.
std::string ZlibInflate(std::string_view raw, std::size_t sizeHint) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return {};
  std::string out(std::max<std::size_t>(sizeHint, 1), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  zs.avail_in = static_cast<uInt>(raw.size());
  std::size_t produced = 0;
  int ret = Z_OK;
  while (ret == Z_OK) {
    if (produced == out.size()) out.resize(out.size() * 2);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    zs.avail_out = static_cast<uInt>(out.size() - produced);
    ret = inflate(&zs, Z_NO_FLUSH);
    produced = out.size() - zs.avail_out;
    if (ret == Z_BUF_ERROR && zs.avail_in == 0) ret = Z_STREAM_END;  // truncated
  }
  inflateEnd(&zs);
  if (ret != Z_STREAM_END) return {};
  out.resize(produced);
  return out;
}

void AddStreams(const std::string& path, std::vector<TSample>& samples) {
  auto data = TFileData::Open(path);
  if (data == nullptr) return;
  TPDFDocument document;
  if (!document.LoadFromFileData(data)) return;
  for (std::size_t i = 0; i < document.ObjectRecordCount(); ++i) {
    auto* stream = As<TPDFStream>(document.ObjectRecordAt(i)->GetObject());
    if (stream == nullptr || stream->Dictionary()->GetName("Filter") != "FlateDecode") continue;
    const std::string_view raw = stream->RawData();
    if (raw.size() < 3 || (raw[0] & 0x0F) != 8) continue;
    TSample sample{std::string(raw.substr(2)), {}};
    sample.Expected = ZlibInflate(sample.Packed, raw.size() * 4);
    if (!sample.Expected.empty()) samples.push_back(std::move(sample));
  }
}

const std::vector<TSample>& Samples(bool corpus) {
  static std::vector<TSample> sets[2];
  static bool loaded[2] = {false, false};
  std::vector<TSample>& samples = sets[corpus ? 0 : 1];
  if (loaded[corpus ? 0 : 1]) return samples;
  loaded[corpus ? 0 : 1] = true;
  if (corpus) {
    std::error_code ec;
    const std::filesystem::path folder = EXTRACTIMG_SHARED_DIR "/corpus/pdfs";
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (entry.path().extension() == ".pdf") AddStreams(entry.path().string(), samples);
    }
  } else if (const char* list = std::getenv("EXTRACTIMG_INFLATE_PDFS")) {
    std::stringstream paths(list);
    for (std::string path; std::getline(paths, path, ':');) AddStreams(path, samples);
  }
  return samples;
}

std::size_t InflateZlib(const TSample& s, std::string& out) {
  z_stream zs{};
  inflateInit2(&zs, -MAX_WBITS);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.Packed.data()));
  zs.avail_in = static_cast<uInt>(s.Packed.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  inflate(&zs, Z_FINISH);
  const std::size_t produced = zs.total_out;
  inflateEnd(&zs);
  return produced;
}

std::size_t InflateIsal(const TSample& s, std::string& out) {
  thread_local auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_DEFLATE;
  state->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(s.Packed.data()));
  state->avail_in = static_cast<std::uint32_t>(s.Packed.size());
  state->next_out = reinterpret_cast<std::uint8_t*>(out.data());
  state->avail_out = static_cast<std::uint32_t>(out.size());
  isal_inflate(state.get());
  return state->total_out;
}

std::size_t InflateLibdeflate(const TSample& s, std::string& out) {
  thread_local libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  std::size_t produced = 0;
  libdeflate_deflate_decompress(decompressor, s.Packed.data(), s.Packed.size(), out.data(),
                                out.size(), &produced);
  return produced;
}

template <std::size_t (*Inflate)(const TSample&, std::string&)>
void BM_Inflate(benchmark::State& state, bool corpus) {
  const std::vector<TSample>& samples = Samples(corpus);
  if (samples.empty()) {
    state.SkipWithError("no Flate streams (corpus or EXTRACTIMG_INFLATE_PDFS)");
    return;
  }
  std::vector<std::string> outputs;
  std::size_t total = 0;
  for (const TSample& s : samples) {
    outputs.emplace_back(s.Expected.size(), '\0');
    total += s.Expected.size();
  }
  int mismatch = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::size_t n = Inflate(samples[i], outputs[i]);
    if (n != samples[i].Expected.size() || outputs[i] != samples[i].Expected) ++mismatch;
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < samples.size(); ++i)
      benchmark::DoNotOptimize(Inflate(samples[i], outputs[i]));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
  state.counters["streams"] = static_cast<double>(samples.size());
  state.counters["mismatch"] = mismatch;
}

void BM_Zlib(benchmark::State& state, bool corpus) { BM_Inflate<InflateZlib>(state, corpus); }
void BM_Isal(benchmark::State& state, bool corpus) { BM_Inflate<InflateIsal>(state, corpus); }
void BM_Libdeflate(benchmark::State& state, bool corpus) {
  BM_Inflate<InflateLibdeflate>(state, corpus);
}

BENCHMARK_CAPTURE(BM_Zlib, corpus, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Isal, corpus, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libdeflate, corpus, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Zlib, files, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Isal, files, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libdeflate, files, false)->Unit(benchmark::kMillisecond);

}  // namespace
