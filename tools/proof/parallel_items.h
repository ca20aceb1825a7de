// Work spread over threads: items are taken in order by whichever thread is free, so that the result of
// each item, kept in its own slot, does not depend on the number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace inktrap::proof {

// Calls `work(item)` for every item below `count` on up to `threads` threads (the caller's among them).
// The first exception a call throws stops the other threads from taking new items and is rethrown here.
template <typename Work>
void ForEachItem(size_t count, unsigned threads, const Work& work) {
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  const auto run = [&] {
    for (size_t item = next++; item < count; item = next++) {
      try {
        work(item);
      } catch (...) {
        const std::lock_guard lock(failureLock);
        if (!failure) failure = std::current_exception();
        next = count;
      }
    }
  };
  std::vector<std::thread> workers;
  const size_t extra = std::min<size_t>(std::max(threads, 1u), count) - (count > 0 ? 1 : 0);
  for (size_t i = 0; i < extra; ++i)
    workers.emplace_back(run);
  run();
  for (std::thread& worker : workers)
    worker.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace inktrap::proof
