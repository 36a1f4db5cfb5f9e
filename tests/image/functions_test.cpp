// PDF functions: each type evaluated at known points, the stitching bounds, the calculator's
// operators and errors, and hostile dictionaries and programs.
#include "pdf/image/functions.h"

#include "pdf/core/structure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

class FunctionsTest : public ::testing::Test {
 protected:
  FunctionsTest() {
    registry_.OnLookupObject = [this](TPDFIndRef*, std::int32_t number, std::int32_t) {
      const auto it = objects_.find(number);
      return it != objects_.end() ? it->second : nullptr;
    };
  }

  TPDFObject* Parse(std::string_view text) { return registry_.ParseObject(text).Object; }

  // A function stream with unfiltered data.
  TPDFObject* Stream(std::string_view dictionary, std::string data) {
    return registry_.NewStreamWith(As<TPDFDictionary>(Parse(dictionary)), std::move(data));
  }

  std::unique_ptr<TPDFFunction> Make(std::string_view dictionary) {
    return MakeFunction(Parse(dictionary));
  }
  std::unique_ptr<TPDFFunction> Make(std::string_view dictionary, std::string data) {
    return MakeFunction(Stream(dictionary, std::move(data)));
  }

  // A calculator with m inputs over [0 1] and n outputs over [0 1].
  std::unique_ptr<TPDFFunction> Calculator(std::string program, std::size_t m, std::size_t n) {
    std::string dictionary = "<< /FunctionType 4 /Domain [";
    for (std::size_t i = 0; i < m; ++i) dictionary += " 0 1";
    dictionary += " ] /Range [";
    for (std::size_t i = 0; i < n; ++i) dictionary += " 0 1";
    dictionary += " ] >>";
    return Make(dictionary, std::move(program));
  }

  TPDFStructure registry_;
  std::map<std::int32_t, TPDFObject*> objects_;
};

void ExpectOutputs(const std::vector<double>& actual, const std::vector<double>& expected,
                   const std::string& label) {
  ASSERT_EQ(actual.size(), expected.size()) << label;
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], 1e-9 * std::max(1.0, std::fabs(expected[i])))
        << label << " output " << i;
}

TEST_F(FunctionsTest, MakeFunctionAcceptsOnlyKnownTypesOfDictionariesAndStreams) {
  EXPECT_NE(Make("<< /FunctionType 2 /Domain [0 1] >>"), nullptr);
  EXPECT_NE(Make("<< /FunctionType 4 /Domain [0 1] >>", "{ }"), nullptr);
  EXPECT_EQ(Make("<< /FunctionType 1 /Domain [0 1] >>"), nullptr);
  EXPECT_EQ(Make("<< /FunctionType /Two >>"), nullptr);
  EXPECT_EQ(Make("<< /Domain [0 1] >>"), nullptr);
  EXPECT_EQ(MakeFunction(Parse("[/FunctionType 2]")), nullptr);
  EXPECT_EQ(MakeFunction(nullptr), nullptr);
  // FunctionType is read without resolving.
  objects_[7] = Parse("2");
  EXPECT_EQ(Make("<< /FunctionType 7 0 R /Domain [0 1] >>"), nullptr);

  auto f = Make("<< /FunctionType 2 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>");
  EXPECT_EQ(f->M(), 2u);
  EXPECT_EQ(f->N(), 3u);
}

TEST_F(FunctionsTest, ReadArrayResolvesOnceAndReadsNonNumbersAsZero) {
  objects_[5] = Parse("[1 /x 3]");
  auto f = Make("<< /FunctionType 2 /Domain 5 0 R /C0 [0.5 (s) 2] /N 2.5 >>");
  EXPECT_EQ(f->Domain(), (std::vector<double>{1, 0, 3}));
  EXPECT_EQ(f->ReadArray("C0"), (std::vector<double>{0.5, 0, 2}));
  EXPECT_TRUE(f->ReadArray("Missing").empty());
  EXPECT_TRUE(f->ReadArray("N").empty());
  EXPECT_EQ(f->ReadNumber("N", 7), 2.5);
  EXPECT_EQ(f->ReadInteger("N", 7), 2);  // ties to even
  EXPECT_EQ(f->ReadInteger("C0", 7), 7);
}

