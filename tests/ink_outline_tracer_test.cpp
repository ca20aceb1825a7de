/*
 * Runs the ink tracer over in-memory rasters and bare byte planes whose ink is known, and compares
 * the outlines point by point with an expected walk. Rectangular ink goes through ExpectOutlines,
 * which also checks boxes, trap fields, host reads and buffer bookkeeping; random blobs are
 * compared with TraceInOneGo, which builds the same outlines without bands. The PrepareInkEdges
 * tests cover the step above: which listed channels are read, which set gets the edges and how
 * they are marked.
 */
#include "automatic/ink_outline_tracer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "counting_memory.h"
#include "edges/contour_tracer.h"
#include "memory_raster.h"

namespace inktrap {
namespace {

using host::CountingMemory;
using host::MemoryRaster;
using host::RasterOp;

constexpr int32_t kSpot = 4;
// Handed to the tracer and expected unchanged in each recorded channel read, so a lost or altered
// mode shows.
constexpr int32_t kMode = 7;
constexpr uint8_t kInk = 0;
constexpr uint8_t kNoInk = 255;

using Box = std::array<int32_t, 4>;
using Points = std::vector<std::pair<double, double>>;

Box BoxOf(const Rect& r) {
  return {r.left, r.top, r.right, r.bottom};
}

Box BoxOf(const Edge& e) {
  return {e.left, e.top, e.right, e.bottom};
}

Points PointsOf(const Edge& edge) {
  Points points;
  for (const EdgePoint& p : edge.points)
    points.emplace_back(p.x, p.y);
  return points;
}

// The corners of the pixels [left, right) x [top, bottom) as the tracer walks them: from the top-left
// corner right, down, left and up, the first corner repeated.
Points RectangleOutline(const Rect& r) {
  // Each side leaves out its end corner, because the next side starts with it. A w x h rectangle
  // therefore gives 2(w + h) + 1 points, the last being the repeated start: 17 for 4 x 4.
  Points points;
  for (int32_t x = r.left; x < r.right; ++x)
    points.emplace_back(x, r.top);
  for (int32_t y = r.top; y < r.bottom; ++y)
    points.emplace_back(r.right, y);
  for (int32_t x = r.right; x > r.left; --x)
    points.emplace_back(x, r.bottom);
  for (int32_t y = r.bottom; y > r.top; --y)
    points.emplace_back(r.left, y);
  points.emplace_back(r.left, r.top);
  return points;
}

// Holds one edge set per channel and destroys the edges at scope end, also when an ASSERT leaves
// the test early. Copying is deleted because two holders of the same edge pointers would destroy
// them twice.
struct OwnedSets {
  std::vector<InkEdgeSet> sets;
  explicit OwnedSets(size_t count) : sets(count) {}
  OwnedSets(const OwnedSets&) = delete;
  OwnedSets& operator=(const OwnedSets&) = delete;
  ~OwnedSets() {
    for (InkEdgeSet& set : sets)
      DestroyEdges(set);
  }
};

struct OutlineCase {
  std::string name;
  int32_t width;
  int32_t height;
  std::vector<Rect> inkRects;
  // Picks the side to outline: 0 traces the ink and 255 the paper, once bytes up to 244 have
  // become 0 and higher ones 255.
  uint8_t label;
  // Each outline is a rectangle's, in the tracer's order.
  std::vector<Rect> outlines;
  uint8_t inkValue = kInk;
};

// Traces spot channel kSpot of a paper raster with the case's ink and checks the edges, the host calls and
// that the band buffer went back.
void ExpectOutlines(const OutlineCase& c, bool fromPlane) {
  SCOPED_TRACE(c.name + (fromPlane ? " (plane)" : " (channel)"));
  MemoryRaster raster(c.width, c.height, kSpot + 1);
  for (const Rect& rect : c.inkRects)
    raster.Fill(kSpot, rect, c.inkValue);
  const std::vector<uint8_t> plane(raster.Plane(kSpot).begin(), raster.Plane(kSpot).end());
  CountingMemory memory;
  OwnedEdges edges;

  InkOutlineTracer tracer;
  // Channel -1 goes with a plane pointer and a real channel with a null one. A failed ASSERT
  // leaves only this helper, so the caller carries on with its next case.
  ASSERT_EQ(tracer.TraceInkOutlines(&raster, &memory, edges.list, c.width, c.height, c.label, kMode,
                                    fromPlane ? -1 : kSpot, fromPlane ? plane.data() : nullptr),
            0);

  ASSERT_EQ(edges.list.size(), c.outlines.size());
  for (size_t i = 0; i < c.outlines.size(); ++i) {
    const Rect& r = c.outlines[i];
    const Edge& edge = *edges.list[i];
    EXPECT_EQ(PointsOf(edge), RectangleOutline(r)) << "outline " << i;
    // The box ends one past the outermost corner: a 4 x 4 square at the origin has corners 0 to 4
    // and the box 0, 0, 5, 5.
    EXPECT_EQ(BoxOf(edge), (Box{r.left, r.top, r.right + 1, r.bottom + 1})) << "outline " << i;
    EXPECT_EQ(edge.trapSpec.trapMode, 0);
    EXPECT_EQ(edge.trapSpec.trapDirection, 0);
    EXPECT_EQ(edge.trapSpec.thresholdByte, 5);
    EXPECT_EQ(edge.isNew, 0);
  }
  if (fromPlane) {
    EXPECT_TRUE(raster.Calls().empty());
  } else {
    for (const host::RasterCall& call : raster.Calls()) {
      EXPECT_EQ(call.op, RasterOp::kReadChannel);
      EXPECT_EQ(call.channel, kSpot);
      EXPECT_EQ(call.mode, kMode);
    }
  }
  // One request serves the whole trace whatever the height, with room for 101 rows: a raster 10
  // wide asks for 1010 bytes once, even when several bands are read.
  EXPECT_EQ(memory.RequestSizes(), std::vector<int32_t>{c.width * 101});
  EXPECT_EQ(memory.OutstandingBlocks(), 0);
  EXPECT_EQ(memory.BadReleases(), 0);
}

TEST(InkOutlineTracer, SpotSquareGivesOneClosedOutlineWithItsBox) {
  const OutlineCase cases[] = {
      {"4 x 4 at the origin", 10, 10, {{0, 0, 4, 4}}, 0, {{0, 0, 4, 4}}},
      {"6 x 3 inside", 20, 20, {{5, 7, 11, 10}}, 0, {{5, 7, 11, 10}}},
      {"244 is ink", 12, 12, {{2, 3, 8, 9}}, 0, {{2, 3, 8, 9}}, 244},
      {"245 is no ink", 12, 12, {{2, 3, 8, 9}}, 0, {}, 245},
      {"two squares, topmost first",
       20,
       20,
       {{10, 2, 15, 7}, {1, 9, 6, 14}},
       0,
       {{10, 2, 15, 7}, {1, 9, 6, 14}}},
  };
  for (const OutlineCase& c : cases) {
    ExpectOutlines(c, false);
    ExpectOutlines(c, true);
  }
}

TEST(InkOutlineTracer, LastRowAndColumnAreForcedOutside) {
  // Column width - 1 and row height - 1 count as outside for either label. Ink over columns 6 to
  // 11 of a 12-wide raster is thus outlined only up to corner 11. The hole case expects two
  // outlines, the outer one first, both walked in the same direction.
  const OutlineCase cases[] = {
      {"touching the right border", 12, 10, {{6, 2, 12, 6}}, 0, {{6, 2, 11, 6}}},
      {"touching the bottom border", 12, 10, {{2, 5, 7, 10}}, 0, {{2, 5, 7, 9}}},
      {"ink everywhere", 12, 10, {{0, 0, 12, 10}}, 0, {{0, 0, 11, 9}}},
      {"label 255 on paper", 12, 10, {}, 255, {{0, 0, 11, 9}}},
      {"label 255 around an ink hole", 12, 10, {{3, 3, 8, 7}}, 255, {{0, 0, 11, 9}, {3, 3, 8, 7}}},
      {"label 255 never reaches the last column", 12, 10, {{0, 0, 6, 10}}, 255, {{6, 0, 11, 9}}},
  };
  for (const OutlineCase& c : cases)
    ExpectOutlines(c, false);
}

TEST(InkOutlineTracer, OutlinesWithBoxesOfFourOrLessBothWaysAreDropped) {
  // {ink width, ink height}; the box of an ink area is one larger each way.
  const std::pair<std::array<int32_t, 2>, bool> cases[] = {
      {{1, 1}, false}, {{3, 3}, false}, {{2, 3}, false}, {{4, 4}, true},
      {{4, 3}, true},  {{3, 4}, true},  {{4, 1}, true},  {{1, 4}, true},
  };
  // An outline is dropped only if its box is at most 4 in both directions: 3 x 3 ink has a 4 x 4
  // box and goes, while 4 x 1 has a 5 x 2 box and stays.
  for (const auto& [size, kept] : cases) {
    const Rect ink{2, 2, 2 + size[0], 2 + size[1]};
    const std::string name = std::to_string(size[0]) + " x " + std::to_string(size[1]);
    ExpectOutlines({name, 12, 12, {ink}, 0, kept ? std::vector<Rect>{ink} : std::vector<Rect>{}}, false);
  }
}

TEST(InkOutlineTracer, ReadsBandsOfAHundredRowsAndTracesAcrossThem) {
  struct BandCase {
    int32_t height;
    Rect ink;
    Rect traced;
    std::vector<Box> reads;
  };
  // Ink is placed at the band limits: ending with row 99, so its lower side shows only once row
  // 100 is read; filling just row 100, the first of the second band; and running from row 95 to
  // 204 through three bands.
  const BandCase cases[] = {
      {100, {1, 90, 5, 100}, {1, 90, 5, 99}, {{0, 0, 7, 100}}},
      {101, {1, 96, 5, 101}, {1, 96, 5, 100}, {{0, 0, 7, 100}, {0, 100, 7, 101}}},
      {101, {1, 99, 5, 100}, {1, 99, 5, 100}, {{0, 0, 7, 100}, {0, 100, 7, 101}}},
      {201, {1, 100, 5, 101}, {1, 100, 5, 101}, {{0, 0, 7, 100}, {0, 100, 7, 200}, {0, 200, 7, 201}}},
      {250, {1, 95, 5, 205}, {1, 95, 5, 205}, {{0, 0, 7, 100}, {0, 100, 7, 200}, {0, 200, 7, 250}}},
  };
  for (const BandCase& c : cases) {
    const std::string name =
        "height " + std::to_string(c.height) + ", ink from row " + std::to_string(c.ink.top);
    ExpectOutlines({name, 7, c.height, {c.ink}, 0, {c.traced}}, true);

    SCOPED_TRACE(name);
    MemoryRaster raster(7, c.height, kSpot + 1);
    raster.Fill(kSpot, c.ink, kInk);
    CountingMemory memory;
    OwnedEdges edges;
    ASSERT_EQ(InkOutlineTracer().TraceInkOutlines(&raster, &memory, edges.list, 7, c.height, 0, kMode, kSpot,
                                                  nullptr),
              0);
    std::vector<Box> reads;
    for (const host::RasterCall& call : raster.CallsOf(RasterOp::kReadChannel))
      reads.push_back(BoxOf(call.rect));
    EXPECT_EQ(reads, c.reads);
  }
}

// The whole image binarised and encoded in one go, as a reference for the banded trace.
std::vector<Points> TraceInOneGo(const std::vector<uint8_t>& plane, int32_t width, int32_t height) {
  // Row 0 stays without ink above the image, and image row y goes to buffer row y + 1. The loops
  // stop before the last image row and column, which keep kNoInk and so form the forced outside
  // border.
  std::vector<uint8_t> rows(static_cast<size_t>(width) * (height + 1), kNoInk);
  for (int32_t y = 0; y + 1 < height; ++y) {
    for (int32_t x = 0; x + 1 < width; ++x)
      rows[static_cast<size_t>(y + 1) * width + x] =
          plane[static_cast<size_t>(y) * width + x] > 244 ? 255 : 0;
  }
  CrackMap map = MakeCrackMap(width, height);
  EncodeCrackRows(map, rows.data(), 0, height, kInk);
  CloseCrackMap(map, rows.data() + static_cast<size_t>(height) * width, kInk);
  std::vector<Contour> contours;
  TraceContours(map, contours);
  std::vector<Points> outlines;
  for (const Contour& contour : contours) {
    int32_t minX = contour[0].x, maxX = minX, minY = contour[0].y, maxY = minY;
    for (const ContourPoint& p : contour) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
    // The tracer's own size limit, repeated here so that specks vanish from both sides of the
    // comparison; corners 2 to 5 give 4 and count as small.
    if (maxX - minX + 1 <= 4 && maxY - minY + 1 <= 4) continue;
    Points points;
    for (const ContourPoint& p : contour)
      points.emplace_back(p.x, p.y);
    points.push_back(points.front());
    outlines.push_back(std::move(points));
  }
  return outlines;
}

TEST(InkOutlineTracer, BandedTraceMatchesTheWholeImageTracedAtOnce) {
  std::mt19937 random(20240517);
  // Heights 99 to 101 lie around the first band limit, 250 crosses two limits and 301 three,
  // leaving a last band of one row.
  for (const int32_t height : {99, 100, 101, 250, 301}) {
    SCOPED_TRACE("height " + std::to_string(height));
    const int32_t width = 37;
    std::vector<uint8_t> plane(static_cast<size_t>(width) * height);
    // Blobs of a few pixels, some of them spanning band boundaries, with bytes around the ink limit.
    std::uniform_int_distribution<int> coin(0, 99);
    // About 45 in 100 bytes fall in 240 to 249, half of them up to 244 and therefore ink; the
    // other half must be rejected.
    for (size_t i = 0; i < plane.size(); ++i)
      plane[i] = coin(random) < 45 ? static_cast<uint8_t>(240 + coin(random) % 10) : kNoInk;
    const std::vector<Points> expected = TraceInOneGo(plane, width, height);
    // Without any expected outline the comparison below would pass on an empty trace.
    ASSERT_FALSE(expected.empty());

    CountingMemory memory;
    OwnedEdges edges;
    ASSERT_EQ(InkOutlineTracer().TraceInkOutlines(nullptr, &memory, edges.list, width, height, 0, kMode, -1,
                                                  plane.data()),
              0);
    std::vector<Points> traced;
    for (const Edge* edge : edges.list)
      traced.push_back(PointsOf(*edge));
    EXPECT_EQ(traced, expected);
    EXPECT_EQ(memory.OutstandingBlocks(), 0);
  }
}

TEST(InkOutlineTracer, RefusedBandBufferAppendsNothingAndLeavesNothingOutstanding) {
  struct RefusalCase {
    std::string name;
    int32_t width;
    int32_t height;
    bool hostRefuses;
    int64_t requests;
  };
  // The smallest width whose 101 rows overflow: 21262215 x 101 is 2147483715, above the limit of
  // 2147483647. The trace must refuse it before asking the host, hence 0 requests.
  const int32_t tooWide = std::numeric_limits<int32_t>::max() / 101 + 1;
  const RefusalCase cases[] = {
      {"host refuses", 10, 10, true, 1},
      {"width x 101 beyond 32 bits", tooWide, 1, false, 0},
      {"negative width", -1, 10, false, 0},
      {"negative height", 10, -1, false, 0},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRaster raster(10, 10, kSpot + 1);
    raster.Fill(kSpot, {2, 2, 8, 8}, kInk);
    CountingMemory memory;
    if (c.hostRefuses) memory.RefuseRequest(1);
    OwnedEdges edges;
    // An edge already in the list shows that a refused trace leaves earlier entries in place
    // instead of clearing them.
    edges.list.push_back(new Edge);
    const EdgeList before = edges.list;

    EXPECT_EQ(InkOutlineTracer().TraceInkOutlines(&raster, &memory, edges.list, c.width, c.height, 0, kMode,
                                                  kSpot, nullptr),
              1);
    EXPECT_EQ(edges.list, before);
    EXPECT_TRUE(raster.Calls().empty());
    EXPECT_EQ(memory.Requests(), c.requests);
    EXPECT_EQ(memory.OutstandingBlocks(), 0);
  }
}

TEST(PrepareInkEdges, TracesEveryListedSpotChannelAndMarksItsEdges) {
  constexpr int32_t kChannels = 8;
  MemoryRaster raster(30, 30, kChannels);
  raster.Fill(4, {2, 2, 8, 8}, kInk);
  raster.Fill(5, {2, 2, 8, 8}, kInk);  // not listed, so never read
  raster.Fill(6, {1, 1, 6, 6}, kInk);
  raster.Fill(6, {10, 12, 20, 18}, kInk);
  TrapParams params;
  params.inkCount = 3;
  params.inkList[0] = 4;
  params.inkList[1] = 6;
  params.inkList[2] = 7;

  // {refused request, expected set sizes of channels 4 to 7}
  const std::pair<int64_t, std::array<size_t, 4>> cases[] = {
      {0, {1, 0, 2, 0}},
      {1, {0, 0, 2, 0}},
      {2, {1, 0, 0, 0}},
      {3, {1, 0, 2, 0}},
  };
  // Each listed channel makes one buffer request, so refusing request k costs only the k-th listed
  // channel, and request 0 refuses nothing. Refusing the third changes no set size, as channel 7
  // is blank, and shows only in the list of reads.
  for (const auto& [refused, sizes] : cases) {
    SCOPED_TRACE("refused request " + std::to_string(refused));
    raster.ClearCalls();
    CountingMemory memory;
    memory.RefuseRequest(refused);
    OwnedSets sets(kChannels);

    PrepareInkEdges(params, sets.sets, &raster, &memory, 30, 30, 258, kMode);

    for (int32_t c = 0; c < kChannels; ++c) {
      const size_t expected = c >= 4 ? sizes[static_cast<size_t>(c - 4)] : 0;
      ASSERT_EQ(sets.sets[static_cast<size_t>(c)].size(), expected) << "channel " << c;
      for (const Edge* edge : sets.sets[static_cast<size_t>(c)]) {
        // Both are 0 after a plain trace, as ExpectOutlines checks, so the value 1 must come from
        // PrepareInkEdges.
        EXPECT_EQ(edge->trapSpec.trapMode, 1);
        EXPECT_EQ(edge->trapSpec.trapDirection, 1);
        EXPECT_EQ(edge->trapSpec.trapWidth, 2);  // the low byte of 258
      }
    }
    if (sizes[2] == 2) {
      EXPECT_EQ(PointsOf(*sets.sets[6][0]), RectangleOutline({1, 1, 6, 6}));
      EXPECT_EQ(PointsOf(*sets.sets[6][1]), RectangleOutline({10, 12, 20, 18}));
    }
    std::vector<int32_t> channels;
    for (const host::RasterCall& call : raster.CallsOf(RasterOp::kReadChannel)) {
      channels.push_back(call.channel);
      EXPECT_EQ(call.mode, kMode);
    }
    std::vector<int32_t> read;
    // Request numbers start at 1, so entry i belongs to request i + 1; the refused entry never
    // reaches the raster.
    for (size_t i = 0; i < 3; ++i) {
      if (static_cast<int64_t>(i) + 1 != refused) read.push_back(params.inkList[i]);
    }
    EXPECT_EQ(channels, read);
    EXPECT_EQ(memory.Requests(), 3);
    EXPECT_EQ(memory.OutstandingBlocks(), 0);
  }
}

TEST(PrepareInkEdges, SkipsEntriesThatNameNoSet) {
  MemoryRaster raster(20, 20, 10);
  for (const int32_t c : {4, 6, 9})
    raster.Fill(c, {2, 2, 9, 9}, kInk);
  TrapParams params;
  params.inkCount = 70;  // beyond the 64 entries; the rest keep their default -1
  params.inkList[0] = 4;
  params.inkList[1] = 9;
  params.inkList[2] = -3;
  params.inkList[3] = 6;
  CountingMemory memory;
  // Only 8 sets for 10 raster channels: channel 9 has ink and could be read, but has no set to go
  // to. Entry 6 behind the bad ones proves that a skipped entry does not end the loop.
  OwnedSets sets(8);

  PrepareInkEdges(params, sets.sets, &raster, &memory, 20, 20, 3, kMode);

  std::vector<size_t> sizes;
  for (const InkEdgeSet& set : sets.sets)
    sizes.push_back(set.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{0, 0, 0, 0, 1, 0, 1, 0}));
  std::vector<int32_t> channels;
  for (const host::RasterCall& call : raster.CallsOf(RasterOp::kReadChannel))
    channels.push_back(call.channel);
  EXPECT_EQ(channels, (std::vector<int32_t>{4, 6}));
  EXPECT_EQ(memory.OutstandingBlocks(), 0);
}

}  // namespace
}  // namespace inktrap
