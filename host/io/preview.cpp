#include "io/preview.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "io/image_io_error.h"
#include "io/parallel_work.h"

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
  // Without lcms2's one-pixel cache, the transform keeps no state from call to call, so that every thread
  // drawing rows can share it.
  return Transform(cmsCreateTransform(cmyk.get(), TYPE_CMYK_8_REV, srgb.get(), TYPE_RGB_8,
                                      INTENT_RELATIVE_COLORIMETRIC,
                                      cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE));
}

// A thread's buffers for the rows it converts through a profile.
struct ProfileRow {
  // The first pixel of each run of one CMYK colour, four bytes each, and where each run ends.
  std::vector<uint8_t> cmyk;
  std::vector<size_t> runEnds;
  std::vector<uint8_t> rgb;
};

// `planes` holds a row of each channel, `width` pixels.
void RenderProcessRow(const uint8_t* const* planes, size_t width, void* transform, ProfileRow& row,
                      uint8_t* rgb) {
  const uint8_t* c = planes[0];
  const uint8_t* m = planes[1];
  const uint8_t* y = planes[2];
  const uint8_t* k = planes[3];
  if (transform == nullptr) {
    for (size_t x = 0; x < width; ++x) {
      rgb[3 * x] = MultiplyBytes(c[x], k[x]);
      rgb[3 * x + 1] = MultiplyBytes(m[x], k[x]);
      rgb[3 * x + 2] = MultiplyBytes(y[x], k[x]);
    }
    return;
  }
  // Flat art repeats a colour along the row: each run goes through the transform once, as lcms2's own
  // one-pixel cache would have it.
  row.cmyk.resize(width * 4);
  row.runEnds.resize(width);
  size_t runs = 0;
  for (size_t x = 0; x < width; ++x) {
    if (runs > 0 && c[x] == c[x - 1] && m[x] == m[x - 1] && y[x] == y[x - 1] && k[x] == k[x - 1]) {
      row.runEnds[runs - 1] = x + 1;
      continue;
    }
    uint8_t* head = row.cmyk.data() + 4 * runs;
    head[0] = c[x];
    head[1] = m[x];
    head[2] = y[x];
    head[3] = k[x];
    row.runEnds[runs++] = x + 1;
  }
  row.rgb.resize(runs * 3);
  cmsDoTransform(transform, row.cmyk.data(), row.rgb.data(), static_cast<cmsUInt32Number>(runs));
  size_t x = 0;
  for (size_t run = 0; run < runs; ++run)
    for (; x < row.runEnds[run]; ++x) {
      rgb[3 * x] = row.rgb[3 * run];
      rgb[3 * x + 1] = row.rgb[3 * run + 1];
      rgb[3 * x + 2] = row.rgb[3 * run + 2];
    }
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

// One thread's rows of a preview.
struct PreviewRows {
  ProfileRow profile;
  // Each channel's row of square means, and the column sums they come from.
  std::vector<std::vector<uint8_t>> means;
  std::vector<uint32_t> sums;
  std::vector<const uint8_t*> rows;
};

// A loop of its own over locals, so that the compiler vectorises it.
void AddBytes(uint32_t* sums, const uint8_t* in, size_t count) {
  for (size_t x = 0; x < count; ++x)
    sums[x] += in[x];
}

// Fills `rows.rows` with row `y` of the preview of each channel: the page's own row at full size, else the
// means over the squares of the row.
void TakeRows(const SeparatedImage& image, int32_t factor, size_t y, size_t previewWidth, PreviewRows& rows) {
  const auto width = static_cast<size_t>(image.width);
  const size_t channels = image.planes.size();
  rows.rows.resize(channels);
  if (factor == 1) {
    for (size_t c = 0; c < channels; ++c)
      rows.rows[c] = image.planes[c].data() + y * width;
    return;
  }
  const auto f = static_cast<size_t>(factor);
  const size_t top = y * f;
  const size_t bottom = std::min(top + f, static_cast<size_t>(image.height));
  rows.means.resize(channels);
  rows.sums.resize(width);
  for (size_t c = 0; c < channels; ++c) {
    // Down the columns first, then along the row.
    std::fill(rows.sums.begin(), rows.sums.end(), 0);
    for (size_t row = top; row < bottom; ++row)
      AddBytes(rows.sums.data(), image.planes[c].data() + row * width, width);
    rows.means[c].resize(previewWidth);
    for (size_t x = 0; x < previewWidth; ++x) {
      const size_t end = std::min(x * f + f, width);
      uint32_t sum = 0;
      for (size_t i = x * f; i < end; ++i)
        sum += rows.sums[i];
      const size_t count = (end - x * f) * (bottom - top);
      rows.means[c][x] = static_cast<uint8_t>((sum + count / 2) / count);
    }
    rows.rows[c] = rows.means[c].data();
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

int32_t PreviewFactorForSize(int32_t width, int32_t height, int32_t longSide) {
  const int64_t side = std::max(width, height);
  if (longSide <= 0 || side <= longSide) return 1;
  return static_cast<int32_t>((side + longSide - 1) / longSide);
}

int32_t PreviewFactorForResolution(double resolution, double previewResolution) {
  if (!(previewResolution > 0) || !(resolution > previewResolution)) return 1;
  // A hair of slack, so that 1200 over 300 is 4 and not 5 for a rounding in the resolution's fraction.
  return static_cast<int32_t>(std::min(std::ceil(resolution / previewResolution - 1e-9), double{INT32_MAX}));
}

PixelImage RenderPreview(const SeparatedImage& image, const PreviewOptions& options, int32_t factor) {
  if (const std::string problem = DescribeInconsistency(image); !problem.empty()) Refuse(problem);
  if (image.planes.size() < 4) Refuse("a preview needs the four process channels");
  if (factor < 1) Refuse("a preview cannot be larger than its page");
  PixelImage picture;
  picture.width = static_cast<int32_t>((int64_t{image.width} + factor - 1) / factor);
  picture.height = static_cast<int32_t>((int64_t{image.height} + factor - 1) / factor);
  picture.samplesPerPixel = 3;
  const auto width = static_cast<size_t>(picture.width);
  picture.pixels.resize(width * static_cast<size_t>(picture.height) * 3);
  std::vector<SrgbColour> spotColours;
  for (size_t channel = 4; channel < image.planes.size(); ++channel)
    spotColours.push_back(SpotColour(options, channel - 4));
  const Transform transform = ProfileTransform(image.iccProfile);
  std::vector<PreviewRows> workers(WorkerCount());
  const auto drawRows = [&](size_t first, size_t end, unsigned w) {
    PreviewRows& rows = workers[w];
    for (size_t y = first; y < end; ++y) {
      uint8_t* rgb = picture.pixels.data() + y * width * 3;
      TakeRows(image, factor, y, width, rows);
      RenderProcessRow(rows.rows.data(), width, transform.get(), rows.profile, rgb);
      for (size_t channel = 4; channel < image.planes.size(); ++channel)
        LaySpotRow(rows.rows[channel], spotColours[channel - 4], width, rgb);
    }
  };
  ParallelBlocks(static_cast<size_t>(picture.height), 16, WorkerCount(), drawRows);
  return picture;
}

}  // namespace inktrap::host