TEST_F(FunctionsTest, ExponentialFunction) {
  struct Case {
    const char* dictionary;
    double x;
    std::vector<double> expected;
  } cases[] = {
      {"<< /FunctionType 2 /Domain [0 1] >>", 0.25, {0.25}},  // C0 [0], C1 [1], N 1
      {"<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 1 0.5] /N 2 >>", 0.5,
       {0.75, 0.25, 0.125}},
      {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] /N 0.5 >>", 0.25, {0.5, 0.5}},
      // Range fixes n; a short C1 reads its missing entries as 1.
      {"<< /FunctionType 2 /Domain [0 1] /Range [0 1 0 1] /C0 [0 0] /C1 [0.5] >>", 1, {0.5, 1}},
      // Neither Domain nor Range clamps.
      {"<< /FunctionType 2 /Domain [0 1] /Range [0 1] /C1 [2] >>", 2, {4}},
      // Only the first input counts.
      {"<< /FunctionType 2 /Domain [0 1 0 1] /C1 [10] >>", 0.5, {5}},
  };
  for (const auto& c : cases) {
    auto f = Make(c.dictionary);
    ASSERT_NE(f, nullptr) << c.dictionary;
    ExpectOutputs(f->Evaluate(std::vector<double>{c.x, 0.9}), c.expected, c.dictionary);
  }
}

TEST_F(FunctionsTest, ExponentialArithmeticFailuresThrow) {
  auto root = Make("<< /FunctionType 2 /Domain [-1 1] /N 0.5 >>");
  EXPECT_THROW(root->Evaluate(std::vector<double>{-0.25}), EPDFFunctionError);
  auto inverse = Make("<< /FunctionType 2 /Domain [0 1] /N -1 >>");
  EXPECT_THROW(inverse->Evaluate(std::vector<double>{0}), EPDFFunctionError);
  ExpectOutputs(inverse->Evaluate(std::vector<double>{0.5}), {2}, "1/x");
  auto square = Make("<< /FunctionType 2 /Domain [-1 1] /N 2 >>");
  ExpectOutputs(square->Evaluate(std::vector<double>{-0.5}), {0.25}, "negative base, whole N");
}

TEST_F(FunctionsTest, SampledFunctionTakesTheNearestSample) {
  auto f = Make("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
                std::string("\x00\xFF", 2));
  ASSERT_NE(f, nullptr);
  struct {
    double x, expected;
  } cases[] = {{0, 0}, {0.49, 0}, {0.5, 0} /* ties to even */, {0.51, 1}, {1, 1},
               {-3, 0}, {7, 1} /* clamped to Domain */};
  for (const auto& c : cases)
    ExpectOutputs(f->Evaluate(std::vector<double>{c.x}), {c.expected}, std::to_string(c.x));
}

