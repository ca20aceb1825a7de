// Colours of the inks as an ICC colour engine sees them, for images that carry their CMYK profile.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "inktrap/inktrap.h"

namespace inktrap::cli {

class LcmsColorConverter final : public HostColorConverter {
 public:
  // Null when `iccProfile` is not a CMYK profile that lcms2 can transform to sRGB.
  static std::unique_ptr<LcmsColorConverter> FromProfile(std::span<const uint8_t> iccProfile);
  ~LcmsColorConverter();
  LcmsColorConverter(const LcmsColorConverter&) = delete;
  LcmsColorConverter& operator=(const LcmsColorConverter&) = delete;

  // The four inks through the profile to sRGB (relative colorimetric with black point compensation, so
  // that paper is white, as the previews render it), then standard HSV on 0..255 scales.
  void ConvertColor(int32_t a, int32_t b, const uint8_t* ink0, const uint8_t* ink1, const uint8_t* ink2,
                    const uint8_t* ink3, uint8_t* hue, uint8_t* saturation, uint8_t* value, int32_t c,
                    int32_t d) override;

 private:
  explicit LcmsColorConverter(void* transform) : transform_(transform) {}

  void* transform_;
};

}  // namespace inktrap::cli
