// Plain interleaved 8-bit pictures (grey masks, RGB previews) and the overflow-checked size of a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace inktrap::host {

struct PixelImage {
  int32_t width = 0;
  int32_t height = 0;
  // 1 for grey (0 black, 255 white), 3 for RGB.
  int32_t samplesPerPixel = 1;
  // Rows packed one after another, samples of a pixel side by side.
  std::vector<uint8_t> pixels{};
};

// What a reader passes for "no limit" on the pixel data it may hold.
inline constexpr uint64_t kNoByteLimit = UINT64_MAX;

// width × height × samples in bytes, or nothing when that does not fit in memory's address range.
inline std::optional<size_t> ByteCount(uint64_t width, uint64_t height, uint64_t samples) {
  size_t pixels = 0;
  size_t bytes = 0;
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, samples, &bytes) ||
      bytes > static_cast<size_t>(PTRDIFF_MAX))
    return std::nullopt;
  return bytes;
}

}  // namespace inktrap::host