TEST_F(FunctionsTest, SampledFunctionGridPointsAndDecoding) {
  std::string bytes;
  for (int i = 0; i < 9; ++i) bytes += static_cast<char>(i * 30);
  // Three outputs per sample, three samples; Decode maps 0..255 onto 0..255.
  auto rgb = Make(
      "<< /FunctionType 0 /Domain [0 1] /Range [0 255 0 255 0 255] /Decode [0 255 0 255 0 255] "
      "/Size [3] /BitsPerSample 8 >>",
      bytes);
  ExpectOutputs(rgb->Evaluate(std::vector<double>{0}), {0, 30, 60}, "sample 0");
  ExpectOutputs(rgb->Evaluate(std::vector<double>{0.5}), {90, 120, 150}, "sample 1");
  ExpectOutputs(rgb->Evaluate(std::vector<double>{1}), {180, 210, 240}, "sample 2");

  // Two inputs: the first varies fastest.
  auto grid = Make(
      "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 255] /Decode [0 255] /Size [2 3] "
      "/BitsPerSample 8 >>",
      std::string("\x00\x01\x02\x03\x04\x05", 6));
  ExpectOutputs(grid->Evaluate(std::vector<double>{1, 0.5}), {3}, "(1, 1)");
  ExpectOutputs(grid->Evaluate(std::vector<double>{0, 1}), {4}, "(0, 2)");

  // Encode reversed; Range clamps what Decode gives.
  auto reversed = Make(
      "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Decode [0 2] /Encode [1 0] /Size [2] "
      "/BitsPerSample 8 >>",
      std::string("\x40\xFF", 2));
  ExpectOutputs(reversed->Evaluate(std::vector<double>{0}), {1}, "sample 1, 2 clamped");
  ExpectOutputs(reversed->Evaluate(std::vector<double>{1}), {2.0 * 0x40 / 255}, "sample 0");
}

TEST_F(FunctionsTest, SampledFunctionReadsEverySampleWidth) {
  struct Case {
    int bits;
    std::string data;
    std::vector<double> samples;  // the raw values of samples 0, 1, 2
  } cases[] = {
      {1, "\xA0", {1, 0, 1}},
      {2, "\x6C", {1, 2, 3}},
      {4, "\x1F\x70", {1, 15, 7}},
      {12, "\xAB\xCD\xEF\x12\x30", {0xABC, 0xDEF, 0x123}},
      {16, std::string("\x12\x34\xFF\xFE\x00\x01", 6), {0x1234, 0xFFFE, 1}},
      {32, std::string("\x80\x00\x00\x01\x00\x00\x00\x00\xFF\xFF\xFF\xFF", 12),
       {2147483649.0, 0, 4294967295.0}},
      // Bits past the data read as 0.
      {8, "\x07", {7, 0, 0}},
  };
  for (const auto& c : cases) {
    const double max = std::ldexp(1.0, c.bits) - 1;
    const std::string dictionary = "<< /FunctionType 0 /Domain [0 2] /Range [0 " +
                                   std::to_string(max) + "] /Size [3] /BitsPerSample " +
                                   std::to_string(c.bits) + " >>";
    auto f = Make(dictionary, c.data);
    for (int i = 0; i < 3; ++i)
      ExpectOutputs(f->Evaluate(std::vector<double>{static_cast<double>(i)}), {c.samples[i]},
                    std::to_string(c.bits) + " bits, sample " + std::to_string(i));
  }
}

TEST_F(FunctionsTest, SampledFunctionWithoutUsableTableThrows) {
  const char* dictionaries[] = {
      "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] >>",  // BitsPerSample 0
      "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 33 >>",
      "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 8 >>",
      "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8 >>",
      "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
      "<< /FunctionType 0 /Domain [0.5 0.5] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
  };
  for (const char* dictionary : dictionaries) {
    auto f = Make(dictionary, "\x10\x20\x30\x40");
    ASSERT_NE(f, nullptr) << dictionary;
    EXPECT_THROW(f->Evaluate(std::vector<double>{0.5, 0.5}), EPDFFunctionError) << dictionary;
  }
}

TEST_F(FunctionsTest, SampledFunctionSurvivesHostileSizesAndInputs) {
  // A table far larger than its data: every sample past the data is 0.
  auto huge = Make(
      "<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /Size [99999999999 4294967296 1000000000000] "
      "/BitsPerSample 32 >>",
      "\xFF\xFF\xFF\xFF");
  ExpectOutputs(huge->Evaluate(std::vector<double>{1, 1, 1}), {0}, "last sample");
  ExpectOutputs(huge->Evaluate(std::vector<double>{0, 0, 0}), {1}, "first sample");

  auto f = Make("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
                "\x00\xFF");
  const double hostile[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 1e308};
  for (double x : hostile) {
    const auto out = f->Evaluate(std::vector<double>{x});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0] == 0 || out[0] == 1) << x;
  }
}

