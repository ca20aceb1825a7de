// The automatic trapping pipeline behind AutoTrap: rules, spot-ink outlines, the two rectangles, and the
// tiled engine.
#pragma once

#include <cstdint>

#include "inktrap/inktrap.h"

namespace inktrap {

// Returns 0 done, 1 nothing to trap (a raster without pixels or too large to index included, or the
// engine reported 1), 2 a buffer was refused, 3 cancelled, 4 a channel read or write failed: the tiles
// concerned keep their source values, the others are trapped.
int32_t RunAutoTrap(const HostContext& context, const TrapParams& params);

// Width in whole pixels: truncated toward zero, with values no raster could use (and NaN) kept in range
// so the conversion is always defined.
int32_t TruncatedWidth(double width);

}  // namespace inktrap
