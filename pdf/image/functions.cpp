#include "pdf/image/functions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "pdf/core/structure.h"

namespace {

// Saturation point of sample offsets: far beyond any stream (kMaxDecodedStreamSize is
// 2^34 bits), and products of two such values cannot overflow after the checks below.
constexpr std::uint64_t kMaxSampleOffset = std::uint64_t{1} << 62;
// Largest Size entry taken as it is; larger ones address data no stream can hold.
constexpr double kMaxSampledSize = 4294967296.0;
// BitsPerSample beyond this would not fit the 32-bit sample reader (ISO allows up to 32).
constexpr std::int32_t kMaxBitsPerSample = 32;

// x within [lo, hi]; NaN gives lo. Never undefined, even when lo > hi.
double Clamp(double x, double lo, double hi) {
  if (!(x >= lo)) return lo;
  if (x > hi) return hi;
  return x;
}

std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kMaxSampleOffset / a) return kMaxSampleOffset;
  return std::min(a * b, kMaxSampleOffset);
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return std::min(a + b, kMaxSampleOffset);  // both are at most 2^62: no wrap
}

// `bits` bits (1..32) at bit offset `offset`, most significant first; bits past the data
// read as 0.
std::uint32_t ReadBits(const std::string& data, std::uint64_t offset, int bits) {
  const std::uint64_t size = data.size();
  std::uint64_t value = 0;
  while (bits > 0) {
    const std::uint64_t byteIndex = offset / 8;
    const int bitInByte = static_cast<int>(offset % 8);
    const int take = std::min(8 - bitInByte, bits);
    const unsigned byte = byteIndex < size ? static_cast<unsigned char>(data[byteIndex]) : 0;
    const unsigned chunk = (byte >> (8 - bitInByte - take)) & ((1u << take) - 1);
    value = (value << take) | chunk;
    offset += static_cast<std::uint64_t>(take);
    bits -= take;
  }
  return static_cast<std::uint32_t>(value);
}

// x^N with the arithmetic failures a PDF function reports.
double CheckedPow(double x, double exponent) {
  if (x < 0 && exponent != std::trunc(exponent))
    throw EPDFFunctionError("negative base to a fractional power");
  if (x == 0 && exponent < 0) throw EPDFFunctionError("division by zero");
  return std::pow(x, exponent);
}

}  // namespace

std::unique_ptr<TPDFFunction> MakeFunction(TPDFObject* object) {
  TPDFFunctionBuildContext context;
  return MakeFunction(object, context);
}

std::unique_ptr<TPDFFunction> MakeFunction(TPDFObject* object,
                                           TPDFFunctionBuildContext& context) {
  auto* stream = As<TPDFStream>(object);
  TPDFDictionary* dictionary = stream != nullptr ? stream->Dictionary() : As<TPDFDictionary>(object);
  if (dictionary == nullptr) return nullptr;
  if (context.Depth > kMaxFunctionNesting || context.Built >= kMaxFunctionObjects) return nullptr;

  const auto* typeNumber = As<TPDFNumeric>(dictionary->GetValue("FunctionType", false));
  const std::int32_t type = typeNumber != nullptr ? typeNumber->AsInteger() : -1;
  // Only sampled and calculator functions read their stream: do not decode data that
  // an exponential or stitching function would ignore.
  auto data = [&]() { return stream != nullptr ? stream->DecodedData() : std::string(); };
  std::unique_ptr<TPDFFunction> function;
  switch (type) {
    case 0: function = std::make_unique<TPDFType0Function>(dictionary, data()); break;
    case 2: function = std::make_unique<TPDFType2Function>(dictionary, std::string()); break;
    case 3: function = std::make_unique<TPDFType3Function>(dictionary, std::string()); break;
    case 4: function = std::make_unique<TPDFType4Function>(dictionary, data()); break;
    default: return nullptr;
  }
  ++context.Built;
  function->domain_ = function->ReadArray("Domain");
  function->range_ = function->ReadArray("Range");
  function->m_ = function->domain_.size() / 2;
  function->n_ = function->range_.size() / 2;
  function->Create(context);
  return function;
}

TPDFFunction::TPDFFunction(TPDFDictionary* dictionary, std::string data)
    : dictionary_(dictionary), data_(std::move(data)) {}

