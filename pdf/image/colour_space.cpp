#include "pdf/image/colour_space.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "pdf/core/structure.h"

namespace {

// RGB of the 16 corners of the CMYK cube, row (c, m, y, k) at index 8c + 4m + 2y + k.
constexpr double kCMYKCorners[16][3] = {
    {1.0000, 1.0000, 1.0000},  // 0 0 0 0
    {0.1373, 0.1216, 0.1255},  // 0 0 0 1
    {1.0000, 0.9490, 0.0000},  // 0 0 1 0
    {0.1098, 0.1020, 0.0000},  // 0 0 1 1
    {0.9255, 0.0000, 0.5490},  // 0 1 0 0
    {0.1412, 0.0000, 0.0000},  // 0 1 0 1
    {0.9294, 0.1098, 0.0000},  // 0 1 1 0
    {0.1333, 0.0000, 0.0000},  // 0 1 1 1
    {0.0000, 0.6784, 0.9373},  // 1 0 0 0
    {0.0000, 0.0588, 0.1412},  // 1 0 0 1
    {0.0000, 0.6510, 0.4549},  // 1 0 1 0
    {0.0000, 0.0745, 0.0000},  // 1 0 1 1
    {0.1804, 0.1922, 0.5725},  // 1 1 0 0
    {0.0000, 0.0000, 0.0078},  // 1 1 0 1
    {0.2118, 0.2119, 0.2235},  // 1 1 1 0
    {0.0000, 0.0000, 0.0000},  // 1 1 1 1
};

// CIE 1976 L*a*b* (CIE 15): the inverse of f(t) below 6/29 is linear.
constexpr double kLabEpsilon = 6.0 / 29.0;
constexpr double kLabOffset = 4.0 / 29.0;
constexpr double kLabSlope = 108.0 / 841.0;

// Quantised DeviceN tints stay within this, so that a key is a 32-bit integer.
constexpr double kMaxQuantisedTint = 2.0e9;
// Slots of the DeviceN memo: a power of two at least twice its entry limit, so that
// linear probing stays short.
constexpr std::size_t kDeviceNMemoSlots = 2048;
static_assert(kDeviceNMemoSlots >= 2 * (TPDFDeviceNColorSpace::kMaxDeviceNMemo + 1));
static_assert(std::has_single_bit(kDeviceNMemoSlots));

// x within [lo, hi]; NaN gives lo. Never undefined, even when lo > hi.
double Clamp(double x, double lo, double hi) {
  if (!(x >= lo)) return lo;
  if (x > hi) return hi;
  return x;
}

TPDFObject* ResolveOnce(TPDFObject* object, const TPDFLookupHook& hook) {
  auto* ref = As<TPDFIndRef>(object);
  if (ref == nullptr) return object;
  return hook ? hook(ref) : ref->Resolve();
}

// Family of the alternate space of a Separation or DeviceN array (item 2, resolved).
std::string ReadAlternateFamily(TPDFObject* item, const TPDFLookupHook& hook) {
  if (const auto* name = As<TPDFName>(item)) return name->Value();
  const auto* array = As<TPDFArray>(item);
  if (array == nullptr) return {};
  const auto* first = As<TPDFName>(array->ItemAt(0));
  if (first == nullptr) return {};
  std::string family = first->Value();
  if (family != "ICCBased" || array->Count() < 2) return family;
  const auto* profile = As<TPDFStream>(ResolveOnce(array->ItemAt(1), hook));
  if (profile == nullptr) return family;
  TPDFDictionary* dictionary = profile->Dictionary();
  if (const auto* alternate =
          As<TPDFName>(ResolveOnce(dictionary->GetValue("Alternate", false), hook)))
    return alternate->Value();
  if (const auto* components = As<TPDFNumeric>(ResolveOnce(dictionary->GetValue("N", false), hook))) {
    switch (components->AsInteger()) {
      case 1: return "DeviceGray";
      case 3: return "DeviceRGB";
      case 4: return "DeviceCMYK";
      default: break;
    }
  }
  return family;
}

TPDFTintConversion ChooseConversion(const TPDFFunction* transform, std::size_t inputs,
                                    const std::string& family) {
  if (transform == nullptr || transform->M() != inputs) return TPDFTintConversion::Black;
  switch (transform->N()) {
    case 4:
      if (family == "DeviceCMYK") return TPDFTintConversion::CMYK;
      break;
    case 3:
      if (family == "DeviceRGB" || family == "CalRGB" || family == "ICCBased")
        return TPDFTintConversion::RGB;
      if (family == "Lab") return TPDFTintConversion::Lab;
      break;
    case 1:
      // CalGray is grey here as it is for images.
      if (family == "DeviceGray" || family == "CalGray") return TPDFTintConversion::Gray;
      break;
    default:
      break;
  }
  return TPDFTintConversion::Black;
}

// The colour of a tint transform's outputs, except the CMYK case, which differs between
// Separation and DeviceN.
TPDFColor ConvertCommon(TPDFTintConversion conversion, const double* out,
                        const TPDFSimpleColorManager& manager) {
  switch (conversion) {
    case TPDFTintConversion::RGB:
      return manager.RGBToColor(out[0], out[1], out[2]);
    case TPDFTintConversion::Lab: {
      const TPDFRGB rgb = manager.LabToRGB(out[0], out[1], out[2]);
      return manager.RGBToColor(rgb.R, rgb.G, rgb.B);
    }
    case TPDFTintConversion::Gray:
      return manager.RGBToColor(out[0], out[0], out[0]);
    default:
      return 0;
  }
}

}  // namespace

