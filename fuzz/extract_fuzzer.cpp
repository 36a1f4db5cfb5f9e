// The whole per-file path on arbitrary bytes: load, apply the empty password, find the
// images of the pages (even sizes) or of every object (odd sizes), and select each one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/facade/vantrel_pdf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;  // larger inputs add time, not paths
  TVantrelPDF pdf;
  pdf.ImageSearchMode = 1 + static_cast<int>(size % 2);
  if (pdf.LoadFromBytes(std::string(reinterpret_cast<const char*>(data), size)) != 1) return 0;
  pdf.ApplyPassword("");
  try {  // discovery may throw on a damaged document; the job catches whatever it throws
    for (int i = 1, count = pdf.FindImages(); i <= count; ++i) pdf.SelectImage(pdf.ImageByIndex(i));
  } catch (...) {
  }
  return 0;
}