std::vector<double> TPDFFunction::ReadArray(std::string_view key) const {
  std::vector<double> values;
  if (dictionary_ == nullptr) return values;
  const auto* array = As<TPDFArray>(dictionary_->GetValue(key, true));
  if (array == nullptr) return values;
  values.reserve(array->Count());
  for (std::size_t i = 0; i < array->Count(); ++i) values.push_back(array->NumberAt(i, 0));
  return values;
}

double TPDFFunction::ReadNumber(std::string_view key, double fallback) const {
  return dictionary_ != nullptr ? dictionary_->GetNumber(key, fallback) : fallback;
}

std::int32_t TPDFFunction::ReadInteger(std::string_view key, std::int32_t fallback) const {
  return dictionary_ != nullptr ? dictionary_->GetInteger(key, fallback) : fallback;
}

void TPDFFunction::Evaluate(std::span<const double> inputs, std::span<double> outputs) {
  if (m_ > kMaxFunctionInputs) throw EPDFFunctionError("function has too many inputs");
  std::array<double, kMaxFunctionInputs> in{};
  std::copy_n(inputs.begin(), std::min(inputs.size(), in.size()), in.begin());
  if (outputs.size() >= n_) {
    std::fill(outputs.begin(), outputs.end(), 0.0);
    DoEvaluate(in.data(), outputs.data());
    return;
  }
  std::vector<double> out(n_, 0.0);
  DoEvaluate(in.data(), out.data());
  std::copy_n(out.begin(), outputs.size(), outputs.begin());
}

std::vector<double> TPDFFunction::Evaluate(std::span<const double> inputs) {
  std::vector<double> out(n_, 0.0);
  Evaluate(inputs, std::span<double>(out));
  return out;
}

// ---- Type 0: sampled (ISO 32000-1, 7.10.2) ----

void TPDFType0Function::Create(TPDFFunctionBuildContext&) {
  size_ = ReadArray("Size");
  bitsPerSample_ = ReadInteger("BitsPerSample", 0);
  order_ = ReadInteger("Order", 1);
  encode_ = ReadArray("Encode");
  decode_ = ReadArray("Decode");

  valid_ = m_ >= 1 && m_ <= kMaxFunctionInputs && size_.size() >= m_ && bitsPerSample_ >= 1 &&
           bitsPerSample_ <= kMaxBitsPerSample;
  if (!valid_) return;
  strides_.resize(m_);
  maxIndex_.resize(m_);
  std::uint64_t stride = 1;
  for (std::size_t i = 0; i < m_; ++i) {
    const double size = std::nearbyint(Clamp(size_[i], 0, kMaxSampledSize));
    if (size < 1) {
      valid_ = false;
      return;
    }
    strides_[i] = stride;
    maxIndex_[i] = size - 1;
    stride = SaturatingMul(stride, static_cast<std::uint64_t>(size));
  }
  // Missing Encode pairs default to the whole table, missing Decode pairs to Range.
  const std::size_t givenEncode = encode_.size() / 2;
  encode_.resize(2 * m_);
  for (std::size_t i = givenEncode; i < m_; ++i) {
    encode_[2 * i] = 0;
    encode_[2 * i + 1] = maxIndex_[i];
  }
  const std::size_t givenDecode = decode_.size() / 2;
  decode_.resize(2 * n_);
  for (std::size_t k = givenDecode; k < n_; ++k) {
    decode_[2 * k] = range_[2 * k];
    decode_[2 * k + 1] = range_[2 * k + 1];
  }
}

void TPDFType0Function::DoEvaluate(const double* in, double* out) {
  if (!valid_) throw EPDFFunctionError("sampled function without a usable table");
  std::uint64_t index = 0;
  for (std::size_t i = 0; i < m_; ++i) {
    const double d0 = domain_[2 * i], d1 = domain_[2 * i + 1];
    if (d1 == d0) throw EPDFFunctionError("division by zero");
    const double x = Clamp(in[i], d0, d1);
    const double e0 = encode_[2 * i], e1 = encode_[2 * i + 1];
    const double e = Clamp(e0 + (x - d0) * (e1 - e0) / (d1 - d0), 0, maxIndex_[i]);
    // No interpolation: the nearest sample, ties to even.
    const auto sample = static_cast<std::uint64_t>(std::nearbyint(e));
    index = SaturatingAdd(index, SaturatingMul(sample, strides_[i]));
  }
  const auto bits = static_cast<std::uint64_t>(bitsPerSample_);
  std::uint64_t offset = SaturatingMul(index, SaturatingMul(n_, bits));
  const double maxSample = std::ldexp(1.0, bitsPerSample_) - 1;
  for (std::size_t k = 0; k < n_; ++k) {
    const double s = ReadBits(data_, offset, bitsPerSample_);
    offset = SaturatingAdd(offset, bits);
    const double r = decode_[2 * k] + s * (decode_[2 * k + 1] - decode_[2 * k]) / maxSample;
    out[k] = Clamp(r, range_[2 * k], range_[2 * k + 1]);
  }
}