TEST_F(FunctionsTest, StitchingChoosesTheIntervalByBounds) {
  auto f = Make(
      "<< /FunctionType 3 /Domain [0 1] /Bounds [0.25 0.5] /Encode [0 1 0 1 0 1] /Functions ["
      "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>"
      "<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [11] >>"
      "<< /FunctionType 2 /Domain [0 1] /C0 [20] /C1 [22] >> ] >>");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->N(), 1u);  // no Range: the sub-functions' outputs
  struct {
    double x, expected;
  } cases[] = {
      {0, 0},        {0.125, 0.5}, {0.25, 10} /* a bound starts the next interval */,
      {0.375, 10.5}, {0.5, 20},    {0.75, 21},
      {1, 22} /* the domain's end belongs to the last interval */,
      {-5, 0},       {5, 22} /* clipped to the domain */,
      {std::nan(""), 0},
  };
  for (const auto& c : cases)
    ExpectOutputs(f->Evaluate(std::vector<double>{c.x}), {c.expected}, std::to_string(c.x));
}

TEST_F(FunctionsTest, StitchingEncodesAndEndsAtTheDomain) {
  // Domain [0 2]: the last interval runs to 2, and Encode [1 0] reverses it.
  auto f = Make(
      "<< /FunctionType 3 /Domain [0 2] /Range [0 10] /Bounds [1] /Encode [0 1 1 0] /Functions ["
      "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>"
      "<< /FunctionType 2 /Domain [0 1] /C0 [4] /C1 [8] >> ] >>");
  ExpectOutputs(f->Evaluate(std::vector<double>{0.5}), {0.5}, "first");
  ExpectOutputs(f->Evaluate(std::vector<double>{1.5}), {6}, "second, reversed");
  ExpectOutputs(f->Evaluate(std::vector<double>{2}), {4}, "domain end");

  // An item that is not a function, or a missing Encode pair, gives zeros / the default 0 1.
  auto gaps = Make(
      "<< /FunctionType 3 /Domain [0 1] /Range [0 10] /Bounds [0.5] /Encode [0 1] /Functions ["
      "<< /FunctionType 9 >> << /FunctionType 2 /Domain [0 1] /C1 [2] >> ] >>");
  ExpectOutputs(gaps->Evaluate(std::vector<double>{0.25}), {0}, "missing function");
  ExpectOutputs(gaps->Evaluate(std::vector<double>{1}), {2}, "default encode");

  // A last bound equal to the domain's end makes an empty last interval: its Encode start.
  auto empty = Make(
      "<< /FunctionType 3 /Domain [0 1] /Bounds [1] /Encode [0 1 0.5 0.9] /Functions ["
      "<< /FunctionType 2 /Domain [0 1] /C1 [1] >> << /FunctionType 2 /Domain [0 1] /C1 [4] >> ] >>");
  ExpectOutputs(empty->Evaluate(std::vector<double>{1}), {2}, "empty last interval");
  ExpectOutputs(empty->Evaluate(std::vector<double>{0.5}), {0.5}, "first interval");
}

TEST_F(FunctionsTest, StitchingNestingIsBounded) {
  // A stitching function that lists itself, and a fan-out of shared sub-functions.
  objects_[1] = Parse("<< /FunctionType 3 /Domain [0 1] /Functions [1 0 R] >>");
  auto self = MakeFunction(objects_[1]);
  ASSERT_NE(self, nullptr);
  int depth = 0;
  for (const TPDFFunction* f = self.get(); f != nullptr; ++depth) {
    const auto* stitching = dynamic_cast<const TPDFType3Function*>(f);
    f = stitching != nullptr && !stitching->Functions().empty()
            ? stitching->Functions()[0].get()
            : nullptr;
  }
  EXPECT_EQ(depth, kMaxFunctionNesting + 1);
  EXPECT_NO_THROW(self->Evaluate(std::vector<double>{0.5}));

  objects_[2] = Parse(
      "<< /FunctionType 3 /Domain [0 1] /Functions [2 0 R 2 0 R 2 0 R 2 0 R 2 0 R 2 0 R] >>");
  auto fan = MakeFunction(objects_[2]);  // 6^16 functions without the budget
  ASSERT_NE(fan, nullptr);
}

