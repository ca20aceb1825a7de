// What trapping a page the way `inktrap auto` does asks of the host that lends the page to the library:
// the tool copies the page into planes it owns, the Python module lends the caller's arrays. Whatever the
// raster stores, planes cross this interface in the library's convention (0 full ink, 255 none).
#pragma once

#include <cstdint>
#include <span>

#include "inktrap/inktrap.h"
#include "io/separated_image.h"

namespace inktrap::cli {

class PageHost {
 public:
  virtual ~PageHost() = default;

  // For AutoTrap: a raster holding the page, with every channel at its own index.
  virtual const HostContext& Context() const = 0;
  // The page as it came, untrapped, with its ink names, resolution, profile and equivalents.
  virtual const host::SeparatedImage& Image() const = 0;
  // The page as the library left the raster.
  virtual host::SeparatedImage Result() const = 0;
  // Channel `channel` as the library left it, valid until the host is next used.
  virtual std::span<const uint8_t> TrappedPlane(int32_t channel) const = 0;
  // Puts the page's own bytes back into channel `channel` of the raster, for a call that must see it
  // untrapped.
  virtual void RestorePlane(int32_t channel) = 0;
};

}  // namespace inktrap::cli