// ---- Type 2: exponential interpolation (ISO 32000-1, 7.10.3) ----

void TPDFType2Function::Create(TPDFFunctionBuildContext&) {
  c0_ = ReadArray("C0");
  if (c0_.empty()) c0_ = {0.0};
  c1_ = ReadArray("C1");
  if (c1_.empty()) c1_ = {1.0};
  exponent_ = ReadNumber("N", 1);
  if (range_.empty()) n_ = c0_.size();
}

void TPDFType2Function::DoEvaluate(const double* in, double* out) {
  const double power = CheckedPow(in[0], exponent_);
  for (std::size_t k = 0; k < n_; ++k) {
    // Entries missing from a short C0 or C1 take the defaults 0 and 1.
    const double c0 = k < c0_.size() ? c0_[k] : 0.0;
    const double c1 = k < c1_.size() ? c1_[k] : 1.0;
    out[k] = c0 + power * (c1 - c0);
  }
}

// ---- Type 3: stitching (ISO 32000-1, 7.10.4) ----

void TPDFType3Function::Create(TPDFFunctionBuildContext& context) {
  bounds_ = ReadArray("Bounds");
  // The last interval ends where the domain does.
  bounds_.push_back(domain_.size() >= 2 ? domain_[1] : 1.0);
  encode_ = ReadArray("Encode");
  if (encode_.empty()) encode_ = {0.0, 1.0};

  if (const auto* items = As<TPDFArray>(dictionary_->GetValue("Functions", true))) {
    ++context.Depth;
    functions_.reserve(std::min<std::size_t>(items->Count(), kMaxFunctionObjects));
    for (std::size_t i = 0; i < items->Count(); ++i) {
      // Past the object budget every further item would give nothing anyway.
      if (context.Built >= kMaxFunctionObjects) break;
      functions_.push_back(MakeFunction(items->ResolvedItemAt(i), context));
    }
    --context.Depth;
  }
  // Range is optional here: the outputs are those of the sub-functions.
  if (range_.empty()) {
    for (const auto& function : functions_) {
      if (function != nullptr) {
        n_ = function->N();
        break;
      }
    }
  }
}

void TPDFType3Function::DoEvaluate(const double* in, double* out) {
  double x = in[0];
  double lower = 0;
  if (domain_.size() >= 2) {
    // Inputs outside the domain are clipped to it, as for every function type.
    x = Clamp(x, domain_[0], domain_[1]);
    lower = domain_[0];
  }
  const std::size_t intervals = bounds_.size();
  for (std::size_t i = 0; i < intervals; ++i) {
    const double upper = bounds_[i];
    const bool last = i + 1 == intervals;
    if (!((lower <= x && x < upper) || (last && x == upper))) {
      lower = upper;
      continue;
    }
    if (i >= functions_.size() || functions_[i] == nullptr) return;
    const double e0 = 2 * i < encode_.size() ? encode_[2 * i] : 0.0;
    const double e1 = 2 * i + 1 < encode_.size() ? encode_[2 * i + 1] : 1.0;
    // An empty interval (a bound equal to the one before) maps to the start of its Encode.
    const double encoded = upper == lower ? e0 : e0 + (x - lower) * (e1 - e0) / (upper - lower);
    functions_[i]->Evaluate(std::span<const double>(&encoded, 1), std::span<double>(out, n_));
    return;
  }
}

// ---- Type 4: PostScript calculator (ISO 32000-1, 7.10.5) ----

void TPDFType4Function::Create(TPDFFunctionBuildContext&) {
  program_.Compile(data_);
  operandStack_.reserve(64);
}

void TPDFType4Function::DoEvaluate(const double* in, double* out) {
  operandStack_.clear();
  for (std::size_t i = 0; i < m_; ++i) operandStack_.push_back({in[i], false});
  program_.Run(operandStack_);
  // The outputs are the top n items, deepest first; an empty stack gives 0.
  for (std::size_t k = n_; k-- > 0;) {
    if (operandStack_.empty()) {
      out[k] = 0;
      continue;
    }
    out[k] = operandStack_.back().Value;
    operandStack_.pop_back();
  }
}
