// JPEG 2000 files and codestreams through OpenJPEG and our component mapping: any bytes end
// in a bitmap or EJpeg2000Error, never a crash or a read outside the decoded components.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pdf/image/jpeg2000_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 16)) return 0;  // small codestreams reach every box and marker
  TJpeg2000Bitmap bitmap;
  bitmap.Threads = 1;  // one thread keeps runs reproducible
  try {
    bitmap.LoadFromBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const EJpeg2000Error&) {
  }
  return 0;
}
