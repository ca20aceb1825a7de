// The page auto_trap lends the tool's page procedure: the caller's array, which a CallHost lends the
// library to trap in place, and the planes before trapping in the library's convention, which the
// procedure plans from and puts back. It touches no Python object, so that it works with the GIL released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "call_host.h"
#include "io/separated_image.h"
#include "page_host.h"

namespace inktrap::python {

class ArrayPageHost final : public cli::PageHost {
 public:
  // `untrapped` and `target` hold one plane of ink amounts per channel of `facts` (the page without its
  // pixels, PageArgument's), `facts.height` × `facts.width` bytes each, one after another; `host` lends
  // `target`. They may be the same array, for a trap in place.
  ArrayPageHost(const CallHost& host, const uint8_t* untrapped, uint8_t* target, host::SeparatedImage facts);

  const HostContext& Context() const override { return host_.Context(); }
  const host::SeparatedImage& Image() const override { return image_; }
  host::SeparatedImage Result() const override;
  std::span<const uint8_t> TrappedPlane(int32_t channel) const override;
  void RestorePlane(int32_t channel) override;

  // `page`, in the library's convention, into the target.
  void Store(const host::SeparatedImage& page) const;

 private:
  uint8_t* TargetPlane(size_t channel) const { return target_ + channel * planeBytes_; }

  const CallHost& host_;
  uint8_t* target_;
  size_t planeBytes_;
  host::SeparatedImage facts_;
  host::SeparatedImage image_;
  // The last plane TrappedPlane converted.
  mutable std::vector<uint8_t> plane_;
};

}  // namespace inktrap::python
