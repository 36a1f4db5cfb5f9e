// Colour manager and colour spaces: CMYK corners, rounding to colour values, Lab at known
// points, and tint conversion of Separation and DeviceN spaces with their memos.
#include "pdf/image/colour_space.h"

#include "pdf/core/structure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace {

constexpr TPDFColor Color(int r, int g, int b) {
  return static_cast<TPDFColor>(b) << 16 | static_cast<TPDFColor>(g) << 8 |
         static_cast<TPDFColor>(r);
}

void ExpectRGB(const TPDFRGB& rgb, double r, double g, double b, double tolerance,
               const std::string& label) {
  EXPECT_NEAR(rgb.R, r, tolerance) << label;
  EXPECT_NEAR(rgb.G, g, tolerance) << label;
  EXPECT_NEAR(rgb.B, b, tolerance) << label;
}

TEST(ColourManagerTest, CMYKCornersAndInterpolation) {
  TPDFSimpleColorManager manager;
  ExpectRGB(manager.CMYKToRGB(0, 0, 0, 0), 1, 1, 1, 1e-12, "white");
  ExpectRGB(manager.CMYKToRGB(0, 0, 0, 1), 0.1373, 0.1216, 0.1255, 1e-12, "K");
  ExpectRGB(manager.CMYKToRGB(1, 1, 1, 0), 0.2118, 0.2119, 0.2235, 1e-12, "CMY");
  ExpectRGB(manager.CMYKToRGB(0, 1, 0, 0), 0.9255, 0, 0.5490, 1e-12, "M");
  ExpectRGB(manager.CMYKToRGB(1, 0, 1, 1), 0, 0.0745, 0, 1e-12, "CYK");
  ExpectRGB(manager.CMYKToRGB(1, 1, 1, 1), 0, 0, 0, 1e-12, "all inks");

  // Interior points against the expanded polynomial for red (coefficients to 4 decimals).
  const double points[][4] = {{0.2, 0.4, 0.6, 0.3}, {0.9, 0.1, 0.5, 0.05}, {0.5, 0.5, 0.5, 0.5}};
  for (const auto& p : points) {
    const double c = p[0], m = p[1], y = p[2], k = p[3];
    const double r = 1 - c - 0.8627 * k - 0.0745 * m + 0.2549 * c * m + 0.8627 * c * k +
                     0.0784 * k * m - 0.0275 * k * y + 0.0039 * m * y - 0.2588 * c * k * m +
                     0.0275 * c * k * y + 0.0275 * c * m * y + 0.0157 * k * m * y -
                     0.0471 * c * k * m * y;
    EXPECT_NEAR(manager.CMYKToRGB(c, m, y, k).R, r, 1e-3) << c << " " << m << " " << y << " " << k;
  }
}

TEST(ColourManagerTest, RGBToColorRoundsHalvesToEvenAndClamps) {
  TPDFSimpleColorManager manager;
  struct {
    double r, g, b;
    TPDFColor expected;
  } cases[] = {
      {1, 0, 0, 0x0000FF},
      {0, 1, 0, 0x00FF00},
      {0, 0, 1, 0xFF0000},
      {2.5 / 255, 3.5 / 255, 0.5, Color(2, 4, 128)},
      // Out of range and non-finite channels never reach a neighbour.
      {1.5, -0.5, std::nan(""), 0x0000FF},
      {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), 0,
       0x00FF00},
  };
  for (const auto& c : cases)
    EXPECT_EQ(manager.RGBToColor(c.r, c.g, c.b), c.expected) << c.r << " " << c.g << " " << c.b;
}

