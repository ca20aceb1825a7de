// Every heap allocation of a representative call of each export is failed in turn. Whatever fails, the
// call must return one of its documented results, commit each handle once and in order, give every
// HostMemory block back, and leave no block of its own behind once the host has released what it was
// handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cause_listener.h"
#include "edge_stream_writer.h"
#include "fault_scene.h"

namespace inktrap::fault {
namespace {

using host::HandleLog;

// Outcome of one sweep step. A false value is the normal way for SweepHeap to end, because a call
// that stays under k allocations has no further fault point to try.
struct Attempt {
  bool reached;  // the call made its k-th allocation
};

// Runs attempt(k) for k = 1, 2, ... until a call completes without reaching its k-th allocation; the
// number of fault points swept.
int64_t SweepHeap(const char* exportName, const std::function<Attempt(int64_t)>& attempt) {
  // Runs once, ahead of the first baseline and the first fault scope, so nothing it allocates is
  // counted as a leak or failed by an attempt.
  ReserveHandleLog();
  int64_t k = 1;
  for (;; ++k) {
    HandleLog::Clear();
    // Taken before the attempt builds anything and compared after it has returned, when its locals
    // are gone. An attempt must therefore release the edges it was handed before it returns.
    const int64_t baseline = LiveScopedBlocks();
    const Attempt outcome = attempt(k);
    EXPECT_EQ(LiveScopedBlocks(), baseline) << exportName << ": blocks left after failing allocation " << k;
    // A failed expectation also stops the sweep, so the first bad fault point is reported once
    // instead of again for every later k.
    if (!outcome.reached || ::testing::Test::HasFailure()) break;
  }
  // The last k failed nothing, so it is not counted: a call with 5 allocations ends the loop at k
  // = 6 and gives 5 points.
  const int64_t points = k - 1;
  std::printf("%s: %lld heap fault points swept\n", exportName, static_cast<long long>(points));
  ::testing::Test::RecordProperty("faultPoints", static_cast<int>(points));
  return points;
}

// Covers three shapes of edge: an open one with its own trap settings, a closed one whose last
// point repeats its first, and one with a single point. All points lie inside the 2500 by 1800
// area that the grid test uses.
std::vector<uint8_t> ThreeEdgeStream() {
  Edge open;
  open.points = {{1.5, 2}, {900, 2}, {1100, 1500}};
  open.trapSpec.trapMode = 1;
  open.trapSpec.trapWidth = 4;
  Edge closed;
  closed.points = {{10, 10}, {20, 10}, {20, 20}, {10, 10}};
  closed.isNew = 1;
  Edge single;
  single.points = {{2400, 1700}};
  const EdgeList list{&open, &closed, &single};
  return host::WriteEdgeStream(list);
}

// Releases through the export itself with a plain handle, outside any fault scope.
void ReleaseAll(EdgeList& list) {
  ContainerHandle handle{&list, nullptr, CommitEdgeList, nullptr};
  ReleaseEdges(0, handle);
  // An emptied vector keeps its capacity, so this asks for the buffer back now instead of when the
  // list is destroyed.
  list.shrink_to_fit();
}

TEST(HeapFaults, BuildEdgeVectorFailsCleanlyAtEveryAllocation) {
  const std::vector<uint8_t> stream = ThreeEdgeStream();
  const auto size = static_cast<int32_t>(stream.size());
  std::vector<Edge> parsed;
  {
    EdgeList list;
    ASSERT_TRUE(BuildEdgeVector(stream.data(), size, {&list, nullptr, CommitEdgeList, nullptr}));
    ASSERT_EQ(list.size(), 3u);
    // Copied by value before the release, so the reference outlives the edges it was taken from.
    parsed = Snapshot(list);
    ReleaseAll(list);
  }
  const int64_t points = SweepHeap("BuildEdgeVector", [&](int64_t k) {
    // The list starts with an edge of its own, allocated before the fault scope opens, to show
    // that parsing appends and does not replace.
    EdgeList list{new Edge};
    Edge* const held = list[0];
    bool exact = false;
    bool reached = false;
    {
      // The scope encloses only the call and the reading of its outcome. The expectations below
      // allocate too and must not be hit by the fault.
      HeapFaultScope scope(k);
      exact = BuildEdgeVector(stream.data(), size, host::RecordingHandle(list));
      reached = scope.Failed();
    }
    EXPECT_EQ(HandleLog::CommitCount(&list), 1) << k;
    EXPECT_TRUE(!list.empty() && list[0] == held) << "the list's own edge stays first, " << k;
    // Whatever was parsed before the failure is appended in stream order; success means all of it.
    const size_t appended = list.size() - 1;
    // An empty list would make the subtraction above wrap to a huge value, which fails here. The
    // min below still keeps the compared range inside the parsed edges.
    EXPECT_LE(appended, parsed.size()) << k;
    // With 2 of the 3 edges appended, the list behind its own first edge must equal the first 2
    // parsed ones.
    EXPECT_TRUE(
        MatchesSnapshot(list, {parsed.begin(), parsed.begin() + std::min(appended, parsed.size())}, 1))
        << k;
    // This holds in one direction only: a call that reports failure may still have appended every
    // edge.
    if (exact) {
      EXPECT_EQ(appended, parsed.size()) << k;
    }
    if (!reached) {
      EXPECT_TRUE(exact);
    }
    ReleaseAll(list);
    return Attempt{reached};
  });
  // A sweep that never failed an allocation would pass every check above, so a minimum number of
  // points proves that the faults really struck.
  EXPECT_GT(points, 3);
}

TEST(HeapFaults, ReleaseEdgesEitherReleasesAllOrNothing) {
  const int64_t points = SweepHeap("ReleaseEdges", [&](int64_t k) {
    // The null entry makes the release cope with a gap between edges.
    EdgeList list{new Edge, nullptr, new Edge, new Edge};
    // Copies the pointers only. After a successful release they dangle, so they are compared only
    // when the list still holds its edges.
    const EdgeList before = list;
    bool reached = false;
    {
      HeapFaultScope scope(k);
      ReleaseEdges(0, host::RecordingHandle(list));
      reached = scope.Failed();
    }
    EXPECT_EQ(HandleLog::CommitCount(&list), 1) << k;
    // An emptied list passes whether or not a fault struck. A list that still has entries is
    // accepted only after a fault, and only if it is complete.
    if (!list.empty()) {
      EXPECT_TRUE(reached) << k;
      EXPECT_EQ(list, before) << "a failed release must leave every edge to the host, " << k;
      ReleaseAll(list);
    }
    list.shrink_to_fit();
    return Attempt{reached};
  });
  EXPECT_GE(points, 1);
}

// Every entry names an edge of the list and point runs inside it: a partial map is usable, a dangling one
// is not.
::testing::AssertionResult ConsistentGrid(const EdgeGridMap& grid, const EdgeList& list) {
  for (const auto& row : grid.rows)
    for (const GridCell& cell : row)
      for (const GridCellEntry& entry : cell) {
        // The pointer is looked up before it is followed, so a dangling edge is reported and never
        // read.
        if (std::find(list.begin(), list.end(), entry.edge) == list.end())
          return ::testing::AssertionFailure() << "entry names an edge outside the list";
        // Both ends of a run are inclusive: an edge with 3 points allows 0..2, and a single point
        // gives 0..0.
        for (const PointRun& run : entry.runs) {
          if (run.first < 0 || run.first > run.last ||
              run.last >= static_cast<int32_t>(entry.edge->points.size()))
            return ::testing::AssertionFailure()
                   << "run " << run.first << ".." << run.last << " out of range";
        }
      }
  return ::testing::AssertionSuccess();
}

TEST(HeapFaults, BuildGridMapKeepsTheMapConsistentAtEveryAllocation) {
  const std::vector<uint8_t> stream = ThreeEdgeStream();
  EdgeList list;
  ASSERT_TRUE(BuildEdgeVector(stream.data(), static_cast<int32_t>(stream.size()),
                              {&list, nullptr, CommitEdgeList, nullptr}));
  // Borrows the closed edge from the list, which stays the owner. The map built from it gives each
  // attempt old content that the new build has to replace.
  const EdgeList older{list[1]};
  auto build = [](const EdgeList& edges, EdgeGridMap& grid) {
    EdgeList source = edges;
    BuildGridMap({&source, nullptr, CommitEdgeList, nullptr}, 2500, 1800,
                 {&grid, nullptr, CommitGridMap, nullptr});
  };
  EdgeGridMap expected;
  build(list, expected);
  EdgeGridMap old;
  build(older, old);
  // If the two maps were equal, a build that left the old content in place would pass as a correct
  // one.
  ASSERT_FALSE(SameGrid(expected, old));

  const int64_t points = SweepHeap("BuildGridMap", [&](int64_t k) {
    EdgeGridMap grid;
    build(older, grid);
    EdgeList source = list;
    bool reached = false;
    {
      HeapFaultScope scope(k);
      BuildGridMap(host::RecordingHandle(source), 2500, 1800, host::RecordingHandle(grid));
      reached = scope.Failed();
    }
    // Comparing the whole sequence catches a missing, repeated or swapped commit at once.
    EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&source, &grid})) << k;
    EXPECT_EQ(source, list) << k;
    // Checked against the full list, which also contains the older edge, so old, new and partly
    // built maps can all pass.
    EXPECT_TRUE(ConsistentGrid(grid, list)) << k;
    if (!reached) {
      EXPECT_TRUE(SameGrid(grid, expected));
    }
    return Attempt{reached};
  });
  // The attempts only copied these pointers, so the edges are released once, after the sweep.
  ReleaseAll(list);
  EXPECT_GT(points, 3);
}

