/*
 * Finds the spot pairs that spread both ways and lays the higher channel's spread in a trapping
 * call of its own. Each call reads the untrapped planes of its two inks and writes to a private
 * copy. That copy is merged into the result before the next call starts, so later calls see
 * earlier spreads in the planes of the other inks.
 */
#include "second_spreads.h"

#include <algorithm>
#include <set>

#include "page_bands.h"

namespace inktrap::cli {

std::vector<Spread> SecondSpreads(std::span<const Spread> spreads) {
  const std::set<Spread> all(spreads.begin(), spreads.end());
  std::vector<Spread> seconds;
  // Spreads {4, 5} and {5, 4} yield only {5, 4}, however often either was listed. One without its
  // mirror, or with a channel below 4, yields nothing.
  for (const Spread& spread : all)
    if (spread.source > spread.target && spread.target > 3 && all.count({spread.target, spread.source}) != 0)
      seconds.push_back(spread);
  return seconds;
}

int32_t LaySecondSpreads(PageHost& host, const TrapParams& params, const Rect& area, int32_t bands,
                         std::span<const Spread> seconds, host::SeparatedImage& result) {
  const host::SeparatedImage& page = host.Image();
  for (const Spread& second : seconds) {
    TrapParams alone = params;
    alone.autoProcessTrapOn = 0;
    alone.inkCount = 2;
    alone.inkList[0] = second.target;
    alone.inkList[1] = second.source;
    alone.trapRuleCount = 1;
    alone.trapRules[0] = {second.source, second.target, 1};
    alone.extraRuleCount = 0;
    // Outside the area the spread plane keeps the untrapped ink, which adds nothing to the result.
    std::vector<uint8_t> spread = page.planes[static_cast<size_t>(second.source)];
    BandPlanes planes{page.width, page.height, {}, std::vector<uint8_t*>(result.planes.size(), nullptr)};
    for (const std::vector<uint8_t>& plane : result.planes)
      planes.source.push_back(plane.data());
    // This must follow the loop above: it replaces the trapped planes of these two inks, in which
    // the first ink may already cover the boundary.
    for (const int32_t channel : {second.source, second.target})
      planes.source[static_cast<size_t>(channel)] = page.planes[static_cast<size_t>(channel)].data();
    planes.destination[static_cast<size_t>(second.source)] = spread.data();
    const int32_t outcome =
        TrapInBands(planes, area, alone, bands, host.Threads(), host.Progress(), host.Converter());
    // Spreads merged by earlier rounds stay in the result.
    if (outcome != 0) return outcome;
    // Traps only add ink, so the darker of the two results holds both.
    std::vector<uint8_t>& plane = result.planes[static_cast<size_t>(second.source)];
    // A lower byte is more ink: 200 in the result and 120 in the copy give 120.
    for (size_t i = 0; i < plane.size(); ++i)
      plane[i] = std::min(plane[i], spread[i]);
  }
  return 0;
}

}  // namespace inktrap::cli
