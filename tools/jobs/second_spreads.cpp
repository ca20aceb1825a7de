/*
 * Picks out the second half of two-way spreads between spot inks and traps it in a pass of its
 * own. SecondSpreads selects the spreads, and LaySecondSpread takes one of them, runs TrapInBands
 * on a mix of untrapped and trapped planes, and lets it write to a scratch copy of the spreading
 * ink. That copy is merged into the result once the call has succeeded, so a failed call leaves
 * the result's rows as they were.
 */
#include "second_spreads.h"

#include <algorithm>
#include <set>

#include "page_bands.h"

namespace inktrap::cli {

std::vector<Spread> SecondSpreads(std::span<const Spread> spreads) {
  // The set drops repeats and makes the lookup of the opposite spread cheap: {5,7}, {7,5}, {7,5}
  // gives a single {7,5}.
  const std::set<Spread> all(spreads.begin(), spreads.end());
  std::vector<Spread> seconds;
  for (const Spread& spread : all)
    if (spread.source > spread.target && spread.target > 3 && all.count({spread.target, spread.source}) != 0)
      seconds.push_back(spread);
  return seconds;
}

int32_t LaySecondSpread(const RowStore& untrapped, RowStore& result, const TrapParams& params,
                        const Rect& area, int32_t bands, BandSlice slice, const Spread& second,
                        unsigned threads, HostProgress& progress, HostColorConverter* converter) {
  bands = std::clamp(bands, 1, std::max(area.bottom - area.top, 1));
  // A slice past the end shrinks to nothing instead of indexing beyond the split below: with 4
  // bands, {6,9} becomes {4,4} and returns 0.
  slice.first = std::clamp(slice.first, 0, bands);
  slice.last = std::clamp(slice.last, slice.first, bands);
  if (slice.first == slice.last) return 0;
  TrapParams alone = params;
  alone.autoProcessTrapOn = 0;
  alone.inkCount = 2;
  alone.inkList[0] = second.target;
  alone.inkList[1] = second.source;
  alone.trapRuleCount = 1;
  alone.trapRules[0] = {second.source, second.target, 1};
  alone.extraRuleCount = 0;
  const auto source = static_cast<size_t>(second.source);
  const int32_t top = result.Top();
  const int32_t rows = result.Bottom() - top;
  const size_t width = static_cast<size_t>(result.Width());
  // Outside the slice's rows the spread plane keeps the untrapped ink, which adds nothing to the result.
  std::vector<uint8_t> spread(untrapped.Row(source, top), untrapped.Row(source, top) + width * rows);
  BandPlanes planes{
      result.Width(), result.Height(), top, {}, std::vector<uint8_t*>(result.Channels(), nullptr)};
  for (size_t channel = 0; channel < result.Channels(); ++channel)
    planes.source.push_back(result.Row(channel, top));
  for (const int32_t channel : {second.source, second.target})
    planes.source[static_cast<size_t>(channel)] = untrapped.Row(static_cast<size_t>(channel), top);
  // The other destinations stay null, so the spreading ink is the one plane that receives output.
  planes.destination[source] = spread.data();
  const int32_t outcome = TrapInBands(planes, area, alone, bands, threads, progress, converter, slice);
  if (outcome != 0) return outcome;
  const std::vector<std::pair<int32_t, int32_t>> split = SplitRows(area.top, area.bottom, bands);
  const int32_t first = split[static_cast<size_t>(slice.first)].first;
  const int32_t end = split[static_cast<size_t>(slice.last) - 1].second;
  // Traps only add ink, so the darker of the two results holds both.
  uint8_t* plane = result.Row(source, first);
  // The scratch plane starts at the result's top row, not at row 0 of the page, hence the offset
  // by `top`.
  const uint8_t* laid = spread.data() + static_cast<size_t>(first - top) * width;
  for (size_t i = 0; i < static_cast<size_t>(end - first) * width; ++i)
    plane[i] = std::min(plane[i], laid[i]);
  return 0;
}

}  // namespace inktrap::cli
