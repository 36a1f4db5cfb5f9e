// The quick reader on arbitrary bytes: open with two passwords, count the pages, then load
// every listed object: whatever the file, this must end without a crash, a hang or memory
// out of proportion to the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pdf/quick/smart_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::string_view password : {"", "u"}) {
    TSmartPDFLink link(bytes, password);
    link.PageCount();
    if (TSmartPDFReader* reader = link.Reader()) {
      for (std::int32_t n = 0; n <= std::min(reader->MaxObjectNumber(), 4096); ++n) {
        if (TPDFObject* object = reader->GetObject(n)) object->WriteText();
      }
    }
  }
  return 0;
}