TEST(ColourManagerTest, LabAtKnownPoints) {
  TPDFSimpleColorManager manager;
  ExpectRGB(manager.LabToRGB(100, 0, 0), 1, 1, 0.99995, 2e-5, "white");
  EXPECT_EQ(manager.RGBToColor(1, 1, 0.99995), 0xFFFFFF);
  ExpectRGB(manager.LabToRGB(0, 0, 0), 0, 0, 0, 1e-12, "black");
  // Mid grey comes out within a byte of the published sRGB grey; a red and a blue keep
  // their hue (the matrix is a wide-gamut one, so saturated colours come out duller).
  auto bytes = [&](double L, double a, double b) {
    const TPDFRGB rgb = manager.LabToRGB(L, a, b);
    return manager.RGBToColor(rgb.R, rgb.G, rgb.B);
  };
  auto near = [](TPDFColor actual, TPDFColor expected) {
    for (int shift : {0, 8, 16}) {
      const int x = static_cast<int>(actual >> shift & 0xFF);
      const int y = static_cast<int>(expected >> shift & 0xFF);
      if (std::abs(x - y) > 1) return false;
    }
    return true;
  };
  EXPECT_PRED2(near, bytes(50, 0, 0), Color(119, 119, 119));
  const TPDFRGB red = manager.LabToRGB(53.24, 80.09, 67.2);
  EXPECT_GT(red.R, 0.8);
  EXPECT_LT(red.G + red.B, 0.1);
  const TPDFRGB blue = manager.LabToRGB(32.3, 79.19, -107.86);
  EXPECT_GT(blue.B, 0.9);
  EXPECT_GT(blue.B, 3 * blue.R);
  EXPECT_LT(blue.G, 0.1);

  // L outside 0..100 (or NaN) and a, b outside the ranges are clamped.
  EXPECT_EQ(bytes(150, 0, 0), bytes(100, 0, 0));
  EXPECT_EQ(bytes(std::nan(""), 0, 0), 0u);
  EXPECT_EQ(bytes(50, 500, -500), bytes(50, 127, -128));
  manager.SetLabRanges(-20, 20, -30, 30);
  EXPECT_EQ(bytes(50, 500, -500), bytes(50, 20, -30));
}

TEST(ColourManagerTest, WhitePointNeedsUnitYAndPositiveXZ) {
  TPDFSimpleColorManager manager;
  EXPECT_TRUE(manager.SetWhitePoint(0.9642, 1, 0.8249));
  EXPECT_EQ(manager.WhitePoint(), (std::array<double, 3>{0.9642, 1, 0.8249}));
  const double rejected[][3] = {{0.9, 0.9, 1}, {0, 1, 1}, {1, 1, -1}, {std::nan(""), 1, 1}};
  for (const auto& w : rejected) {
    manager.SetWhitePoint(0.9642, 1, 0.8249);
    EXPECT_FALSE(manager.SetWhitePoint(w[0], w[1], w[2]));
    EXPECT_EQ(manager.WhitePoint(), (std::array<double, 3>{0.9505, 1.0, 1.089}));
  }
}

class ColourSpaceTest : public ::testing::Test {
 protected:
  ColourSpaceTest() {
    registry_.OnLookupObject = [this](TPDFIndRef*, std::int32_t number, std::int32_t) {
      const auto it = objects_.find(number);
      return it != objects_.end() ? it->second : nullptr;
    };
    objects_[20] = registry_.NewStreamWith(
        As<TPDFDictionary>(Parse("<< /N 4 >>")), std::string("profile"));
    objects_[21] = registry_.NewStreamWith(
        As<TPDFDictionary>(Parse("<< /N 4 /Alternate /DeviceRGB >>")), std::string("profile"));
    objects_[22] = registry_.NewStreamWith(As<TPDFDictionary>(Parse("<< /N 1 >>")),
                                           std::string("profile"));
  }

  TPDFObject* Parse(std::string_view text) { return registry_.ParseObject(text).Object; }
  const TPDFArray* Array(std::string_view text) { return As<TPDFArray>(Parse(text)); }

  TPDFColor Separation(const std::string& alternate, const std::string& function, double tint) {
    TPDFSeparationColorSpace space(&manager_);
    space.ReadColorSpace(Array("[/Separation /Spot " + alternate + " " + function + "]"));
    return space.TintToColor(tint);
  }

  TPDFStructure registry_;
  std::map<std::int32_t, TPDFObject*> objects_;
  TPDFSimpleColorManager manager_;
};

