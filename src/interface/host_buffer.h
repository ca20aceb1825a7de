// A work buffer borrowed from the host's memory and given back however the borrowing scope ends.
#pragma once

#include <cstdint>
#include <limits>

#include "inktrap/inktrap.h"

namespace inktrap {

class HostBuffer {
 public:
  // Null when the host refuses, and also, without asking, when `bytes` is negative or does not fit the
  // host's int32 request.
  HostBuffer(HostMemory& memory, int64_t bytes)
      : memory_(memory),
        bytes_(bytes >= 0 && bytes <= std::numeric_limits<int32_t>::max()
                   ? static_cast<uint8_t*>(memory.Allocate(static_cast<int32_t>(bytes)))
                   : nullptr) {}
  ~HostBuffer() {
    if (bytes_ != nullptr) memory_.Release(bytes_);
  }
  HostBuffer(const HostBuffer&) = delete;
  HostBuffer& operator=(const HostBuffer&) = delete;

  uint8_t* Bytes() const { return bytes_; }

 private:
  HostMemory& memory_;
  uint8_t* bytes_;
};

}  // namespace inktrap
