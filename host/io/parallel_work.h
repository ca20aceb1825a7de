// Work spread over the machine's cores for the image I/O: whole pages are decoded, encoded and drawn a
// chunk at a time on every core, since one core alone takes several times the trapping's own time.
#pragma once

#include <cstddef>
#include <functional>

namespace inktrap::host {

// The threads a stage may use: the hardware's, at least one, or fewer where SetWorkerCount says so.
unsigned WorkerCount();
// Caps WorkerCount at `threads` for the whole process (0 lifts the cap), so that pages worked on at once
// share the cores instead of each taking all of them.
void SetWorkerCount(unsigned threads);

// Calls `work(begin, end)` on blocks covering [0, count) in order of `begin`, on up to `threads` threads
// (at most WorkerCount(); the caller's among them), each thread taking the next block when done with one;
// `worker` (from 0) tells the threads apart, for their scratch. Blocks hold `block` indices, the last fewer.
// After an exception no new block starts, and the first is rethrown once every thread is done.
void ParallelBlocks(size_t count, size_t block, unsigned threads,
                    const std::function<void(size_t begin, size_t end, unsigned worker)>& work);

// Calls `work(item)` for every item below `count`, as ParallelBlocks calls blocks of one item: each item
// keeps its result in its own slot, so that the results do not depend on the threads.
template <typename Work>
void ForEachItem(size_t count, unsigned threads, const Work& work) {
  ParallelBlocks(count, 1, threads, [&](size_t item, size_t, unsigned) { work(item); });
}

}  // namespace inktrap::host
