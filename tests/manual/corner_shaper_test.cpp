#include "manual/corner_shaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "automatic/distance_table.h"
#include "counting_memory.h"
#include "edges/grid_map.h"
#include "manual/trap_edge_smoother.h"
#include "manual_scene.h"

namespace inktrap {
namespace {

using host::CountingMemory;

constexpr int32_t kPlanes = 2;  // channels 0 and 1, both sources
constexpr int32_t kAnalysisReach = 2;

void SetTrap(Edge& edge, uint8_t mode, uint8_t direction, uint8_t width,
             std::initializer_list<std::pair<uint8_t, uint8_t>> inks, uint8_t source = 1) {
  edge.trapSpec.trapMode = mode;
  edge.trapSpec.trapDirection = direction;
  edge.trapSpec.trapWidth = width;
  edge.trapSpec.trapSource = source;
  for (const auto& [channel, side] : inks)
    edge.trapSpec.inkTable[channel] = side;
}

// A T junction at (24, 24) in a 48 x 48 padded tile: the bar runs down the column x = 24 as `upper`
// (ending at the node, or starting there when `upperStartsAtNode`) and `lower` (starting there); `right`
// leaves the node along y = 24. Left of the bar lies colour A, right of it B above the stem and C below.
// With radius 2 the junction window is 21 x 21, columns and rows 14 to 34. With `cross`, `left` comes
// into the node along y = 24 too and the colour below it is D; the widest gap is then taken between
// `upper` (after it) and `right` (before it).
struct TJunction {
  static constexpr int32_t kSize = 48;
  static constexpr int32_t kNode = 24;

  explicit TJunction(bool upperStartsAtNode = false, bool cross = false) : sources{0, 1} {
    upper.points = upperStartsAtNode ? Walk({{24, 24}, {24, 0}}) : Walk({{24, 0}, {24, 24}});
    lower.points = Walk({{24, 24}, {24, 48}});
    right.points = Walk({{24, 24}, {48, 24}});
    left.points = Walk({{0, 24}, {24, 24}});
    (upperStartsAtNode ? upper.startNode : upper.endNode) = 0;
    lower.startNode = 0;
    right.startNode = 0;
    if (cross) left.endNode = 0;

    auto node = std::make_unique<JunctionNode>();
    node->x = kNode;
    node->y = kNode;
    // Counter-clockwise from the node: up, down, right; the widest gap lies across the bar.
    node->edges = {&upper, &lower, &right};
    node->gapFirst = 1;
    node->gapSecond = 0;
    if (cross) {
      node->edges = {&upper, &left, &lower, &right};
      node->gapFirst = 0;
      node->gapSecond = 3;
    }
    node->gapBreaks = upperStartsAtNode ? 1 : 0;
    graphs.emplace_back();
    graphs[0].edges = node->edges;
    graphs[0].nodes.push_back(std::move(node));

    pixels.resize(kSize * kSize);
    DistanceTable table;
    EXPECT_EQ(table.Init(pixels.data(), kSize * kSize, 20, true), 0);
    EdgeGridMap grid;
    EXPECT_EQ(BuildEdgeGrid(kSize, kSize, kGridCellSize, kGridCellSize, graphs[0].edges, grid), 0);
    table.DrawEdges(grid, kRect, 20);

    const uint8_t colours[4][kPlanes] = {{0, 255}, {255, 0}, {128, 128}, {0, 0}};
    for (int32_t i = 0; i < kPlanes; ++i) {
      image[i].resize(kSize * kSize);
      for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
          const int32_t area = x < kNode ? (cross && y >= kNode ? 3 : 0) : y < kNode ? 1 : 2;
          image[i][y * kSize + x] = colours[area][i];
        }
      }
      planes[i] = image[i];
      savedTable.push_back(image[i].data());
      planeTable.push_back(planes[i].data());
    }
    marks.assign(kSize * kSize, 0);
  }
  TJunction(const TJunction&) = delete;
  TJunction& operator=(const TJunction&) = delete;

  int32_t Init(CornerShaper& shaper, int32_t radius = 2) {
    return shaper.Init(kSize * kSize, kPlanes, kPlanes, radius, kAnalysisReach, true);
  }
  int32_t Process(CornerShaper& shaper) {
    return shaper.ProcessTile(kRect, pixels.data(), planeTable.data(), savedTable.data(), marks.data(), 1);
  }

