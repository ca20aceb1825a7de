#include "io/trap_map.h"

#include <algorithm>
#include <string>
#include <vector>

#include "io/image_io_error.h"
#include "io/parallel_work.h"

namespace inktrap::host {

namespace {

constexpr std::array<SrgbColour, 4> kProcessColours{
    {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {64, 64, 64}}};

// The light grey that a composite colour fades to: its luma on a third of the range below white.
uint8_t FadedGrey(const uint8_t* rgb) {
  const unsigned luma = (2126u * rgb[0] + 7152u * rgb[1] + 722u * rgb[2] + 5000u) / 10000u;
  return static_cast<uint8_t>(255 - (255 - luma) / 3);
}

// Loops of their own over locals, so that the compiler vectorises them: with the bounds and pointers in
// fields or captured by reference, it reloads them after every byte stored.
void OrDifferences(uint8_t* column, const uint8_t* was, const uint8_t* is, size_t count) {
  for (size_t x = 0; x < count; ++x)
    column[x] |= static_cast<uint8_t>(was[x] ^ is[x]);
}

void OrBytes(uint8_t* column, const uint8_t* in, size_t count) {
  for (size_t x = 0; x < count; ++x)
    column[x] |= in[x];
}

// Whether any of the `factor` columns of map pixel x (fewer at the right edge) is set.
bool AnyInSquare(const uint8_t* column, size_t x, size_t factor, size_t columns) {
  const size_t end = std::min(x * factor + factor, columns);
  uint8_t any = 0;
  for (size_t i = x * factor; i < end; ++i)
    any |= column[i];
  return any != 0;
}

}  // namespace

SrgbColour TrapMapInkColour(const PreviewOptions& options, size_t channel) {
  return channel < kProcessColours.size() ? kProcessColours[channel] : SpotColour(options, channel - 4);
}

PixelImage RenderTrapMap(const SeparatedImage& before, const SeparatedImage& after,
                         const PreviewOptions& options, std::span<const uint8_t> noTrapAreas,
                         int32_t factor) {
  if (before.width != after.width || before.height != after.height ||
      before.planes.size() != after.planes.size())
    ThrowImageIoError("trap map", "the images before and after trapping differ in size or channel count");
  if (const std::string problem = DescribeInconsistency(after); !problem.empty())
    ThrowImageIoError("trap map", problem);
  if (before.planes.size() > 64) ThrowImageIoError("trap map", "more than 64 channels");
  const auto pageWidth = static_cast<size_t>(before.width);
  const auto pageHeight = static_cast<size_t>(before.height);
  if (!noTrapAreas.empty() && noTrapAreas.size() != pageWidth * pageHeight)
    ThrowImageIoError("trap map", "the areas kept from trapping are not of the page's size");
  PixelImage picture = RenderPreview(before, options, factor);
  std::vector<SrgbColour> inkColours;
  for (size_t channel = 0; channel < before.planes.size(); ++channel)
    inkColours.push_back(TrapMapInkColour(options, channel));

  const auto width = static_cast<size_t>(picture.width);
  const auto f = static_cast<size_t>(factor);
  const auto drawRows = [&](size_t first, size_t end, unsigned) {
    // Per pixel of a row of the map, a bit for each channel that changed in its square, and whether any
    // pixel of it is kept from trapping.
    std::vector<uint64_t> changes(width);
    std::vector<uint8_t> kept(width);
    // Per page column, the OR of the square's rows.
    std::vector<uint8_t> column(pageWidth);
    for (size_t y = first; y < end; ++y) {
      const size_t top = y * f;
      const size_t bottom = std::min(top + f, pageHeight);
      std::fill(changes.begin(), changes.end(), 0);
      for (size_t channel = 0; channel < before.planes.size(); ++channel) {
        std::fill(column.begin(), column.end(), 0);
        for (size_t row = top; row < bottom; ++row)
          OrDifferences(column.data(), before.planes[channel].data() + row * pageWidth,
                        after.planes[channel].data() + row * pageWidth, pageWidth);
        for (size_t x = 0; x < width; ++x)
          if (AnyInSquare(column.data(), x, f, pageWidth)) changes[x] |= uint64_t{1} << channel;
      }
      std::fill(kept.begin(), kept.end(), 0);
      if (!noTrapAreas.empty()) {
        std::fill(column.begin(), column.end(), 0);
        for (size_t row = top; row < bottom; ++row)
          OrBytes(column.data(), noTrapAreas.data() + row * pageWidth, pageWidth);
        for (size_t x = 0; x < width; ++x)
          kept[x] = AnyInSquare(column.data(), x, f, pageWidth);
      }
      uint8_t* rgb = picture.pixels.data() + y * width * 3;
      for (size_t x = 0; x < width; ++x, rgb += 3) {
        if (changes[x] != 0) {
          SrgbColour mark{255, 255, 255};
          for (size_t channel = 0; channel < before.planes.size(); ++channel) {
            if ((changes[x] >> channel & 1) == 0) continue;
            for (size_t k = 0; k < 3; ++k)
              mark[k] = static_cast<uint8_t>(mark[k] * inkColours[channel][k] / 255);
          }
          rgb[0] = mark[0];
          rgb[1] = mark[1];
          rgb[2] = mark[2];
          continue;
        }
        const uint8_t grey = FadedGrey(rgb);
        rgb[0] = rgb[1] = rgb[2] = grey;
        if (kept[x] != 0 && (x + y) % kNoTrapStripePeriod < kNoTrapStripeWidth)
          for (size_t k = 0; k < 3; ++k)
            rgb[k] = static_cast<uint8_t>(grey * kTrapMapNoTrapColour[k] / 255);
      }
    }
  };
  ParallelBlocks(static_cast<size_t>(picture.height), 16, WorkerCount(), drawRows);
  return picture;
}

}  // namespace inktrap::host
