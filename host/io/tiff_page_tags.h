// The tags a page carries beside its pixels, read and written alike for separated pages and plates:
// resolution and the descriptive tags of PageMetadata.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "io/separated_image.h"
#include "io/tiff_handle.h"

namespace inktrap::host {

struct TiffResolution {
  // Pixels per unit; 0 when the file gave none.
  double x = 0;
  double y = 0;
  ResolutionUnit unit = ResolutionUnit::kInch;
};

// The current directory's resolution; an unknown unit reads as inches, TIFF's default.
TiffResolution ReadResolution(TIFF* tif);
PageMetadata ReadPageMetadata(TIFF* tif);

// Set on the directory being written; resolutions of 0 are left out. Fail for a string that a TIFF
// cannot hold.
void SetResolutionTags(TiffHandle& tiff, const TiffResolution& resolution);
// `xmp` replaces the metadata's packet (a marked copy of it, say); `software` empty leaves that tag out.
void SetDescriptiveTags(TiffHandle& tiff, const PageMetadata& metadata, std::span<const uint8_t> xmp,
                        std::string_view software);

}  // namespace inktrap::host
