#include "io/trap_map.h"

#include <string>
#include <vector>

#include "io/image_io_error.h"

namespace inktrap::host {

namespace {

constexpr std::array<SrgbColour, 4> kProcessColours{
    {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {64, 64, 64}}};

// The light grey that a composite colour fades to: its luma on a third of the range below white.
uint8_t FadedGrey(const uint8_t* rgb) {
  const unsigned luma = (2126u * rgb[0] + 7152u * rgb[1] + 722u * rgb[2] + 5000u) / 10000u;
  return static_cast<uint8_t>(255 - (255 - luma) / 3);
}

}  // namespace

SrgbColour TrapMapInkColour(const PreviewOptions& options, size_t channel) {
  return channel < kProcessColours.size() ? kProcessColours[channel] : SpotColour(options, channel - 4);
}

PixelImage RenderTrapMap(const SeparatedImage& before, const SeparatedImage& after,
                         const PreviewOptions& options, std::span<const uint8_t> noTrapAreas) {
  if (before.width != after.width || before.height != after.height ||
      before.planes.size() != after.planes.size())
    ThrowImageIoError("trap map", "the images before and after trapping differ in size or channel count");
  if (const std::string problem = DescribeInconsistency(after); !problem.empty())
    ThrowImageIoError("trap map", problem);
  PixelImage picture = RenderPreview(before, options);
  const size_t pixels = picture.pixels.size() / 3;
  if (!noTrapAreas.empty() && noTrapAreas.size() != pixels)
    ThrowImageIoError("trap map", "the areas kept from trapping are not of the page's size");
  std::vector<SrgbColour> inkColours;
  for (size_t channel = 0; channel < before.planes.size(); ++channel)
    inkColours.push_back(TrapMapInkColour(options, channel));

  const auto width = static_cast<size_t>(before.width);
  for (size_t i = 0; i < pixels; ++i) {
    uint8_t* rgb = picture.pixels.data() + 3 * i;
    SrgbColour mark{255, 255, 255};
    bool changed = false;
    for (size_t channel = 0; channel < before.planes.size(); ++channel) {
      if (before.planes[channel][i] == after.planes[channel][i]) continue;
      changed = true;
      for (size_t k = 0; k < 3; ++k)
        mark[k] = static_cast<uint8_t>(mark[k] * inkColours[channel][k] / 255);
    }
    if (changed) {
      rgb[0] = mark[0];
      rgb[1] = mark[1];
      rgb[2] = mark[2];
      continue;
    }
    const uint8_t grey = FadedGrey(rgb);
    rgb[0] = rgb[1] = rgb[2] = grey;
    const size_t diagonal = i % width + i / width;
    if (!noTrapAreas.empty() && noTrapAreas[i] != 0 && diagonal % kNoTrapStripePeriod < kNoTrapStripeWidth)
      for (size_t k = 0; k < 3; ++k)
        rgb[k] = static_cast<uint8_t>(grey * kTrapMapNoTrapColour[k] / 255);
  }
  return picture;
}

}  // namespace inktrap::host
