// The bundled test artwork: a small page with what trapping has to cope with, drawn by code so that
// it needs no file and is the same bytes every time.
#pragma once

#include <cstdint>

#include "io/separated_image.h"

namespace inktrap::cli {

inline constexpr int32_t kSampleWidth = 1200;
inline constexpr int32_t kSampleHeight = 900;
inline constexpr double kSampleResolution = 300;
inline constexpr int32_t kSampleMinSide = 32;
inline constexpr int32_t kSampleMaxSide = 20000;

// Six channels, C M Y K and two spot inks, "PANTONE 185 C" and "Spot Varnish", on white paper:
// process colours meeting edge to edge, rich black with type knocked out, a spot disc knocking out a
// process tint, a varnish overprinting a tint and paper and meeting the spot colour, a cyan ramp,
// hairline and 2-pixel rules and rows of small type-like glyphs. The layout is drawn at 1200 x 900 and scaled
// to the size asked for (each side from kSampleMinSide to kSampleMaxSide); rules stay hairlines at every
// size.
host::SeparatedImage MakeSampleArtwork(int32_t width = kSampleWidth, int32_t height = kSampleHeight,
                                       double resolution = kSampleResolution);

}  // namespace inktrap::cli