// The new edges at the front of `list`, joined end to start, walk the closed outline `whole` (from any of
// its points): cutting may move where the outline is cut, never what it covers.
::testing::AssertionResult CutsOf(const EdgeList& list, size_t newEdges, const Edge& whole) {
  std::vector<EdgePoint> joined;
  for (size_t i = 0; i < newEdges; ++i) {
    const auto& points = list[i]->points;
    if (points.empty()) return ::testing::AssertionFailure() << "edge " << i << " has no points";
    // Compared exactly, without a tolerance: a cut must repeat the same point at the end of one
    // piece and the start of the next.
    if (!joined.empty() && (joined.back().x != points.front().x || joined.back().y != points.front().y))
      return ::testing::AssertionFailure() << "edge " << i << " does not start where the previous one ends";
    // The shared point is taken once, so pieces of 4 and 3 points join to 6.
    joined.insert(joined.end(), points.begin() + (joined.empty() ? 0 : 1), points.end());
  }
  const std::vector<EdgePoint>& ring = whole.points;  // closed: the last point repeats the first
  const size_t n = ring.size() - 1;
  // The pieces may neither add nor drop points, which also keeps the index below inside the joined
  // list.
  if (joined.size() != n + 1)
    return ::testing::AssertionFailure() << joined.size() << " points, not " << n + 1;
  // Tries each point as the start, in the forward direction only. For the outline A B C A, n is 3,
  // and the joined points B C A B match at start 1, where the index wraps from C to A.
  for (size_t start = 0; start < n; ++start) {
    bool same = true;
    for (size_t i = 0; i <= n && same; ++i) {
      const EdgePoint& p = ring[(start + i) % n];
      same = joined[i].x == p.x && joined[i].y == p.y;
    }
    if (same) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the pieces do not walk the outline";
}

TEST(HeapFaults, BreakEdgeReportsOrAbsorbsEveryFailedAllocation) {
  // The two outcomes allowed on success: cut at both marks, or, when only the break point stage failed,
  // not cut at all (what the same mask gives without marks).
  std::vector<Edge> cut;
  std::vector<Edge> uncut;
  {
    BreakEdgeScene scene;
    ASSERT_EQ(scene.Run(), 0);
    ASSERT_EQ(scene.edges.size(), 3u);  // two pieces and the trapped edge
    cut = Snapshot(scene.edges);
  }
  {
    BreakEdgeScene scene;
    scene.raster.FillMarkers({0, 0, 48, 36}, 0);
    ASSERT_EQ(scene.Run(), 0);
    uncut = Snapshot(scene.edges);
  }
  // Different sizes ensure that no result can match both references.
  ASSERT_NE(cut.size(), uncut.size());

  bool uncutSeen = false;
  int64_t unsnapped = 0;
  const int64_t points = SweepHeap("BreakEdge", [&](int64_t k) {
    BreakEdgeScene scene;
    const EdgeList before = scene.edges;
    // The pointer copy above shows that the list is the same, and this value copy shows that the
    // edges themselves were not altered.
    const std::vector<Edge> beforeEdges = Snapshot(scene.edges);
    EdgeGridMap beforeGrid = scene.grid;
    int32_t result = -1;
    bool reached = false;
    {
      HeapFaultScope scope(k);
      result = scene.Run();
      reached = scope.Failed();
    }
    EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&scene.grid, &scene.edges})) << k;
    EXPECT_EQ(scene.memory.OutstandingBlocks(), 0) << k;
    EXPECT_EQ(scene.memory.BadReleases(), 0) << k;
    if (result == 1) {
      EXPECT_EQ(scene.edges, before) << "a failed call leaves the list as it was, " << k;
      EXPECT_TRUE(MatchesSnapshot(scene.edges, beforeEdges)) << k;
      EXPECT_TRUE(SameGrid(scene.grid, beforeGrid)) << k;
    } else {
      EXPECT_EQ(result, 0) << k;
      // Besides the two outcomes above, a snapping window that cannot get its fields leaves that mark's
      // point where it was: the outline is cut, just not at the corner.
      const bool isCut = MatchesSnapshot(scene.edges, cut);
      const bool isUncut = MatchesSnapshot(scene.edges, uncut);
      if (!isCut && !isUncut) {
        EXPECT_EQ(scene.edges.size(), cut.size()) << k;
        if (scene.edges.size() == cut.size()) {
          // The uncut run's first edge is the whole outline. The trapped edge at the back is left
          // out, so 2 of the 3 edges are joined.
          EXPECT_TRUE(CutsOf(scene.edges, cut.size() - 1, uncut[0])) << k;
          // Adding 1 to i, not subtracting from the unsigned size, skips the trapped edge without
          // wrapping on an empty list.
          for (size_t i = 0; i + 1 < scene.edges.size(); ++i) {
            EXPECT_EQ(scene.edges[i]->isNew, 1) << k;
          }
        }
        ++unsnapped;
      }
      uncutSeen = uncutSeen || isUncut;
      EXPECT_TRUE(ConsistentGrid(scene.grid, scene.edges)) << k;
      EXPECT_EQ(scene.edges.back(), before[0]) << "the trapped edge stays, " << k;
    }
    if (!reached) {
      EXPECT_TRUE(result == 0 && MatchesSnapshot(scene.edges, cut));
    }
    return Attempt{reached};
  });
  EXPECT_GT(points, 10);
  std::printf("BreakEdge: %lld failures absorbed as unsnapped cuts, uncut outcome %s\n",
              static_cast<long long>(unsnapped), uncutSeen ? "seen" : "not seen");
}

