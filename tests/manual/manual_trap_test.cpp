// ManualTrap end to end through the exported symbol, in both modes, on small rasters of the reference host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "counting_memory.h"
#include "debug_channel.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"
#include "recording_handles.h"
#include "recording_progress.h"
#include "resizing_image.h"

namespace inktrap {
namespace {

using host::HandleLog;
using host::MemoryRaster;
using host::RasterOp;
using host::RecordingHandle;
using test::ResizingImage;

std::string debugOutput;

void Capture(const char* bytes, size_t count, void*) {
  debugOutput.append(bytes, count);
}

// Cyan on the left of x = 100, magenta on the right, and a vertical edge between them. The host keeps
// its separations in channels 0 to 3 and receives the trapped ones in 4 to 7, so an untrap can restore
// them.
class ManualTrapTest : public ::testing::Test {
 protected:
  ManualTrapTest() : raster(200, 120, 8), original(200, 120, 8) {
    for (int32_t channel : {0, 4})
      raster.Fill(channel, {0, 0, 100, 120}, 0);
    for (int32_t channel : {1, 5})
      raster.Fill(channel, {100, 0, 200, 120}, 0);
    raster.SetBounds({0, 0, 200, 120});
    original = raster;
    params.trapWidthParam = 3;
    for (int32_t channel = 0; channel < 4; ++channel)
      params.channelMap[channel] = channel + 4;
  }
  void SetUp() override {
    HandleLog::Clear();
    debugOutput.clear();
    DebugChannelAttach(Capture, nullptr);
  }
  void TearDown() override {
    DebugChannelAttach(nullptr, nullptr);
    ContainerHandle handle{&allEdges, nullptr, CommitEdgeList, nullptr};
    ReleaseEdges(0, handle);
    EXPECT_EQ(memory.OutstandingBlocks(), 0);
    HandleLog::Clear();
  }

  Edge* AddBoundary() {
    auto* edge = new Edge;
    for (int32_t y = 10; y <= 110; ++y)
      edge->AppendPoint({100, static_cast<double>(y)});
    allEdges.push_back(edge);
    return edge;
  }

  // Paints a source channel and its trapped copy alike, as the host keeps them before any trap.
  void Paint(int32_t channel, const Rect& rect, uint8_t value) {
    raster.Fill(channel, rect, value);
    raster.Fill(channel + 4, rect, value);
  }
  Edge* AddEdge(const std::vector<EdgePoint>& corners, bool trapped = true) {
    auto* edge = new Edge;
    for (size_t i = 0; i + 1 < corners.size(); ++i) {
      const EdgePoint& a = corners[i];
      const EdgePoint& b = corners[i + 1];
      const int32_t steps = static_cast<int32_t>(std::max(std::abs(b.x - a.x), std::abs(b.y - a.y)));
      for (int32_t k = i == 0 ? 0 : 1; k <= steps; ++k)
        edge->AppendPoint({a.x + (b.x - a.x) * k / steps, a.y + (b.y - a.y) * k / steps});
    }
    allEdges.push_back(edge);
    if (trapped) trapEdges.push_back(edge);
    return edge;
  }

  int32_t Run() { return Run(memory); }
  int32_t Run(host::CountingMemory& hostMemory) { return Run(raster, hostMemory); }
  int32_t Run(HostImage& image, host::CountingMemory& hostMemory) {
    HostContext context{&image, &hostMemory, &progress, &converter};
    return ManualTrap(&context, &params, RecordingHandle(trapEdges), RecordingHandle(grid),
                      RecordingHandle(allEdges));
  }

  // Pixels of any channel that differ from the original, and the farthest of them from x = 100.
  std::pair<int32_t, int32_t> Changes() const {
    int32_t changed = 0;
    int32_t farthest = 0;
    for (int32_t channel = 0; channel < 8; ++channel)
      for (int32_t y = 0; y < 120; ++y)
        for (int32_t x = 0; x < 200; ++x) {
          if (raster.Pixel(channel, x, y) == original.Pixel(channel, x, y)) continue;
          ++changed;
          farthest = std::max(farthest, std::abs(x - 100) + (x < 100 ? 1 : 0));
        }
    return {changed, farthest};
  }

