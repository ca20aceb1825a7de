/*
 * Counts, for each spot ink in turn, what lies in the ring of pixels around its coverage: the
 * spot's inked pixels are grown by the reach, its own pixels are left out, and the rest is tallied
 * in parallel bands of rows.
 */
#include "ink_contacts.h"

#include <algorithm>
#include <mutex>

#include "mask_morphology.h"
#include "parallel_bands.h"

namespace inktrap::cli {

// Planes 0 to 3 are read as the process inks, so the page needs at least four planes once a ring
// pixel gets that far.
InkContacts FindInkContacts(const host::SeparatedImage& page, std::span<const int32_t> spots,
                            std::span<const int32_t> hiding, int32_t reach, unsigned threads) {
  InkContacts contacts;
  contacts.processColours.resize(spots.size());
  contacts.spotPixels.assign(spots.size(), std::vector<int64_t>(spots.size(), 0));
  const size_t pixels = static_cast<size_t>(page.width) * static_cast<size_t>(page.height);
  const auto w = static_cast<size_t>(page.width);
  const auto plane = [&](int32_t channel) { return page.planes[static_cast<size_t>(channel)].data(); };
  for (size_t s = 0; s < spots.size(); ++s) {
    const uint8_t* own = plane(spots[s]);
    PageMask inked(pixels);
    for (size_t i = 0; i < pixels; ++i)
      inked[i] = IsInk(own[i]);
    const PageMask near = GrowMask(inked, page.width, page.height, reach, threads);
    // Each band counts on its own and adds its counts in: the sums do not depend on the cuts.
    std::mutex adding;
    ForEachBand(page.height, threads, [&](int32_t top, int32_t bottom) {
      std::unordered_map<uint32_t, int64_t> colours;
      std::vector<int64_t> spotPixels(spots.size(), 0);
      for (size_t i = static_cast<size_t>(top) * w; i < static_cast<size_t>(bottom) * w; ++i) {
        if (near[i] == 0 || inked[i] != 0) continue;
        // Counted ahead of the hiding test, so a pixel under a hiding channel still counts as
        // contact between spots.
        for (size_t t = 0; t < spots.size(); ++t)
          spotPixels[t] += t != s && IsInk(plane(spots[t])[i]);
        if (std::any_of(hiding.begin(), hiding.end(),
                        [&](int32_t channel) { return IsInk(plane(channel)[i]); }))
          continue;
        uint32_t colour = 0;
        bool anyInk = false;
        for (size_t ink = 0; ink < 4; ++ink) {
          const uint8_t value = page.planes[ink][i];
          anyInk |= IsInk(value);
          // The first ink takes the lowest byte: values 255, 128, 0, 0 pack to 255 + 128 × 256 =
          // 33023.
          colour |= uint32_t{value} << (8 * ink);
        }
        // Bare paper adds no entry.
        if (anyInk) ++colours[colour];
      }
      // Taken once per band, after its counting, so bands seldom wait.
      const std::lock_guard lock(adding);
      for (const auto& [colour, count] : colours)
        contacts.processColours[s][colour] += count;
      for (size_t t = 0; t < spots.size(); ++t)
        contacts.spotPixels[s][t] += spotPixels[t];
    });
  }
  return contacts;
}

}  // namespace inktrap::cli
