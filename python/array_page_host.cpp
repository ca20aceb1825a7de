/*
 * Keeps the caller's planes as complemented copies that the page procedure reads, and complements
 * result planes back into a caller's buffer.
 */
#include "array_page_host.h"

#include <utility>

#include "numpy_planes.h"

namespace inktrap::python {

// planeBytes_ is declared before image_, so it is computed from facts before facts is moved away.
ArrayPageHost::ArrayPageHost(CallHost& host, const uint8_t* untrapped, host::SeparatedImage facts,
                             unsigned threads)
    : host_(host),
      planeBytes_(static_cast<size_t>(facts.width) * static_cast<size_t>(facts.height)),
      image_(std::move(facts)),
      threads_(threads) {
  // The planes must already be counted in the facts; here they only get their size.
  for (size_t channel = 0; channel < image_.planes.size(); ++channel) {
    image_.planes[channel].resize(planeBytes_);
    Complement(untrapped + channel * planeBytes_, image_.planes[channel].data(), planeBytes_);
  }
}

void ArrayPageHost::Store(const host::SeparatedImage& page, uint8_t* target) const {
  for (size_t channel = 0; channel < page.planes.size(); ++channel)
    Complement(page.planes[channel].data(), target + channel * planeBytes_, planeBytes_);
}

}  // namespace inktrap::python