  MemoryRaster raster;
  MemoryRaster original;
  host::CountingMemory memory;
  host::RecordingProgress progress;
  host::InkColorConverter converter;
  TrapParams params;
  EdgeList trapEdges;
  EdgeList allEdges;
  EdgeGridMap grid;
};

TEST_F(ManualTrapTest, TrapsAlongTheGivenEdgeWithinItsWidth) {
  Edge* edge = AddBoundary();
  trapEdges = {edge};
  EXPECT_EQ(Run(), 0);
  const auto [changed, farthest] = Changes();
  EXPECT_GT(changed, 0);
  EXPECT_LE(farthest, 4);
  EXPECT_EQ(edge->trapSpec.trapMode, 1);
  EXPECT_EQ(edge->trapSpec.trapWidth, 3);
  EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&trapEdges, &grid, &allEdges}));
  EXPECT_FALSE(grid.rows.empty());
}

TEST_F(ManualTrapTest, WritesTheTimingLineInGbk) {
  trapEdges = {AddBoundary()};
  ASSERT_EQ(Run(), 0);
  const std::string prefix = "\xCF\xDD\xD3\xA1\xD6\xB4\xD0\xD0\xD3\xC3\xCA\xB1\xA3\xBA ";
  ASSERT_GT(debugOutput.size(), prefix.size() + 1);
  EXPECT_EQ(debugOutput.substr(0, prefix.size()), prefix);
  EXPECT_EQ(debugOutput.back(), '\n');
  const std::string number = debugOutput.substr(prefix.size(), debugOutput.size() - prefix.size() - 1);
  EXPECT_FALSE(number.empty());
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
}

TEST_F(ManualTrapTest, EmptyListTrapsTheEdgesOfTheSelection) {
  raster.FillMask({100, 0, 200, 120}, 255);  // the magenta area: its outline off the frame is the boundary
  EXPECT_EQ(Run(), 0);
  ASSERT_FALSE(trapEdges.empty());
  for (const Edge* edge : trapEdges)
    EXPECT_EQ(edge->isNew, 1);
  EXPECT_GT(Changes().first, 0);
}

TEST_F(ManualTrapTest, NothingToTrapReturnsOneWithoutTheEngine) {
  struct Case {
    const char* name;
    int32_t manualMode;
    bool selection;
  };
  for (const Case& c : {Case{"empty selection", 0, false}, Case{"untrap with an empty list", 1, true}}) {
    if (c.selection) raster.FillMask({60, 20, 140, 100}, 255);
    params.manualMode = c.manualMode;
    debugOutput.clear();
    EXPECT_EQ(Run(), 1) << c.name;
    EXPECT_TRUE(trapEdges.empty()) << c.name;
    EXPECT_EQ(Changes().first, 0) << c.name;
    EXPECT_EQ(debugOutput, "ManualTrap returned 1: nothing-to-trap\n") << c.name << ": no timing line";
  }
}

// A raster without pixels has nothing to trap, whatever the edges say.
TEST_F(ManualTrapTest, AnEmptyOrNegativeRasterReturnsOneAndChangesNothing) {
  struct Case {
    int32_t width;
    int32_t height;
  };
  for (const Case& c : {Case{-1, 120}, Case{200, -1}, Case{0, 120}, Case{200, 0}, Case{INT32_MIN, -5}}) {
    for (const int32_t mode : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", mode " << mode);
      ContainerHandle release{&allEdges, nullptr, CommitEdgeList, nullptr};
      ReleaseEdges(0, release);
      Edge* edge = AddBoundary();
      ResizingImage image(raster, {c.width}, {c.height});
      params.manualMode = mode;
      trapEdges = {edge};
      HandleLog::Clear();
      debugOutput.clear();
      EXPECT_EQ(Run(image, memory), 1);
      EXPECT_EQ(Changes().first, 0);
      EXPECT_EQ(edge->trapSpec.trapMode, 0);
      EXPECT_EQ(allEdges, EdgeList{edge}) << "nothing is untrapped or destroyed";
      EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&trapEdges, &grid, &allEdges}));
      EXPECT_EQ(debugOutput, "ManualTrap returned 1: nothing-to-trap\n") << "no engine, so no timing line";
    }
  }
}