  // The tile pass before the corner step: every edge smoothed by itself over the whole tile.
  void SmoothTile(HostMemory& memory) {
    TrapEdgeSmoother smoother(&memory);
    ASSERT_EQ(smoother.Init(kSize, kSize), 0);
    const std::vector<const uint8_t*> channels(planeTable.begin(), planeTable.end());
    smoother.AnalyseWithSides(kSize, kSize, 0, 0, kPlanes, channels.data(), marks.data(), pixels.data(),
                              kAnalysisReach, false);
    for (int32_t i = 0; i < kPlanes; ++i) {
      smoother.Smooth(sources[i], planeTable[i], marks.data(), 50, nullptr, false, false, false, false);
    }
  }

  static constexpr Rect kRect{0, 0, kSize, kSize};
  Edge upper;
  Edge lower;
  Edge right;
  Edge left;
  std::vector<JunctionGraph> graphs;
  std::vector<uint8_t> sources;
  std::vector<TrapPixel> pixels;
  std::vector<uint8_t> image[kPlanes];
  std::vector<uint8_t> planes[kPlanes];
  std::vector<uint8_t*> planeTable;
  std::vector<const uint8_t*> savedTable;
  std::vector<uint8_t> marks;
};

// A corner step changes some pixels of the smoothed planes, all inside the junction's window, and never
// raises a byte above the image it started from.
void ExpectCornerLowersBytesInsideItsWindowOnly(const TJunction& scene,
                                                const std::vector<uint8_t> (&smoothed)[kPlanes]) {
  int32_t changed = 0;
  for (int32_t i = 0; i < kPlanes; ++i) {
    for (int32_t y = 0; y < TJunction::kSize; ++y) {
      for (int32_t x = 0; x < TJunction::kSize; ++x) {
        const int32_t p = y * TJunction::kSize + x;
        EXPECT_LE(scene.planes[i][p], scene.image[i][p]) << i << ":" << x << "," << y;
        if (scene.planes[i][p] == smoothed[i][p]) continue;
        ++changed;
        EXPECT_TRUE(x >= 16 && x < 33 && y >= 16 && y < 33) << i << ":" << x << "," << y;
      }
    }
  }
  EXPECT_GT(changed, 0);
}

// Index of points in windows

struct IndexCase {
  const char* name;
  Points points;
  Rect window;
  int32_t first;
  int32_t last;
};

class IndexInside : public testing::TestWithParam<IndexCase> {};

TEST_P(IndexInside, FindsTheFirstAndLastPointInTheWindow) {
  Edge edge;
  edge.points = GetParam().points;
  EXPECT_EQ(CornerShaper::FirstIndexInside(edge, GetParam().window), GetParam().first);
  EXPECT_EQ(CornerShaper::LastIndexInside(edge, GetParam().window), GetParam().last);
}

INSTANTIATE_TEST_SUITE_P(
    CornerShaper, IndexInside,
    testing::Values(IndexCase{"AllInside", Walk({{2, 2}, {5, 2}}), {2, 2, 6, 3}, 0, 3},
                    // Right and bottom are exclusive: x = 6 lies outside a window ending at 6.
                    IndexCase{"RightEdgeExclusive", Walk({{3, 2}, {7, 2}}), {2, 2, 6, 3}, 0, 2},
                    IndexCase{"LeftEdgeInclusive", Walk({{0, 2}, {4, 2}}), {2, 2, 6, 3}, 2, 4},
                    IndexCase{"BottomEdgeExclusive", Walk({{2, 0}, {2, 5}}), {0, 1, 6, 4}, 1, 3},
                    // Coordinates truncate toward zero, so -0.5 counts as column 0.
                    IndexCase{"TruncatesTowardZero", {{-0.5, 1}, {-1.5, 1}, {0.9, 1.9}}, {0, 0, 2, 2}, 0, 2},
                    IndexCase{
                        "LeavesAndReturns", Walk({{0, 0}, {9, 0}, {9, 1}, {0, 1}}), {0, 0, 2, 2}, 0, 19},
                    IndexCase{"NoPointInside", Walk({{10, 10}, {12, 10}}), {0, 0, 10, 10}, -1, -1},
                    IndexCase{"NaNIsOutside", {{std::nan(""), 1}}, {0, 0, 2, 2}, -1, -1},
                    IndexCase{"NoPoints", {}, {0, 0, 10, 10}, -1, -1}),
    [](const testing::TestParamInfo<IndexCase>& info) { return info.param.name; });

