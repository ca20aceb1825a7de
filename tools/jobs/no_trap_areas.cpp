/*
 * Builds masks of the pixels that keep their untrapped values, then copies those values back over
 * the trapped page. A grey picture becomes a mask by a threshold, image areas by growing or
 * shrinking them as the placement asks; in either, a non-zero byte means restore. Restoring
 * compares the planes before and after trapping, so it follows the trapping.
 */
#include "no_trap_areas.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <stdexcept>

#include "io/grey_image_reader.h"
#include "io/image_io_error.h"
#include "parallel_bands.h"

namespace inktrap::cli {

namespace {

constexpr uint8_t kSelected = 128;

}  // namespace

PageMask ReadNoTrapMask(const std::filesystem::path& file, int32_t width, int32_t height,
                        uint64_t byteLimit) {
  const host::PixelImage picture = host::ReadGreyImage(file, byteLimit);
  // The mask is indexed like the page's own pixels, so another size would shift every row.
  if (picture.width != width || picture.height != height)
    host::ThrowImageIoError(file, "the no-trap mask is " + std::to_string(picture.width) + " x " +
                                      std::to_string(picture.height) + " pixels but the page is " +
                                      std::to_string(width) + " x " + std::to_string(height));
  return NoTrapMaskOf(picture.pixels);
}

PageMask NoTrapMaskOf(std::span<const uint8_t> grey) {
  PageMask mask(grey.size());
  for (size_t i = 0; i < mask.size(); ++i)
    mask[i] = grey[i] >= kSelected;
  return mask;
}

PageMask PlaceImageBorders(const PageMask& images, int32_t width, int32_t height, ImagePlacement placement,
                           int32_t reach) {
  switch (placement) {
    case ImagePlacement::kSpread:
      return images;
    case ImagePlacement::kNeutralDensity:
      return ShrinkMask(images, width, height, reach);
    case ImagePlacement::kNone:
      return GrowMask(images, width, height, reach);
    // With reach 2 and an image over columns 10 to 19, the grown mask spans 8 to 21 and the inner
    // one 12 to 17. Restored are 8 to 9, 12 to 17 and 20 to 21; traps stay in 10 to 11 and 18 to
    // 19.
    case ImagePlacement::kChoke: {
      PageMask restore = GrowMask(images, width, height, reach);
      const PageMask inner = ShrinkMask(images, width, height, reach);
      for (size_t i = 0; i < restore.size(); ++i)
        restore[i] = inner[i] != 0 || (restore[i] != 0 && images[i] == 0);
      return restore;
    }
  }
  return images;
}

PageMask PlaceImageBorderRows(const ImageAreas& images, int32_t width, int32_t height,
                              ImagePlacement placement, int32_t reach, int32_t top, int32_t bottom) {
  // Each placement reads the square of `reach` around a pixel, so the rows within reach place these rows as
  // the whole page would: the cut edges of those rows lie out of reach, and the edges they share with the
  // page are its frame.
  if (top < 0 || bottom > height || top > bottom) throw std::out_of_range("image border rows off the page");
  // Spread returns the areas unchanged, so it needs no neighbouring rows.
  const int32_t context = placement == ImagePlacement::kSpread ? 0 : reach;
  const int32_t from = std::max(0, top - context);
  const int32_t to = std::min(height, bottom + context);
  const PageMask placed = PlaceImageBorders(images.Rows(from, to), width, to - from, placement, reach);
  const auto w = static_cast<size_t>(width);
  // Rows 100 to 200 with reach 3 are placed from rows 97 to 203; the result is cut from row 3 up
  // to row 103 of those.
  return PageMask(placed.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(top - from) * w),
                  placed.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(bottom - from) * w));
}

int64_t RestoreUntrapped(const host::SeparatedImage& before, host::SeparatedImage& after,
                         const PageMask& restore) {
  std::vector<uint8_t*> planes;
  for (std::vector<uint8_t>& plane : after.planes)
    planes.push_back(plane.data());
  return RestoreUntrappedRows(host::WholePage(before), planes, restore.data());
}

int64_t RestoreUntrappedRows(const host::RowWindow& before, std::span<uint8_t* const> after,
                             const uint8_t* restore) {
  const auto width = static_cast<size_t>(before.width);
  // Bands write separate rows, so the planes need no lock; only this total is shared, added to
  // once per band.
  std::atomic<int64_t> restored{0};
  ForEachBand(before.Rows(), AllThreads(), [&](int32_t first, int32_t last) {
    int64_t band = 0;
    for (size_t i = static_cast<size_t>(first) * width; i < static_cast<size_t>(last) * width; ++i) {
      if (restore[i] == 0) continue;
      bool changed = false;
      for (size_t channel = 0; channel < after.size(); ++channel) {
        uint8_t& value = after[channel][i];
        // The comparison must come before the overwrite. A pixel counts once however many channels
        // differ, and not at all if trapping left it alone.
        changed |= value != before.planes[channel][i];
        value = before.planes[channel][i];
      }
      band += changed;
    }
    restored += band;
  });
  return restored;
}

}  // namespace inktrap::cli