// ---- Colour manager ----

TPDFRGB TPDFSimpleColorManager::CMYKToRGB(double c, double m, double y, double k) const {
  // Weight of each corner: the product over c, m, y, k of x (bit 1) or 1 - x (bit 0).
  const double cm[4] = {(1 - c) * (1 - m), (1 - c) * m, c * (1 - m), c * m};
  const double yk[4] = {(1 - y) * (1 - k), (1 - y) * k, y * (1 - k), y * k};
  TPDFRGB rgb;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double w = cm[i] * yk[j];
      const double* corner = kCMYKCorners[4 * i + j];
      rgb.R += w * corner[0];
      rgb.G += w * corner[1];
      rgb.B += w * corner[2];
    }
  }
  return rgb;
}

TPDFColor TPDFSimpleColorManager::RGBToColor(double r, double g, double b) const {
  return static_cast<TPDFColor>(UnitToByte(b)) << 16 | static_cast<TPDFColor>(UnitToByte(g)) << 8 |
         UnitToByte(r);
}

std::array<double, 3> TPDFSimpleColorManager::LabToXYZ(double L, double a, double b) const {
  L = Clamp(L, 0, 100);
  a = Clamp(a, aMin_, aMax_);
  b = Clamp(b, bMin_, bMax_);
  const double fy = (L + 16) / 116;
  const double fx = fy + a / 500;
  const double fz = fy - b / 200;
  auto g = [](double t) { return t >= kLabEpsilon ? t * t * t : (t - kLabOffset) * kLabSlope; };
  return {whiteX_ * g(fx), whiteY_ * g(fy), whiteZ_ * g(fz)};
}

TPDFRGB TPDFSimpleColorManager::XYZToRGB(double X, double Y, double Z) const {
  // IEC 61966-2-1 (sRGB): linear matrix, then the transfer curve.
  auto encode = [](double v) {
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return Clamp(v, 0, 1);
  };
  return {encode(2.0416 * X - 0.565 * Y - 0.3447 * Z),
          encode(-0.9692 * X + 1.876 * Y + 0.0416 * Z),
          encode(0.0134 * X - 0.1184 * Y + 1.0152 * Z)};
}

TPDFRGB TPDFSimpleColorManager::LabToRGB(double L, double a, double b) const {
  const auto xyz = LabToXYZ(L, a, b);
  return XYZToRGB(xyz[0], xyz[1], xyz[2]);
}

bool TPDFSimpleColorManager::SetWhitePoint(double X, double Y, double Z) {
  if (X > 0 && Y == 1 && Z > 0 && std::isfinite(X) && std::isfinite(Z)) {
    whiteX_ = X;
    whiteY_ = 1;
    whiteZ_ = Z;
    return true;
  }
  whiteX_ = kDefaultWhiteX;
  whiteY_ = kDefaultWhiteY;
  whiteZ_ = kDefaultWhiteZ;
  return false;
}

