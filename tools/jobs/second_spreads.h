// Two spot inks that spread into each other. The library's engine spreads the spot inks of a tile one
// after another, in place, and decides each one's zone against its partners' planes as they stand: where
// the two abut, the second finds the first already spread across the boundary and gets no zone. So the
// tool lays the second one's trap in a call of its own on the untrapped planes and adds it to the result.
#pragma once

#include <span>
#include <vector>

#include "ink_rules.h"
#include "inktrap/inktrap.h"
#include "io/separated_image.h"
#include "page_host.h"

namespace inktrap::cli {

// Of every pair of spot inks that `spreads` spread both ways, the spread the library's pass leaves out:
// the higher channel's into the lower, since the engine takes the spot inks in ascending order.
std::vector<Spread> SecondSpreads(std::span<const Spread> spreads);

// Lays each of `seconds` alone, with the widths of `params`, inside `area` in `bands` bands, on the two
// inks' untrapped planes of `host.Image()` beside the other inks of `result` (the trapped page), and adds
// the ink it spreads to `result`. Returns 0, or the first other result of AutoTrap, which ends the passes.
int32_t LaySecondSpreads(PageHost& host, const TrapParams& params, const Rect& area, int32_t bands,
                         std::span<const Spread> seconds, host::SeparatedImage& result);

}  // namespace inktrap::cli