TEST_F(ColourSpaceTest, LabSpaceReadsRangeOnlyWhenExactlyFourNumbers) {
  objects_[5] = Parse("<< /WhitePoint [0.9642 1 0.8249] /Range [-50 50 -60 60] >>");
  struct {
    const char* array;
    bool found;
    std::array<double, 4> range;
  } cases[] = {
      {"[/Lab 5 0 R]", true, {-50, 50, -60, 60}},
      {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", true, {-100, 100, -100, 100}},
      {"[/Lab << /Range [-10 10 -20] >>]", true, {-100, 100, -100, 100}},
      {"[/Lab << /Range [-10 10 -20 /x] >>]", true, {-100, 100, -100, 100}},
      {"[/Lab << /Range [-10 10 -20 20 30] >>]", true, {-100, 100, -100, 100}},
      {"[/Lab]", false, {-100, 100, -100, 100}},
      {"[/Lab /NotADictionary]", false, {-100, 100, -100, 100}},
  };
  for (const auto& c : cases) {
    TPDFLabColorSpace lab;
    EXPECT_EQ(lab.ReadColorSpace(Array(c.array)), c.found) << c.array;
    EXPECT_EQ(lab.Range(), c.range) << c.array;
  }

  TPDFLabColorSpace lab;
  lab.ReadColorSpace(Array("[/Lab 5 0 R]"));
  EXPECT_EQ(lab.WhitePoint(), (std::array<double, 3>{0.9642, 1, 0.8249}));
  manager_.SetWhitePoint(0.9642, 1, 0.8249);
  manager_.PrepareLab(lab);
  EXPECT_EQ(manager_.WhitePoint(), (std::array<double, 3>{0.9505, 1.0, 1.089}));
  EXPECT_EQ(manager_.LabRanges(), (std::array<double, 4>{-50, 50, -60, 60}));
}

TEST_F(ColourSpaceTest, SeparationConvertsThroughTheAlternate) {
  const std::string ramp = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] >>";
  const std::string rgb = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0.2] >>";
  const std::string grey = "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] >>";
  const std::string lab = "<< /FunctionType 2 /Domain [0 1] /C0 [100 0 0] /C1 [0 0 0] >>";
  struct Case {
    std::string alternate, function;
    double tint;
    TPDFColor expected;
  } cases[] = {
      // 100% K through the 16-corner interpolation: (0.1373, 0.1216, 0.1255).
      {"/DeviceCMYK", ramp, 1, Color(35, 31, 32)},
      {"/DeviceCMYK", ramp, 0, 0xFFFFFF},
      {"/DeviceRGB", rgb, 1, Color(255, 128, 51)},
      {"/CalRGB", rgb, 1, Color(255, 128, 51)},
      {"[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]", rgb, 1, Color(255, 128, 51)},
      {"/DeviceGray", grey, 0.5, Color(128, 128, 128)},
      {"/CalGray", grey, 0.25, Color(191, 191, 191)},
      {"/Lab", lab, 0, 0xFFFFFF},
      {"/Lab", lab, 1, 0},
      // ICCBased: the stream's Alternate, else its N.
      {"[/ICCBased 20 0 R]", ramp, 1, Color(35, 31, 32)},
      {"[/ICCBased 21 0 R]", rgb, 1, Color(255, 128, 51)},
      {"[/ICCBased 22 0 R]", grey, 0.5, Color(128, 128, 128)},
      {"[/ICCBased 99 0 R]", rgb, 1, Color(255, 128, 51)},
      // Arity or family that do not fit, or no transform at all: black.
      {"/DeviceRGB", ramp, 0, 0},
      {"/DeviceCMYK", rgb, 0, 0},
      {"/DeviceGray", rgb, 0, 0},
      {"/Pattern", grey, 0, 0},
      {"/DeviceGray", "<< /FunctionType 2 /Domain [0 1 0 1] /C0 [1] >>", 0, 0},
      {"/DeviceGray", "<< /FunctionType 7 /Domain [0 1] >>", 0, 0},
      // Outputs outside 0..1 are clamped per channel.
      {"/DeviceRGB", "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1.5 -0.5 0] >>", 1,
       0x0000FF},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Separation(c.alternate, c.function, c.tint), c.expected)
        << c.alternate << " " << c.function << " " << c.tint;

  TPDFSeparationColorSpace missing(&manager_);
  missing.ReadColorSpace(Array("[/Separation /Spot /DeviceGray]"));
  EXPECT_EQ(missing.TintToColor(0), 0u);
  EXPECT_EQ(missing.ColorantName(), "Spot");
  EXPECT_EQ(missing.AlternateFamily(), "DeviceGray");
}

TEST_F(ColourSpaceTest, SeparationTintOneUsesTheLastStitchedFunction) {
  const std::string stitching =
      "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
      "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 1 1] >>"
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0 0] >> ] >>";
  EXPECT_EQ(Separation("/DeviceRGB", stitching, 1.0), 0x0000FF);
  EXPECT_EQ(Separation("/DeviceRGB", stitching, 0.25), 0xFFFFFF);
}

TEST_F(ColourSpaceTest, SeparationMemoKeepsEveryTintApart) {
  TPDFSeparationColorSpace space(&manager_);
  space.ReadColorSpace(Array(
      "[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>]"));
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < 256; ++k) {
      EXPECT_EQ(space.TintToColor(k / 255.0), Color(k, k, k)) << k;
      EXPECT_EQ(space.CurrentColor(), Color(k, k, k));
    }
    for (const double t : {0.1, 0.30001, 0.7777, -0.5, 3.0})
      EXPECT_EQ(space.TintToColor(t), manager_.RGBToColor(t, t, t)) << t;
    EXPECT_EQ(space.TintToColor(std::nan("")), 0u);
  }
}