TEST(HeapFaults, AutoTrapReportsOrAbsorbsEveryFailedAllocation) {
  std::vector<std::vector<uint8_t>> original;
  std::vector<std::vector<uint8_t>> trapped;
  std::vector<std::vector<uint8_t>> withoutOutlines;
  {
    AutoTrapScene scene(64);
    original = Planes(scene.raster);
    ASSERT_EQ(scene.Run(), 0);
    trapped = Planes(scene.raster);
    ASSERT_NE(trapped, original);
  }
  {
    // The spot ink's outline tracing is the first request; its failure goes unreported.
    AutoTrapScene scene(64);
    scene.memory.RefuseRequest(1);
    ASSERT_EQ(scene.Run(), 0);
    withoutOutlines = Planes(scene.raster);
  }

  const int64_t points = SweepHeap("AutoTrap", [&](int64_t k) {
    AutoTrapScene scene(64);
    int32_t result = -1;
    bool reached = false;
    int64_t live = 0;
    // A second baseline, taken with the scene already built and compared while it is still alive,
    // so its destruction cannot hide a block the call left behind.
    const int64_t baseline = LiveScopedBlocks();
    {
      HeapFaultScope scope(k);
      result = scene.Run();
      reached = scope.Failed();
    }
    live = LiveScopedBlocks();
    EXPECT_EQ(live, baseline) << "AutoTrap hands nothing to the host, " << k;
    EXPECT_EQ(scene.memory.OutstandingBlocks(), 0) << k;
    EXPECT_EQ(scene.memory.BadReleases(), 0) << k;
    if (result == 0) {
      EXPECT_TRUE(Planes(scene.raster) == trapped || Planes(scene.raster) == withoutOutlines) << k;
    } else {
      EXPECT_TRUE(result == 1 || result == 2) << result << " at " << k;
      // A call that reports failure may have finished some tiles, so the raster is checked against
      // both the original and the trapped planes.
      EXPECT_TRUE(OnlyWrittenTilesChanged(scene.raster, original, trapped)) << k;
    }
    if (!reached) {
      EXPECT_TRUE(result == 0 && Planes(scene.raster) == trapped);
    }
    return Attempt{reached};
  });
  EXPECT_GT(points, 10);
}

