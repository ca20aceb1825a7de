/*
 * Tallies, for each spot ink, what lies in the ring between its inked pixels and the same shape
 * grown by the reach: pixels of every other spot, and packed process colours. The constructor
 * sizes the tallies, Add fills them a window at a time and Finish moves them out, so Finish comes
 * last. Inside Add the spots take turns while bands of rows run in parallel.
 */
#include "ink_contacts.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "mask_morphology.h"
#include "parallel_bands.h"

namespace inktrap::cli {

InkContactCounter::InkContactCounter(int32_t width, int32_t height, std::vector<int32_t> spots,
                                     std::vector<int32_t> hiding, int32_t reach, unsigned threads)
    : width_(width),
      height_(height),
      spots_(std::move(spots)),
      hiding_(std::move(hiding)),
      reach_(reach),
      threads_(threads) {
  contacts_.processColours.resize(spots_.size());
  contacts_.spotPixels.assign(spots_.size(), std::vector<int64_t>(spots_.size(), 0));
}

void InkContactCounter::Add(const host::RowWindow& window, int32_t first, int32_t last) {
  // The rows within reach of the counted ones, which the growing of each spot reads.
  const int32_t top = std::max(0, first - reach_);
  // With reach 4, counting rows 0 to 100 of a page 1000 high needs rows 0 to 104: the page, not
  // the window, cuts the context at the top.
  const int32_t bottom = std::min(height_, last + reach_);
  if (first < 0 || last > height_ || first > last || window.top > top || window.bottom < bottom)
    throw std::logic_error("ink contacts: the window lacks rows within reach of those counted");
  const auto w = static_cast<size_t>(width_);
  const size_t pixels = static_cast<size_t>(bottom - top) * w;
  // Pointers start at row top, so one index addresses the planes and both masks.
  std::vector<const uint8_t*> planes(window.planes.size());
  for (size_t channel = 0; channel < planes.size(); ++channel)
    planes[channel] = window.Row(channel, top);
  const auto plane = [&](int32_t channel) { return planes[static_cast<size_t>(channel)]; };
  for (size_t s = 0; s < spots_.size(); ++s) {
    const uint8_t* own = plane(spots_[s]);
    PageMask inked(pixels);
    for (size_t i = 0; i < pixels; ++i)
      inked[i] = IsInk(own[i]);
    const PageMask near = GrowMask(inked, width_, bottom - top, reach_, threads_);
    // Each band counts on its own and adds its counts in: the sums do not depend on the cuts.
    std::mutex adding;
    ForEachBand(last - first, threads_, [&](int32_t begin, int32_t end) {
      std::unordered_map<uint32_t, int64_t> colours;
      std::vector<int64_t> spotPixels(spots_.size(), 0);
      // Bands number the counted rows from 0; adding first - top skips the context rows above
      // them.
      for (size_t i = static_cast<size_t>(first - top + begin) * w;
           i < static_cast<size_t>(first - top + end) * w; ++i) {
        if (near[i] == 0 || inked[i] != 0) continue;
        for (size_t t = 0; t < spots_.size(); ++t)
          spotPixels[t] += t != s && IsInk(plane(spots_[t])[i]);
        // Only the process colour is dropped here: the spot counts just taken stand even under a
        // hiding ink.
        if (std::any_of(hiding_.begin(), hiding_.end(),
                        [&](int32_t channel) { return IsInk(plane(channel)[i]); }))
          continue;
        uint32_t colour = 0;
        bool anyInk = false;
        // Channels 0 to 3 are read as C, M, Y, K, so the window needs at least these four planes.
        for (int32_t ink = 0; ink < 4; ++ink) {
          const uint8_t value = plane(ink)[i];
          anyInk |= IsInk(value);
          colour |= uint32_t{value} << (8 * ink);
        }
        // Bare paper, with all four bytes above kInkLimit, is left out. Full cyan alone (0, 255,
        // 255, 255) packs to 0xFFFFFF00.
        if (anyInk) ++colours[colour];
      }
      const std::lock_guard lock(adding);
      for (const auto& [colour, count] : colours)
        contacts_.processColours[s][colour] += count;
      for (size_t t = 0; t < spots_.size(); ++t)
        contacts_.spotPixels[s][t] += spotPixels[t];
    });
  }
}

InkContacts FindInkContacts(const host::SeparatedImage& page, std::span<const int32_t> spots,
                            std::span<const int32_t> hiding, int32_t reach, unsigned threads) {
  InkContactCounter counter(page.width, page.height, {spots.begin(), spots.end()},
                            {hiding.begin(), hiding.end()}, reach, threads);
  counter.Add(host::WholePage(page), 0, page.height);
  return counter.Finish();
}

}  // namespace inktrap::cli