void TPDFSimpleColorManager::SetLabRanges(double aMin, double aMax, double bMin, double bMax) {
  aMin_ = aMin;
  aMax_ = aMax;
  bMin_ = bMin;
  bMax_ = bMax;
}

void TPDFSimpleColorManager::PrepareLab(const TPDFLabColorSpace& labSpace) {
  SetWhitePoint(kDefaultWhiteX, kDefaultWhiteY, kDefaultWhiteZ);
  const auto& range = labSpace.Range();
  SetLabRanges(range[0], range[1], range[2], range[3]);
}

// ---- Lab ----

bool TPDFLabColorSpace::ReadColorSpace(const TPDFArray* array) {
  range_ = {-100, 100, -100, 100};
  if (array == nullptr || array->Count() < 2) return false;
  const auto* dictionary = As<TPDFDictionary>(ResolveOnce(array->ItemAt(1), OnLookup));
  if (dictionary == nullptr) return false;

  // An array of exactly `count` numbers, or nothing.
  auto numbers = [&](std::string_view key, std::size_t count, double* out) {
    const auto* values = As<TPDFArray>(ResolveOnce(dictionary->GetValue(key, false), OnLookup));
    if (values == nullptr || values->Count() != count) return;
    double read[4];
    for (std::size_t i = 0; i < count; ++i) {
      const auto* number = As<TPDFNumeric>(ResolveOnce(values->ItemAt(i), OnLookup));
      if (number == nullptr) return;
      read[i] = number->Value();
    }
    std::copy_n(read, count, out);
  };
  numbers("WhitePoint", 3, whitePoint_.data());
  numbers("Range", 4, range_.data());
  return true;
}

// ---- Separation ----

void TPDFSeparationColorSpace::ReadColorSpace(const TPDFArray* array) {
  if (array == nullptr) return;
  if (const auto* name = As<TPDFName>(ResolveOnce(array->ItemAt(1), OnLookup)))
    colorantName_ = name->Value();
  alternateFamily_ = ReadAlternateFamily(ResolveOnce(array->ItemAt(2), OnLookup), OnLookup);
  if (array->Count() >= 4) tintTransform_ = MakeFunction(ResolveOnce(array->ItemAt(3), OnLookup));
  conversion_ = ChooseConversion(tintTransform_.get(), 1, alternateFamily_);
}

TPDFColor TPDFSeparationColorSpace::Convert(double tint) {
  currentColor_ = 0;
  if (conversion_ == TPDFTintConversion::Black) return 0;
  double out[4] = {};
  tintTransform_->Evaluate(std::span<const double>(&tint, 1), std::span<double>(out));
  if (conversion_ == TPDFTintConversion::CMYK) {
    const TPDFRGB rgb = manager_->CMYKToRGB(out[0], out[1], out[2], out[3]);
    return manager_->RGBToColor(rgb.R, rgb.G, rgb.B);
  }
  return ConvertCommon(conversion_, out, *manager_);
}

TPDFColor TPDFSeparationColorSpace::TintToColor(double tint) {
  // 8-bit images give tints k / 255: those are looked up by k.
  if (tint >= 0 && tint <= 1) {
    const auto k = static_cast<std::size_t>(std::nearbyint(tint * 255));
    if (static_cast<double>(k) / 255 == tint) {
      if (!byteMemoSet_[k]) {
        byteMemo_[k] = Convert(tint);
        byteMemoSet_[k] = true;
      }
      return currentColor_ = byteMemo_[k];
    }
  }
  const auto bits = std::bit_cast<std::uint64_t>(tint);
  if (const auto it = otherMemo_.find(bits); it != otherMemo_.end()) return currentColor_ = it->second;
  const TPDFColor color = Convert(tint);
  if (otherMemo_.size() >= kMaxSeparationMemo) otherMemo_.clear();
  otherMemo_.emplace(bits, color);
  return currentColor_ = color;
}

// ---- DeviceN ----

