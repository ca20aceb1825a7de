#include "manual/manual_trap_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "manual_scene.h"

namespace inktrap {
namespace {

using host::ProgressEvent;
using host::ProgressReport;
using host::RasterCall;
using host::RasterOp;

// Two tiles side by side: the working rectangle is the whole raster, split at x = 1000. A straight edge
// walks rightward along y = kEdgeRow, so the rows above it have negative distances and the rows from
// kEdgeRow down positive ones. Channel 0 is full ink above the edge, channel 1 below it.
constexpr int32_t kWidth = 1100;
constexpr int32_t kHeight = 48;
constexpr int32_t kEdgeRow = 24;
constexpr int32_t kMargin = 20;  // the margin of trap widths up to 20
constexpr uint8_t kUnwritten = 77;

struct TwoInkScene {
  explicit TwoInkScene(int32_t width = kWidth, int32_t trapWidth = 3, int32_t channelCount = 4)
      : scene(width, kHeight, channelCount) {
    scene.settings.trapWidth = trapWidth;
    scene.raster.Fill(0, {0, 0, width, kEdgeRow}, 0);
    scene.raster.Fill(1, {0, kEdgeRow, width, kHeight}, 0);
    edge = scene.AddEdge(Walk({{0, kEdgeRow}, {double(width), kEdgeRow}}), true);
    TrapSpec& trapSpec = edge->trapSpec;
    trapSpec.trapMode = 1;
    trapSpec.trapWidth = static_cast<uint8_t>(trapWidth);
    trapSpec.trapDirection = 1;
    trapSpec.inkTable[0] = 1;  // the negative side holds more of channel 0
    trapSpec.inkTable[1] = 2;
  }

  // Source channels 0 and 1 land in 2 and 3, which start as kUnwritten.
  void UseSeparateDestinations() {
    scene.destinations = {2, 3};
    scene.raster.Fill(2, {0, 0, scene.raster.width(), kHeight}, kUnwritten);
    scene.raster.Fill(3, {0, 0, scene.raster.width(), kHeight}, kUnwritten);
  }

  ManualTrapEngine& Build(int32_t channelReadMode = -1) {
    scene.engine = std::make_unique<ManualTrapEngine>(
        scene.context, scene.raster.width(), scene.raster.height(), channelReadMode,
        Rect{0, 0, scene.raster.width(), kHeight}, scene.sources, scene.extras, scene.destinations,
        scene.settings, scene.allEdges, scene.trapEdges, scene.grid, scene.referenceChannel);
    return *scene.engine;
  }

  int64_t SuccessfulWrites() const {
    int64_t count = 0;
    for (const RasterCall& call : scene.raster.CallsOf(RasterOp::kWriteChannel))
      count += call.result ? 1 : 0;
    return count;
  }

