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
#include "page_bands.h"
#include "row_store.h"

namespace inktrap::cli {

// Of every pair of spot inks that `spreads` spread both ways, the spread the library's pass leaves out:
// the higher channel's into the lower, since the engine takes the spot inks in ascending order.
std::vector<Spread> SecondSpreads(std::span<const Spread> spreads);

// Lays `second` alone, with the widths of `params`, on bands `slice` of `area` cut in `bands` bands: its two
// inks read from `untrapped`, the other inks from `result` (the trapped page's rows, which hold every
// spread laid before this one on the rows the slice reads), and adds the ink it spreads to `result`'s rows
// of the slice. Both stores must hold the slice's rows and BandMargin rows past them. AutoTrap's result.
int32_t LaySecondSpread(const RowStore& untrapped, RowStore& result, const TrapParams& params,
                        const Rect& area, int32_t bands, BandSlice slice, const Spread& second,
                        unsigned threads, HostProgress& progress, HostColorConverter* converter);

}  // namespace inktrap::cli
