// Colour conversions of the image decoder: the colour manager (CMYK, Lab and RGB to colour
// values) and the Lab, Separation and DeviceN colour-space arrays (ISO 32000-1, 8.6).
//
// Channels are 64-bit floats, 0..1 unless said otherwise. A colour value is 0x00BBGGRR
// (red in the low byte). Every conversion to bytes clamps to 0..255 first (NaN gives 0),
// so an out-of-range or non-finite function output never spills into another channel.
//
// Ownership: a colour space owns its tint transform; it borrows the colour manager, which
// must outlive it. ReadColorSpace reads the array while its registry lives; afterwards the
// space needs nothing from the registry.
//
// Failures: a space that cannot be read converts every tint to black. TintToColor passes on
// the EPDFFunctionError of a failing tint transform (functions.h).
//
// Not thread-safe: tint conversions are memoised per space object (one object per image).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/image/functions.h"

class TPDFObject;
class TPDFArray;
class TPDFIndRef;
class TPDFLabColorSpace;

// 0x00BBGGRR.
using TPDFColor = std::uint32_t;

struct TPDFRGB {
  double R = 0;
  double G = 0;
  double B = 0;
};

// x in 0..1 to a byte: x * 255 rounded to nearest, ties to even; clamped, NaN gives 0.
inline std::uint8_t UnitToByte(double x) {
  if (!(x > 0)) return 0;
  if (x >= 1) return 255;
  return static_cast<std::uint8_t>(std::nearbyint(x * 255));
}

// How a tint transform's outputs become a colour, decided once from its output count and
// the alternate family.
enum class TPDFTintConversion : std::uint8_t { Black, CMYK, RGB, Lab, Gray };

// Resolves a reference one level; unset means TPDFIndRef::Resolve.
using TPDFLookupHook = std::function<TPDFObject*(TPDFIndRef*)>;

class TPDFColorManager {
 public:
  virtual ~TPDFColorManager() = default;
  virtual TPDFRGB CMYKToRGB(double c, double m, double y, double k) const = 0;
  virtual TPDFColor RGBToColor(double r, double g, double b) const = 0;
  virtual TPDFRGB LabToRGB(double L, double a, double b) const = 0;
};

class TPDFSimpleColorManager final : public TPDFColorManager {
 public:
  static constexpr double kDefaultWhiteX = 0.9505;
  static constexpr double kDefaultWhiteY = 1.0;
  static constexpr double kDefaultWhiteZ = 1.089;

  // Multilinear interpolation between the RGB values of the 16 corners of the CMYK cube.
  // Inputs in 0..1 give outputs in 0..1; others extrapolate (no clamping).
  TPDFRGB CMYKToRGB(double c, double m, double y, double k) const override;
  // Channels clamped to 0..1 (NaN gives 0), each to a byte with UnitToByte.
  TPDFColor RGBToColor(double r, double g, double b) const override;
  // LabToXYZ then XYZToRGB; the result is clamped to 0..1.
  TPDFRGB LabToRGB(double L, double a, double b) const override;

  // L clamped to 0..100 (NaN gives 0), a and b to the Lab ranges; CIE 1976 L*a*b* to XYZ
  // relative to the white point.
  std::array<double, 3> LabToXYZ(double L, double a, double b) const;
  // XYZ to linear sRGB, then the sRGB transfer curve, clamped to 0..1.
  TPDFRGB XYZToRGB(double X, double Y, double Z) const;

  // (X, 1, Z) with X, Z > 0 becomes the white point (true); anything else restores the
  // default white point (false).
  bool SetWhitePoint(double X, double Y, double Z);
  void SetLabRanges(double aMin, double aMax, double bMin, double bMax);
  // Default white point (the space's WhitePoint is not used) and the space's Range.
  void PrepareLab(const TPDFLabColorSpace& labSpace);

  bool UsePolynomialCMYK() const { return true; }
  std::array<double, 3> WhitePoint() const { return {whiteX_, whiteY_, whiteZ_}; }
  std::array<double, 4> LabRanges() const { return {aMin_, aMax_, bMin_, bMax_}; }

 private:
  double whiteX_ = kDefaultWhiteX;
  double whiteY_ = kDefaultWhiteY;
  double whiteZ_ = kDefaultWhiteZ;
  double aMin_ = -128;
  double aMax_ = 127;
  double bMin_ = -128;
  double bMax_ = 127;
};

// [/Lab << /WhitePoint [..] /Range [amin amax bmin bmax] >>]
class TPDFLabColorSpace {
 public:
  TPDFLookupHook OnLookup;

