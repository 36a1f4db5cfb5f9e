// The calculator's compiler and interpreter on arbitrary programs: two leading bytes choose
// the number of inputs and the first input, the rest is the program text.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pdf/image/function_calculator.h"
#include "pdf/image/functions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 64 * 1024) return 0;
  TPDFCalculatorProgram program;
  if (!program.Compile(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2))) return 0;
  std::vector<TPDFCalculatorValue> stack(data[0] % 8, TPDFCalculatorValue{data[1] / 255.0, false});
  try {
    program.Run(stack);
  } catch (const EPDFFunctionError&) {
  }
  return 0;
}
