// PDF functions (ISO 32000-1, 7.10): the tint transforms of Separation and DeviceN spaces.
//
// MakeFunction reads a function dictionary or stream into one of four classes: sampled
// (type 0), exponential (type 2), stitching (type 3) and PostScript calculator (type 4).
// The result owns everything it needs (its stream data, its sub-functions, its compiled
// program); it keeps a pointer to its dictionary only for reading during construction, so
// a function may outlive the registry it was read from as long as Dictionary() is not used
// afterwards.
//
// Evaluation: all arithmetic is in 64-bit floats. Evaluate reads M() inputs and writes N()
// outputs; any NaN or infinity in the inputs is safe (it never reaches an integer
// conversion unchecked). An arithmetic failure (division by zero, logarithm of a
// non-positive number, a negative base to a fractional power, a calculator stack overflow
// or step limit, a function that cannot be evaluated at all) throws EPDFFunctionError;
// the image decoder catches it and keeps the pixels converted before it.
//
// Not thread-safe: the calculator reuses its operand stack between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/image/function_calculator.h"

class TPDFObject;
class TPDFDictionary;

// Stitching functions nest functions; real files use one or two levels. Also stops a
// stitching function that lists itself among its own sub-functions.
inline constexpr int kMaxFunctionNesting = 16;
// Functions one MakeFunction call may build in total: a fan-out of shared sub-functions
// nested a few levels deep would otherwise build exponentially many objects.
inline constexpr int kMaxFunctionObjects = 1024;
// Most inputs a function is evaluated with: DeviceN spaces have at most 32 colorants
// (ISO 32000-1, Annex C), and no other caller has more than one input.
inline constexpr std::size_t kMaxFunctionInputs = 32;

// Arithmetic failure while evaluating a function.
class EPDFFunctionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TPDFFunction;

// Limits shared by one MakeFunction call and the sub-functions it builds.
struct TPDFFunctionBuildContext {
  int Depth = 0;
  int Built = 0;
};

// The function that `object` describes: a TPDFStream (its dictionary is used and its
// DecodedData is the function's data) or a TPDFDictionary, whose FunctionType (not resolved)
// is 0, 2, 3 or 4. Anything else, or a nesting beyond the limits, gives nullptr.
std::unique_ptr<TPDFFunction> MakeFunction(TPDFObject* object);
std::unique_ptr<TPDFFunction> MakeFunction(TPDFObject* object, TPDFFunctionBuildContext& context);

class TPDFFunction {
 public:
  virtual ~TPDFFunction() = default;
  TPDFFunction(const TPDFFunction&) = delete;
  TPDFFunction& operator=(const TPDFFunction&) = delete;

  // Writes min(N(), outputs.size()) outputs; outputs the function does not produce are 0.
  // Inputs beyond inputs.size() read as 0. Throws EPDFFunctionError (see above).
  void Evaluate(std::span<const double> inputs, std::span<double> outputs);
  // The N() outputs as a new vector.
  std::vector<double> Evaluate(std::span<const double> inputs);

  // Number of inputs (Domain length div 2) and outputs (Range length div 2, or as the
  // function type says when Range is absent).
  std::size_t M() const { return m_; }
  std::size_t N() const { return n_; }
  const std::vector<double>& Domain() const { return domain_; }
  const std::vector<double>& Range() const { return range_; }
  // The stream's decoded data; empty for a dictionary function.
  const std::string& Data() const { return data_; }
  // Valid only while the registry the function was read from lives.
  TPDFDictionary* Dictionary() const { return dictionary_; }

  // The key's value (resolved once) as floats when it is an array; an item that is not a
  // number gives 0; anything else gives an empty array.
  std::vector<double> ReadArray(std::string_view key) const;
  // The key's value (resolved once) when a number, else `fallback`; ReadInteger rounds
  // (ties to even) and saturates.
  double ReadNumber(std::string_view key, double fallback) const;
  std::int32_t ReadInteger(std::string_view key, std::int32_t fallback) const;