  ManualScene scene;
  Edge* edge = nullptr;
};

// Distance of row y from the edge, as the engine's field draws it.
int32_t RowDistance(int32_t y) {
  return y >= kEdgeRow ? y - kEdgeRow + 1 : y - kEdgeRow;
}

struct BandCase {
  uint8_t trapDirection;
  uint8_t inkTable0;
  uint8_t inkTable1;
  // Rows [first, last) of each channel that may change; first == last when the channel is not trapped.
  int32_t firstRow[2];
  int32_t lastRow[2];
};

class StraightEdge : public testing::TestWithParam<BandCase> {};

TEST_P(StraightEdge, TrapsOnlyWithinTheTrapWidthOnItsSideAndAlikeInBothTiles) {
  const BandCase& c = GetParam();
  TwoInkScene fixture;
  fixture.edge->trapSpec.trapDirection = c.trapDirection;
  fixture.edge->trapSpec.inkTable[0] = c.inkTable0;
  fixture.edge->trapSpec.inkTable[1] = c.inkTable1;
  const std::vector<uint8_t> before[2] = {fixture.scene.raster.Copy(0, {0, 0, kWidth, kHeight}),
                                          fixture.scene.raster.Copy(1, {0, 0, kWidth, kHeight})};
  ManualTrapEngine& engine = fixture.Build();
  ASSERT_TRUE(engine.Ready());
  ASSERT_EQ(engine.TrapTiles(), 0);

  const host::MemoryRaster& raster = fixture.scene.raster;
  for (int32_t channel = 0; channel < 2; ++channel) {
    const bool trapped = c.firstRow[channel] < c.lastRow[channel];
    for (int32_t y = 0; y < kHeight; ++y) {
      const bool inBand = y >= c.firstRow[channel] && y < c.lastRow[channel];
      for (int32_t x = 0; x < kWidth; ++x) {
        const uint8_t old = before[channel][y * kWidth + x];
        const uint8_t now = raster.Pixel(channel, x, y);
        if (!inBand) {
          ASSERT_EQ(now, old) << "channel " << channel << " at " << x << ", " << y;
        }
        ASSERT_LE(now, old) << "an ordinary trap only adds ink";
      }
      // Away from the edge's ends every column is the same, also across the tile boundary at x = 1000.
      for (int32_t x = 10; x < kWidth - 10; ++x)
        ASSERT_EQ(raster.Pixel(channel, x, y), raster.Pixel(channel, 500, y)) << x << ", " << y;
    }
    if (trapped) {
      // The band row beside the edge takes the full ink from across it, in both tiles.
      const int32_t nearRow = c.firstRow[channel] < kEdgeRow ? c.lastRow[channel] - 1 : c.firstRow[channel];
      EXPECT_EQ(raster.Pixel(channel, 500, nearRow), 0);
      EXPECT_EQ(raster.Pixel(channel, 1050, nearRow), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    TilePass, StraightEdge,
    testing::Values(
        // Positive side: channel 0 spreads down into the 3 rows below the edge.
        BandCase{1, 1, 2, {kEdgeRow, 0}, {kEdgeRow + 3, 0}},
        // Negative side: channel 1 spreads up into the 3 rows above it.
        BandCase{2, 1, 2, {0, kEdgeRow - 3}, {0, kEdgeRow}},
        // Centred, half width 2: one row below for channel 0, two rows above for channel 1.
        BandCase{3, 1, 2, {kEdgeRow, kEdgeRow - 2}, {kEdgeRow + 1, kEdgeRow}},
        // No channel's side code matches the direction: nothing is trapped.
        BandCase{1, 2, 0, {0, 0}, {0, 0}}));

struct WriteCase {
  uint8_t inkTable0;  // 0: no channel is trapped, and the write-back copies the source values
  int32_t trapWidth;
};

class WriteBack : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteBack, WritesTheTrappedSourceIntoItsDestinationOnlyWithinTheMargin) {
  const WriteCase& c = GetParam();
  // The same scene with each source as its own destination gives the trapped planes.
  TwoInkScene reference(kWidth, c.trapWidth);
  reference.edge->trapSpec.inkTable[0] = c.inkTable0;
  ASSERT_EQ(reference.Build().TrapTiles(), 0);

  TwoInkScene fixture(kWidth, c.trapWidth);
  fixture.edge->trapSpec.inkTable[0] = c.inkTable0;
  fixture.UseSeparateDestinations();
  const std::vector<uint8_t> sources[2] = {fixture.scene.raster.Copy(0, {0, 0, kWidth, kHeight}),
                                           fixture.scene.raster.Copy(1, {0, 0, kWidth, kHeight})};
  ManualTrapEngine& engine = fixture.Build();
  ASSERT_EQ(engine.TrapTiles(), 0);

  const int32_t reach = std::max(c.trapWidth, kMargin);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(fixture.scene.raster.Copy(i, {0, 0, kWidth, kHeight}), sources[i]) << "sources stay";
    for (int32_t y = 0; y < kHeight; ++y) {
      const bool writable = std::abs(RowDistance(y)) <= reach;
      for (int32_t x = 0; x < kWidth; ++x) {
        const uint8_t expected = writable ? reference.scene.raster.Pixel(i, x, y) : kUnwritten;
        ASSERT_EQ(fixture.scene.raster.Pixel(2 + i, x, y), expected) << i << " at " << x << ", " << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TilePass, WriteBack,
                         testing::Values(WriteCase{1, 3}, WriteCase{0, 3}, WriteCase{1, 22}));

TEST(TilePass, ReadsEachDestinationWithModeMinusOneRightBeforeWritingIt) {
  TwoInkScene fixture;
  fixture.UseSeparateDestinations();
  ManualTrapEngine& engine = fixture.Build(7);
  fixture.scene.raster.ClearCalls();
  ASSERT_EQ(engine.TrapTiles(), 0);

  std::vector<RasterCall> expected;
  for (const auto& [tile, padded] :
       {std::pair<Rect, Rect>{{0, 0, 1000, kHeight}, {0, 0, 1020, kHeight}},
        std::pair<Rect, Rect>{{1000, 0, kWidth, kHeight}, {980, 0, kWidth, kHeight}}}) {
    expected.push_back({.op = RasterOp::kReadChannel, .channel = 0, .rect = padded, .mode = 7});
    expected.push_back({.op = RasterOp::kReadChannel, .channel = 1, .rect = padded, .mode = 7});
    for (int32_t destination : {2, 3}) {
      expected.push_back({.op = RasterOp::kReadChannel, .channel = destination, .rect = tile, .mode = -1});
      expected.push_back({.op = RasterOp::kWriteChannel, .channel = destination, .rect = tile});
    }
  }
  EXPECT_EQ(fixture.scene.raster.Calls(), expected);
}

struct FaultCase {
  bool failWrite;  // else a failed ReadChannel
  int64_t call;    // numbered from 1 per operation
  int32_t result;
  int64_t writes;  // WriteChannel calls that succeed
  bool firstTileWritten;
};

class FailingChannelCall : public testing::TestWithParam<FaultCase> {};

TEST_P(FailingChannelCall, EndsThePassWithThreeAndGivesEveryBufferBack) {
  const FaultCase& c = GetParam();
  TwoInkScene fixture;
  fixture.UseSeparateDestinations();
  ManualTrapEngine& engine = fixture.Build();
  ASSERT_TRUE(engine.Ready());
  // Per tile: source reads 1 and 2, then destination 2 read and written, then destination 3.
  if (c.failWrite) {
    fixture.scene.raster.FailWriteChannelCall(c.call);
  } else {
    fixture.scene.raster.FailReadChannelCall(c.call);
  }
  const int64_t engineBlocks = fixture.scene.memory.OutstandingBlocks();
  EXPECT_EQ(engine.TrapTiles(), c.result);
  EXPECT_EQ(fixture.SuccessfulWrites(), c.writes);
  EXPECT_EQ(fixture.scene.raster.Pixel(2, 500, kEdgeRow - 1) == 0, c.firstTileWritten);
  EXPECT_EQ(fixture.scene.memory.OutstandingBlocks(), engineBlocks);
  fixture.scene.engine.reset();
  EXPECT_EQ(fixture.scene.memory.OutstandingBlocks(), 0);
  EXPECT_EQ(fixture.scene.memory.BadReleases(), 0);
}

INSTANTIATE_TEST_SUITE_P(TilePass, FailingChannelCall,
                         testing::Values(
                             // Source reads: the tile is not written from a plane the host did not fill.
                             FaultCase{false, 1, 3, 0, false}, FaultCase{false, 2, 3, 0, false},
                             FaultCase{false, 5, 3, 2, true}, FaultCase{false, 6, 3, 2, true},
                             // Destination reads.
                             FaultCase{false, 3, 3, 0, false}, FaultCase{false, 4, 3, 1, true},
                             FaultCase{false, 7, 3, 2, true}, FaultCase{false, 8, 3, 3, true},
                             // Writes.
                             FaultCase{true, 1, 3, 0, false}, FaultCase{true, 2, 3, 1, true},
                             FaultCase{true, 3, 3, 2, true}, FaultCase{true, 4, 3, 3, true}));

class RefusedPassBuffer : public testing::TestWithParam<int64_t> {};

TEST_P(RefusedPassBuffer, EndsThePassWithTwoBeforeAnyTile) {
  // 0 stands for the last request of a pass that succeeds.
  int64_t refused = GetParam();
  if (refused == 0) {
    TwoInkScene probe;
    ASSERT_EQ(probe.Build().TrapTiles(), 0);
    refused = probe.scene.memory.Requests();
  }
  TwoInkScene fixture;
  fixture.UseSeparateDestinations();
  ManualTrapEngine& engine = fixture.Build();
  ASSERT_TRUE(engine.Ready());
  fixture.scene.raster.ClearCalls();
  fixture.scene.memory.RefuseRequest(refused);
  EXPECT_EQ(engine.TrapTiles(), 2);
  EXPECT_EQ(fixture.scene.raster.CountOf(RasterOp::kReadChannel), 0);
  EXPECT_EQ(fixture.scene.raster.CountOf(RasterOp::kWriteChannel), 0);
  EXPECT_EQ(fixture.scene.memory.OutstandingBlocks(), 2) << "only the engine's own blocks";
  fixture.scene.engine.reset();
  EXPECT_EQ(fixture.scene.memory.OutstandingBlocks(), 0);
  EXPECT_EQ(fixture.scene.memory.BadReleases(), 0);
}

// The engine took requests 1 and 2; the pass's smoother takes the next eight, then the corner shaper.
INSTANTIATE_TEST_SUITE_P(TilePass, RefusedPassBuffer, testing::Values(3, 10, 11, 0));

struct ProgressCase {
  int32_t width;
  int32_t height;
  int32_t tiles;
};

class TileProgress : public testing::TestWithParam<ProgressCase> {};

TEST_P(TileProgress, ReportsZeroThenEachWrittenTileAfterPollingForCancel) {
  const ProgressCase& c = GetParam();
  ManualScene scene(c.width, c.height);
  Edge* edge = scene.AddEdge(Walk({{0, 10}, {double(c.width), 10}}), true);
  edge->trapSpec.trapMode = 1;
  edge->trapSpec.trapWidth = 3;
  edge->trapSpec.trapDirection = 1;
  edge->trapSpec.inkTable[0] = 1;
  ManualTrapEngine& engine = scene.Build();
  ASSERT_EQ(engine.TileCount(), c.tiles);
  ASSERT_EQ(engine.TrapTiles(), 0);

  std::vector<ProgressReport> reports;
  for (int32_t n = 0; n <= c.tiles; ++n)
    reports.push_back({n, c.tiles});
  EXPECT_EQ(scene.progress.Reports(), reports);
  const std::vector<ProgressEvent>& events = scene.progress.Events();
  ASSERT_EQ(events.size(), size_t(2 * c.tiles + 1));
  for (size_t i = 1; i < events.size(); i += 2) {
    EXPECT_EQ(events[i].kind, ProgressEvent::Kind::kPoll);
    EXPECT_EQ(events[i + 1].kind, ProgressEvent::Kind::kReport);
  }
  EXPECT_EQ(scene.raster.CountOf(RasterOp::kWriteChannel), 2 * c.tiles);
}

INSTANTIATE_TEST_SUITE_P(TilePass, TileProgress,
                         testing::Values(ProgressCase{40, 30, 1}, ProgressCase{3001, 30, 4},
                                         ProgressCase{30, 1100, 2}));

class CancelAfterTile : public testing::TestWithParam<int32_t> {};

TEST_P(CancelAfterTile, EndsWithFiveAndKeepsTheTilesWritten) {
  const int32_t k = GetParam();
  TwoInkScene fixture(3000);
  fixture.UseSeparateDestinations();
  fixture.scene.progress.CancelFromPoll(k);
  ManualTrapEngine& engine = fixture.Build();
  ASSERT_EQ(engine.TileCount(), 3);
  EXPECT_EQ(engine.TrapTiles(), 5);

  std::vector<ProgressReport> reports;
  for (int32_t n = 0; n < k; ++n)
    reports.push_back({n, 3});
  EXPECT_EQ(fixture.scene.progress.Reports(), reports);
  EXPECT_EQ(fixture.scene.progress.Polls(), k);
  EXPECT_EQ(fixture.SuccessfulWrites(), 2 * k);
  for (int32_t tile = 0; tile < 3; ++tile) {
    const int32_t x = 1000 * tile + 500;
    EXPECT_EQ(fixture.scene.raster.Pixel(2, x, kEdgeRow - 1), tile < k ? 0 : kUnwritten) << tile;
    EXPECT_EQ(fixture.scene.raster.Pixel(2, x, kEdgeRow), tile < k ? 0 : kUnwritten) << "trap, tile " << tile;
  }
}

INSTANTIATE_TEST_SUITE_P(TilePass, CancelAfterTile, testing::Values(1, 2, 3));

struct UntrapCase {
  int32_t trappedWidth;
  int32_t untrapWidth;  // trapWidth of the untrapping call's settings
};

class Untrap : public testing::TestWithParam<UntrapCase> {};

TEST_P(Untrap, RestoresTheSourceValuesWithinTrapWidthPlusOne) {
  const UntrapCase& c = GetParam();
  TwoInkScene fixture(kWidth, c.trappedWidth);
  fixture.UseSeparateDestinations();
  // The destinations start as copies of the sources, so that a removed trap shows as a restored copy.
  for (int32_t i = 0; i < 2; ++i)
    fixture.scene.raster.SetPlane(2 + i, fixture.scene.raster.Copy(i, {0, 0, kWidth, kHeight}));
  const std::vector<uint8_t> original = fixture.scene.raster.Copy(2, {0, 0, kWidth, kHeight});
  ASSERT_EQ(fixture.Build().TrapTiles(), 0);
  const std::vector<uint8_t> trapped = fixture.scene.raster.Copy(2, {0, 0, kWidth, kHeight});
  ASSERT_NE(trapped, original);

  TrapSpec& trapSpec = fixture.edge->trapSpec;
  trapSpec.previousWidth = trapSpec.trapWidth;
  trapSpec.previousDirection = trapSpec.trapDirection;
  trapSpec.trapMode = trapSpec.trapWidth = trapSpec.trapDirection = 0;
  fixture.scene.settings.trapWidth = c.untrapWidth;
  ManualTrapEngine& engine = fixture.Build();
  ASSERT_TRUE(engine.ContextEdges().empty());
  ASSERT_EQ(engine.UntrapTiles(), 0);

  const std::vector<uint8_t> untrapped = fixture.scene.raster.Copy(2, {0, 0, kWidth, kHeight});
  for (int32_t y = 0; y < kHeight; ++y) {
    const bool rewritten = std::abs(RowDistance(y)) <= c.untrapWidth + 1;
    for (int32_t x = 0; x < kWidth; ++x) {
      const size_t p = size_t(y) * kWidth + x;
      ASSERT_EQ(untrapped[p], rewritten ? original[p] : trapped[p]) << x << ", " << y;
    }
  }
  if (c.trappedWidth > c.untrapWidth + 1) {
    const size_t p = size_t(kEdgeRow + c.untrapWidth + 1) * kWidth + 500;
    EXPECT_NE(untrapped[p], original[p]) << "the outer part of the old trap stays";
  }
  EXPECT_EQ(fixture.scene.raster.Copy(3, {0, 0, kWidth, kHeight}),
            fixture.scene.raster.Copy(1, {0, 0, kWidth, kHeight}));
}

INSTANTIATE_TEST_SUITE_P(TilePass, Untrap,
                         testing::Values(UntrapCase{3, 3},
                                         // The outer part of a wider old trap stays.
                                         UntrapCase{6, 2}));

struct RadiusCase {
  uint8_t normalTrapOn;
  uint8_t holdbackOn;
  int32_t trapWidth;
  int32_t holdbackWidth;
  int32_t cornerRadius;
};

class CornerRadius : public testing::TestWithParam<RadiusCase> {};

TEST_P(CornerRadius, IsTheWidestEnabledTrapButAtLeastTen) {
  const RadiusCase& c = GetParam();
  ManualScene scene(40, 40);
  scene.settings.normalTrapOn = c.normalTrapOn;
  scene.settings.holdbackOn = c.holdbackOn;
  scene.settings.trapWidth = c.trapWidth;
  scene.settings.holdbackWidth = c.holdbackWidth;
  ManualTrapEngine& engine = scene.Build();
  ASSERT_EQ(engine.TrapTiles(), 0);
  EXPECT_EQ(engine.CornerRadius(), c.cornerRadius);
}

INSTANTIATE_TEST_SUITE_P(TilePass, CornerRadius,
                         testing::Values(RadiusCase{0, 1, 3, 6, 10}, RadiusCase{1, 0, 14, 2, 14},
                                         RadiusCase{1, 1, 14, 25, 25}, RadiusCase{0, 0, 30, 30, 10},
                                         RadiusCase{0, 1, 30, 12, 12}));

TEST(TilePass, SmoothChannelsAreTheSourcesThatANearbyTrapTraps) {
  ManualScene scene(300, 100);
  scene.sources = scene.destinations = {0, 1, 2, 3};
  const auto trap = [&](Points points, bool toTrap, uint8_t mode, uint8_t direction, int32_t channel,
                        uint8_t side) {
    Edge* edge = scene.AddEdge(std::move(points), toTrap);
    edge->trapSpec.trapMode = mode;
    edge->trapSpec.trapWidth = 3;
    edge->trapSpec.trapDirection = direction;
    edge->trapSpec.inkTable[channel] = side;
    return edge;
  };
  Edge* trapped = trap(Walk({{10, 50}, {90, 50}}), true, 1, 1, 0, 1);
  trapped->trapSpec.inkTable[1] = 2;                      // the other side: not trapped
  trap(Walk({{10, 20}, {90, 20}}), false, 1, 3, 2, 1);    // centred: any side traps
  trap(Walk({{200, 50}, {290, 50}}), false, 1, 1, 1, 1);  // beyond the working rectangle
  trap(Walk({{10, 80}, {90, 80}}), false, 0, 1, 3, 1);    // carries no trap
  scene.allEdges.push_back(nullptr);                      // host lists may hold null entries
  ManualTrapEngine& engine = scene.Build({0, 0, 100, 100});
  ASSERT_EQ(engine.TrapTiles(), 0);
  const std::map<int32_t, uint8_t> expected{{0, 0}, {2, 2}};
  EXPECT_EQ(engine.SmoothChannels(), expected);
  EXPECT_FALSE(engine.TwoPass()) << "a centred context edge does not make the pass two-pass";

  trapped->trapSpec.trapDirection = 3;
  ManualTrapEngine& centred = scene.Build({0, 0, 100, 100});
  ASSERT_EQ(centred.TrapTiles(), 0);
  EXPECT_TRUE(centred.TwoPass());
}

// Three inks meet at (100, 100): channel 0 above y = 100, channel 1 below it on the left of x = 100 and
// channel 2 below it on the right. Each of the three edges spreads the ink of one side into the other.
struct JunctionScene {
  explicit JunctionScene(bool withJunctions) : scene(200, 200, 3) {
    scene.sources = scene.destinations = {0, 1, 2};
    scene.raster.Fill(0, {0, 0, 200, 100}, 0);
    scene.raster.Fill(1, {0, 100, 100, 200}, 0);
    scene.raster.Fill(2, {100, 100, 200, 200}, 0);
    // Rightward along y = 100 the left-hand, negative side is above; downward along x = 100 it is east.
    AddTrap(Walk({{20, 100}, {100, 100}}), 1, 0, 1);
    AddTrap(Walk({{100, 100}, {180, 100}}), 1, 0, 1);
    AddTrap(Walk({{100, 100}, {100, 180}}), 2, 1, 2);
    ManualTrapEngine& engine = scene.Build();
    if (withJunctions) engine.BuildJunctions();
  }
  void AddTrap(Points points, uint8_t direction, int32_t channel, uint8_t side) {
    Edge* edge = scene.AddEdge(std::move(points), true);
    edge->trapSpec.trapMode = 1;
    edge->trapSpec.trapWidth = 3;
    edge->trapSpec.trapDirection = direction;
    edge->trapSpec.inkTable[channel] = side;
  }
  ManualScene scene;
};

TEST(TilePass, CornerStepReshapesOnlyTheWindowAroundAJunction) {
  JunctionScene plain(false);
  ASSERT_EQ(plain.scene.engine->TrapTiles(), 0);
  JunctionScene shaped(true);
  ASSERT_EQ(shaped.scene.engine->JunctionGraphs().size(), 1u);
  ASSERT_EQ(shaped.scene.engine->JunctionGraphs()[0].nodes.size(), 1u);
  ASSERT_EQ(shaped.scene.engine->TrapTiles(), 0);
  EXPECT_EQ(shaped.scene.engine->CornerRadius(), 10);

  // A radius of 10 gives a window of 40 pixels on each side of the junction.
  constexpr int32_t kHalfWindow = 40;
  int64_t reshaped = 0;
  for (int32_t channel = 0; channel < 3; ++channel) {
    for (int32_t y = 0; y < 200; ++y) {
      for (int32_t x = 0; x < 200; ++x) {
        const uint8_t before = plain.scene.raster.Pixel(channel, x, y);
        const uint8_t after = shaped.scene.raster.Pixel(channel, x, y);
        if (std::abs(x - 100) > kHalfWindow || std::abs(y - 100) > kHalfWindow) {
          ASSERT_EQ(after, before) << channel << " at " << x << ", " << y;
        }
        reshaped += after != before ? 1 : 0;
      }
    }
  }
  EXPECT_GT(reshaped, 0);
}

TEST(TilePass, EngineThatIsNotReadyReturnsTwoAtOnce) {
  TwoInkScene fixture;
  fixture.scene.memory.RefuseRequest(1);
  ManualTrapEngine& engine = fixture.Build();
  ASSERT_FALSE(engine.Ready());
  EXPECT_EQ(engine.TrapTiles(), 2);
  EXPECT_EQ(engine.UntrapTiles(), 2);
  EXPECT_TRUE(fixture.scene.progress.Reports().empty());
  EXPECT_EQ(fixture.scene.raster.CountOf(RasterOp::kReadChannel), 0);
}

}  // namespace
}  // namespace inktrap
