#include "pdf/image/function_calculator.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string_view>
#include <utility>

#include "pdf/image/functions.h"

namespace {

using TOp = TPDFCalculatorProgram::TOp;
using TInstruction = TPDFCalculatorProgram::TInstruction;

struct TOperatorName {
  std::string_view Name;
  TOp Op;
};

// ISO 32000-1, Table 42: the operators of type 4 functions.
constexpr std::array<TOperatorName, 42> kOperators{{
    {"abs", TOp::Abs},         {"add", TOp::Add},       {"and", TOp::And},
    {"atan", TOp::Atan},       {"bitshift", TOp::Bitshift}, {"ceiling", TOp::Ceiling},
    {"copy", TOp::Copy},       {"cos", TOp::Cos},       {"cvi", TOp::Cvi},
    {"cvr", TOp::Cvr},         {"div", TOp::Div},       {"dup", TOp::Dup},
    {"eq", TOp::Eq},           {"exch", TOp::Exch},     {"exp", TOp::Exp},
    {"false", TOp::False},     {"floor", TOp::Floor},   {"ge", TOp::Ge},
    {"gt", TOp::Gt},           {"idiv", TOp::Idiv},     {"if", TOp::If},
    {"ifelse", TOp::IfElse},   {"index", TOp::Index},   {"le", TOp::Le},
    {"ln", TOp::Ln},           {"log", TOp::Log},       {"lt", TOp::Lt},
    {"mod", TOp::Mod},         {"mul", TOp::Mul},       {"ne", TOp::Ne},
    {"neg", TOp::Neg},         {"not", TOp::Not},       {"or", TOp::Or},
    {"pop", TOp::Pop},         {"roll", TOp::Roll},     {"round", TOp::Round},
    {"sin", TOp::Sin},         {"sqrt", TOp::Sqrt},     {"sub", TOp::Sub},
    {"true", TOp::True},       {"truncate", TOp::Truncate}, {"xor", TOp::Xor},
}};

static_assert(std::is_sorted(kOperators.begin(), kOperators.end(),
                             [](const TOperatorName& a, const TOperatorName& b) {
                               return a.Name < b.Name;
                             }));

constexpr bool IsBlank(char c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

bool LookupOperator(std::string_view word, TOp& op) {
  const auto it = std::lower_bound(
      kOperators.begin(), kOperators.end(), word,
      [](const TOperatorName& entry, std::string_view key) { return entry.Name < key; });
  if (it == kOperators.end() || it->Name != word) return false;
  op = it->Op;
  return true;
}

// A decimal number; anything unreadable or non-finite reads as 0.
double ParseNumber(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) return 0;
  return value;
}

// The popped number as a 32-bit integer: nearest, ties to even, saturated; NaN gives 0.
std::int32_t RoundToInt(double x) {
  if (std::isnan(x)) return 0;
  x = std::nearbyint(x);
  if (x <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (x >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(x);
}

std::int32_t TruncateToInt(double x) { return RoundToInt(std::trunc(x)); }

[[noreturn]] void Fail(const char* what) { throw EPDFFunctionError(what); }

class TMachine {
 public:
  explicit TMachine(std::vector<TPDFCalculatorValue>& stack) : stack_(stack) {}

  TPDFCalculatorValue Pop() {
    if (stack_.empty()) return {};
    const TPDFCalculatorValue top = stack_.back();
    stack_.pop_back();
    return top;
  }
  double PopNumber() { return Pop().Value; }
  void Push(double value, bool isBool = false) {
    if (stack_.size() >= kMaxCalculatorStack) Fail("calculator stack overflow");
    stack_.push_back({value, isBool});
  }
  void PushBool(bool value) { Push(value ? 1 : 0, true); }
  std::vector<TPDFCalculatorValue>& Stack() { return stack_; }

 private:
  std::vector<TPDFCalculatorValue>& stack_;
};

constexpr double kDegreesPerRadian = 180 / std::numbers::pi;

}  // namespace

bool TPDFCalculatorProgram::Compile(std::string_view text) {
  code_.clear();
  topLevelBegin_ = 0;
  valid_ = false;

  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  text.remove_prefix(start);
  if (!text.empty() && text.front() == '{') text.remove_prefix(1);
  if (const auto last = text.rfind('}'); last != std::string_view::npos) text = text.substr(0, last);

  // Bodies being compiled: [0] is the top level, the back is the innermost open procedure.
  std::vector<std::vector<TInstruction>> open(1);
  std::size_t total = 0;
  // A finished body moves to code_ and its parent gets a Procedure instruction for it.
  auto closeBody = [&]() {
    std::vector<TInstruction> body = std::move(open.back());
    open.pop_back();
    TInstruction call;
    call.Op = TOp::Procedure;
    call.Begin = static_cast<std::uint32_t>(code_.size());
    code_.insert(code_.end(), body.begin(), body.end());
    call.End = static_cast<std::uint32_t>(code_.size());
    open.back().push_back(call);
  };

  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (IsBlank(c)) {
      ++pos;
      continue;
    }
    if (++total > kMaxCalculatorOperations) return false;
    if (c == '{') {
      if (static_cast<int>(open.size()) > kMaxCalculatorNesting) return false;
      open.emplace_back();
      ++pos;
      continue;
    }
    if (c == '}') {
      // A stray closing brace has nothing to close and is ignored.
      if (open.size() > 1) closeBody();
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < text.size() && !IsBlank(text[end]) && text[end] != '{' && text[end] != '}') ++end;
    const std::string_view token = text.substr(pos, end - pos);
    pos = end;
    TInstruction instruction;
    if (token.front() >= 'a' && token.front() <= 'z') {
      // Words that are not operators are ignored.
      if (!LookupOperator(token, instruction.Op)) continue;
    } else {
      instruction.Op = TOp::Push;
      instruction.Number = ParseNumber(token);
    }
    open.back().push_back(instruction);
  }
  // A procedure left open runs to the end of the program.
  while (open.size() > 1) closeBody();
  topLevelBegin_ = code_.size();
  code_.insert(code_.end(), open.front().begin(), open.front().end());
  valid_ = true;
  return true;
}

void TPDFCalculatorProgram::Run(std::vector<TPDFCalculatorValue>& stack) const {
  if (!valid_) Fail("calculator program not usable");
  TMachine vm(stack);

  struct TFrame {
    std::uint32_t Pos;
    std::uint32_t End;
  };
  // A procedure runs only from inside the body that holds its text, so calls nest no
  // deeper than the braces do.
  std::array<TFrame, kMaxCalculatorNesting + 2> frames;
  std::size_t depth = 0;
  frames[depth++] = {static_cast<std::uint32_t>(topLevelBegin_),
                     static_cast<std::uint32_t>(code_.size())};
  // Procedures collected since the last if/ifelse; only the first two are ever run.
  std::array<TFrame, 2> collected{};
  std::size_t collectedCount = 0;
  std::size_t steps = 0;

  auto call = [&](const TFrame& body) {
    if (depth >= frames.size()) Fail("calculator procedures nested too deeply");
    frames[depth++] = body;
  };

  while (depth > 0) {
    TFrame& frame = frames[depth - 1];
    if (frame.Pos >= frame.End) {
      --depth;
      continue;
    }
    if (++steps > kMaxCalculatorOperations) Fail("calculator step limit");
    const TInstruction& in = code_[frame.Pos++];
    switch (in.Op) {
      case TOp::Push:
        vm.Push(in.Number);
        break;
      case TOp::Procedure:
        if (collectedCount < collected.size()) collected[collectedCount] = {in.Begin, in.End};
        ++collectedCount;
        break;
      case TOp::Add: {
        const double a = vm.PopNumber(), b = vm.PopNumber();
        vm.Push(b + a);
        break;
      }
      case TOp::Sub: {
        const double a = vm.PopNumber(), b = vm.PopNumber();
        vm.Push(b - a);
        break;
      }
      case TOp::Mul: {
        const double a = vm.PopNumber(), b = vm.PopNumber();
        vm.Push(b * a);
        break;
      }
      case TOp::Div: {
        const double a = vm.PopNumber(), b = vm.PopNumber();
        if (a == 0) Fail("calculator division by zero");
        vm.Push(b / a);
        break;
      }
      case TOp::Idiv:
      case TOp::Mod: {
        const std::int64_t a = RoundToInt(vm.PopNumber());
        const std::int64_t b = RoundToInt(vm.PopNumber());
        if (a == 0) Fail("calculator division by zero");
        // 64-bit: INT32_MIN idiv -1 must not overflow.
        vm.Push(static_cast<double>(in.Op == TOp::Idiv ? b / a : b % a));
        break;
      }
      case TOp::Neg:
        vm.Push(-vm.PopNumber());
        break;
      case TOp::Abs:
        vm.Push(std::fabs(vm.PopNumber()));
        break;
      case TOp::Ceiling:
        vm.Push(std::ceil(vm.PopNumber()));
        break;
      case TOp::Floor:
        vm.Push(std::floor(vm.PopNumber()));
        break;
      case TOp::Round:
        vm.Push(RoundToInt(vm.PopNumber()));
        break;
      case TOp::Cvi:
        // PostScript's cvi drops the fraction (PLRM 8.2), unlike round.
        vm.Push(TruncateToInt(vm.PopNumber()));
        break;
      case TOp::Truncate:
        vm.Push(std::trunc(vm.PopNumber()));
        break;
      case TOp::Cvr:
        vm.Push(vm.PopNumber());
        break;
      case TOp::Sqrt: {
        const double a = vm.PopNumber();
        if (a < 0) Fail("calculator square root of a negative number");
        vm.Push(std::sqrt(a));
        break;
      }
      case TOp::Sin:
        vm.Push(std::sin(vm.PopNumber() / kDegreesPerRadian));
        break;
      case TOp::Cos:
        vm.Push(std::cos(vm.PopNumber() / kDegreesPerRadian));
        break;
      case TOp::Atan: {
        const double den = vm.PopNumber(), num = vm.PopNumber();
        double angle = std::atan2(num, den) * kDegreesPerRadian;
        // A tiny negative numerator (sin 360 at a gradient's end) gives exactly 360 here:
        // kept, not wrapped to 0, as other PDF processors give it.
        if (angle < 0) angle += 360;
        vm.Push(angle);
        break;
      }
      case TOp::Exp: {
        const double a = vm.PopNumber(), b = vm.PopNumber();
        if (b < 0 && a != std::trunc(a)) Fail("calculator negative base to a fractional power");
        if (b == 0 && a < 0) Fail("calculator division by zero");
        vm.Push(std::pow(b, a));
        break;
      }
      case TOp::Ln:
      case TOp::Log: {
        const double a = vm.PopNumber();
        if (!(a > 0)) Fail("calculator logarithm of a non-positive number");
        vm.Push(in.Op == TOp::Ln ? std::log(a) : std::log10(a));
        break;
      }
      case TOp::Eq:
      case TOp::Ne:
      case TOp::Gt:
      case TOp::Ge:
      case TOp::Lt:
      case TOp::Le: {
        const double a = vm.PopNumber(), b = vm.PopNumber();
        bool result = false;
        switch (in.Op) {
          case TOp::Eq: result = b == a; break;
          case TOp::Ne: result = b != a; break;
          case TOp::Gt: result = b > a; break;
          case TOp::Ge: result = b >= a; break;
          case TOp::Lt: result = b < a; break;
          default: result = b <= a; break;
        }
        vm.PushBool(result);
        break;
      }
      case TOp::And:
      case TOp::Or:
      case TOp::Xor: {
        const TPDFCalculatorValue a = vm.Pop(), b = vm.Pop();
        const std::int32_t x = RoundToInt(b.Value), y = RoundToInt(a.Value);
        const std::int32_t r = in.Op == TOp::And ? (x & y) : in.Op == TOp::Or ? (x | y) : (x ^ y);
        vm.Push(r, a.IsBool && b.IsBool);
        break;
      }
      case TOp::Not: {
        const TPDFCalculatorValue a = vm.Pop();
        // A boolean is negated logically: the bitwise complement of 0 and 1 is -1 and -2,
        // which "if" would both take as false.
        if (a.IsBool)
          vm.PushBool(a.Value == 0);
        else
          vm.Push(~RoundToInt(a.Value));
        break;
      }
      case TOp::Bitshift: {
        const std::int32_t shift = RoundToInt(vm.PopNumber());
        const auto bits = static_cast<std::uint32_t>(RoundToInt(vm.PopNumber()));
        std::uint32_t r = 0;
        if (shift >= 0)
          r = shift < 32 ? bits << shift : 0;
        else
          r = shift > -32 ? bits >> -shift : 0;
        vm.Push(static_cast<std::int32_t>(r));
        break;
      }
      case TOp::True:
        vm.PushBool(true);
        break;
      case TOp::False:
        vm.PushBool(false);
        break;
      case TOp::Pop:
        vm.Pop();
        break;
      case TOp::Exch: {
        const TPDFCalculatorValue a = vm.Pop(), b = vm.Pop();
        vm.Push(a.Value, a.IsBool);
        vm.Push(b.Value, b.IsBool);
        break;
      }
      case TOp::Dup: {
        const TPDFCalculatorValue a = vm.Pop();
        vm.Push(a.Value, a.IsBool);
        vm.Push(a.Value, a.IsBool);
        break;
      }
      case TOp::Copy: {
        const std::int32_t count = RoundToInt(vm.PopNumber());
        auto& s = vm.Stack();
        if (count < 0 || static_cast<std::size_t>(count) > s.size()) Fail("calculator copy out of range");
        if (s.size() + static_cast<std::size_t>(count) > kMaxCalculatorStack) Fail("calculator stack overflow");
        const std::size_t first = s.size() - static_cast<std::size_t>(count);
        for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) s.push_back(s[first + i]);
        break;
      }
      case TOp::Index: {
        const std::int32_t j = RoundToInt(vm.PopNumber());
        auto& s = vm.Stack();
        if (j < 0 || static_cast<std::size_t>(j) >= s.size()) Fail("calculator index out of range");
        const TPDFCalculatorValue v = s[s.size() - 1 - static_cast<std::size_t>(j)];
        vm.Push(v.Value, v.IsBool);
        break;
      }
      case TOp::Roll: {
        const std::int32_t j = RoundToInt(vm.PopNumber());
        const std::int32_t count = RoundToInt(vm.PopNumber());
        auto& s = vm.Stack();
        if (count < 0 || static_cast<std::size_t>(count) > s.size()) Fail("calculator roll out of range");
        if (count == 0) break;
        // Rolling by j and by j mod count is the same; never repeat j times.
        const std::int64_t shift = ((static_cast<std::int64_t>(j) % count) + count) % count;
        const auto group = s.end() - count;
        std::rotate(group, s.end() - shift, s.end());
        break;
      }
      case TOp::If: {
        const std::int32_t condition = RoundToInt(vm.PopNumber());
        const std::size_t available = collectedCount;
        const TFrame body = collected[0];
        collectedCount = 0;
        if (condition == 1 && available >= 1) call(body);
        break;
      }
      case TOp::IfElse: {
        const std::int32_t condition = RoundToInt(vm.PopNumber());
        const std::size_t available = collectedCount;
        const TFrame body = collected[condition == 1 ? 0 : 1];
        collectedCount = 0;
        if (available >= 2) call(body);
        break;
      }
    }
  }
}
