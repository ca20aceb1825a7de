// Areas of a page that trapping must leave as they were: photographs and vignettes found on it and the
// user's --no-trap-mask. The library's interface has no such mask, so the host puts the untrapped values
// back there after the call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "image_area_detector.h"
#include "io/row_window.h"
#include "io/separated_image.h"
#include "mask_morphology.h"
#include "trap_settings.h"

namespace inktrap::cli {

// Pixels of 128 or more in a grey PNG or TIFF of width × height: 1 in the mask, 0 elsewhere. Throws
// ImageIoError naming the file when it cannot be read or is of another size.
PageMask ReadNoTrapMask(const std::filesystem::path& file, int32_t width, int32_t height, uint64_t byteLimit);
// The same of grey pixels already read.
PageMask NoTrapMaskOf(std::span<const uint8_t> grey);

// The pixels to put back around and inside `images` for `placement`, traps reaching `reach` pixels:
// spread, the images; choke, the images but a border of `reach` inside them, and a border of `reach`
// outside them; neutral-density, the images but that inner border; none, the images and the outer
// border.
PageMask PlaceImageBorders(const PageMask& images, int32_t width, int32_t height, ImagePlacement placement,
                           int32_t reach);
// Rows [top, bottom) of the same for the areas of a page width × height, width × (bottom − top), from the
// areas' rows within reach of them only.
PageMask PlaceImageBorderRows(const ImageAreas& images, int32_t width, int32_t height,
                              ImagePlacement placement, int32_t reach, int32_t top, int32_t bottom);

// Puts `before`'s values back into `after` wherever `restore` is set; the number of pixels whose trap
// was taken back.
int64_t RestoreUntrapped(const host::SeparatedImage& before, host::SeparatedImage& after,
                         const PageMask& restore);
// The same on the rows of `before`: `after` holds a plane pointer per channel at the same rows, `restore`
// a byte per pixel of them.
int64_t RestoreUntrappedRows(const host::RowWindow& before, std::span<uint8_t* const> after,
                             const uint8_t* restore);

}  // namespace inktrap::cli