// The size is asked for once per call: a host whose answers change cannot give the engine a raster other
// than the one its working rectangle was cut from.
TEST_F(ManualTrapTest, TheRasterSizeIsReadOncePerCall) {
  struct Case {
    const char* name;
    std::vector<int32_t> widths;
    std::vector<int32_t> heights;
  };
  const Case cases[] = {
      {"growing", {200, 5000}, {120, 5000}},
      {"shrinking", {200, 20}, {120, 10}},
      {"vanishing", {200, 0}, {120, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    raster = original;
    ContainerHandle release{&allEdges, nullptr, CommitEdgeList, nullptr};
    ReleaseEdges(0, release);
    trapEdges = {AddBoundary()};
    ResizingImage image(raster, c.widths, c.heights);
    EXPECT_EQ(Run(image, memory), 0);
    EXPECT_EQ(image.SizeCalls(), 2);
    EXPECT_GT(Changes().first, 0);
    EXPECT_LE(Changes().second, 4);
    EXPECT_EQ(memory.OutstandingBlocks(), 0);
  }
}

TEST_F(ManualTrapTest, OtherModesRunNoStage) {
  Edge* edge = AddBoundary();
  trapEdges = {edge};
  params.manualMode = 2;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Changes().first, 0);
  EXPECT_EQ(edge->trapSpec.trapMode, 0);
  EXPECT_FALSE(debugOutput.empty());
}

TEST_F(ManualTrapTest, UntrapRestoresTheRasterAndDestroysTheEdges) {
  Edge* edge = AddBoundary();
  trapEdges = {edge};
  ASSERT_EQ(Run(), 0);
  ASSERT_GT(Changes().first, 0);
  params.manualMode = 1;
  trapEdges = {edge};
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Changes().first, 0);
  EXPECT_TRUE(trapEdges.empty());  // the host must not receive the destroyed edge
  EXPECT_TRUE(allEdges.empty());
}

TEST_F(ManualTrapTest, RefusedEngineBuffersLeaveRasterAndEdgesAlone) {
  Edge* edge = AddBoundary();
  for (int64_t k : {1, 2}) {
    host::CountingMemory refusing;
    refusing.RefuseRequest(k);
    trapEdges = {edge};
    EXPECT_EQ(Run(refusing), 1) << k;
    EXPECT_EQ(Changes().first, 0) << k;
    EXPECT_EQ(edge->trapSpec.trapMode, 0) << k;
    EXPECT_EQ(refusing.OutstandingBlocks(), 0) << k;
  }
}

TEST_F(ManualTrapTest, NullEntriesOfTheHostListsAreSkipped) {
  Edge* edge = AddBoundary();
  allEdges.push_back(nullptr);
  trapEdges = {nullptr, edge};
  EXPECT_EQ(Run(), 0);
  EXPECT_GT(Changes().first, 0);
}

// An edge to trap that the list of all edges does not hold belongs to some other owner: taking it into
// that list, or destroying it when untrapping, would leave the host two owners or a dangling pointer.
TEST_F(ManualTrapTest, AnEdgeToTrapOutsideAllEdgesIsRefused) {
  Edge* boundary = AddBoundary();
  auto* older = new Edge;  // an old edge makes the partition rebuild the list
  older->points = {{20, 5}, {20, 115}};
  allEdges.push_back(older);
  Edge foreign;
  for (int32_t y = 10; y <= 110; ++y)
    foreign.AppendPoint({100, static_cast<double>(y)});
  for (const int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    params.manualMode = mode;
    trapEdges = {boundary, &foreign};
    HandleLog::Clear();
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(allEdges, (EdgeList{boundary, older}));
    EXPECT_EQ(trapEdges, (EdgeList{boundary, &foreign}));
    EXPECT_EQ(foreign.trapSpec.trapMode, 0);
    EXPECT_EQ(boundary->trapSpec.trapMode, 0);
    EXPECT_EQ(Changes().first, 0);
    EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&trapEdges, &grid, &allEdges}));
  }
}

