// CCITT decoder on random data: 5 header bytes pick width, height, K, alignment and fill
// order. The decoder must stay inside its input and its rows (the pad bits stay 0).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pdf/codecs/ccitt/ccitt_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5 || size > (1 << 16)) return 0;
  const int width = 1 + ((data[0] << 8 | data[1]) % 4000), height = 1 + data[2] % 200;
  const int k = data[3] % 3 - 1, fillOrder = (data[4] & 6) == 6 ? 3 : 1 + (data[4] >> 1 & 1);
  TVPLCCITTDecoder decoder(width, height, fillOrder, data[4] & 1);
  std::vector<std::uint8_t> out(decoder.OutputSize());
  try {
    decoder.Decode(k, out, std::span<const std::uint8_t>(data + 5, size - 5));
  } catch (const ECCITTError&) {
  }
  const std::size_t stride = TVPLCCITTDecoder::RowStride(width);
  const std::uint8_t pad = width % 8 ? 0xFF >> (width % 8) : 0;
  for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row)
    if (out[row * stride + stride - 1] & pad) std::abort();
  return 0;
}
