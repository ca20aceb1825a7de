#include "array_page_host.h"

#include <utility>

#include "numpy_planes.h"

namespace inktrap::python {

ArrayPageHost::ArrayPageHost(const CallHost& host, const uint8_t* untrapped, uint8_t* target,
                             host::SeparatedImage facts)
    : host_(host),
      target_(target),
      planeBytes_(static_cast<size_t>(facts.width) * static_cast<size_t>(facts.height)),
      facts_(std::move(facts)),
      image_(facts_) {
  for (size_t channel = 0; channel < image_.planes.size(); ++channel) {
    image_.planes[channel].resize(planeBytes_);
    Complement(untrapped + channel * planeBytes_, image_.planes[channel].data(), planeBytes_);
  }
}

host::SeparatedImage ArrayPageHost::Result() const {
  host::SeparatedImage result = facts_;
  for (size_t channel = 0; channel < result.planes.size(); ++channel) {
    result.planes[channel].resize(planeBytes_);
    Complement(TargetPlane(channel), result.planes[channel].data(), planeBytes_);
  }
  return result;
}

std::span<const uint8_t> ArrayPageHost::TrappedPlane(int32_t channel) const {
  plane_.resize(planeBytes_);
  Complement(TargetPlane(static_cast<size_t>(channel)), plane_.data(), planeBytes_);
  return plane_;
}

void ArrayPageHost::RestorePlane(int32_t channel) {
  const std::vector<uint8_t>& plane = image_.planes.at(static_cast<size_t>(channel));
  Complement(plane.data(), TargetPlane(static_cast<size_t>(channel)), planeBytes_);
}

void ArrayPageHost::Store(const host::SeparatedImage& page) const {
  for (size_t channel = 0; channel < page.planes.size(); ++channel)
    Complement(page.planes[channel].data(), TargetPlane(channel), planeBytes_);
}

}  // namespace inktrap::python
