/*
 * Keeps a table of live blocks and their requested sizes, which Allocate fills and Release
 * empties, and on which the byte totals, the bad-release check and the destructor's cleanup rest.
 */
#include "counting_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace inktrap::host {

CountingMemory::~CountingMemory() {
  for (auto& [block, bytes] : blocks_)
    std::free(block);
}

bool CountingMemory::Refuses(int64_t request) const {
  return (refuseOnly_ > 0 && request == refuseOnly_) || (refuseFrom_ > 0 && request >= refuseFrom_);
}

void* CountingMemory::Allocate(int32_t bytes) {
  // Recorded before the refusal check, so Requests() is already this request's own number: after
  // RefuseRequest(1) on a new object, the first call sees 1 and is refused.
  requestSizes_.push_back(bytes);
  if (bytes < 0 || Refuses(Requests())) {
    ++refusals_;
    return nullptr;
  }
  // malloc(0) may answer null, which would read as a refusal.
  void* block = std::malloc(std::max<size_t>(static_cast<size_t>(bytes), 1));
  if (block == nullptr) {
    ++refusals_;
    return nullptr;
  }
  try {
    blocks_.emplace(block, bytes);
  } catch (...) {
    // The library expects null from a host that cannot give memory, never an exception.
    std::free(block);
    ++refusals_;
    return nullptr;
  }
  if (fill_ == Fill::kPattern) std::memset(block, 0xA5, static_cast<size_t>(bytes));
  // Counts the requested size, so a block of 0 bytes can raise the block peak but not the byte
  // total.
  outstandingBytes_ += bytes;
  peakBytes_ = std::max(peakBytes_, outstandingBytes_);
  peakBlocks_ = std::max(peakBlocks_, OutstandingBlocks());
  return block;
}

void CountingMemory::Release(void* block) {
  if (block == nullptr) return;
  const auto found = blocks_.find(block);
  if (found == blocks_.end()) {
    ++badReleases_;
    return;
  }
  // The size is read before the erase, which invalidates found.
  outstandingBytes_ -= found->second;
  blocks_.erase(found);
  std::free(block);
  ++releases_;
}

int32_t CountingMemory::SizeOf(const void* block) const {
  const auto found = blocks_.find(const_cast<void*>(block));
  return found == blocks_.end() ? -1 : found->second;
}

}  // namespace inktrap::host
