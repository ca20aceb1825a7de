/*
 * Replaces the global operator new and delete of the whole program, so that a chosen allocation
 * can be made to fail and live blocks can be told from freed ones. The new forms go through
 * Allocate, which numbers requests made in a scope, puts a header before the block and enters its
 * address in a table; the delete forms go through Free, which undoes this. HeapFaultScope and
 * HostCallGuard steer Allocate through shared globals. Storage here comes from the C allocation
 * functions, since using new would recurse.
 */
#include "failing_heap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace inktrap::fault {

namespace {

// Plain globals: the library is single-threaded and so are these tests.
bool scopeOpen = false;
// A depth rather than a flag, so the end of an inner guard does not lift an outer one.
int hostDepth = 0;
int64_t failAt = 0;
int64_t allocations = 0;
bool failed = false;
// Not reset when a scope opens, so it still counts blocks left over from earlier scopes.
int64_t liveScoped = 0;

// Every block carries this header just before the address handed out, so that any delete form can find
// the malloc'd base and tell whether the block was made inside a scope.
struct Header {
  size_t offset;
  size_t scoped;
};
// Stepping 16 bytes past the base keeps a 16-byte alignment that malloc gave it.
constexpr size_t kHeaderRoom = 16;
static_assert(sizeof(Header) <= kHeaderRoom);

// Addresses of every live block, in an open-addressed table of its own malloc'd storage, since it is
// kept from inside operator new. Zero-initialised, so it works before any constructor has run.
struct LiveTable {
  static constexpr uintptr_t kEmpty = 0;
  // Marks a freed slot. Making it empty instead would cut the probe chain and hide keys stored
  // beyond it.
  static constexpr uintptr_t kGone = 1;
  uintptr_t* slots = nullptr;
  size_t capacity = 0;  // a power of two
  size_t used = 0;      // live and gone slots

  static size_t Hash(uintptr_t key) { return static_cast<size_t>((key >> 4) * 0x9E3779B97F4A7C15ull); }

  // Rehashes into a table twice as large and drops the gone slots, which is why `used` becomes the
  // live count. If calloc fails, the old table stays as it was.
  bool Grow() {
    const size_t newCapacity = capacity == 0 ? 4096 : capacity * 2;
    auto* fresh = static_cast<uintptr_t*>(std::calloc(newCapacity, sizeof(uintptr_t)));
    if (fresh == nullptr) return false;
    size_t live = 0;
    for (size_t i = 0; i < capacity; ++i) {
      const uintptr_t key = slots[i];
      if (key == kEmpty || key == kGone) continue;
      size_t j = Hash(key) & (newCapacity - 1);
      while (fresh[j] != kEmpty)
        j = (j + 1) & (newCapacity - 1);
      fresh[j] = key;
      ++live;
    }
    std::free(slots);
    slots = fresh;
    capacity = newCapacity;
    used = live;
    return true;
  }
  bool Insert(const void* block) {
    // Keeps at least half the slots empty, which is what ends the probe loops here and in Find.
    // With 4096 slots, the insert that finds 2048 used makes the table grow.
    if ((used + 1) * 2 > capacity && !Grow()) return false;
    const auto key = reinterpret_cast<uintptr_t>(block);
    size_t j = Hash(key) & (capacity - 1);
    while (slots[j] != kEmpty && slots[j] != kGone)
      j = (j + 1) & (capacity - 1);
    // A reused gone slot is already in the count.
    if (slots[j] == kEmpty) ++used;
    slots[j] = key;
    return true;
  }
  size_t Find(const void* block) const {
    if (capacity == 0) return SIZE_MAX;
    const auto key = reinterpret_cast<uintptr_t>(block);
    for (size_t j = Hash(key) & (capacity - 1);; j = (j + 1) & (capacity - 1)) {
      if (slots[j] == key) return j;
      if (slots[j] == kEmpty) return SIZE_MAX;
    }
  }
  void Erase(const void* block) {
    const size_t j = Find(block);
    if (j != SIZE_MAX) slots[j] = kGone;
  }
};
LiveTable liveBlocks;

void* Allocate(size_t size, size_t alignment, bool nothrow) {
  const bool scoped = scopeOpen && hostDepth == 0;
  // Counted before the comparison, so numbers start at 1 and a failAt of 0 matches none; with 3,
  // the third fails and the fourth goes ahead.
  if (scoped && ++allocations == failAt) {
    failed = true;
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  const size_t room = alignment > kHeaderRoom ? alignment : kHeaderRoom;
  void* base = nullptr;
  if (alignment > kHeaderRoom) {
    // aligned_alloc wants a multiple of the alignment: 100 bytes at alignment 64 need 64 + 100,
    // rounded up to 192.
    const size_t total = (room + size + alignment - 1) / alignment * alignment;
    base = std::aligned_alloc(alignment, total);
  } else {
    base = std::malloc(room + size);
  }
  auto* block = static_cast<unsigned char*>(base) + room;
  // A block that cannot be entered in the table is treated as out of memory. Unlike a planned
  // failure, this leaves `failed` unchanged.
  if (base == nullptr || !liveBlocks.Insert(block)) {
    std::free(base);
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  auto* header = reinterpret_cast<Header*>(block - kHeaderRoom);
  header->offset = room;
  // Kept with the block, so Free can adjust the live count even after the scope has closed.
  header->scoped = scoped ? 1 : 0;
  if (scoped) ++liveScoped;
  return block;
}

void Free(void* pointer) noexcept {
  if (pointer == nullptr) return;
  auto* block = static_cast<unsigned char*>(pointer);
  liveBlocks.Erase(block);
  const auto* header = reinterpret_cast<const Header*>(block - kHeaderRoom);
  if (header->scoped != 0) --liveScoped;
  std::free(block - header->offset);
}

}  // namespace

// The state is global, so scopes must not overlap: a second one would restart the numbering, and
// its end would close the first as well.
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

// Looks the address up without reading the memory behind it, so a pointer to a freed block may be
// passed.
bool IsLiveBlock(const void* block) {
  return block != nullptr && liveBlocks.Find(block) != SIZE_MAX;
}

}  // namespace inktrap::fault

using inktrap::fault::Allocate;
using inktrap::fault::Free;

// Keeps the replacements exported even if the build hides symbols by default, so that a shared
// library can bind to them too.
#define INKTRAP_REPLACEMENT __attribute__((visibility("default")))

// Alignment 0 selects the plain malloc path in Allocate.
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

// The other forms ignore the size and alignment they are given, as the block's header tells how
// far back its base lies.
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