// Set-up and release

TEST(CornerShaper, WindowGrowsWithTheRadius) {
  const struct {
    int32_t radius, halfSize, side, reach;
  } cases[] = {{2, 10, 21, 20}, {10, 40, 81, 20}, {12, 48, 97, 20}, {25, 100, 201, 25}};
  for (const auto& c : cases) {
    CountingMemory memory;
    CornerShaper shaper(&memory, nullptr, nullptr);
    ASSERT_EQ(shaper.Init(100, 1, 1, c.radius, kAnalysisReach, true), 0);
    EXPECT_EQ(shaper.HalfSize(), c.halfSize) << c.radius;
    EXPECT_EQ(shaper.WindowSide(), c.side) << c.radius;
    EXPECT_EQ(shaper.FieldReach(), c.reach) << c.radius;
  }
}

TEST(CornerShaper, RefusingAnyRequestOfInitLeavesNothingOutstanding) {
  CountingMemory probe;
  {
    CornerShaper shaper(&probe, nullptr, nullptr);
    ASSERT_EQ(shaper.Init(400, 3, 2, 2, kAnalysisReach, true), 0);
    EXPECT_GT(probe.OutstandingBlocks(), 0);
    shaper.Release();
    EXPECT_EQ(probe.OutstandingBlocks(), 0);
    shaper.Release();
  }
  EXPECT_EQ(probe.BadReleases(), 0);
  const int64_t requests = probe.Requests();
  ASSERT_GE(requests, 3);
  for (int64_t k = 1; k <= requests; ++k) {
    CountingMemory memory;
    memory.RefuseRequest(k);
    CornerShaper shaper(&memory, nullptr, nullptr);
    EXPECT_EQ(shaper.Init(400, 3, 2, 2, kAnalysisReach, true), 2) << k;
    EXPECT_EQ(memory.OutstandingBlocks(), 0) << k;
    shaper.Release();
    EXPECT_EQ(memory.BadReleases(), 0) << k;
  }
}

TEST(CornerShaper, BuffersLargerThanTheHostCanAddressAreRefused) {
  CountingMemory memory;
  CornerShaper shaper(&memory, nullptr, nullptr);
  EXPECT_EQ(shaper.Init(1 << 30, 4, 4, 2, kAnalysisReach, true), 2);
  EXPECT_EQ(memory.OutstandingBlocks(), 0);
  // A window side of 800 001 pixels has more cells than an int32 counts; from a radius of about 4e8 on
  // (a hold-back width of 1e300 or infinity saturates to INT32_MAX) its square would not fit 64 bits.
  const int64_t requests = memory.Requests();
  for (const int32_t radius : {100000, 400000000, std::numeric_limits<int32_t>::max()}) {
    EXPECT_EQ(shaper.Init(100, 1, 1, radius, kAnalysisReach, true), 2) << radius;
    EXPECT_EQ(memory.OutstandingBlocks(), 0) << radius;
  }
  EXPECT_EQ(memory.Requests(), requests) << "a window that cannot be had is not asked for";
}

