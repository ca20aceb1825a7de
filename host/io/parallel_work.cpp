/*
 * Hands out blocks of an index range from one shared counter to the calling thread and its
 * helpers, under a process-wide cap on threads. The first exception is kept, stops the handing
 * out, and is rethrown in the caller after the helpers are joined.
 */
#include "io/parallel_work.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace inktrap::host {

namespace {

std::atomic<unsigned> workerCap{0};

}  // namespace

unsigned WorkerCount() {
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const unsigned cap = workerCap.load(std::memory_order_relaxed);
  return cap == 0 ? hardware : std::min(cap, hardware);
}

void SetWorkerCount(unsigned threads) {
  workerCap.store(threads, std::memory_order_relaxed);
}

void ParallelBlocks(size_t count, size_t block, unsigned threads,
                    const std::function<void(size_t, size_t, unsigned)>& work) {
  if (count == 0) return;
  block = std::max<size_t>(block, 1);
  // Rounded up: 10 items in blocks of 4 give 3 blocks, the last one [8, 10).
  const size_t blocks = (count + block - 1) / block;
  threads = static_cast<unsigned>(std::min<size_t>({threads, WorkerCount(), blocks}));
  threads = std::max(threads, 1u);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorLock;
  const auto run = [&](unsigned worker) {
    try {
      for (size_t b = next++; b < blocks && !failed; b = next++)
        work(b * block, std::min(count, (b + 1) * block), worker);
    } catch (...) {
      const std::lock_guard lock(errorLock);
      if (!error) error = std::current_exception();
      failed = true;
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (unsigned worker = 1; worker < threads; ++worker)
      helpers.emplace_back(run, worker);
  } catch (...) {
    // Without more threads the ones started and the caller's do the work.
  }
  run(0);
  // The helpers use this frame's locals by reference, so they must end before it does; after the
  // joins `error` can be read without the lock.
  for (std::thread& helper : helpers)
    helper.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace inktrap::host
