// Page work cut into bands of consecutive rows (or strips of columns) spread over threads. The result must
// not depend on the cuts: each band writes only its own pixels, reading past its edges where it needs to.
#pragma once

#include <algorithm>
#include <cstdint>

#include "io/parallel_work.h"

namespace inktrap::cli {

inline unsigned AllThreads() {
  return host::WorkerCount();
}

// Bands per thread: enough for the threads to even out the bands' unequal work.
inline constexpr unsigned kBandsPerThread = 4;

// Calls `work(first, last)` on up to `threads` threads for `units` cut into about kBandsPerThread ×
// `threads` ranges of consecutive units.
template <typename Work>
void ForEachBand(int32_t units, unsigned threads, const Work& work) {
  const auto bands = static_cast<int32_t>(kBandsPerThread * std::max(threads, 1u));
  const int32_t size = std::max<int32_t>(1, (units + bands - 1) / bands);
  host::ParallelBlocks(static_cast<size_t>(std::max<int32_t>(units, 0)), static_cast<size_t>(size), threads,
                       [&](size_t first, size_t last, unsigned) {
                         work(static_cast<int32_t>(first), static_cast<int32_t>(last));
                       });
}

}  // namespace inktrap::cli
