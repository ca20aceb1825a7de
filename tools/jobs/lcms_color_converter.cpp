#include "lcms_color_converter.h"

#include <lcms2.h>

#include "ink_color_converter.h"

namespace inktrap::cli {

namespace {

struct ProfileClose {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileClose>;

}  // namespace

std::unique_ptr<LcmsColorConverter> LcmsColorConverter::FromProfile(std::span<const uint8_t> iccProfile) {
  if (iccProfile.empty()) return nullptr;
  const Profile cmyk(
      cmsOpenProfileFromMem(iccProfile.data(), static_cast<cmsUInt32Number>(iccProfile.size())));
  if (cmyk == nullptr || cmsGetColorSpace(cmyk.get()) != cmsSigCmykData) return nullptr;
  const Profile srgb(cmsCreate_sRGBProfile());
  // _REV: lcms2's reversed CMYK bytes, 0 full ink, as the library passes them.
  cmsHTRANSFORM transform = cmsCreateTransform(cmyk.get(), TYPE_CMYK_8_REV, srgb.get(), TYPE_RGB_8,
                                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
  if (transform == nullptr) return nullptr;
  return std::unique_ptr<LcmsColorConverter>(new LcmsColorConverter(transform));
}

LcmsColorConverter::~LcmsColorConverter() {
  cmsDeleteTransform(transform_);
}

void LcmsColorConverter::ConvertColor(int32_t, int32_t, const uint8_t* ink0, const uint8_t* ink1,
                                      const uint8_t* ink2, const uint8_t* ink3, uint8_t* hue,
                                      uint8_t* saturation, uint8_t* value, int32_t, int32_t) {
  const uint8_t inks[4] = {*ink0, *ink1, *ink2, *ink3};
  uint8_t rgb[3];
  cmsDoTransform(transform_, inks, rgb, 1);
  // Without black the ink model passes each ink through as its primary (round(x * 255 / 255) = x), so
  // its HSV of (r, g, b, no black) is the HSV of the sRGB colour.
  const host::InkHsv hsv = host::InkColorConverter::InkToHsv(rgb[0], rgb[1], rgb[2], 255);
  *hue = hsv.hue;
  *saturation = hsv.saturation;
  *value = hsv.value;
}

}  // namespace inktrap::cli
