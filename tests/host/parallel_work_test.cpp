/*
 * Checks how work is split over threads: ParallelBlocks must hand out each index once and pass a
 * callback's exception on to the caller, and SetWorkerCount must bound the threads ForEachItem
 * uses. The cap outlives a single test, so the fixture resets it with 0.
 */
#include "io/parallel_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace inktrap::host {
namespace {

// Lifts the cap again whatever the test did, so that the other tests of the binary see every core.
class ParallelWorkTest : public ::testing::Test {
 protected:
  void TearDown() override { SetWorkerCount(0); }
};

TEST_F(ParallelWorkTest, EveryIndexIsVisitedOnceWhateverTheThreads) {
  for (const unsigned threads : {1u, 2u, 7u, 64u}) {
    std::vector<std::atomic<int>> visits(1001);
    // 1001 is not a multiple of 16: after 62 full blocks, 992 indices, nine are left over and must
    // be visited too.
    ParallelBlocks(visits.size(), 16, threads, [&](size_t begin, size_t end, unsigned) {
      for (size_t i = begin; i < end; ++i)
        ++visits[i];
    });
    for (size_t i = 0; i < visits.size(); ++i)
      ASSERT_EQ(visits[i], 1) << "index " << i << ", " << threads << " threads";
  }
}

TEST_F(ParallelWorkTest, TheCapBoundsTheWorkersOfEveryStage) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: no cap to see";
  SetWorkerCount(1);
  EXPECT_EQ(WorkerCount(), 1u);
  std::mutex lock;
  std::set<std::thread::id> seen;
  ForEachItem(64, 16, [&](size_t) {
    // Were the cap ignored, several threads would insert at once, so the set needs the lock.
    const std::lock_guard guard(lock);
    seen.insert(std::this_thread::get_id());
  });
  EXPECT_EQ(seen.size(), 1u);
  SetWorkerCount(0);
  EXPECT_EQ(WorkerCount(), std::thread::hardware_concurrency());
}

TEST_F(ParallelWorkTest, TheFirstFailureStopsNewBlocksAndIsRethrown) {
  std::atomic<int> started{0};
  EXPECT_THROW(ParallelBlocks(1000, 1, 4,
                              [&](size_t begin, size_t, unsigned) {
                                ++started;
                                if (begin == 3) throw std::runtime_error("block 3");
                                // The sleep slows the other blocks, so that the failure shows
                                // before all 1000 have started.
                                std::this_thread::sleep_for(std::chrono::microseconds(50));
                              }),
               std::runtime_error);
  EXPECT_LT(started, 1000);
}

}  // namespace
}  // namespace inktrap::host