void TPDFDeviceNColorSpace::ReadColorSpace(const TPDFArray* array) {
  if (array == nullptr) return;
  if (const auto* names = As<TPDFArray>(ResolveOnce(array->ItemAt(1), OnLookup))) {
    colorantCount_ = static_cast<std::int32_t>(
        std::min<std::size_t>(names->Count(), std::numeric_limits<std::int32_t>::max()));
    colorantNames_.reserve(names->Count());
    for (TPDFObject* item : names->Items()) {
      const auto* name = As<TPDFName>(item);
      colorantNames_.push_back(name != nullptr ? name->Value() : std::string());
    }
  }
  alternateFamily_ = ReadAlternateFamily(ResolveOnce(array->ItemAt(2), OnLookup), OnLookup);
  if (array->Count() >= 4) tintTransform_ = MakeFunction(ResolveOnce(array->ItemAt(3), OnLookup));
  // The arity is checked against the tints of each call.
  conversion_ = ChooseConversion(tintTransform_.get(),
                                 tintTransform_ != nullptr ? tintTransform_->M() : 0,
                                 alternateFamily_);
}

TPDFColor TPDFDeviceNColorSpace::Convert(std::span<const double> tints) {
  currentColor_ = 0;
  if (conversion_ == TPDFTintConversion::Black || tints.size() != tintTransform_->M()) return 0;
  scratchOutputs_.assign(tintTransform_->N(), 0.0);
  tintTransform_->Evaluate(tints, std::span<double>(scratchOutputs_));
  const double* out = scratchOutputs_.data();
  if (conversion_ == TPDFTintConversion::CMYK) {
    // DeviceN's own rule: black added to each ink, not the corner interpolation.
    const double c = out[0], m = out[1], y = out[2], k = out[3];
    const double r = 1 - std::min(k + c * (1 - k), 1.0);
    const double g = 1 - std::min(k + m * (1 - k), 1.0);
    const double b = 1 - std::min(k + y * (1 - k), 1.0);
    return manager_->RGBToColor(r, g, b);
  }
  return ConvertCommon(conversion_, out, *manager_);
}

TPDFColor TPDFDeviceNColorSpace::TintToColor(std::span<const double> tints) {
  // No function takes that many inputs: black, and no memo sized by a hostile count.
  if (tints.size() > kMaxFunctionInputs) return currentColor_ = 0;
  // Key: each tint in thousandths, as if written with three decimals.
  scratchKey_.resize(tints.size());
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (std::size_t i = 0; i < tints.size(); ++i) {
    const double q = std::nearbyint(Clamp(tints[i] * 1000, -kMaxQuantisedTint, kMaxQuantisedTint));
    scratchKey_[i] = static_cast<std::int32_t>(q);
    hash = (hash ^ static_cast<std::uint32_t>(scratchKey_[i])) * 1099511628211ull;
  }
  if (memoKeyLength_ != tints.size() || memoUsed_.empty()) {
    memoKeyLength_ = tints.size();
    memoKeys_.assign(kDeviceNMemoSlots * memoKeyLength_, 0);
    memoColors_.assign(kDeviceNMemoSlots, 0);
    memoUsed_.assign(kDeviceNMemoSlots, 0);
    memoCount_ = 0;
  }
  auto slotOf = [&](std::uint64_t h) { return static_cast<std::size_t>(h) & (kDeviceNMemoSlots - 1); };
  auto matches = [&](std::size_t slot) {
    return std::equal(scratchKey_.begin(), scratchKey_.end(),
                      memoKeys_.begin() + static_cast<std::ptrdiff_t>(slot * memoKeyLength_));
  };
  std::size_t slot = slotOf(hash);
  while (memoUsed_[slot]) {
    if (matches(slot)) return currentColor_ = memoColors_[slot];
    slot = (slot + 1) & (kDeviceNMemoSlots - 1);
  }

  const TPDFColor color = Convert(tints);
  if (memoCount_ > kMaxDeviceNMemo) {
    std::fill(memoUsed_.begin(), memoUsed_.end(), 0);
    memoCount_ = 0;
    slot = slotOf(hash);
  }
  memoUsed_[slot] = 1;
  std::copy(scratchKey_.begin(), scratchKey_.end(),
            memoKeys_.begin() + static_cast<std::ptrdiff_t>(slot * memoKeyLength_));
  memoColors_[slot] = color;
  ++memoCount_;
  return currentColor_ = color;
}
