#include "heap_memory.h"

#include <algorithm>
#include <cstdlib>

namespace inktrap::host {

void* HeapMemory::Allocate(int32_t bytes) {
  // malloc(0) may answer null, which would read as a refusal.
  void* block = bytes < 0 ? nullptr : std::malloc(std::max<size_t>(static_cast<size_t>(bytes), 1));
  refusals_ += block == nullptr;
  return block;
}

void HeapMemory::Release(void* block) {
  std::free(block);
}

}  // namespace inktrap::host
