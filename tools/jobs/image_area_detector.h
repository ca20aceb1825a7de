// Continuous-tone areas of a page (photographs, vignettes), which trapping leaves alone: inside them every
// edge between neighbouring colours is a trap edge to the library, and the traps it lays there draw
// outlines into the picture.
#pragma once

#include <cstdint>

#include "io/separated_image.h"
#include "mask_morphology.h"
#include "parallel_bands.h"

namespace inktrap::cli {

// The rule, in blocks of kImageBlock × kImageBlock pixels: a block is continuous tone when at least a
// quarter of its pixels differ from a neighbour (left, right, above, below) by a small step (1 to
// kSmallStep in the ink that differs most) and some ink takes kMinDistinctValues or more values in it.
// Flat art changes in large steps or along thin lines only; photographs and vignettes change in small
// steps nearly everywhere.
inline constexpr int32_t kImageBlock = 32;
inline constexpr int32_t kSmallStep = 24;
inline constexpr int32_t kMinDistinctValues = 6;

// The area reaches from the continuous-tone blocks into the blocks around them up to the flat art: a
// run of one ink colour kFlatRun pixels long one way that leaves the continuous-tone blocks, and the other
// way runs as long too or ends at both ends in steps larger than kSmallStep (a vignette keeps its colour
// along its bands but steps softly across them); or a run of paper that long either way that leaves
// them. A run that stays inside them (a sky, a shadow) belongs to the picture. Outside the
// continuous-tone blocks the area takes only pixels with ink, since paper holds no trap.
inline constexpr int32_t kFlatRun = 24;

// 1 for each pixel of a continuous-tone area, 0 elsewhere, row by row. The page is cut into bands of rows
// (and strips of columns) in proportion to `threads`; the mask is the same for any number.
PageMask DetectImageAreas(const host::SeparatedImage& page, unsigned threads = AllThreads());

}  // namespace inktrap::cli
