// A picture of what trapping changed.
#pragma once

#include "io/pixel_image.h"
#include "io/preview.h"
#include "io/separated_image.h"

namespace inktrap::host {

// An sRGB picture of `after` against `before` (same size and channels). A pixel that is equal in every
// channel shows as the composite of `before` in grey, faded towards white to stay in the background; a
// changed pixel shows in the colours of the inks that changed, multiplied together: cyan, magenta,
// yellow, a dark grey for black, and each spot ink's preview colour. Throws ImageIoError when the two
// images do not match or cannot be previewed.
PixelImage RenderTrapMap(const SeparatedImage& before, const SeparatedImage& after,
                         const PreviewOptions& options = {});

}  // namespace inktrap::host
