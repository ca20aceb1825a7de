#include "second_spreads.h"

#include <algorithm>
#include <set>

namespace inktrap::cli {

std::vector<Spread> SecondSpreads(std::span<const Spread> spreads) {
  const std::set<Spread> all(spreads.begin(), spreads.end());
  std::vector<Spread> seconds;
  for (const Spread& spread : all)
    if (spread.source > spread.target && spread.target > 3 && all.count({spread.target, spread.source}) != 0)
      seconds.push_back(spread);
  return seconds;
}

int32_t LaySecondSpreads(PageHost& host, const TrapParams& params, std::span<const Spread> seconds,
                         host::SeparatedImage& result) {
  for (const Spread& second : seconds) {
    TrapParams alone = params;
    alone.autoProcessTrapOn = 0;
    alone.inkCount = 2;
    alone.inkList[0] = second.target;
    alone.inkList[1] = second.source;
    alone.trapRuleCount = 1;
    alone.trapRules[0] = {second.source, second.target, 1};
    alone.extraRuleCount = 0;
    for (const int32_t channel : {second.source, second.target})
      host.RestorePlane(channel);
    const int32_t outcome = AutoTrap(&host.Context(), &alone);
    if (outcome != 0) return outcome;
    // Traps only add ink, so the darker of the two results holds both.
    const std::span<const uint8_t> spread = host.TrappedPlane(second.source);
    std::vector<uint8_t>& plane = result.planes[static_cast<size_t>(second.source)];
    for (size_t i = 0; i < plane.size(); ++i)
      plane[i] = std::min(plane[i], spread[i]);
  }
  return 0;
}

}  // namespace inktrap::cli
