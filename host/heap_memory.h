// The HostMemory a production host lends: blocks straight from the C heap, neither filled nor recorded.
#pragma once

#include <cstdint>

#include "inktrap/inktrap.h"

namespace inktrap::host {

class HeapMemory final : public HostMemory {
 public:
  // A negative size is refused; a size of 0 gives a distinct block of no bytes. The bytes are whatever
  // the heap holds: the library clears what it needs cleared.
  void* Allocate(int32_t bytes) override;
  // Null is ignored.
  void Release(void* block) override;

  // The library reports a refused block only as a result code shared with other failures; this tells a
  // host that memory was the reason.
  int64_t Refusals() const { return refusals_; }

 private:
  int64_t refusals_ = 0;
};

}  // namespace inktrap::host