class ManualTrapHeapFaults : public ::testing::TestWithParam<ManualCall> {};

TEST_P(ManualTrapHeapFaults, ReportsEveryFailedAllocationAndLeavesTheHostReleasableEdges) {
  const ManualCall call = GetParam();
  std::vector<std::vector<uint8_t>> original;
  std::vector<std::vector<uint8_t>> finished;
  {
    ManualTrapScene scene(call);
    original = Planes(scene.raster);
    LeanMemory memory;
    ASSERT_EQ(scene.Run(memory), 0);
    finished = Planes(scene.raster);
    ASSERT_NE(finished, original);
  }
  int64_t absorbed = 0;
  const int64_t points = SweepHeap(NameOf(call), [&](int64_t k) {
    ManualTrapScene scene(call);
    LeanMemory memory;
    // Created before the fault scope and anew for each attempt, so it is not hit by the fault and
    // counts only this call's cause lines.
    const test::CauseListener listener;
    int32_t result = -1;
    bool reached = false;
    {
      HeapFaultScope scope(k);
      result = scene.Run(memory);
      reached = scope.Failed();
    }
    EXPECT_EQ(listener.CauseLines(), result == 0 ? 0 : 1) << k;
    // The extraction cannot tell its heap running out from a selection without edges.
    if (result != 0 &&
        !(call == ManualCall::kExtract && listener.Cause() == ManualTrapCause::kNothingToTrap)) {
      EXPECT_EQ(listener.Cause(), ManualTrapCause::kOutOfMemory) << k;
    }
    // All three handles are committed in this order on success and on failure alike.
    EXPECT_EQ(HandleLog::CommitOrder(),
              (std::vector<const void*>{&scene.trapEdges, &scene.grid, &scene.allEdges}))
        << k;
    EXPECT_EQ(memory.OutstandingBlocks(), 0) << k;
    EXPECT_EQ(memory.BadReleases(), 0) << k;
    EXPECT_TRUE(HostEdgesReleasable(scene)) << k;
    if (result == 0) {
      if (Planes(scene.raster) != finished) {
        ++absorbed;
        std::printf("k %lld result 0 differs\n", (long long)k);
      }
    } else {
      EXPECT_EQ(result, 1) << k;
      EXPECT_TRUE(OnlyWrittenTilesChanged(scene.raster, original, finished)) << k;
    }
    if (!reached) {
      EXPECT_TRUE(result == 0 && Planes(scene.raster) == finished) << k;
    }
    // Done after the edges were checked and before returning, because SweepHeap then compares the
    // live blocks.
    scene.ReleaseHostEdges();
    return Attempt{reached};
  });
  EXPECT_GT(points, 10);
}

INSTANTIATE_TEST_SUITE_P(HeapFaults, ManualTrapHeapFaults,
                         ::testing::Values(ManualCall::kTrap, ManualCall::kUntrap, ManualCall::kExtract),
                         [](const auto& info) {
                           const std::string name = NameOf(info.param);
                           // Keeps the part after the last space, since a test name may not
                           // contain spaces. Without a space, rfind gives npos, adding 1 wraps to
                           // 0, and the whole name is used.
                           return name.substr(name.rfind(' ') + 1);
                         });

}  // namespace
}  // namespace inktrap::fault
