// Calls on separate host objects and containers running at once on several threads, as a host with one
// page per thread makes them: each thread's results equal the same calls made one after another, and
// each thread hears the debug lines of its own calls. Built with -fsanitize=thread as well, where any
// state the calls shared would show as a data race.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "debug_channel.h"
#include "heap_memory.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "plane_raster.h"
#include "recording_progress.h"

namespace inktrap {
namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 200;
constexpr int32_t kInks = 5;
constexpr int32_t kThreads = 4;

// The lines the calls of this thread wrote, as the one process-wide listener heard them.
thread_local std::vector<std::string> heard;

void Listen(const char* bytes, size_t count, void*) {
  heard.emplace_back(bytes, count);
}

using Planes = std::vector<std::vector<uint8_t>>;

// Cyan beside magenta with a grey band across both and a spot-ink patch on the magenta, in the library's
// convention (0 full ink).
Planes Page() {
  Planes planes(kInks, std::vector<uint8_t>(static_cast<size_t>(kWidth * kHeight), 255));
  const auto fill = [&](int32_t ink, const Rect& r, uint8_t value) {
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x)
        planes[static_cast<size_t>(ink)][static_cast<size_t>(y * kWidth + x)] = value;
  };
  fill(0, {20, 20, 160, 180}, 0);
  fill(1, {160, 20, 300, 180}, 0);
  fill(3, {60, 80, 260, 120}, 40);
  fill(4, {200, 40, 280, 100}, 0);
  return planes;
}

// An edge as the host gets it back, comparable by value.
struct EdgeRecord {
  std::vector<double> points;
  std::array<uint8_t, sizeof(TrapSpec)> trapSpec;
  int32_t isNew;
  friend bool operator==(const EdgeRecord&, const EdgeRecord&) = default;
};

struct Outcome {
  std::vector<int32_t> results;
  Planes autoTrapped;
  Planes manuallyTrapped;
  Planes cancelled;
  std::vector<EdgeRecord> edges;
  std::vector<ManualTrapCause> causes;  // of the lines heard, kNone for the timing lines
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::vector<EdgeRecord> Records(const EdgeList& edges) {
  std::vector<EdgeRecord> records;
  for (const Edge* edge : edges) {
    EdgeRecord record{{}, {}, edge->isNew};
    for (const EdgePoint& point : edge->points)
      record.points.insert(record.points.end(), {point.x, point.y});
    std::memcpy(record.trapSpec.data(), &edge->trapSpec, sizeof(TrapSpec));
    records.push_back(std::move(record));
  }
  return records;
}

// A page of a host's own: the production raster and memory, its own progress and colours.
struct PageHost {
  PageHost() : planes(Page()), raster(kWidth, kHeight, host::PlanePointers(planes)) {
    raster.SetBounds({0, 0, kWidth, kHeight});
    raster.SetMask(mask.data());
    // The cyan area is selected.
    for (int32_t y = 20; y < 180; ++y)
      for (int32_t x = 20; x < 160; ++x)
        mask[static_cast<size_t>(y * kWidth + x)] = 255;
  }
  HostContext Context() { return {&raster, &memory, &progress, &converter}; }

  Planes planes;
  std::vector<uint8_t> mask = std::vector<uint8_t>(static_cast<size_t>(kWidth * kHeight), 0);
  host::PlaneRaster raster;
  host::HeapMemory memory;
  host::RecordingProgress progress;
  host::InkColorConverter converter;
};

// AutoTrap on one page; BreakEdge and ManualTrap along the new edges on a second; ManualTrap extracting
// its own edges on a third, cancelled at its first poll. Every call reads the same parameter block.
Outcome TrapThreePages(const TrapParams& params) {
  heard.clear();
  Outcome outcome;
  PageHost autoPage;
  HostContext context = autoPage.Context();
  outcome.results.push_back(AutoTrap(&context, &params));
  outcome.autoTrapped = autoPage.planes;

  PageHost manualPage;
  context = manualPage.Context();
  EdgeList edges;
  EdgeGridMap grid;
  const ContainerHandle edgeHandle{&edges, nullptr, CommitEdgeList, nullptr};
  const ContainerHandle gridHandle{&grid, nullptr, CommitGridMap, nullptr};
  outcome.results.push_back(BreakEdge(&context, &params, gridHandle, edgeHandle));
  EdgeList trapEdges;
  for (Edge* edge : edges)
    if (edge->isNew > 0) trapEdges.push_back(edge);
  outcome.results.push_back(
      ManualTrap(&context, &params, {&trapEdges, nullptr, CommitEdgeList, nullptr}, gridHandle, edgeHandle));
  outcome.manuallyTrapped = manualPage.planes;
  outcome.edges = Records(edges);
  ReleaseEdges(0, edgeHandle);

  PageHost cancelledPage;
  cancelledPage.progress.CancelFromPoll(1);
  context = cancelledPage.Context();
  EdgeList none;
  EdgeList all;
  EdgeGridMap allGrid;
  outcome.results.push_back(ManualTrap(&context, &params, {&none, nullptr, CommitEdgeList, nullptr},
                                       {&allGrid, nullptr, CommitGridMap, nullptr},
                                       {&all, nullptr, CommitEdgeList, nullptr}));
  outcome.cancelled = cancelledPage.planes;
  ReleaseEdges(0, {&all, nullptr, CommitEdgeList, nullptr});

  for (const std::string& line : heard)
    outcome.causes.push_back(ManualTrapCauseOf(line.data(), line.size()));
  return outcome;
}

TEST(ConcurrentCalls, EqualTheSameCallsMadeOneAfterAnother) {
  TrapParams params;
  params.autoTrapWidth = 3;
  params.autoSecondWidth = 2;
  params.inkCount = 1;
  params.inkList[0] = 4;
  params.trapRuleCount = 1;
  params.trapRules[0] = {-1, -2, 3};
  params.trapWidthParam = 2;
  for (int32_t ink = 0; ink < kInks; ++ink)
    params.channelMap[ink] = ink;
  DebugChannelAttach(Listen, nullptr);

  const Outcome serial = TrapThreePages(params);
  ASSERT_EQ(serial.results, (std::vector<int32_t>{0, 0, 0, 1}));
  ASSERT_TRUE(serial.autoTrapped != Page());
  ASSERT_TRUE(serial.manuallyTrapped != Page());
  ASSERT_TRUE(serial.cancelled != Page()) << "the one tile is written before the poll";
  ASSERT_FALSE(serial.edges.empty());
  ASSERT_EQ(serial.causes, (std::vector<ManualTrapCause>{ManualTrapCause::kNone, ManualTrapCause::kNone,
                                                         ManualTrapCause::kCancelled}))
      << "two timing lines, then the cancelled call's cause";

  std::vector<Outcome> outcomes(kThreads);
  std::latch start(kThreads + 1);
  std::atomic<int32_t> running = kThreads;
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      outcomes[static_cast<size_t>(t)] = TrapThreePages(params);
      --running;
    });
  start.arrive_and_wait();
  // A host may attach while calls write; the same listener stays attached, so no line is lost.
  while (running > 0) {
    DebugChannelAttach(Listen, nullptr);
    std::this_thread::yield();
  }
  for (std::thread& thread : threads)
    thread.join();
  DebugChannelAttach(nullptr, nullptr);

  for (int32_t t = 0; t < kThreads; ++t)
    EXPECT_TRUE(outcomes[static_cast<size_t>(t)] == serial) << "thread " << t;
}

}  // namespace
}  // namespace inktrap