// A host that writes a point no raster has into an edge (the stream reader refuses such points) gets the
// call refused before any coordinate is turned into a pixel.
TEST_F(ManualTrapTest, EdgesWithPointsNoRasterHasAreRefused) {
  const double kNotANumber = std::nan("");
  const double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    EdgePoint point;
    bool trapped;
  };
  const Case cases[] = {
      {"edge to trap with x not a number", {kNotANumber, 50}, true},
      {"edge to trap with infinite y", {100, kInfinity}, true},
      {"edge to trap past INT32_MAX", {3e9, 50}, true},
      {"other edge with x not a number", {kNotANumber, 50}, false},
      {"other edge below INT32_MIN", {-3e9, 50}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContainerHandle release{&allEdges, nullptr, CommitEdgeList, nullptr};
    ReleaseEdges(0, release);
    Edge* boundary = AddBoundary();
    auto* other = new Edge;
    other->points = {{20, 5}, {20, 60}, {20, 115}};
    allEdges.push_back(other);
    (c.trapped ? boundary : other)->points[1] = c.point;
    trapEdges = {boundary};
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(allEdges, (EdgeList{boundary, other}));
    EXPECT_EQ(boundary->trapSpec.trapMode, 0);
    EXPECT_EQ(Changes().first, 0);
  }
}

// The same edge twice among the edges to trap is one edge: it is trapped, and destroyed, once.
TEST_F(ManualTrapTest, AnEdgeNamedTwiceIsTrappedAndUntrappedOnce) {
  Edge* edge = AddBoundary();
  trapEdges = {edge, edge};
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(allEdges, EdgeList{edge});
  ASSERT_GT(Changes().first, 0);
  params.manualMode = 1;
  trapEdges = {edge, nullptr, edge};
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(allEdges.empty());
  EXPECT_TRUE(trapEdges.empty());
  EXPECT_EQ(Changes().first, 0);
}

// Which area the trap lies in: the cyan one left of x = 100, the magenta one right of it, or both.
enum class TrapSide { kCyan, kMagenta, kCentred };

struct DirectionCase {
  const char* name;
  int32_t rule;
  bool maskOnMagenta;         // the selected area, for rules 1 and 2
  int32_t previousDirection;  // -1: the edge comes from the selection; else a given edge with that direction
  TrapSide side;
};

// The reference plane (lightness) rates magenta darker than cyan. A given edge walks down x = 100, so its
// positive side (direction 1) is the cyan one.
constexpr DirectionCase kDirectionCases[] = {
    {"rule 0 traps on the darker side", 0, true, -1, TrapSide::kMagenta},
    {"rule 0 ignores the mask", 0, false, -1, TrapSide::kMagenta},
    {"rule 1 traps on the selected side", 1, true, -1, TrapSide::kMagenta},
    {"rule 1 with cyan selected", 1, false, -1, TrapSide::kCyan},
    {"rule 2 traps on the unselected side", 2, true, -1, TrapSide::kCyan},
    {"rule 2 with cyan selected", 2, false, -1, TrapSide::kMagenta},
    {"rule 3 centres the trap", 3, true, -1, TrapSide::kCentred},
    {"rule 4 without a previous trap takes the lighter side", 4, true, -1, TrapSide::kCyan},
    {"rule 4 turns a previous positive trap round", 4, true, 1, TrapSide::kMagenta},
    {"rule 4 turns a previous negative trap round", 4, true, 2, TrapSide::kCyan},
    {"rule 5 without a previous trap is rule 0", 5, true, -1, TrapSide::kMagenta},
    {"rule 5 keeps a previous positive trap", 5, true, 1, TrapSide::kCyan},
    {"rule 5 keeps a previous negative trap", 5, true, 2, TrapSide::kMagenta},
};

