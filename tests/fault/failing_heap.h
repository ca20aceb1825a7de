// A global operator new that can be told to fail, for sweeping every allocation a library call makes.
// Only allocations made inside a HeapFaultScope are numbered, failed and counted as live, and none made
// while a HostCallGuard is alive: the host's own bookkeeping is not the library's to survive.
#pragma once

#include <cstdint>

namespace inktrap::fault {

class HeapFaultScope {
 public:
  // The `failAt`-th allocation of the scope fails (std::bad_alloc, or null for the nothrow forms); every
  // other one succeeds. 0 fails none.
  explicit HeapFaultScope(int64_t failAt);
  ~HeapFaultScope();
  HeapFaultScope(const HeapFaultScope&) = delete;
  HeapFaultScope& operator=(const HeapFaultScope&) = delete;

  int64_t Allocations() const;
  bool Failed() const;
};

class HostCallGuard {
 public:
  HostCallGuard();
  ~HostCallGuard();
  HostCallGuard(const HostCallGuard&) = delete;
  HostCallGuard& operator=(const HostCallGuard&) = delete;
};

// Blocks allocated inside a scope and not yet freed, wherever they are freed.
int64_t LiveScopedBlocks();

// Whether `block` is the address of a block from this operator new, scoped or not, that has not been
// freed: a pointer the host may still delete exactly once.
bool IsLiveBlock(const void* block);

}  // namespace inktrap::fault
