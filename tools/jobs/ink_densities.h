// Neutral densities, the measure by which trapping decides which of two inks spreads: the lighter one,
// so that the darker keeps its shape. A density is -log10 of the colour's CIE Y relative to the paper,
// the way a densitometer without a filter reads a print.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "io/separated_image.h"

namespace inktrap::cli {

// The solid process inks C, M, Y, K, as the trapping documentation of Kodak's Prinergy and Heidelberg's
// Prinect lists them for standard process inks (InDesign's Ink Manager takes its own from SWOP solids).
inline constexpr std::array<double, 4> kProcessDensities{0.61, 0.76, 0.16, 1.70};

// The Yule-Nielsen factor of the ink model's tints, as Prinect's trap editor uses it: a tint's light
// scatters in the paper around its dots, so a mid tone prints darker than its share of the solid.
inline constexpr double kYuleNielsen = 1.7;

// -log10 of Y (0 to 1, the paper being 1); a colour darker than 10^-4 of the paper reads as 4.
double DensityOfLuminance(double luminance);

// Y of CIELAB lightness L* (0 to 100), the paper being L* 100.
double LuminanceOfLightness(double lightness);

// Colours of CMYK amounts through the page's ICC profile when it has one lcms2 can use, else through the
// ink model: a tint a of an ink whose solid reads D (kProcessDensities) reads -n log10(1 - a (1 - 10^(-D/n)))
// with n = kYuleNielsen, and overprinted inks add their densities. Both measure relative to the paper.
class DensityMeter {
 public:
  explicit DensityMeter(std::span<const uint8_t> iccProfile);
  ~DensityMeter();
  DensityMeter(const DensityMeter&) = delete;
  DensityMeter& operator=(const DensityMeter&) = delete;

  bool UsesProfile() const { return transform_ != nullptr; }

  // Amounts from 0 (none) to 1 (full).
  double OfCmyk(const host::CmykEquivalent& amounts) const;
  // Plane bytes, 0 full ink and 255 none, packed C | M << 8 | Y << 16 | K << 24; one density per colour.
  std::vector<double> OfPixels(std::span<const uint32_t> colours) const;

 private:
  struct TransformDelete {
    void operator()(void* transform) const;
  };
  std::unique_ptr<void, TransformDelete> transform_;
};

}  // namespace inktrap::cli
