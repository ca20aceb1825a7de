// A global operator new that counts the bytes live on the heap, so that a benchmark can report the
// heap a library call takes beside the blocks it takes from HostMemory. Linking this file into a
// program replaces operator new and delete for the whole process, the shared library included.
#pragma once

#include <cstdint>

namespace inktrap::bench {

// Starts new peaks from what is live now. Bytes already live, the page among them, are not counted.
void ResetMemoryPeaks();

// The most heap bytes live at once since the last reset, beyond those live at the reset.
int64_t HeapPeakBytes();

// HostMemory blocks are not on this heap; a host that lends them reports what it holds here, so that
// the peak of both together is known, not just the sum of two peaks reached at different times.
void SetHostBytes(int64_t bytes);

// The most heap and host bytes live at once since the last reset, beyond those live at the reset.
int64_t CombinedPeakBytes();

}  // namespace inktrap::bench