TEST_F(FunctionsTest, CalculatorOperators) {
  struct Case {
    const char* program;
    std::vector<double> inputs;
    std::vector<double> expected;
  } cases[] = {
      {"{ dup 0.5 mul exch }", {0.8}, {0.4, 0.8}},
      {"{ add }", {1, 2}, {3}},
      {"{ sub }", {5, 2}, {3}},
      {"{ mul }", {3, 4}, {12}},
      {"{ div }", {1, 4}, {0.25}},
      {"{ 7 2 idiv -7 2 idiv -7 2 mod 7 -2 mod }", {}, {3, -3, -1, 1}},
      {"{ neg -2 abs }", {3}, {-3, 2}},
      {"{ -1.5 ceiling -1.5 floor 1.5 ceiling }", {}, {-1, -2, 2}},
      {"{ 2.5 round 3.5 round -2.5 round }", {}, {2, 4, -2}},
      {"{ 2.7 cvi -2.7 cvi -2.7 truncate 1.25 cvr }", {}, {2, -2, -2, 1.25}},
      {"{ 9 sqrt 90 sin 180 cos }", {}, {3, 1, -1}},
      {"{ 0 1 atan 1 0 atan -100 0 atan 4 4 atan 0 0 atan }", {}, {0, 90, 270, 45, 0}},
      // The last sample of a gradient: sin 360 is a hair below 0, and its angle rounds to
      // 360 (as other PDF processors give it), not to 0.
      {"{ 360 mul sin 1 atan -0.0000000000000001 1 atan }", {1}, {360, 360}},
      {"{ 2 3 exp 9 0.5 exp -2 3 exp }", {}, {8, 3, -8}},
      {"{ 1 ln 100 log }", {}, {0, 2}},
      {"{ 1 1 eq 1 2 eq 1 2 ne 2 1 gt 1 1 ge 1 2 lt 2 1 le }", {}, {1, 0, 1, 1, 1, 1, 0}},
      {"{ 12 10 and 12 10 or 12 10 xor 5 not }", {}, {8, 14, 6, -6}},
      {"{ 1 2 lt not 1 2 gt not true false }", {}, {0, 1, 1, 0}},
      {"{ 1 3 bitshift 16 -2 bitshift -1 -28 bitshift 1 40 bitshift }", {}, {8, 4, 15, 0}},
      {"{ 1 2 3 pop exch }", {}, {2, 1}},
      {"{ 1 2 3 2 copy }", {}, {1, 2, 3, 2, 3}},
      {"{ 1 2 3 2 index }", {}, {1, 2, 3, 1}},
      {"{ 1 2 3 3 1 roll }", {}, {3, 1, 2}},
      {"{ 1 2 3 3 -1 roll }", {}, {2, 3, 1}},
      {"{ 1 2 3 3 1000000000 roll }", {}, {3, 1, 2}},
      {"{ 1 { 2 } if }", {}, {2}},
      {"{ 0 { 2 } if 5 }", {}, {5}},
      {"{ 0 { 2 } { 3 } ifelse }", {}, {3}},
      {"{ 1 { 2 } { 3 } ifelse }", {}, {2}},
      // A procedure inside a procedure runs when the inserted text reaches it.
      {"{ dup 0.5 gt { 1 } { dup 0.2 gt { 2 } { 3 } ifelse } ifelse }", {0.3}, {0.3, 2}},
      {"{ dup 0.5 gt { 1 } { dup 0.2 gt { 2 } { 3 } ifelse } ifelse }", {0.9}, {0.9, 1}},
      {"{ dup 0.5 gt { 1 } { dup 0.2 gt { 2 } { 3 } ifelse } ifelse }", {0.1}, {0.1, 3}},
      // Popping an empty stack gives 0; unknown words are ignored; bad numbers are 0.
      {"{ add 4 }", {}, {0, 4}},
      {"{ 1 foo 2 }", {}, {1, 2}},
      {"{ 1x .5 -.5 +2 1e2 }", {}, {0, 0.5, -0.5, 2, 100}},
      {"\r\n { 2 3 add } \n", {}, {5}},
      {"{2 3 add}", {}, {5}},
      {"{ 1 2 } trailing", {}, {1, 2}},
      // More outputs than the stack holds: the missing deepest ones are 0.
      {"{ 7 }", {}, {0, 7}},
  };
  for (const auto& c : cases) {
    auto f = Calculator(c.program, c.inputs.size(), c.expected.size());
    ASSERT_NE(f, nullptr) << c.program;
    ExpectOutputs(f->Evaluate(c.inputs), c.expected, c.program);
  }
}

