#include "io/preview.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "io/image_io_error.h"

namespace inktrap::host {

namespace {

constexpr std::array<PaletteColour, 6> kSpotPalette{{
    {{255, 102, 0}, "orange"},
    {{0, 153, 68}, "green"},
    {{102, 45, 145}, "violet"},
    {{0, 114, 188}, "blue"},
    {{237, 28, 36}, "red"},
    {{140, 98, 57}, "brown"},
}};

// Exact rounding of a × b / 255 for bytes.
uint8_t MultiplyBytes(unsigned a, unsigned b) {
  const unsigned product = a * b + 128;
  return static_cast<uint8_t>((product + (product >> 8)) >> 8);
}

[[noreturn]] void Refuse(const std::string& reason) {
  ThrowImageIoError("preview", reason);
}

struct ProfileClose {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDelete {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};

using Transform = std::unique_ptr<void, TransformDelete>;

// Null, for the plain ink model, when the page has no profile or one that is not a usable CMYK profile: the
// tool has warned about such a profile when it read the page, and a picture in the ink model beats none.
Transform ProfileTransform(const std::vector<uint8_t>& iccProfile) {
  if (iccProfile.empty()) return {};
  std::unique_ptr<void, ProfileClose> cmyk(
      cmsOpenProfileFromMem(iccProfile.data(), static_cast<cmsUInt32Number>(iccProfile.size())));
  if (!cmyk || cmsGetColorSpace(cmyk.get()) != cmsSigCmykData) return {};
  std::unique_ptr<void, ProfileClose> srgb(cmsCreate_sRGBProfile());
  // _REV: lcms2's reversed CMYK bytes, 0 full ink, as in our planes.
  return Transform(cmsCreateTransform(cmyk.get(), TYPE_CMYK_8_REV, srgb.get(), TYPE_RGB_8,
                                      INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION));
}

void RenderProcessRow(const SeparatedImage& image, size_t offset, void* transform, std::vector<uint8_t>& cmyk,
                      uint8_t* rgb) {
  const auto width = static_cast<size_t>(image.width);
  const uint8_t* c = image.planes[0].data() + offset;
  const uint8_t* m = image.planes[1].data() + offset;
  const uint8_t* y = image.planes[2].data() + offset;
  const uint8_t* k = image.planes[3].data() + offset;
  if (transform == nullptr) {
    for (size_t x = 0; x < width; ++x) {
      rgb[3 * x] = MultiplyBytes(c[x], k[x]);
      rgb[3 * x + 1] = MultiplyBytes(m[x], k[x]);
      rgb[3 * x + 2] = MultiplyBytes(y[x], k[x]);
    }
    return;
  }
  for (size_t x = 0; x < width; ++x) {
    cmyk[4 * x] = c[x];
    cmyk[4 * x + 1] = m[x];
    cmyk[4 * x + 2] = y[x];
    cmyk[4 * x + 3] = k[x];
  }
  cmsDoTransform(transform, cmyk.data(), rgb, static_cast<cmsUInt32Number>(width));
}

void LaySpotRow(const uint8_t* spot, SrgbColour colour, size_t width, uint8_t* rgb) {
  for (size_t x = 0; x < width; ++x) {
    const unsigned paper = spot[x];
    for (size_t i = 0; i < 3; ++i) {
      const auto filter = static_cast<uint8_t>(paper + MultiplyBytes(255 - paper, colour[i]));
      rgb[3 * x + i] = MultiplyBytes(rgb[3 * x + i], filter);
    }
  }
}

uint8_t InkByte(double amount) {
  return static_cast<uint8_t>(255 - std::lround(std::clamp(amount, 0.0, 1.0) * 255));
}

}  // namespace

SrgbColour ProcessColour(const SeparatedImage& image, const CmykEquivalent& equivalent) {
  const std::array<uint8_t, 4> cmyk{InkByte(equivalent[0]), InkByte(equivalent[1]), InkByte(equivalent[2]),
                                    InkByte(equivalent[3])};
  SrgbColour rgb{};
  if (const Transform transform = ProfileTransform(image.iccProfile)) {
    cmsDoTransform(transform.get(), cmyk.data(), rgb.data(), 1);
  } else {
    for (size_t i = 0; i < 3; ++i)
      rgb[i] = MultiplyBytes(cmyk[i], cmyk[3]);
  }
  return rgb;
}

SrgbColour SpotColour(const PreviewOptions& options, size_t spot) {
  if (spot < options.spotColours.size()) return options.spotColours[spot];
  return SpotPaletteColour(spot - options.spotColours.size()).colour;
}

PaletteColour SpotPaletteColour(size_t spot) {
  return kSpotPalette[spot % kSpotPalette.size()];
}

SrgbColour LabColour(double lightness, double a, double b) {
  std::unique_ptr<void, ProfileClose> lab(cmsCreateLab4Profile(nullptr));
  std::unique_ptr<void, ProfileClose> srgb(cmsCreate_sRGBProfile());
  const Transform transform(
      cmsCreateTransform(lab.get(), TYPE_Lab_DBL, srgb.get(), TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0));
  const cmsCIELab colour{lightness, a, b};
  SrgbColour rgb{};
  cmsDoTransform(transform.get(), &colour, rgb.data(), 1);
  return rgb;
}

PixelImage RenderPreview(const SeparatedImage& image, const PreviewOptions& options) {
  if (const std::string problem = DescribeInconsistency(image); !problem.empty()) Refuse(problem);
  if (image.planes.size() < 4) Refuse("a preview needs the four process channels");
  const Transform transform = ProfileTransform(image.iccProfile);
  const auto width = static_cast<size_t>(image.width);
  PixelImage picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.samplesPerPixel = 3;
  picture.pixels.resize(width * static_cast<size_t>(image.height) * 3);
  std::vector<uint8_t> cmyk(transform ? width * 4 : 0);
  for (size_t y = 0; y < static_cast<size_t>(image.height); ++y) {
    uint8_t* rgb = picture.pixels.data() + y * width * 3;
    RenderProcessRow(image, y * width, transform.get(), cmyk, rgb);
    for (size_t channel = 4; channel < image.planes.size(); ++channel)
      LaySpotRow(image.planes[channel].data() + y * width, SpotColour(options, channel - 4), width, rgb);
  }
  return picture;
}

}  // namespace inktrap::host
