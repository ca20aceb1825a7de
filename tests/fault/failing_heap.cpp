#include "failing_heap.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace inktrap::fault {

namespace {

// Plain globals: the library is single-threaded and so are these tests.
bool scopeOpen = false;
int hostDepth = 0;
int64_t failAt = 0;
int64_t allocations = 0;
bool failed = false;
int64_t liveScoped = 0;

// Every block carries this header just before the address handed out, so that any delete form can find
// the malloc'd base and tell whether the block was made inside a scope.
struct Header {
  size_t offset;
  size_t scoped;
};
constexpr size_t kHeaderRoom = 16;
static_assert(sizeof(Header) <= kHeaderRoom);

void* Allocate(size_t size, size_t alignment, bool nothrow) {
  const bool scoped = scopeOpen && hostDepth == 0;
  if (scoped && ++allocations == failAt) {
    failed = true;
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  const size_t room = alignment > kHeaderRoom ? alignment : kHeaderRoom;
  void* base = nullptr;
  if (alignment > kHeaderRoom) {
    const size_t total = (room + size + alignment - 1) / alignment * alignment;
    base = std::aligned_alloc(alignment, total);
  } else {
    base = std::malloc(room + size);
  }
  if (base == nullptr) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  auto* block = static_cast<unsigned char*>(base) + room;
  auto* header = reinterpret_cast<Header*>(block - kHeaderRoom);
  header->offset = room;
  header->scoped = scoped ? 1 : 0;
  if (scoped) ++liveScoped;
  return block;
}

void Free(void* pointer) noexcept {
  if (pointer == nullptr) return;
  auto* block = static_cast<unsigned char*>(pointer);
  const auto* header = reinterpret_cast<const Header*>(block - kHeaderRoom);
  if (header->scoped != 0) --liveScoped;
  std::free(block - header->offset);
}

}  // namespace

HeapFaultScope::HeapFaultScope(int64_t k) {
  scopeOpen = true;
  failAt = k;
  allocations = 0;
  failed = false;
}

HeapFaultScope::~HeapFaultScope() {
  scopeOpen = false;
  failAt = 0;
}

int64_t HeapFaultScope::Allocations() const {
  return allocations;
}

bool HeapFaultScope::Failed() const {
  return failed;
}

HostCallGuard::HostCallGuard() {
  ++hostDepth;
}

HostCallGuard::~HostCallGuard() {
  --hostDepth;
}

int64_t LiveScopedBlocks() {
  return liveScoped;
}

}  // namespace inktrap::fault

using inktrap::fault::Allocate;
using inktrap::fault::Free;

#define INKTRAP_REPLACEMENT __attribute__((visibility("default")))

INKTRAP_REPLACEMENT void* operator new(size_t size) {
  return Allocate(size, 0, false);
}
INKTRAP_REPLACEMENT void* operator new[](size_t size) {
  return Allocate(size, 0, false);
}
INKTRAP_REPLACEMENT void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, 0, true);
  } catch (...) {
    return nullptr;
  }
}
INKTRAP_REPLACEMENT void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, 0, true);
  } catch (...) {
    return nullptr;
  }
}
INKTRAP_REPLACEMENT void* operator new(size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<size_t>(alignment), false);
}
INKTRAP_REPLACEMENT void* operator new[](size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<size_t>(alignment), false);
}
INKTRAP_REPLACEMENT void* operator new(size_t size, std::align_val_t alignment,
                                       const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, static_cast<size_t>(alignment), true);
  } catch (...) {
    return nullptr;
  }
}
INKTRAP_REPLACEMENT void* operator new[](size_t size, std::align_val_t alignment,
                                         const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, static_cast<size_t>(alignment), true);
  } catch (...) {
    return nullptr;
  }
}

INKTRAP_REPLACEMENT void operator delete(void* pointer) noexcept {
  Free(pointer);
}
INKTRAP_REPLACEMENT void operator delete[](void* pointer) noexcept {
  Free(pointer);
}
INKTRAP_REPLACEMENT void operator delete(void* pointer, size_t) noexcept {
  Free(pointer);
}
INKTRAP_REPLACEMENT void operator delete[](void* pointer, size_t) noexcept {
  Free(pointer);
}
INKTRAP_REPLACEMENT void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  Free(pointer);
}
INKTRAP_REPLACEMENT void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  Free(pointer);
}
INKTRAP_REPLACEMENT void operator delete(void* pointer, std::align_val_t) noexcept {
  Free(pointer);
}
INKTRAP_REPLACEMENT void operator delete[](void* pointer, std::align_val_t) noexcept {
  Free(pointer);
}
INKTRAP_REPLACEMENT void operator delete(void* pointer, size_t, std::align_val_t) noexcept {
  Free(pointer);
}
INKTRAP_REPLACEMENT void operator delete[](void* pointer, size_t, std::align_val_t) noexcept {
  Free(pointer);
}
INKTRAP_REPLACEMENT void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  Free(pointer);
}
INKTRAP_REPLACEMENT void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  Free(pointer);
}
