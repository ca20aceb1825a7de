#include "ink_contacts.h"

#include "mask_morphology.h"

namespace inktrap::cli {

InkContacts FindInkContacts(const host::SeparatedImage& page, std::span<const int32_t> spots,
                            std::span<const int32_t> hiding, int32_t reach) {
  InkContacts contacts;
  contacts.processColours.resize(spots.size());
  contacts.spotPixels.assign(spots.size(), std::vector<int64_t>(spots.size(), 0));
  const size_t pixels = static_cast<size_t>(page.width) * static_cast<size_t>(page.height);
  PageMask hidden(pixels, 0);
  for (const int32_t channel : hiding) {
    const std::vector<uint8_t>& plane = page.planes[static_cast<size_t>(channel)];
    for (size_t i = 0; i < pixels; ++i)
      hidden[i] |= IsInk(plane[i]);
  }
  PageMask own(pixels);
  for (size_t s = 0; s < spots.size(); ++s) {
    const std::vector<uint8_t>& plane = page.planes[static_cast<size_t>(spots[s])];
    for (size_t i = 0; i < pixels; ++i)
      own[i] = IsInk(plane[i]);
    const PageMask near = GrowMask(own, page.width, page.height, reach);
    for (size_t i = 0; i < pixels; ++i) {
      if (near[i] == 0 || own[i] != 0) continue;
      for (size_t t = 0; t < spots.size(); ++t)
        contacts.spotPixels[s][t] += t != s && IsInk(page.planes[static_cast<size_t>(spots[t])][i]);
      if (hidden[i] != 0) continue;
      uint32_t colour = 0;
      bool inked = false;
      for (size_t ink = 0; ink < 4; ++ink) {
        const uint8_t value = page.planes[ink][i];
        inked |= IsInk(value);
        colour |= uint32_t{value} << (8 * ink);
      }
      if (inked) ++contacts.processColours[s][colour];
    }
  }
  return contacts;
}

}  // namespace inktrap::cli
