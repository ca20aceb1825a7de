/*
 * Ticks come from the steady clock, which never runs backwards.
 */
#include "tick_counter.h"

#include <chrono>

namespace inktrap {

uint32_t TickCount() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Keeps the low 32 bits: 4294967297 ms gives 1.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace inktrap
