// Stand-in for the operating system's millisecond tick counter.
#pragma once

#include <cstdint>

namespace inktrap {

// Milliseconds since an arbitrary start; wraps like the system counter it replaces.
uint32_t TickCount();

}  // namespace inktrap