  // Needs at least two items, the second (resolved once) a dictionary; returns whether
  // it was found. Range: exactly four numbers, else -100 100 -100 100.
  bool ReadColorSpace(const TPDFArray* array);

  // Stored, not used by any conversion.
  const std::array<double, 3>& WhitePoint() const { return whitePoint_; }
  // a minimum, a maximum, b minimum, b maximum.
  const std::array<double, 4>& Range() const { return range_; }

 private:
  std::array<double, 3> whitePoint_{TPDFSimpleColorManager::kDefaultWhiteX,
                                    TPDFSimpleColorManager::kDefaultWhiteY,
                                    TPDFSimpleColorManager::kDefaultWhiteZ};
  std::array<double, 4> range_{-100, 100, -100, 100};
};

// [/Separation /Colorant alternate tintTransform]
class TPDFSeparationColorSpace {
 public:
  // The manager is borrowed and must outlive the space.
  explicit TPDFSeparationColorSpace(TPDFSimpleColorManager* manager) : manager_(manager) {}

  TPDFLookupHook OnLookup;

  void ReadColorSpace(const TPDFArray* array);
  // CurrentColor := the colour of tint t (also returned). Memoised: a tint seen before
  // is not evaluated again. Throws EPDFFunctionError from the tint transform.
  TPDFColor TintToColor(double tint);
  TPDFColor CurrentColor() const { return currentColor_; }

  const std::string& AlternateFamily() const { return alternateFamily_; }
  const std::string& ColorantName() const { return colorantName_; }
  const TPDFFunction* TintTransform() const { return tintTransform_.get(); }

 private:
  TPDFColor Convert(double tint);

  std::string alternateFamily_;
  std::string colorantName_;
  std::unique_ptr<TPDFFunction> tintTransform_;
  TPDFTintConversion conversion_ = TPDFTintConversion::Black;
  TPDFSimpleColorManager* manager_;
  TPDFColor currentColor_ = 0;
  // Other tints memoised before that memo is emptied: the decoder passes at most 256
  // distinct tints, other callers must not grow it without bound.
  static constexpr std::size_t kMaxSeparationMemo = 4096;
  // Memo: tints k / 255 (what 8-bit images give) in a table, any other tint by its bits.
  std::array<TPDFColor, 256> byteMemo_{};
  std::array<bool, 256> byteMemoSet_{};
  std::unordered_map<std::uint64_t, TPDFColor> otherMemo_;
};

// [/DeviceN [/Names ...] alternate tintTransform (attributes)]
class TPDFDeviceNColorSpace {
 public:
  // The manager is borrowed and must outlive the space.
  explicit TPDFDeviceNColorSpace(TPDFSimpleColorManager* manager) : manager_(manager) {}

  TPDFLookupHook OnLookup;

  void ReadColorSpace(const TPDFArray* array);
  // CurrentColor := the colour of the tints (also returned). Memoised by the tints rounded
  // to three decimals, so tints that agree to three decimals share a colour; the memo is
  // emptied when it passes kMaxDeviceNMemo entries. Throws EPDFFunctionError from the
  // tint transform.
  TPDFColor TintToColor(std::span<const double> tints);
  TPDFColor CurrentColor() const { return currentColor_; }

  const std::string& AlternateFamily() const { return alternateFamily_; }
  const std::vector<std::string>& ColorantNames() const { return colorantNames_; }
  // Items of the names array: the components per pixel of a DeviceN image.
  std::int32_t ColorantCount() const { return colorantCount_; }
  const TPDFFunction* TintTransform() const { return tintTransform_.get(); }

  // Memo entries kept before the memo is emptied: enough for the distinct colours of
  // most DeviceN images, small enough to stay in cache.
  static constexpr std::size_t kMaxDeviceNMemo = 1000;

 private:
  TPDFColor Convert(std::span<const double> tints);

  std::string alternateFamily_;
  std::vector<std::string> colorantNames_;
  std::unique_ptr<TPDFFunction> tintTransform_;
  TPDFTintConversion conversion_ = TPDFTintConversion::Black;
  TPDFSimpleColorManager* manager_;
  std::int32_t colorantCount_ = 0;
  TPDFColor currentColor_ = 0;
  // Open-addressing memo: slot i holds a key of memoKeyLength_ values at
  // memoKeys_[i * memoKeyLength_]; the tints are quantised to thousandths.
  std::vector<std::int32_t> memoKeys_;
  std::vector<TPDFColor> memoColors_;
  std::vector<std::uint8_t> memoUsed_;
  std::size_t memoKeyLength_ = 0;
  std::size_t memoCount_ = 0;
  std::vector<std::int32_t> scratchKey_;
  std::vector<double> scratchOutputs_;
};