TEST_F(ManualTrapTest, EachDirectionRulePutsATrapOfItsWidthOnItsSide) {
  constexpr int32_t kWidth = 3;
  for (const DirectionCase& c : kDirectionCases) {
    SCOPED_TRACE(c.name);
    raster = original;
    raster.FillMask({0, 0, 200, 120}, 0);
    raster.FillMask(c.maskOnMagenta ? Rect{100, 0, 200, 120} : Rect{0, 0, 100, 120}, 255);
    ContainerHandle release{&allEdges, nullptr, CommitEdgeList, nullptr};
    ReleaseEdges(0, release);
    trapEdges.clear();
    if (c.previousDirection >= 0) AddBoundary()->trapSpec.trapDirection = c.previousDirection;
    if (c.previousDirection >= 0) trapEdges = allEdges;
    params.directionRule = c.rule;
    HandleLog::Clear();
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&trapEdges, &grid, &allEdges}));
    ASSERT_EQ(trapEdges.size(), 1u);
    const Edge& edge = *trapEdges[0];
    if (c.previousDirection < 0) {
      EXPECT_EQ(edge.isNew, 1);
    }
    EXPECT_EQ(edge.trapSpec.trapMode, 1);
    EXPECT_EQ(edge.trapSpec.trapWidth, kWidth);
    const bool positiveIsCyan = edge.points.back().y > edge.points.front().y;
    const int32_t towardsCyan = positiveIsCyan ? 1 : 2;
    const int32_t expectedDirection = c.side == TrapSide::kCentred ? 3
                                      : c.side == TrapSide::kCyan  ? towardsCyan
                                                                   : 3 - towardsCyan;
    EXPECT_EQ(edge.trapSpec.trapDirection, expectedDirection);

    // Cyan (channel 0) spreads into the magenta area and lands in 4; magenta (1) into the cyan area, in 5.
    // Every other pixel of every channel, near the edge or beyond its reach, keeps its value exactly.
    const bool cyanSpreads = c.side != TrapSide::kCyan;
    const bool magentaSpreads = c.side != TrapSide::kMagenta;
    int32_t firstColumn = 200;
    int32_t lastColumn = -1;
    for (int32_t channel = 0; channel < 8; ++channel)
      for (int32_t y = 0; y < 120; ++y)
        for (int32_t x = 0; x < 200; ++x) {
          const uint8_t before = original.Pixel(channel, x, y);
          const uint8_t now = raster.Pixel(channel, x, y);
          if (now == before) continue;
          const bool allowed = (channel == 4 && cyanSpreads && x >= 100 && x < 100 + kWidth) ||
                               (channel == 5 && magentaSpreads && x >= 100 - kWidth && x < 100);
          ASSERT_TRUE(allowed) << "channel " << channel << " changed at " << x << ", " << y;
          ASSERT_LT(now, before) << "an ordinary trap only adds ink, at " << x << ", " << y;
          firstColumn = std::min(firstColumn, x);
          lastColumn = std::max(lastColumn, x);
        }
    // Away from the edge's ends the band is whole: kWidth columns in all, full ink beside the edge.
    EXPECT_EQ(lastColumn - firstColumn + 1, kWidth);
    for (int32_t y = 20; y < 100; ++y) {
      if (cyanSpreads) {
        ASSERT_EQ(raster.Pixel(4, 100, y), 0) << y;
      }
      if (magentaSpreads) {
        ASSERT_EQ(raster.Pixel(5, 99, y), 0) << y;
      }
      if (c.side != TrapSide::kCentred) {
        const int32_t far = cyanSpreads ? 100 + kWidth - 1 : 100 - kWidth;
        ASSERT_NE(raster.Pixel(cyanSpreads ? 4 : 5, far, y), original.Pixel(cyanSpreads ? 4 : 5, far, y))
            << y;
      }
    }
  }
}

TEST_F(ManualTrapTest, HoldBackRaisesOnlyTheSupportingInksOfARichBlack) {
  // Rich black (key full, the other inks at 100) left of x = 100, paper right of it.
  for (int32_t channel = 0; channel < 8; ++channel)
    raster.Fill(channel, {0, 0, 200, 120}, 255);
  for (int32_t channel = 0; channel < 3; ++channel)
    Paint(channel, {0, 0, 100, 120}, 100);
  Paint(3, {0, 0, 100, 120}, 0);
  original = raster;
  params.holdbackOn = 1;
  params.holdbackWidthParam = 3;
  Edge* edge = AddBoundary();
  trapEdges = {edge};
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(edge->trapSpec.trapMode, 2);
  EXPECT_EQ(edge->trapSpec.trapWidth, 3);
  EXPECT_EQ(edge->trapSpec.trapDirection, 1);  // the positive side of a downward edge: the black one
  for (int32_t channel = 0; channel < 8; ++channel)
    for (int32_t y = 0; y < 120; ++y)
      for (int32_t x = 0; x < 200; ++x) {
        const uint8_t before = original.Pixel(channel, x, y);
        const uint8_t now = raster.Pixel(channel, x, y);
        if (now == before) continue;
        ASSERT_TRUE(channel >= 4 && channel <= 6 && x >= 97 && x < 100)
            << "channel " << channel << " changed at " << x << ", " << y;
        ASSERT_GT(now, before) << "a hold-back only takes ink away, at " << x << ", " << y;
      }
  for (int32_t channel = 4; channel <= 6; ++channel)
    EXPECT_GT(raster.Pixel(channel, 99, 60), 100) << channel;
}

