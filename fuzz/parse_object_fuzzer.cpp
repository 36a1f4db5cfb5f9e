// Object parser on arbitrary bytes: the scanner, the indirect object reader with a lookup
// that re-enters it, and writing back whatever was read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pdf/core/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;  // larger inputs add time, not coverage
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TPDFStructure s;
  s.OnLookupObject = [&](TPDFIndRef*, std::int32_t n, std::int32_t) {
    return ReadIndirectObject(s, text, n, 0);
  };
  (void)s.ParseObject(text).Object->WriteText();
  (void)ReadIndirectObject(s, text, 1, 0)->WriteText();
  return 0;
}
