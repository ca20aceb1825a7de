// What counts as ink in a plane byte (0 full ink, 255 none), the same for the host as for the library.
#pragma once

#include <cstdint>

namespace inktrap::cli {

// A byte at or below this is ink; above it, the paper shows.
inline constexpr uint8_t kInkLimit = 244;

inline bool IsInk(uint8_t value) {
  return value <= kInkLimit;
}

}  // namespace inktrap::cli
