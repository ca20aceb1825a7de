// Rasters for the benchmarks, drawn by code so that every run traps the same bytes.
#pragma once

#include <cstdint>

#include "memory_raster.h"

namespace inktrap::bench {

// The command-line tool's sample page (C M Y K and two spot inks, process colours meeting edge to edge,
// type, rules and tints) scaled to about `megapixels` at its 4:3 shape, with logging off and bounds
// {0, 0, 0, 0}, which AutoTrap takes as the whole raster.
host::MemoryRaster MakeSampleRaster(int32_t megapixels);

}  // namespace inktrap::bench
