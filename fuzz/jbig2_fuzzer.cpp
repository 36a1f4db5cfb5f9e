// JBIG2 segment streams, with globals when the first byte is odd: then the next two bytes
// give the globals' length and the rest is the page stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pdf/codecs/jbig2/jbig2_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > (1 << 16)) return 0;  // small inputs reach every segment kind
  std::span<const std::uint8_t> page(data + 1, size - 1), globals;
  if (data[0] & 1) {
    const std::size_t n = std::min<std::size_t>((data[1] << 8) | data[2], size - 3);
    globals = std::span<const std::uint8_t>(data + 3, n);
    page = std::span<const std::uint8_t>(data + 3 + n, size - 3 - n);
  }
  try {
    TVPLJBIG2Decoder decoder;
    decoder.Decode(page, globals);
  } catch (const EJBIG2Error&) {
  }
  return 0;
}
