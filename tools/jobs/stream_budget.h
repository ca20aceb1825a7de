// How much of a page streamed through memory `inktrap auto` holds at a time: a window of rows for the
// planning, and as many bands (their rows as read and as trapped, and the library's working buffers for
// each call running) as the budget allows, so that a page of any height traps in about the same memory.
#pragma once

#include <cstdint>
#include <string>

#include "inktrap/inktrap.h"
#include "io/separated_image.h"

namespace inktrap::cli {

// What a streamed page aims to hold at most, unless the user's memory limit says otherwise.
inline constexpr uint64_t kStreamedPageBytes = uint64_t{384} << 20;
// The library's working buffers for a call: it works tile by tile, each tile at most kLibraryTileSide
// square plus its margin every way, and takes for each pixel of that a byte per channel and
// kLibraryBytesPerTilePixel more (six work planes, four for the process inks, its fill queue and three
// distance tables of 24-byte records). On pages with few edges it touches less of the tables.
inline constexpr int32_t kLibraryTileSide = 1200;
inline constexpr uint64_t kLibraryBytesPerTilePixel = 90;

// The rows of planning's windows for a page of `header`'s size within `budget` bytes: a multiple of the
// photograph detector's block.
int32_t PlanningWindowRows(const host::SeparatedImage& header, uint64_t budget);

// The bands of `area` (BandCount under `params`) trapped at a time on `threads` threads, within `budget`
// bytes beside `heldBytes` the page holds anyway (pictures, masks). Throws a file CliError starting with
// `origin` when a single band's rows would exceed `limit`, the memory limit's share of the page.
int32_t StreamedBandsAtOnce(const host::SeparatedImage& header, const Rect& area, const TrapParams& params,
                            unsigned threads, uint64_t heldBytes, uint64_t budget, uint64_t limit,
                            const std::string& origin);

}  // namespace inktrap::cli
