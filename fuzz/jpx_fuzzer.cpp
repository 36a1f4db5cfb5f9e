// Input: JP2 file or raw JPEG 2000 codestream, as JPXDecode data.
#include <cstdint>
#include <string_view>

#include "pdf/image/jpeg2000_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size > 256 * 1024) return 0;
  TJpeg2000Bitmap bitmap;
  bitmap.Threads = 1;  // reproducible runs
  try {
    bitmap.LoadFromBytes({reinterpret_cast<const char*>(bytes), size});
  } catch (const EJpeg2000Error&) {
  }
  return 0;
}