 protected:
  TPDFFunction(TPDFDictionary* dictionary, std::string data);

  // Reads the type's own keys after Domain and Range were read.
  virtual void Create(TPDFFunctionBuildContext& context) = 0;
  // in: M() values; out: N() values, zeroed by the caller.
  virtual void DoEvaluate(const double* in, double* out) = 0;

  friend std::unique_ptr<TPDFFunction> MakeFunction(TPDFObject*, TPDFFunctionBuildContext&);

  TPDFDictionary* dictionary_;
  std::string data_;
  std::vector<double> domain_;
  std::vector<double> range_;
  std::size_t m_ = 0;
  std::size_t n_ = 0;
};

// Sampled function: the nearest sample of a table, no interpolation.
class TPDFType0Function final : public TPDFFunction {
 public:
  TPDFType0Function(TPDFDictionary* dictionary, std::string data)
      : TPDFFunction(dictionary, std::move(data)) {}

  const std::vector<double>& Size() const { return size_; }
  std::int32_t BitsPerSample() const { return bitsPerSample_; }
  std::int32_t Order() const { return order_; }
  const std::vector<double>& Encode() const { return encode_; }
  const std::vector<double>& Decode() const { return decode_; }
  // False when Size, BitsPerSample or Domain cannot describe a table; Evaluate then throws.
  bool Valid() const { return valid_; }

 protected:
  void Create(TPDFFunctionBuildContext& context) override;
  void DoEvaluate(const double* in, double* out) override;

 private:
  std::vector<double> size_;
  std::int32_t bitsPerSample_ = 0;
  std::int32_t order_ = 1;
  std::vector<double> encode_;
  std::vector<double> decode_;
  // Derived once: samples per step of each input (saturating), and the table's shape.
  std::vector<std::uint64_t> strides_;
  std::vector<double> maxIndex_;
  bool valid_ = false;
};

// Exponential interpolation: C0 + x^N (C1 - C0).
class TPDFType2Function final : public TPDFFunction {
 public:
  TPDFType2Function(TPDFDictionary* dictionary, std::string data)
      : TPDFFunction(dictionary, std::move(data)) {}

  const std::vector<double>& C0() const { return c0_; }
  const std::vector<double>& C1() const { return c1_; }
  // The exponent N.
  double Exponent() const { return exponent_; }

 protected:
  void Create(TPDFFunctionBuildContext& context) override;
  void DoEvaluate(const double* in, double* out) override;

 private:
  std::vector<double> c0_;
  std::vector<double> c1_;
  double exponent_ = 1;
};

// Stitching: one sub-function per interval of the domain.
class TPDFType3Function final : public TPDFFunction {
 public:
  TPDFType3Function(TPDFDictionary* dictionary, std::string data)
      : TPDFFunction(dictionary, std::move(data)) {}

  // The file's Bounds followed by the end of the domain.
  const std::vector<double>& Bounds() const { return bounds_; }
  const std::vector<double>& Encode() const { return encode_; }
  // One entry per item of Functions; nullptr where an item is not a usable function.
  const std::vector<std::unique_ptr<TPDFFunction>>& Functions() const { return functions_; }

 protected:
  void Create(TPDFFunctionBuildContext& context) override;
  void DoEvaluate(const double* in, double* out) override;

 private:
  std::vector<double> bounds_;
  std::vector<double> encode_;
  std::vector<std::unique_ptr<TPDFFunction>> functions_;
};

// PostScript calculator: the stream's program, compiled once.
class TPDFType4Function final : public TPDFFunction {
 public:
  TPDFType4Function(TPDFDictionary* dictionary, std::string data)
      : TPDFFunction(dictionary, std::move(data)) {}

  const TPDFCalculatorProgram& Program() const { return program_; }

 protected:
  void Create(TPDFFunctionBuildContext& context) override;
  void DoEvaluate(const double* in, double* out) override;

 private:
  TPDFCalculatorProgram program_;
  std::vector<TPDFCalculatorValue> operandStack_;
};
