#include "page_lightness.h"

#include <algorithm>
#include <cstring>

#include "parallel_items.h"

namespace inktrap::proof {

namespace {

constexpr size_t kRowsPerItem = 64;

// The minimum over [i - reach, i + reach] of `count` values `stride` apart, outside the frame none, in
// constant time per value (van Herk and Gil-Werman: minima running forward and backward within blocks of
// the window's length). `forward` and `backward` are scratch of count + 2 * reach values.
void WindowMinimum(const uint8_t* in, size_t stride, size_t count, size_t reach, uint8_t* out,
                   std::vector<uint8_t>& forward, std::vector<uint8_t>& backward) {
  const size_t window = 2 * reach + 1;
  const size_t padded = count + 2 * reach;
  const auto value = [&](size_t i) -> uint8_t {
    return i < reach || i >= reach + count ? uint8_t{255} : in[(i - reach) * stride];
  };
  for (size_t i = 0; i < padded; ++i)
    forward[i] = i % window == 0 ? value(i) : std::min(forward[i - 1], value(i));
  for (size_t i = padded; i-- > 0;)
    backward[i] =
        i % window == window - 1 || i == padded - 1 ? value(i) : std::min(backward[i + 1], value(i));
  for (size_t i = 0; i < count; ++i)
    out[i * stride] = std::min(backward[i], forward[i + 2 * reach]);
}

}  // namespace

std::vector<uint8_t> PageLightness(const host::SeparatedImage& page, const InkLightness& model,
                                   unsigned threads) {
  const auto width = static_cast<size_t>(page.width);
  const auto height = static_cast<size_t>(page.height);
  const size_t channels = page.planes.size();
  std::vector<uint8_t> lightness(width * height);
  ForEachItem((height + kRowsPerItem - 1) / kRowsPerItem, threads, [&](size_t item) {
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
  ForEachItem((h + kRowsPerItem - 1) / kRowsPerItem, threads, [&](size_t item) {
    std::vector<uint8_t> forward(w + 2 * r), backward(w + 2 * r);
    for (size_t y = item * kRowsPerItem; y < std::min(h, (item + 1) * kRowsPerItem); ++y)
      WindowMinimum(lightness.data() + y * w, 1, w, r, rows.data() + y * w, forward, backward);
  });
  std::vector<uint8_t> darkest(w * h);
  constexpr size_t kColumnsPerItem = 256;
  ForEachItem((w + kColumnsPerItem - 1) / kColumnsPerItem, threads, [&](size_t item) {
    std::vector<uint8_t> forward(h + 2 * r), backward(h + 2 * r);
    for (size_t x = item * kColumnsPerItem; x < std::min(w, (item + 1) * kColumnsPerItem); ++x)
      WindowMinimum(rows.data() + x, w, h, r, darkest.data() + x, forward, backward);
  });
  return darkest;
}

}  // namespace inktrap::proof