TEST_F(FunctionsTest, CalculatorFailuresThrow) {
  std::string deep;
  for (int i = 0; i < kMaxCalculatorNesting + 2; ++i) deep += "{ ";
  std::string overflow = "{";
  for (std::size_t i = 0; i <= kMaxCalculatorStack; ++i) overflow += " 1";
  std::string longProgram = "{";
  for (std::size_t i = 0; i <= kMaxCalculatorOperations; ++i) longProgram += " 1 pop";
  const std::string programs[] = {
      "{ 0 div }",      "{ 0 idiv }",      "{ 0 mod }",     "{ 0 ln }",
      "{ -1 log }",     "{ -1 sqrt }",     "{ -8 0.5 exp }", "{ 0 -1 exp }",
      "{ 5 copy }",     "{ -1 copy }",     "{ 3 index }",   "{ -1 index }",
      "{ 4 1 roll }",
      "{ dup 2 copy 4 copy 8 copy 16 copy 32 copy 64 copy 128 copy 256 copy 512 copy }",
      deep + "}",       overflow + " }",   longProgram + " }",
  };
  for (const auto& program : programs) {
    auto f = Calculator(program, 1, 1);
    ASSERT_NE(f, nullptr) << program.substr(0, 40);
    EXPECT_THROW(f->Evaluate(std::vector<double>{0.5}), EPDFFunctionError) << program.substr(0, 40);
  }
  // Nesting just within the limit compiles and runs.
  std::string nested = "{ 1";
  for (int i = 1; i < kMaxCalculatorNesting; ++i) nested += " 1 {";
  nested += " 2";
  for (int i = 1; i < kMaxCalculatorNesting; ++i) nested += " } if";
  auto f = Calculator(nested + " }", 0, 2);
  ExpectOutputs(f->Evaluate(std::vector<double>{}), {1, 2}, "nested ifs");
}

TEST_F(FunctionsTest, CalculatorDoesNotClampAndReusesItsStack) {
  auto f = Calculator("{ 3 mul }", 1, 1);
  ExpectOutputs(f->Evaluate(std::vector<double>{2}), {6}, "outside Domain and Range");
  // Leftovers of one run never reach the next.
  auto g = Calculator("{ 1 2 3 }", 1, 1);
  for (int i = 0; i < 3; ++i) ExpectOutputs(g->Evaluate(std::vector<double>{0}), {3}, "run");
}

TEST_F(FunctionsTest, EvaluateAdaptsToShortInputsAndOutputs) {
  auto f = Calculator("{ add add }", 3, 1);
  ExpectOutputs(f->Evaluate(std::vector<double>{1}), {1}, "missing inputs read as 0");
  auto three = Make("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 2 3] >>");
  double out[2] = {-1, -1};
  three->Evaluate(std::vector<double>{1}, out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  double wide[5] = {9, 9, 9, 9, 9};
  three->Evaluate(std::vector<double>{1}, wide);
  EXPECT_EQ(wide[3], 0);  // outputs the function does not produce are 0
}

}  // namespace