// The distance from (x, y) to the nearest point of the edges.
double NearestPoint(const EdgeList& edges, int32_t x, int32_t y) {
  double best = 1e9;
  for (const Edge* edge : edges)
    for (const EdgePoint& p : edge->points)
      best = std::min(best, std::hypot(p.x - x, p.y - y));
  return best;
}

TEST_F(ManualTrapTest, TJunctionChangesOnlyPixelsWithinReachOfItsEdges) {
  // Cyan left of x = 100, magenta right of it above y = 60, yellow below: three boundaries in a T.
  for (int32_t channel = 0; channel < 8; ++channel)
    raster.Fill(channel, {0, 0, 200, 120}, 255);
  Paint(0, {0, 0, 100, 120}, 0);
  Paint(1, {100, 0, 200, 60}, 0);
  Paint(2, {100, 60, 200, 120}, 0);
  original = raster;
  AddEdge({{100, 10}, {100, 60}});
  AddEdge({{100, 60}, {100, 110}});
  AddEdge({{100, 60}, {190, 60}});
  const std::vector<std::vector<EdgePoint>> drawn = {trapEdges[0]->points, trapEdges[1]->points,
                                                     trapEdges[2]->points};
  EdgeList reference;
  std::vector<Edge> copies(3);
  for (size_t i = 0; i < 3; ++i) {
    copies[i].points = drawn[i];
    reference.push_back(&copies[i]);
  }
  ASSERT_EQ(Run(), 0);
  for (const Edge* edge : trapEdges)
    EXPECT_EQ(edge->trapSpec.trapMode, 1);
  constexpr double kReach = 20;  // max(trap width, 20)
  int32_t nearJunction = 0;
  for (int32_t channel = 0; channel < 8; ++channel)
    for (int32_t y = 0; y < 120; ++y)
      for (int32_t x = 0; x < 200; ++x) {
        if (raster.Pixel(channel, x, y) == original.Pixel(channel, x, y)) continue;
        ASSERT_GE(channel, 4) << "a source channel changed at " << x << ", " << y;
        ASSERT_LE(NearestPoint(reference, x, y), kReach + 1)
            << "channel " << channel << " at " << x << ", " << y;
        if (std::hypot(x - 100.0, y - 60.0) < 10) ++nearJunction;
      }
  EXPECT_GT(nearJunction, 0) << "the corner at the junction is trapped too";
}

TEST_F(ManualTrapTest, UntrapAfterTrapRestoresTheDestinationExactly) {
  enum class Scene { kGivenEdge, kSelection, kHoldBack };
  for (const Scene scene : {Scene::kGivenEdge, Scene::kSelection, Scene::kHoldBack}) {
    SCOPED_TRACE(static_cast<int>(scene));
    raster = MemoryRaster(200, 120, 8);
    raster.SetBounds({0, 0, 200, 120});
    ContainerHandle release{&allEdges, nullptr, CommitEdgeList, nullptr};
    ReleaseEdges(0, release);
    trapEdges.clear();
    params.manualMode = 0;
    if (scene == Scene::kHoldBack) {
      for (int32_t channel = 0; channel < 3; ++channel)
        Paint(channel, {0, 0, 100, 120}, 100);
      Paint(3, {0, 0, 100, 120}, 0);
      params.holdbackWidthParam = 3;
    } else {
      Paint(0, {0, 0, 100, 120}, 0);
      Paint(1, {100, 0, 200, 120}, 0);
    }
    if (scene == Scene::kSelection) {
      raster.FillMask({100, 0, 200, 120}, 255);
    } else {
      trapEdges = {AddBoundary()};
    }
    original = raster;
    ASSERT_EQ(Run(), 0);
    ASSERT_GT(Changes().first, 0);
    ASSERT_FALSE(trapEdges.empty());
    params.manualMode = 1;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Changes().first, 0);
    EXPECT_TRUE(trapEdges.empty());
    EXPECT_TRUE(allEdges.empty());
  }
}

