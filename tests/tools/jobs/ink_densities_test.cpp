// Neutral densities of CMYK colours through the ink model and through a page's profile, and of CIELAB
// lightness.
#include "ink_densities.h"

#include <lcms2.h>

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "cmyk_test_profile.h"

namespace inktrap::cli {
namespace {

// Cyan's solid L* 55.
std::vector<uint8_t> TestCmykProfile() {
  return test_support::TwoPointCmykProfile({55, -37, -50});
}

TEST(InkDensities, TheModelReadsTheTableForSolidsAndAddsTints) {
  const DensityMeter meter({});
  EXPECT_FALSE(meter.UsesProfile());
  for (size_t ink = 0; ink < 4; ++ink) {
    host::CmykEquivalent solid{};
    solid[ink] = 1;
    EXPECT_NEAR(meter.OfCmyk(solid), kProcessDensities[ink], 1e-12) << ink;
  }
  EXPECT_DOUBLE_EQ(meter.OfCmyk({0, 0, 0, 0}), 0);
  // A 40 % cyan with 20 % yellow: Yule-Nielsen tints (n 1.7), whose densities add up.
  const auto tint = [](double amount, double solid) {
    return -1.7 * std::log10(1 - amount * (1 - std::pow(10, -solid / 1.7)));
  };
  const double expected = tint(0.4, 0.61) + tint(0.2, 0.16);
  EXPECT_NEAR(meter.OfCmyk({0.4, 0, 0.2, 0}), expected, 1e-12);
  // A half tone reads darker than half the solid.
  EXPECT_GT(meter.OfCmyk({0, 0, 0, 0.5}), 0.40);
  // Plane bytes read as the amounts they stand for: 153 is 40 %, 204 is 20 %.
  const uint32_t pixel = 153u | 255u << 8 | 204u << 16 | 255u << 24;
  EXPECT_NEAR(meter.OfPixels(std::vector<uint32_t>{pixel})[0], expected, 1e-12);
  // A red spot's equivalent reads darker than cyan, lighter than black.
  const double red = meter.OfCmyk({0, 0.91, 0.76, 0.06});
  EXPECT_GT(red, kProcessDensities[0]);
  EXPECT_LT(red, kProcessDensities[3]);
}

TEST(InkDensities, LightnessConvertsAsCieDefinesIt) {
  EXPECT_DOUBLE_EQ(DensityOfLuminance(LuminanceOfLightness(100)), 0);
  EXPECT_NEAR(LuminanceOfLightness(50), 0.18419, 1e-5);
  EXPECT_NEAR(LuminanceOfLightness(5), 5 / 903.3, 1e-12);
  // Darker than the darkest a print reaches reads as 4.
  EXPECT_DOUBLE_EQ(DensityOfLuminance(LuminanceOfLightness(0)), 4);
  EXPECT_DOUBLE_EQ(DensityOfLuminance(0.01), 2);
}

TEST(InkDensities, APagesCmykProfileMeasuresRelativeToItsPaper) {
  const std::vector<uint8_t> profile = TestCmykProfile();
  const DensityMeter meter(profile);
  ASSERT_TRUE(meter.UsesProfile());
  EXPECT_NEAR(meter.OfCmyk({0, 0, 0, 0}), 0, 0.01);
  EXPECT_NEAR(meter.OfCmyk({1, 0, 0, 0}), DensityOfLuminance(LuminanceOfLightness(55)), 0.02);
  EXPECT_GT(meter.OfCmyk({0, 0, 0, 1}), 3);

  // A profile that is not CMYK is passed over for the model.
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsUInt32Number bytes = 0;
  cmsSaveProfileToMem(srgb, nullptr, &bytes);
  std::vector<uint8_t> rgb(bytes);
  cmsSaveProfileToMem(srgb, rgb.data(), &bytes);
  cmsCloseProfile(srgb);
  EXPECT_FALSE(DensityMeter(rgb).UsesProfile());
  EXPECT_FALSE(DensityMeter(std::vector<uint8_t>{1, 2, 3}).UsesProfile());
}

}  // namespace
}  // namespace inktrap::cli