TEST_F(ColourSpaceTest, SeparationPassesOnFunctionFailures) {
  objects_[8] = registry_.NewStreamWith(
      As<TPDFDictionary>(Parse("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>")),
      std::string("{ 0 div }"));
  TPDFSeparationColorSpace space(&manager_);
  space.ReadColorSpace(Array("[/Separation /Spot /DeviceGray 8 0 R]"));
  EXPECT_THROW(space.TintToColor(0.5), EPDFFunctionError);
  EXPECT_EQ(space.CurrentColor(), 0u);
  EXPECT_THROW(space.TintToColor(0.5), EPDFFunctionError);  // failures are not memoised
}

TEST_F(ColourSpaceTest, DeviceNConvertsWithItsOwnCMYKRule) {
  objects_[8] = registry_.NewStreamWith(
      As<TPDFDictionary>(Parse("<< /FunctionType 4 /Domain [0 1 0 1 0 1 0 1] "
                               "/Range [0 1 0 1 0 1 0 1] >>")),
      std::string("{ }"));
  TPDFDeviceNColorSpace space(&manager_);
  space.ReadColorSpace(Array("[/DeviceN [/Cyan /Magenta /Yellow /Black] /DeviceCMYK 8 0 R]"));
  EXPECT_EQ(space.ColorantCount(), 4);
  EXPECT_EQ(space.ColorantNames(), (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black"}));
  EXPECT_EQ(space.TintToColor(std::vector<double>{0.2, 0.4, 0.6, 0}), Color(204, 153, 102));
  // r = 1 - min(k + c(1 - k), 1): here 0, 0.25 and 0.5.
  EXPECT_EQ(space.TintToColor(std::vector<double>{1, 0.5, 0, 0.5}), Color(0, 64, 128));
  EXPECT_EQ(space.TintToColor(std::vector<double>{0, 0, 0, 1}), 0u);
  // The wrong number of tints, or of too many, gives black.
  EXPECT_EQ(space.TintToColor(std::vector<double>{0, 0, 0}), 0u);
  EXPECT_EQ(space.TintToColor(std::vector<double>(40, 0.0)), 0u);
}

TEST_F(ColourSpaceTest, DeviceNAlternatesAndArity) {
  const std::string two = "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>";
  objects_[8] = registry_.NewStreamWith(As<TPDFDictionary>(Parse(two)), std::string("{ 0 }"));
  struct Case {
    const char* array;
    TPDFColor expected;
  } cases[] = {
      {"[/DeviceN [/A /B] /DeviceRGB 8 0 R]", Color(51, 128, 0)},
      {"[/DeviceN [/A /B] [/ICCBased 22 0 R] 8 0 R]", 0},       // grey needs one output
      {"[/DeviceN [/A /B] [/ICCBased 21 0 R] 8 0 R]", Color(51, 128, 0)},
      {"[/DeviceN [/A /B /C] /DeviceRGB 8 0 R]", 0},             // three colorants, m = 2
      {"[/DeviceN [/A /B] /DeviceRGB]", 0},
  };
  for (const auto& c : cases) {
    TPDFDeviceNColorSpace space(&manager_);
    space.ReadColorSpace(Array(c.array));
    const std::vector<double> tints(static_cast<std::size_t>(space.ColorantCount()), 0.0);
    // The program pushes 0 above the inputs (0.2, 0.5): outputs (0.2, 0.5, 0).
    std::vector<double> inputs = tints;
    if (inputs.size() >= 2) inputs[0] = 0.2, inputs[1] = 0.5;
    EXPECT_EQ(space.TintToColor(inputs), c.expected) << c.array;
  }
}

TEST_F(ColourSpaceTest, DeviceNMemoSharesTintsEqualToThreeDecimals) {
  const char* array =
      "[/DeviceN [/Spot] /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>]";
  TPDFDeviceNColorSpace first(&manager_);
  first.ReadColorSpace(Array(array));
  // Both tints read 0.124 to three decimals; alone, the second would give 32.
  EXPECT_EQ(first.TintToColor(std::vector<double>{0.12351}), Color(31, 31, 31));
  EXPECT_EQ(first.TintToColor(std::vector<double>{0.1244}), Color(31, 31, 31));
  TPDFDeviceNColorSpace fresh(&manager_);
  fresh.ReadColorSpace(Array(array));
  EXPECT_EQ(fresh.TintToColor(std::vector<double>{0.1244}), Color(32, 32, 32));

  // Past the memo's limit it starts over; every colour stays right.
  TPDFDeviceNColorSpace space(&manager_);
  space.ReadColorSpace(Array(array));
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i <= 1000; ++i) {
      const double t = i / 1000.0;
      EXPECT_EQ(space.TintToColor(std::vector<double>{t}), manager_.RGBToColor(t, t, t)) << i;
    }
  }
}

}  // namespace
