// A HostMemory that accounts for every block, the way a leak-hunting test allocator does: a test ends
// by checking that nothing is outstanding and nothing was released twice.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "inktrap/inktrap.h"

namespace inktrap::host {

class CountingMemory final : public HostMemory {
 public:
  // kPattern for tests; kNone for a benchmark, where the pattern would cost what a production host's
  // memory does not.
  enum class Fill : uint8_t { kPattern, kNone };

  explicit CountingMemory(Fill fill = Fill::kPattern) : fill_(fill) {}
  // Frees blocks still outstanding, so that a leak of the code under test shows in the counters, not as
  // a leak of the test.
  ~CountingMemory();
  CountingMemory(const CountingMemory&) = delete;
  CountingMemory& operator=(const CountingMemory&) = delete;

  // Each block is its own malloc'd allocation, so a sanitizer sees overruns; with kPattern its bytes start
  // as 0xA5, never zero, so a caller that forgets to clear a buffer does not pass by luck. A size of 0 gives
  // a distinct block of no bytes; a negative size is refused.
  void* Allocate(int32_t bytes) override;
  // Null is ignored. A block this object does not hold (unknown, or already released) is not freed and
  // counts in BadReleases().
  void Release(void* block) override;

  // Requests are numbered from 1 over the object's life, refused ones included. Refuse only the k-th, or
  // the k-th and every later one; k <= 0 clears that setting.
  void RefuseRequest(int64_t k) { refuseOnly_ = k; }
  void RefuseFromRequest(int64_t k) { refuseFrom_ = k; }

  int64_t Requests() const { return static_cast<int64_t>(requestSizes_.size()); }
  // The sizes asked for, in request order.
  const std::vector<int32_t>& RequestSizes() const { return requestSizes_; }
  int64_t Refusals() const { return refusals_; }
  int64_t Releases() const { return releases_; }
  int64_t BadReleases() const { return badReleases_; }
  int64_t OutstandingBlocks() const { return static_cast<int64_t>(blocks_.size()); }
  int64_t OutstandingBytes() const { return outstandingBytes_; }
  int64_t PeakBytes() const { return peakBytes_; }
  int64_t PeakBlocks() const { return peakBlocks_; }
  // The size of an outstanding block; -1 for any other address.
  int32_t SizeOf(const void* block) const;

 private:
  bool Refuses(int64_t request) const;

  Fill fill_;
  std::unordered_map<void*, int32_t> blocks_;
  std::vector<int32_t> requestSizes_;
  int64_t refuseOnly_ = 0;
  int64_t refuseFrom_ = 0;
  int64_t refusals_ = 0;
  int64_t releases_ = 0;
  int64_t badReleases_ = 0;
  int64_t outstandingBytes_ = 0;
  int64_t peakBytes_ = 0;
  int64_t peakBlocks_ = 0;
};

}  // namespace inktrap::host
