#include "page_lightness.h"

#include <algorithm>
#include <cstring>

#include "io/parallel_work.h"

namespace inktrap::proof {

namespace {

constexpr size_t kRowsPerItem = 64;

// The minimum over [i - reach, i + reach] of `count` values `stride` apart, outside the frame none, in
// constant time per value (van Herk and Gil-Werman: minima running forward and backward within blocks of
// the window's length), for `lanes` such runs side by side (lane k starts at in + k), so that a vertical
// pass reads whole cache lines. `forward` and `backward` are scratch.
void WindowMinimum(const uint8_t* in, size_t stride, size_t count, size_t lanes, size_t reach, uint8_t* out,
                   std::vector<uint8_t>& forward, std::vector<uint8_t>& backward) {
  const size_t window = 2 * reach + 1;
  const size_t padded = count + 2 * reach;
  forward.resize(padded * lanes);
  backward.resize(padded * lanes);
  const auto row = [&](size_t i) -> const uint8_t* {
    return i < reach || i >= reach + count ? nullptr : in + (i - reach) * stride;
  };
  for (size_t i = 0; i < padded; ++i) {
    const uint8_t* values = row(i);
    uint8_t* f = &forward[i * lanes];
    const bool start = i % window == 0;
    for (size_t k = 0; k < lanes; ++k) {
      const uint8_t value = values ? values[k] : uint8_t{255};
      f[k] = start ? value : std::min(f[k - lanes], value);
    }
  }
  for (size_t i = padded; i-- > 0;) {
    const uint8_t* values = row(i);
    uint8_t* b = &backward[i * lanes];
    const bool end = i % window == window - 1 || i == padded - 1;
    for (size_t k = 0; k < lanes; ++k) {
      const uint8_t value = values ? values[k] : uint8_t{255};
      b[k] = end ? value : std::min(b[k + lanes], value);
    }
  }
  for (size_t i = 0; i < count; ++i)
    for (size_t k = 0; k < lanes; ++k)
      out[i * stride + k] = std::min(backward[i * lanes + k], forward[(i + 2 * reach) * lanes + k]);
}

}  // namespace

std::vector<uint8_t> PageLightness(const host::SeparatedImage& page, const InkLightness& model,
                                   unsigned threads) {
  const auto width = static_cast<size_t>(page.width);
  const auto height = static_cast<size_t>(page.height);
  const size_t channels = page.planes.size();
  std::vector<uint8_t> lightness(width * height);
  host::ForEachItem((height + kRowsPerItem - 1) / kRowsPerItem, threads, [&](size_t item) {
    std::vector<uint8_t> inks(channels);
    std::vector<uint8_t> last(channels);
    uint8_t lastLightness = 0;
    bool known = false;
    const size_t end = std::min(height, (item + 1) * kRowsPerItem) * width;
    for (size_t i = item * kRowsPerItem * width; i < end; ++i) {
      for (size_t channel = 0; channel < channels; ++channel)
        inks[channel] = page.planes[channel][i];
      // Flat artwork repeats its colours pixel after pixel.
      if (!known || std::memcmp(inks.data(), last.data(), channels) != 0) {
        lastLightness = model.Of(inks.data());
        last.swap(inks);
        known = true;
      }
      lightness[i] = lastLightness;
    }
  });
  return lightness;
}

std::vector<uint8_t> DarkestWithin(std::span<const uint8_t> lightness, int32_t width, int32_t height,
                                   int32_t reach, unsigned threads) {
  const auto w = static_cast<size_t>(width);
  const auto h = static_cast<size_t>(height);
  const auto r = static_cast<size_t>(std::max(reach, 0));
  std::vector<uint8_t> rows(w * h);
  host::ForEachItem((h + kRowsPerItem - 1) / kRowsPerItem, threads, [&](size_t item) {
    std::vector<uint8_t> forward, backward;
    for (size_t y = item * kRowsPerItem; y < std::min(h, (item + 1) * kRowsPerItem); ++y)
      WindowMinimum(lightness.data() + y * w, 1, w, 1, r, rows.data() + y * w, forward, backward);
  });
  std::vector<uint8_t> darkest(w * h);
  constexpr size_t kColumnsPerItem = 64;
  host::ForEachItem((w + kColumnsPerItem - 1) / kColumnsPerItem, threads, [&](size_t item) {
    std::vector<uint8_t> forward, backward;
    const size_t x = item * kColumnsPerItem;
    WindowMinimum(rows.data() + x, w, h, std::min(kColumnsPerItem, w - x), r, darkest.data() + x, forward,
                  backward);
  });
  return darkest;
}

}  // namespace inktrap::proof
