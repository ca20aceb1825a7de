#include "heap_counter.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace inktrap::bench {

namespace {

// Plain globals: the benchmarks and the library are single-threaded. Zero-initialised, so that they
// count from the first allocation, before any constructor has run.
int64_t heapLive = 0;
int64_t hostLive = 0;
int64_t heapBase = 0;
int64_t heapPeak = 0;
int64_t combinedBase = 0;
int64_t combinedPeak = 0;

// Each block's size sits just before the address handed out, room enough to keep the block aligned.
constexpr size_t kHeaderRoom = alignof(std::max_align_t);
static_assert(sizeof(size_t) <= kHeaderRoom);

void Count(int64_t delta) {
  heapLive += delta;
  heapPeak = std::max(heapPeak, heapLive);
  combinedPeak = std::max(combinedPeak, heapLive + hostLive);
}

void* Allocate(size_t size) noexcept {
  auto* base = static_cast<unsigned char*>(std::malloc(kHeaderRoom + size));
  if (base == nullptr) return nullptr;
  *reinterpret_cast<size_t*>(base) = size;
  Count(static_cast<int64_t>(size));
  return base + kHeaderRoom;
}

void Free(void* pointer) noexcept {
  if (pointer == nullptr) return;
  unsigned char* base = static_cast<unsigned char*>(pointer) - kHeaderRoom;
  Count(-static_cast<int64_t>(*reinterpret_cast<size_t*>(base)));
  std::free(base);
}

}  // namespace

void ResetMemoryPeaks() {
  heapBase = heapPeak = heapLive;
  combinedBase = combinedPeak = heapLive + hostLive;
}

int64_t HeapPeakBytes() {
  return heapPeak - heapBase;
}

void SetHostBytes(int64_t bytes) {
  hostLive = bytes;
  combinedPeak = std::max(combinedPeak, heapLive + hostLive);
}

int64_t CombinedPeakBytes() {
  return combinedPeak - combinedBase;
}

}  // namespace inktrap::bench

// Every form but the over-aligned ones, which keep their own allocator and go uncounted (the library has
// no over-aligned type): the array and nothrow forms do not reach the plain ones under every runtime
// (AddressSanitizer's do not).
#define INKTRAP_REPLACEMENT __attribute__((visibility("default")))

INKTRAP_REPLACEMENT void* operator new(size_t size) {
  void* block = inktrap::bench::Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
INKTRAP_REPLACEMENT void* operator new[](size_t size) {
  return operator new(size);
}
INKTRAP_REPLACEMENT void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return inktrap::bench::Allocate(size);
}
INKTRAP_REPLACEMENT void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return inktrap::bench::Allocate(size);
}

INKTRAP_REPLACEMENT void operator delete(void* pointer) noexcept {
  inktrap::bench::Free(pointer);
}
INKTRAP_REPLACEMENT void operator delete[](void* pointer) noexcept {
  inktrap::bench::Free(pointer);
}
INKTRAP_REPLACEMENT void operator delete(void* pointer, size_t) noexcept {
  inktrap::bench::Free(pointer);
}
INKTRAP_REPLACEMENT void operator delete[](void* pointer, size_t) noexcept {
  inktrap::bench::Free(pointer);
}
INKTRAP_REPLACEMENT void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  inktrap::bench::Free(pointer);
}
INKTRAP_REPLACEMENT void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  inktrap::bench::Free(pointer);
}
