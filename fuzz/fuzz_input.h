// Reads a fuzzer's bytes as a sequence of fields; past the end every field reads as zero, so any input,
// however short, describes a complete case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inktrap::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Raw bytes of T, so that doubles can be NaN, infinite or huge and counts can be negative.
  template <typename T>
  T Take() {
    T value{};
    const size_t n = size_ - offset_ < sizeof(T) ? size_ - offset_ : sizeof(T);
    if (n > 0) std::memcpy(&value, data_ + offset_, n);
    offset_ += n;
    return value;
  }
  uint8_t Byte() { return Take<uint8_t>(); }
  // A value in [0, range); range must be positive.
  int32_t Below(int32_t range) { return static_cast<int32_t>(Byte() % range); }
  size_t Remaining() const { return size_ - offset_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

}  // namespace inktrap::fuzz
