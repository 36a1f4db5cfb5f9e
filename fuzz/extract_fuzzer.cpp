// The whole per-file path on arbitrary bytes, as the window and the command line run it:
// the job loads the file, applies the empty password, finds the images of the pages (even
// sizes) or of every object (odd sizes), and decodes and writes them on two workers.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "app/job/extract_job.h"
#include "app/job/worker_pool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;  // larger inputs add time, not paths
  static TWorkerPool pool(2);
  static const std::string folder = [] {
    std::string pattern = "/tmp/extract_fuzzer.XXXXXX";
    return std::string(mkdtemp(pattern.data())) + "/";
  }();
  std::ofstream(folder + "in.pdf", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  MakeOutputFolder(folder + "out/");
  TJobOptions options;
  options.ImageSearchMode = 1 + static_cast<int>(size % 2);
  options.Pool = &pool;
  ExtractFileImages(folder, "in.pdf", "", folder + "out/", nullptr, options);
  return 0;
}