TEST(CornerShaper, ProcessTileRefusesMissingBuffersAndUnfitRectangles) {
  TJunction scene;
  CountingMemory memory;
  CornerShaper shaper(&memory, &scene.graphs, &scene.sources);
  const std::vector<uint8_t*> planes = scene.planeTable;
  const std::vector<const uint8_t*> saved = scene.savedTable;
  // Before Init nothing can be shaped.
  EXPECT_EQ(scene.Process(shaper), 1);
  ASSERT_EQ(scene.Init(shaper), 0);
  const Rect tile = TJunction::kRect;
  const struct {
    const char* what;
    Rect rect;
    bool pixels, planes, saved, marks;
  } cases[] = {{"no pixels", tile, false, true, true, true},
               {"no planes", tile, true, false, true, true},
               {"no saved planes", tile, true, true, false, true},
               {"no marks", tile, true, true, true, false},
               {"empty", {5, 5, 5, 9}, true, true, true, true},
               {"inverted", {9, 5, 5, 9}, true, true, true, true},
               {"beyond Init", {0, 0, 49, 48}, true, true, true, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(shaper.ProcessTile(c.rect, c.pixels ? scene.pixels.data() : nullptr,
                                 c.planes ? planes.data() : nullptr, c.saved ? saved.data() : nullptr,
                                 c.marks ? scene.marks.data() : nullptr, 1),
              1)
        << c.what;
  }
  EXPECT_EQ(scene.planes[0], scene.image[0]);
  EXPECT_EQ(scene.Process(shaper), 0);
}

// Choice of junctions

TEST(CornerShaper, ShapesOnlyJunctionsOfThreeOrFourEntriesAwayFromTheBorder) {
  // Untrapped edges: the junction gets a window, but nothing is painted.
  const struct {
    int32_t nodeX;
    int32_t entries;
    bool shaped;
  } cases[] = {{10, 3, true}, {9, 3, false},  {40, 4, true}, {50, 3, false},
               {49, 3, true}, {30, 2, false}, {30, 5, false}};
  for (const auto& c : cases) {
    std::vector<Edge> edges(5);
    for (Edge& edge : edges)
      edge.points = Walk({{double(c.nodeX), 30}, {double(c.nodeX), 40}});
    std::vector<JunctionGraph> graphs(1);
    auto node = std::make_unique<JunctionNode>();
    node->x = c.nodeX + 0.75;  // truncated to nodeX
    node->y = 30;
    for (int32_t k = 0; k < c.entries; ++k)
      node->edges.push_back(&edges[k]);
    graphs[0].nodes.push_back(std::move(node));
    const std::vector<uint8_t> sources{0};
    constexpr int32_t kWidth = 60;
    constexpr int32_t kHeight = 60;
    std::vector<TrapPixel> pixels(kWidth * kHeight, TrapPixel{255.0, nullptr, 0});
    std::vector<uint8_t> plane(kWidth * kHeight, 200);
    std::vector<uint8_t> marks(kWidth * kHeight, 0);
    uint8_t* planes[] = {plane.data()};
    const uint8_t* saved[] = {plane.data()};

    CountingMemory memory;
    CornerShaper shaper(&memory, &graphs, &sources);
    ASSERT_EQ(shaper.Init(kWidth * kHeight, 1, 1, 10, kAnalysisReach, true), 0);
    ASSERT_EQ(shaper.ProcessTile({0, 0, kWidth, kHeight}, pixels.data(), planes, saved, marks.data(), 1), 0);
    const Rect window = shaper.Window();
    EXPECT_EQ(window.right > window.left, c.shaped) << c.nodeX << " " << c.entries;
    if (c.shaped) {
      // Radius 10: 40 pixels on each side of the node, clipped to the tile.
      EXPECT_EQ(window.left, std::max(c.nodeX - 40, 0));
      EXPECT_EQ(window.right, std::min(c.nodeX + 41, kWidth));
      EXPECT_EQ(window.top, 0);
      EXPECT_EQ(window.bottom, kHeight);
    }
  }
}

// The bridge

struct BridgeCase {
  const char* name;
  bool upperStartsAtNode;                            // gapBreaks 1 when set
  uint8_t afterMode, afterDirection, afterWidth;     // `lower`, the edge after the gap
  uint8_t beforeMode, beforeDirection, beforeWidth;  // `upper`
  bool built;
  bool upward;  // the bridge walks up the bar, following `upper`
  uint8_t mode, direction, width, source;
  uint8_t ink0, ink1;  // expected bridge inkTable entries
};

class Bridge : public testing::TestWithParam<BridgeCase> {};

TEST_P(Bridge, JoinsTheGapEdgesWithTheSpecOfTheTrappedOne) {
  const BridgeCase& c = GetParam();
  TJunction scene(c.upperStartsAtNode);
  // lower traps channel 0, upper channel 1; sources 7 and 9 tell which trapSpec was copied.
  SetTrap(scene.lower, c.afterMode, c.afterDirection, c.afterWidth,
          {{0, c.afterDirection}, {3, c.afterDirection}}, 7);
  SetTrap(scene.upper, c.beforeMode, c.beforeDirection, c.beforeWidth,
          {{1, c.beforeDirection}, {3, c.beforeDirection}}, 9);
  CountingMemory memory;
  CornerShaper shaper(&memory, &scene.graphs, &scene.sources);
  ASSERT_EQ(scene.Init(shaper), 0);
  ASSERT_EQ(scene.Process(shaper), 0);

  const Edge& bridge = *shaper.Bridge();
  EXPECT_EQ(shaper.BridgeBuilt(), c.built);
  EXPECT_EQ(bridge.trapSpec.trapMode, c.mode);
  if (c.mode == 0) return;
  EXPECT_EQ(bridge.trapSpec.trapDirection, c.direction);
  EXPECT_EQ(bridge.trapSpec.trapWidth, c.width);
  EXPECT_EQ(bridge.trapSpec.trapSource, c.source);
  EXPECT_EQ(bridge.trapSpec.inkTable[0], c.ink0);
  EXPECT_EQ(bridge.trapSpec.inkTable[1], c.ink1);
  // Along the window's column 24 without repeating the node: rows 14 to 34 of the window.
  ASSERT_EQ(bridge.points.size(), 21u);
  for (size_t i = 0; i < bridge.points.size(); ++i) {
    EXPECT_EQ(bridge.points[i].x, 24.0) << i;
    EXPECT_EQ(bridge.points[i].y, c.upward ? 34.0 - double(i) : 14.0 + double(i)) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    CornerShaper, Bridge,
    testing::Values(
        BridgeCase{"OnlyAfterTrapped", false, 1, 2, 3, 0, 0, 0, true, false, 1, 2, 3, 7, 2, 0},
        // The width is the larger of both, trapped or not.
        BridgeCase{"OnlyBeforeTrapped", false, 0, 0, 6, 1, 2, 4, true, false, 1, 2, 6, 9, 0, 2},
        BridgeCase{"BothTrappedRunningOn", false, 1, 2, 3, 1, 2, 5, true, false, 1, 2, 5, 7, 2, 2},
        BridgeCase{"RunningOnWithOppositeSides", false, 1, 2, 3, 1, 1, 3, false, false, 0, 0, 0, 0, 0, 0},
        // Both leave the node: the same side of the boundary needs opposite directions.
        BridgeCase{"BothStartingSameDirection", true, 1, 2, 3, 1, 2, 3, false, false, 0, 0, 0, 0, 0, 0},
        BridgeCase{"BothStartingOppositeDirections", true, 1, 2, 3, 1, 1, 4, true, false, 1, 2, 4, 7, 2, 2},
        BridgeCase{"BeforeStartingAlone", true, 0, 0, 0, 1, 1, 3, true, true, 1, 1, 3, 9, 0, 1},
        BridgeCase{"HoldbackBesideOrdinaryTrap", false, 1, 2, 3, 2, 2, 3, true, false, 2, 2, 3, 7, 2, 2}),
    [](const testing::TestParamInfo<BridgeCase>& info) { return info.param.name; });

TEST(CornerShaper, HoldbackGapEdgeTakesBlackOutOfTheOrdinaryTrapBesideIt) {
  TJunction scene;
  SetTrap(scene.lower, 1, 2, 3, {{0, 2}, {3, 2}});
  SetTrap(scene.upper, 2, 2, 3, {{1, 2}, {3, 2}});
  CountingMemory memory;
  CornerShaper shaper(&memory, &scene.graphs, &scene.sources);
  ASSERT_EQ(scene.Init(shaper), 0);
  ASSERT_EQ(scene.Process(shaper), 0);
  EXPECT_EQ(shaper.Bridge()->trapSpec.trapMode, 2);
  EXPECT_EQ(scene.lower.trapSpec.inkTable[3], 0);
  EXPECT_EQ(scene.upper.trapSpec.inkTable[3], 2);
}

TEST(CornerShaper, BridgeTrapsOnlyTheChannelsOfItsOwnJunction) {
  TJunction scene;
  SetTrap(scene.lower, 1, 2, 3, {{1, 2}});
  CountingMemory memory;
  CornerShaper shaper(&memory, &scene.graphs, &scene.sources);
  ASSERT_EQ(scene.Init(shaper), 0);
  ASSERT_EQ(scene.Process(shaper), 0);
  ASSERT_EQ(shaper.Bridge()->trapSpec.inkTable[1], 2);
  // The next junction's gap edge traps channel 0 only.
  scene.lower.trapSpec.inkTable[1] = 0;
  scene.lower.trapSpec.inkTable[0] = 2;
  ASSERT_EQ(scene.Process(shaper), 0);
  EXPECT_EQ(shaper.Bridge()->trapSpec.inkTable[0], 2);
  EXPECT_EQ(shaper.Bridge()->trapSpec.inkTable[1], 0);
}

TEST(CornerShaper, GapEdgeWithoutPointsInTheWindowAddsNoneToTheBridge) {
  TJunction scene;
  // `upper` still names the node as its end but lies far from it, as when a later node took its end.
  scene.upper.points = Walk({{5, 0}, {5, 10}});
  SetTrap(scene.lower, 1, 2, 3, {{0, 2}});
  CountingMemory memory;
  CornerShaper shaper(&memory, &scene.graphs, &scene.sources);
  ASSERT_EQ(scene.Init(shaper), 0);
  ASSERT_EQ(scene.Process(shaper), 0);
  EXPECT_TRUE(shaper.BridgeBuilt());
  // Only `lower` from its second point to its last inside the window.
  const Edge& bridge = *shaper.Bridge();
  ASSERT_EQ(bridge.points.size(), 10u);
  EXPECT_EQ(bridge.points.front().y, 25.0);
  EXPECT_EQ(bridge.points.back().y, 34.0);
}

// Painting

TEST(CornerShaper, PaintsOnlyWhereTheEdgeIsNearestAndNearItsTrap) {
  TJunction scene;
  // Only `right` traps: magenta from B above into C below.
  SetTrap(scene.right, 1, 1, 3, {{1, 1}});
  constexpr uint8_t kUntouched = 77;
  for (std::vector<uint8_t>& plane : scene.planes)
    std::fill(plane.begin(), plane.end(), kUntouched);
  CountingMemory memory;
  CornerShaper shaper(&memory, &scene.graphs, &scene.sources);
  ASSERT_EQ(scene.Init(shaper), 0);
  ASSERT_EQ(scene.Process(shaper), 0);
  EXPECT_FALSE(shaper.BridgeBuilt());

  // The inner window of node (24, 24) in window {14, 14, 35, 35}: columns and rows 16 to 32.
  int32_t painted = 0;
  int32_t lowered = 0;
  for (int32_t y = 0; y < TJunction::kSize; ++y) {
    for (int32_t x = 0; x < TJunction::kSize; ++x) {
      const int32_t i = y * TJunction::kSize + x;
      EXPECT_EQ(scene.planes[0][i], kUntouched) << x << "," << y;  // no edge traps channel 0
      if (scene.planes[1][i] == kUntouched) continue;
      ++painted;
      EXPECT_EQ(scene.pixels[i].edge, &scene.right) << x << "," << y;
      EXPECT_TRUE(x >= 16 && x < 33 && y >= 16 && y < 33) << x << "," << y;
      // Own distance of `right` at row y: the trap band and the fringe within the trap width.
      EXPECT_LE(std::fabs(scene.pixels[i].distance), 3.0) << x << "," << y;
      EXPECT_LE(scene.planes[1][i], scene.image[1][i]) << x << "," << y;
      lowered += scene.planes[1][i] < scene.image[1][i];
    }
  }
  EXPECT_GT(painted, 0);
  EXPECT_GT(lowered, 0);
  // The ownership records name the junction for the painted pixels near it.
  // (30, 25) lies in the trap below `right`, one row and six columns from the node.
  const CornerShaper::OwnerRecord& owner = shaper.Owners()[(25 * TJunction::kSize + 30) * kPlanes + 1];
  EXPECT_EQ(owner.node, 0);
  EXPECT_DOUBLE_EQ(owner.distance, std::sqrt(37.0));
}

TEST(CornerShaper, TrappedCornerIsFilledInsideItsWindowOnlyAndOnlyLowersBytes) {
  TJunction scene;
  // Cyan from A across the bar into B and C, magenta from B down into C.
  SetTrap(scene.upper, 1, 2, 3, {{0, 2}});
  SetTrap(scene.lower, 1, 2, 3, {{0, 2}});
  SetTrap(scene.right, 1, 1, 3, {{1, 1}});
  CountingMemory memory;
  scene.SmoothTile(memory);
  const std::vector<uint8_t> smoothed[kPlanes] = {scene.planes[0], scene.planes[1]};
  {
    CornerShaper shaper(&memory, &scene.graphs, &scene.sources);
    ASSERT_EQ(scene.Init(shaper), 0);
    ASSERT_EQ(scene.Process(shaper), 0);
    EXPECT_TRUE(shaper.BridgeBuilt());
  }
  EXPECT_EQ(memory.OutstandingBlocks(), 0);

  ExpectCornerLowersBytesInsideItsWindowOnly(scene, smoothed);
  // The edges smoothed one by one leave a notch in the cyan trap where the bar meets the stem; the corner
  // step carries the bar's trap on through the junction.
  int32_t notch = 0;
  for (int32_t y = 16; y < 33; ++y) {
    for (int32_t x = 24; x < 26; ++x) {
      notch += smoothed[0][y * TJunction::kSize + x] > 0;
      EXPECT_EQ(scene.planes[0][y * TJunction::kSize + x], 0) << x << "," << y;
    }
  }
  EXPECT_GT(notch, 0);
}

TEST(CornerShaper, MaskedBridgeAroundACrossOnlyLowersBytesInsideItsWindow) {
  TJunction scene(false, true);
  // Cyan from A across `upper` and from C across `right`, both into B: the bridge turns the corner
  // from `upper` into `right`, and `left` beside `upper` makes it mask the other side of the gap.
  SetTrap(scene.upper, 1, 2, 3, {{0, 2}});
  SetTrap(scene.right, 1, 2, 3, {{0, 2}});
  SetTrap(scene.lower, 1, 2, 3, {{0, 2}});
  CountingMemory memory;
  scene.SmoothTile(memory);
  const std::vector<uint8_t> smoothed[kPlanes] = {scene.planes[0], scene.planes[1]};
  CornerShaper shaper(&memory, &scene.graphs, &scene.sources);
  ASSERT_EQ(scene.Init(shaper), 0);
  ASSERT_EQ(scene.Process(shaper), 0);
  ASSERT_TRUE(shaper.BridgeBuilt());
  EXPECT_TRUE(shaper.BridgeMaskUsed());
  EXPECT_EQ(shaper.Record(0).otherEdge, &scene.left);
  ExpectCornerLowersBytesInsideItsWindowOnly(scene, smoothed);
}

TEST(CornerShaper, EntryWithoutNeighbourRecordsPaintsOnlyItsOwnPixels) {
  TJunction scene;
  // `right` is trapped but names no end at the node, so its record gets no neighbours.
  scene.right.startNode = -1;
  SetTrap(scene.right, 1, 1, 3, {{1, 1}});
  const std::vector<uint8_t> before = scene.planes[1];
  CountingMemory memory;
  CornerShaper shaper(&memory, &scene.graphs, &scene.sources);
  ASSERT_EQ(scene.Init(shaper), 0);
  ASSERT_EQ(scene.Process(shaper), 0);
  EXPECT_EQ(shaper.Record(2).sideEdge, nullptr);
  EXPECT_EQ(shaper.Record(2).otherEdge, nullptr);
  int32_t lowered = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (scene.planes[1][i] == before[i]) continue;
    EXPECT_EQ(scene.pixels[i].edge, &scene.right) << i;
    EXPECT_LT(scene.planes[1][i], before[i]) << i;
    ++lowered;
  }
  EXPECT_GT(lowered, 0);
}

TEST(CornerShaper, ExtraInkPlaneIsCopiedFromTheTileSinceOnlySourcesAreSaved) {
  TJunction scene;
  SetTrap(scene.upper, 1, 2, 3, {{0, 2}});
  SetTrap(scene.lower, 1, 2, 3, {{0, 2}});
  SetTrap(scene.right, 1, 1, 3, {{1, 1}});
  std::vector<uint8_t> extra(TJunction::kSize * TJunction::kSize, 200);
  scene.planeTable.push_back(extra.data());  // the saved table keeps its two source planes
  CountingMemory memory;
  CornerShaper shaper(&memory, &scene.graphs, &scene.sources);
  ASSERT_EQ(shaper.Init(TJunction::kSize * TJunction::kSize, kPlanes + 1, kPlanes, 2, kAnalysisReach, true),
            0);
  ASSERT_EQ(scene.Process(shaper), 0);
  EXPECT_EQ(extra, std::vector<uint8_t>(extra.size(), 200));
  EXPECT_NE(scene.planes[0], scene.image[0]);
}

// `right` trapped at the T junction (24, 24) and also at a second junction (30, 24) that it passes, whose
// other entries (`spokes`) carry no trap; both inner windows cover columns 22 to 32 below it.
void AddPassingJunction(TJunction& scene, std::vector<Edge>& spokes) {
  SetTrap(scene.right, 1, 1, 3, {{1, 1}});
  spokes.resize(2);
  spokes[0].points = Walk({{30, 24}, {30, 14}});
  spokes[1].points = Walk({{30, 24}, {30, 34}});
  auto second = std::make_unique<JunctionNode>();
  second->x = 30;
  second->y = 24;
  second->edges = {&spokes[0], &spokes[1], &scene.right};
  second->gapFirst = 1;
  second->gapSecond = 0;
  scene.graphs[0].nodes.push_back(std::move(second));
}

TEST(CornerShaper, NearerJunctionKeepsAPixelThatTwoJunctionsPaint) {
  TJunction scene;
  std::vector<Edge> spokes;
  AddPassingJunction(scene, spokes);
  constexpr uint8_t kUntouched = 77;
  std::fill(scene.planes[1].begin(), scene.planes[1].end(), kUntouched);
  CountingMemory memory;
  CornerShaper shaper(&memory, &scene.graphs, &scene.sources);
  ASSERT_EQ(scene.Init(shaper), 0);
  ASSERT_EQ(scene.Process(shaper), 0);

  const auto owner = [&](int32_t x, int32_t y) {
    return shaper.Owners()[(y * TJunction::kSize + x) * kPlanes + 1];
  };
  const auto painted = [&](int32_t x, int32_t y) {
    return scene.planes[1][y * TJunction::kSize + x] != kUntouched;
  };
  const struct {
    int32_t x, y, node;
    double distance;
  } cases[] = {
      {26, 25, 0, std::hypot(2, 1)},  // the first keeps it: the second is farther
      {29, 25, 1, std::hypot(1, 1)},  // the second takes it: it is nearer
      {32, 26, -1, 0.0},  // more than the radius away from both in row and column: nobody claims it
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(painted(c.x, c.y)) << c.x << "," << c.y;
    EXPECT_EQ(owner(c.x, c.y).node, c.node) << c.x << "," << c.y;
    EXPECT_DOUBLE_EQ(owner(c.x, c.y).distance, c.distance) << c.x << "," << c.y;
  }
}

TEST(CornerShaper, ATileShapedAfterAnotherIsShapedAsByAFreshShaper) {
  // The second junction claims pixels nearer to it than to the first; on the next tile it is gone, so
  // the first must paint them as if nothing had claimed them before.
  TJunction scene;
  std::vector<Edge> spokes;
  AddPassingJunction(scene, spokes);
  CountingMemory memory;
  CornerShaper reused(&memory, &scene.graphs, &scene.sources);
  ASSERT_EQ(scene.Init(reused), 0);
  ASSERT_EQ(scene.Process(reused), 0);
  scene.graphs[0].nodes.pop_back();

  const auto shape = [&](CornerShaper& shaper) {
    for (int32_t i = 0; i < kPlanes; ++i)
      scene.planes[i] = scene.image[i];
    EXPECT_EQ(scene.Process(shaper), 0);
    return std::vector<std::vector<uint8_t>>(std::begin(scene.planes), std::end(scene.planes));
  };
  CornerShaper fresh(&memory, &scene.graphs, &scene.sources);
  ASSERT_EQ(scene.Init(fresh), 0);
  const auto expected = shape(fresh);
  EXPECT_NE(expected[1], scene.image[1]);
  EXPECT_EQ(shape(reused), expected);
}

}  // namespace
}  // namespace inktrap
