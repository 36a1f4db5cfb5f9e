// Every stream filter on arbitrary bytes: no crash, no read outside the input, no output
// beyond the cap.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/filters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kMaxInput = 1 << 16;  // larger inputs add time, not paths
  constexpr std::size_t kCap = 1 << 24;       // keeps bombs inside the fuzzer's memory limit
  if (size < 5 || size > kMaxInput) return 0;
  const TPDFFlateParms parms{data[1] % 16, data[2] % 36 - 1, data[3] % 20 - 1, data[4] * 3 - 2};
  const std::string_view in(reinterpret_cast<const char*>(data) + 5, size - 5);
  std::string copy(in);
  switch (data[0] % 6) {
    case 0: ApplyPredictor(in, parms, kCap); break;
    case 1: UndoPredictor(copy, parms); break;
    case 2: LZWDecodeData(in, data[0] & 0x80, parms, kCap); break;
    case 3: ASCII85DecodeData(in); break;
    case 4: ASCIIHexDecodeData(in); break;
    default: RunLengthDecodeData(in, kCap); break;
  }
  return 0;
}
