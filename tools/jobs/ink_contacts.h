// What each spot ink of a page meets just outside its own areas: the process colours there and the other
// spot inks, which decide the ways the default rules trap it.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "ink_coverage.h"
#include "io/separated_image.h"
#include "parallel_bands.h"

namespace inktrap::cli {

struct InkContacts {
  // Per spot, in the order given: the process colours of the pixels within reach of it that it does not
  // cover itself, packed C | M << 8 | Y << 16 | K << 24, with how many pixels show each.
  std::vector<std::unordered_map<uint32_t, int64_t>> processColours;
  // [i][j]: pixels of spot j within reach of spot i that spot i does not cover.
  std::vector<std::vector<int64_t>> spotPixels;
};

// `spots` are channels of `page`; a pixel covered by one of the `hiding` channels shows that ink rather
// than the process colour beneath, so it counts for no process colour.
InkContacts FindInkContacts(const host::SeparatedImage& page, std::span<const int32_t> spots,
                            std::span<const int32_t> hiding, int32_t reach, unsigned threads = AllThreads());

}  // namespace inktrap::cli
