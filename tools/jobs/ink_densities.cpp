/*
 * Colours become neutral densities by one of two routes, fixed when the meter is built. A CMYK
 * profile gives an lcms2 transform to XYZ, whose Y is turned into a density; without a transform
 * the tint formula answers. Packed pixels are unpacked into amounts and take the same
 * single-colour path.
 */
#include "ink_densities.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

namespace inktrap::cli {

namespace {

// Above zero, so that the logarithm of a black without any light stays finite.
constexpr double kDarkest = 1e-4;

struct ProfileClose {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileClose>;

double ModelDensity(const host::CmykEquivalent& amounts) {
  double density = 0;
  for (size_t ink = 0; ink < 4; ++ink) {
    const double solid = std::pow(10.0, -kProcessDensities[ink] / kYuleNielsen);
    // Half black: solid = 10^(-1.70 / 1.7) = 0.1, so 1 - 0.5 * 0.9 = 0.55 and the tint reads about
    // 0.44; full black reads 1.70.
    density -= kYuleNielsen * std::log10(1 - std::clamp(amounts[ink], 0.0, 1.0) * (1 - solid));
  }
  return density;
}

}  // namespace

double DensityOfLuminance(double luminance) {
  return -std::log10(std::clamp(luminance, kDarkest, 1.0));
}

double LuminanceOfLightness(double lightness) {
  // CIE's inverse of L*, with its linear part near black.
  const double f = (lightness + 16) / 116;
  // The branches meet at L* 8, where both give about 0.00886.
  return f > 6.0 / 29 ? f * f * f : lightness / 903.3;
}

void DensityMeter::TransformDelete::operator()(void* transform) const {
  cmsDeleteTransform(transform);
}

DensityMeter::DensityMeter(std::span<const uint8_t> iccProfile) {
  if (iccProfile.empty()) return;
  const Profile cmyk(
      cmsOpenProfileFromMem(iccProfile.data(), static_cast<cmsUInt32Number>(iccProfile.size())));
  // Returning here leaves transform_ null, which is what sends OfCmyk to the ink model.
  if (!cmyk || cmsGetColorSpace(cmyk.get()) != cmsSigCmykData) return;
  const Profile xyz(cmsCreateXYZProfile());
  // Relative colorimetric maps the profile's paper to Y = 1; no black point compensation, so that a
  // heavy black keeps its real darkness.
  transform_.reset(cmsCreateTransform(cmyk.get(), TYPE_CMYK_DBL, xyz.get(), TYPE_XYZ_DBL,
                                      INTENT_RELATIVE_COLORIMETRIC, 0));
}

DensityMeter::~DensityMeter() = default;

double DensityMeter::OfCmyk(const host::CmykEquivalent& amounts) const {
  if (!transform_) return ModelDensity(amounts);
  // lcms2 takes CMYK doubles as percentages.
  const double percent[4] = {100 * amounts[0], 100 * amounts[1], 100 * amounts[2], 100 * amounts[3]};
  cmsCIEXYZ xyz{};
  cmsDoTransform(transform_.get(), percent, &xyz, 1);
  return DensityOfLuminance(xyz.Y);
}

std::vector<double> DensityMeter::OfPixels(std::span<const uint32_t> colours) const {
  std::vector<double> densities;
  densities.reserve(colours.size());
  for (const uint32_t colour : colours) {
    host::CmykEquivalent amounts{};
    // Bytes run opposite to amounts: 0x00FFFFFF has a K byte of 0, so black is 1 and the other
    // inks are 0.
    for (size_t ink = 0; ink < 4; ++ink)
      amounts[ink] = (255 - ((colour >> (8 * ink)) & 0xFF)) / 255.0;
    densities.push_back(OfCmyk(amounts));
  }
  return densities;
}

}  // namespace inktrap::cli
