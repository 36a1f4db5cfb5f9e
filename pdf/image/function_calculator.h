// The PostScript calculator language of type 4 functions (ISO 32000-1, 7.10.5), compiled
// once and run many times.
//
// The program is the text between the outer braces. Procedures ("{ ... }") are not stack
// operands: each one met while running is appended to a list of collected procedures, and
// "if" / "ifelse" run the first / first-or-second collected procedure and empty the list.
// Unknown lowercase words are ignored; a number that does not parse pushes 0; popping an
// empty stack gives 0. Booleans are the numbers 1 and 0, marked so that "not" negates them
// logically.
//
// Run throws EPDFFunctionError (declared in functions.h) on an arithmetic failure, on a
// stack overflow, on a copy/index/roll count outside the stack, and when the program could
// not be compiled (nesting too deep, program too long). Running is linear in the program's
// length: a procedure's text is never read twice in one run, so no program loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Operand stack depth: ISO 32000-1 (Annex C) asks for 100; ten times that leaves room for
// careless producers and still bounds memory.
inline constexpr std::size_t kMaxCalculatorStack = 1000;
// Brace nesting while compiling; the run's procedure calls nest at most this deep too.
inline constexpr int kMaxCalculatorNesting = 100;
// Compiled operations: real tint transforms have tens; this bounds the work per run to
// about a millisecond.
inline constexpr std::size_t kMaxCalculatorOperations = 100000;

// One operand: booleans are 1 and 0 with IsBool set.
struct TPDFCalculatorValue {
  double Value = 0;
  bool IsBool = false;
};

class TPDFCalculatorProgram {
 public:
  enum class TOp : std::uint8_t {
    Push, Procedure,
    Add, Sub, Mul, Div, Idiv, Mod, Neg, Abs, Ceiling, Floor, Round, Truncate, Cvi, Cvr,
    Sqrt, Sin, Cos, Atan, Exp, Ln, Log,
    Eq, Ne, Gt, Ge, Lt, Le, And, Or, Xor, Not, Bitshift, True, False,
    Pop, Exch, Dup, Copy, Index, Roll, If, IfElse,
  };
  struct TInstruction {
    TOp Op = TOp::Push;
    // Push: the number. Procedure: unused.
    double Number = 0;
    // Procedure: its body is Code()[Begin, End).
    std::uint32_t Begin = 0;
    std::uint32_t End = 0;
  };

  // Compiles the text of a type 4 stream: leading blanks and one leading "{" are dropped,
  // and the text is cut before its last "}". Returns Valid().
  bool Compile(std::string_view text);
  bool Valid() const { return valid_; }
  // Every body is one contiguous range of Code(); the top level is
  // Code()[TopLevelBegin(), Code().size()).
  const std::vector<TInstruction>& Code() const { return code_; }
  std::size_t TopLevelBegin() const { return topLevelBegin_; }

  // Runs the program on `stack` (inputs already pushed, bottom first).
  void Run(std::vector<TPDFCalculatorValue>& stack) const;

 private:
  std::vector<TInstruction> code_;
  std::size_t topLevelBegin_ = 0;
  bool valid_ = false;
};