TEST_F(ManualTrapTest, CancelAfterTheFirstOfFourTilesKeepsOnlyThatTileWritten) {
  // Short cyan and magenta boundaries near two opposite corners span 2 x 2 tiles of the working area.
  auto paint = [](MemoryRaster& r) {
    r.SetBounds({0, 0, 1100, 1100});
    for (int32_t channel : {0, 4}) {
      r.Fill(channel, {0, 0, 50, 50}, 0);
      r.Fill(channel, {1000, 1050, 1050, 1100}, 0);
    }
    for (int32_t channel : {1, 5}) {
      r.Fill(channel, {50, 0, 100, 50}, 0);
      r.Fill(channel, {1050, 1050, 1100, 1100}, 0);
    }
  };
  auto addEdges = [this] {
    AddEdge({{50, 0}, {50, 50}});
    AddEdge({{1050, 1050}, {1050, 1099}});
  };
  MemoryRaster uncancelled(1100, 1100, 8);
  paint(uncancelled);
  {
    host::CountingMemory referenceMemory;
    host::RecordingProgress referenceProgress;
    EdgeList referenceTrap;
    EdgeList referenceAll;
    EdgeGridMap referenceGrid;
    std::swap(referenceTrap, trapEdges);
    addEdges();
    std::swap(referenceTrap, trapEdges);
    std::swap(referenceAll, allEdges);
    HostContext context{&uncancelled, &referenceMemory, &referenceProgress, &converter};
    ASSERT_EQ(ManualTrap(&context, &params, {&referenceTrap, nullptr, CommitEdgeList, nullptr},
                         {&referenceGrid, nullptr, CommitGridMap, nullptr},
                         {&referenceAll, nullptr, CommitEdgeList, nullptr}),
              0);
    ASSERT_EQ(referenceProgress.Reports().back(), (host::ProgressReport{4, 4}));
    ReleaseEdges(0, {&referenceAll, nullptr, CommitEdgeList, nullptr});
  }

  raster = MemoryRaster(1100, 1100, 8);
  paint(raster);
  original = raster;
  addEdges();
  progress.CancelFromPoll(1);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&trapEdges, &grid, &allEdges}));
  EXPECT_EQ(progress.Polls(), 1);
  // One write per destination channel, all of the first tile: 1000 x 1000 pixels from the top left of
  // the working area.
  const auto writes = raster.CallsOf(RasterOp::kWriteChannel);
  ASSERT_EQ(writes.size(), 4u);
  const Rect first = writes[0].rect;
  EXPECT_EQ(first.right - first.left, 1000);
  EXPECT_EQ(first.bottom - first.top, 1000);
  EXPECT_LT(first.left, 50);
  EXPECT_LT(first.top, 50);
  for (const auto& call : writes) {
    EXPECT_EQ(call.rect.left, first.left);
    EXPECT_EQ(call.rect.top, first.top);
    EXPECT_EQ(call.rect.right, first.right);
    EXPECT_EQ(call.rect.bottom, first.bottom);
  }
  bool firstTileChanged = false;
  for (int32_t channel = 0; channel < 8; ++channel)
    for (int32_t y = 0; y < 1100; ++y)
      for (int32_t x = 0; x < 1100; ++x) {
        const bool inFirst = x >= first.left && x < first.right && y >= first.top && y < first.bottom;
        const uint8_t expected = inFirst ? uncancelled.Pixel(channel, x, y) : original.Pixel(channel, x, y);
        ASSERT_EQ(raster.Pixel(channel, x, y), expected) << channel << " at " << x << ", " << y;
        firstTileChanged = firstTileChanged || (inFirst && expected != original.Pixel(channel, x, y));
      }
  EXPECT_TRUE(firstTileChanged);
}

TEST_F(ManualTrapTest, RefusingEachHostMemoryRequestGivesOneAndGivesEveryBlockBack) {
  Edge* edge = AddBoundary();
  int64_t refused = 0;
  for (int64_t k = 1;; ++k) {
    host::CountingMemory refusing;
    refusing.RefuseRequest(k);
    trapEdges = {edge};
    HandleLog::Clear();
    const int32_t result = Run(refusing);
    EXPECT_EQ(refusing.OutstandingBlocks(), 0) << k;
    EXPECT_EQ(refusing.BadReleases(), 0) << k;
    EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&trapEdges, &grid, &allEdges})) << k;
    if (refusing.Refusals() == 0) {
      EXPECT_EQ(result, 0);
      break;
    }
    EXPECT_EQ(result, 1) << k;
    ++refused;
    // The edge keeps being trapped afresh; the raster is written by the one call that completes.
    raster = original;
  }
  EXPECT_GT(refused, 10);
}

}  // namespace
}  // namespace inktrap
