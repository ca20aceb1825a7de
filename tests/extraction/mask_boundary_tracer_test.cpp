/*
 * Runs MaskBoundaryTracer over in-memory rasters and checks the outlines it appends, the mask
 * rectangles it reads and the buffers it asks of the host. A test builds a raster, sets its
 * bounds, traces into an edge list and compares the points with known or separately computed
 * outlines. Traced points are relative to the top left of the bounds; OffsetBoundaries then moves
 * them to raster coordinates and sets each edge's box. CountingMemory logs requests and releases,
 * so success, refusal and exceptions are held to the same rule that no buffer stays out.
 */
#include "extraction/mask_boundary_tracer.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "counting_memory.h"
#include "edges/contour_tracer.h"
#include "memory_raster.h"
#include "throwing_mask_image.h"

namespace inktrap {
namespace {

using host::CountingMemory;
using host::MemoryRaster;
using host::RasterOp;

// A raster of no channels whose mask is all `fill`, with the whole raster as its bounds.
MemoryRaster MaskRaster(int32_t width, int32_t height, uint8_t fill) {
  MemoryRaster raster(width, height, 0);
  raster.SetBounds({0, 0, width, height});
  raster.FillMask({0, 0, width, height}, fill);
  return raster;
}

std::vector<Rect> MaskReads(const MemoryRaster& raster) {
  std::vector<Rect> rects;
  for (const host::RasterCall& call : raster.CallsOf(RasterOp::kReadMask))
    rects.push_back(call.rect);
  return rects;
}

// Every block given back, and only blocks that were handed out.
void ExpectAllReleased(const CountingMemory& memory) {
  EXPECT_EQ(memory.OutstandingBlocks(), 0);
  EXPECT_EQ(memory.BadReleases(), 0) << "released a foreign block";
}

// Owns the boundaries a trace appends.
struct Boundaries {
  EdgeList edges;
  // A failed ASSERT returns from the test at once, so the edges are freed here rather than at the
  // end of a test body.
  ~Boundaries() {
    for (Edge* edge : edges)
      delete edge;
  }
};

std::string PointsText(const Edge& edge) {
  std::ostringstream text;
  for (const EdgePoint& p : edge.points)
    text << '(' << int(p.x) << ',' << int(p.y) << ')';
  return text.str();
}

std::string Text(const Rect& r) {
  std::ostringstream text;
  text << '{' << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom << '}';
  return text.str();
}

std::vector<std::string> Texts(const std::vector<Rect>& rects) {
  std::vector<std::string> texts;
  for (const Rect& r : rects)
    texts.push_back(Text(r));
  return texts;
}

TEST(MaskBoundaryTracer, BytesFrom128AreInside) {
  struct Case {
    uint8_t pixel;
    size_t boundaries;
  };
  for (const Case& c : {Case{127, 0}, Case{128, 1}, Case{255, 1}}) {
    SCOPED_TRACE(int(c.pixel));
    // The background is 127, the highest value still outside, so the one pixel set next is all
    // that can be inside.
    MemoryRaster raster = MaskRaster(8, 9, 127);
    raster.SetMaskPixel(3, 5, c.pixel);
    CountingMemory memory;
    Boundaries traced;
    EXPECT_EQ(MaskBoundaryTracer(memory).TraceMaskBoundaries(raster, traced.edges), 0);
    ASSERT_EQ(traced.edges.size(), c.boundaries);
    // Width times 101 rows, one more than a strip of 100, asked for in full although this mask has
    // 9 rows.
    EXPECT_EQ(memory.RequestSizes(), std::vector<int32_t>{8 * 101});
    ExpectAllReleased(memory);
    if (c.boundaries == 0) continue;

    const Edge& edge = *traced.edges[0];
    // The path visits the four corners of pixel (3,5) and repeats the first point to close, so one
    // pixel gives five points.
    EXPECT_EQ(PointsText(edge), "(3,5)(4,5)(4,6)(3,6)(3,5)");
    EXPECT_EQ(edge.left, 0);
    EXPECT_EQ(edge.bottom, 0);
    EXPECT_EQ(edge.trapSpec.trapMode, 0);
    // Adds left 10 and top 20 to the points, so (3,5) becomes (13,25), and sets the box, which the
    // trace left at zero.
    OffsetBoundaries(Rect{10, 20, 30, 40}, traced.edges);
    EXPECT_EQ(PointsText(edge), "(13,25)(14,25)(14,26)(13,26)(13,25)");
    EXPECT_EQ(edge.left, 13);
    EXPECT_EQ(edge.top, 25);
    EXPECT_EQ(edge.right, 14);
    EXPECT_EQ(edge.bottom, 26);
  }
}

TEST(MaskBoundaryTracer, ReadsTheBoundsInStripsOf100Rows) {
  struct Case {
    int32_t height;
    std::vector<Rect> reads;
  };
  // Strips start at the top of the bounds, row 3, and the last is cut to the rows that are left:
  // 250 rows give 100, 100 and 50.
  const Case cases[] = {
      {100, {{2, 3, 7, 103}}},
      {101, {{2, 3, 7, 103}, {2, 103, 7, 104}}},
      {250, {{2, 3, 7, 103}, {2, 103, 7, 203}, {2, 203, 7, 253}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    // A bar from mask row 90 to the bottom of the bounds, across every strip boundary; the raster has
    // selected bytes outside the bounds that must never be read.
    constexpr int32_t kBarTop = 90;
    const int32_t barLength = c.height - kBarTop;
    MemoryRaster raster = MaskRaster(9, c.height + 5, 255);
    for (int32_t y = 3; y < 3 + c.height; ++y) {
      for (int32_t x = 2; x < 7; ++x) {
        raster.SetMaskPixel(x, y, (x == 4 && y >= 3 + kBarTop) ? 200 : 0);
      }
    }
    CountingMemory memory;
    Boundaries traced;
    const Rect bounds{2, 3, 7, 3 + c.height};
    raster.SetBounds(bounds);
    ASSERT_EQ(MaskBoundaryTracer(memory).TraceMaskBoundaries(raster, traced.edges), 0);
    EXPECT_EQ(Texts(MaskReads(raster)), Texts(c.reads));
    // One request, so a single buffer serves all the strips in turn.
    EXPECT_EQ(memory.RequestSizes(), std::vector<int32_t>{5 * 101});
    ExpectAllReleased(memory);
    ASSERT_EQ(traced.edges.size(), 1u);
    const Edge& bar = *traced.edges[0];
    // A bar one pixel wide and L rows long has 2 * (1 + L) unit steps around it, plus the repeated
    // first point: 250 rows give L = 160 and 323 points.
    ASSERT_EQ(bar.points.size(), 2u * (1 + barLength) + 1);
    EXPECT_EQ(bar.points.front().x, 2);
    EXPECT_EQ(bar.points.front().y, kBarTop);
    OffsetBoundaries(bounds, traced.edges);
    EXPECT_EQ(bar.left, 4);
    EXPECT_EQ(bar.top, 3 + kBarTop);
    EXPECT_EQ(bar.right, 5);
    EXPECT_EQ(bar.bottom, 3 + c.height);
  }
}

// The strip-fed trace against one trace of the whole binarised mask.
TEST(MaskBoundaryTracer, StripsGiveTheOutlinesOfTheWholeMask) {
  std::mt19937 random(7);
  MemoryRaster raster = MaskRaster(40, 260, 0);
  for (uint8_t& byte : raster.MaskPlane())
    byte = static_cast<uint8_t>(random());
  // 34 by 250 pixels, so the trace needs three strips and has two seams where outlines could
  // break.
  const Rect bounds{3, 4, 37, 254};
  const int32_t w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
  raster.SetBounds(bounds);

  CountingMemory memory;
  Boundaries traced;
  ASSERT_EQ(MaskBoundaryTracer(memory).TraceMaskBoundaries(raster, traced.edges), 0);

  // One row more than the mask: row 0 stays zero as the blank row above it, and mask row y is
  // stored at row y + 1.
  std::vector<uint8_t> whole(static_cast<size_t>(w) * (h + 1), 0);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x)
      whole[(y + 1) * w + x] = raster.MaskPixel(bounds.left + x, bounds.top + y) >= 128 ? 1 : 0;
  }
  CrackMap map = MakeCrackMap(w, h);
  EncodeCrackRows(map, whole.data(), 0, h, 1);
  // Because of that shift, offset h * w is the last mask row, not one past it.
  CloseCrackMap(map, whole.data() + static_cast<size_t>(h) * w, 1);
  std::vector<Contour> contours;
  TraceContours(map, contours);

  ASSERT_EQ(traced.edges.size(), contours.size());
  ASSERT_GT(contours.size(), 100u);
  for (size_t i = 0; i < contours.size(); ++i) {
    const Edge& edge = *traced.edges[i];
    ASSERT_EQ(edge.points.size(), contours[i].size() + 1);
    for (size_t k = 0; k < edge.points.size(); ++k) {
      // A contour does not repeat its first point but an edge does, so the modulo maps the edge's
      // last index back to 0.
      const ContourPoint& expected = contours[i][k % contours[i].size()];
      ASSERT_EQ(edge.points[k].x, expected.x);
      ASSERT_EQ(edge.points[k].y, expected.y);
    }
  }
  ExpectAllReleased(memory);
}

TEST(MaskBoundaryTracer, FailuresLeaveTheListAndGiveEveryBufferBack) {
  // Lives on the stack, so the list below is a plain EdgeList; Boundaries would try to delete it.
  Edge earlier;
  struct Case {
    const char* name;
    bool refuse;
    bool throwOnRead;
    size_t reads;
  };
  for (const Case& c : {Case{"buffer refused", true, false, 0}, Case{"host throws", false, true, 1}}) {
    SCOPED_TRACE(c.name);
    MemoryRaster raster = MaskRaster(6, 150, 255);
    ThrowingMaskImage throwing(raster);
    CountingMemory memory;
    if (c.refuse) memory.RefuseFromRequest(1);
    EdgeList boundaries{&earlier};
    MaskBoundaryTracer tracer(memory);
    // A refused buffer is reported as return value 1, while a host exception passes through to the
    // caller, and the buffer must be given back on that way out too.
    if (c.throwOnRead) {
      EXPECT_THROW(tracer.TraceMaskBoundaries(throwing, boundaries), std::runtime_error);
    } else {
      EXPECT_EQ(tracer.TraceMaskBoundaries(raster, boundaries), 1);
    }
    EXPECT_EQ(boundaries, EdgeList{&earlier});
    EXPECT_EQ(MaskReads(raster).size(), c.reads);
    EXPECT_EQ(memory.RequestSizes().size(), 1u);
    ExpectAllReleased(memory);
  }
}

TEST(MaskBoundaryTracer, EmptyBoundsTraceNothing) {
  // Zero width, zero height, then both negative: the last has sides of -5, whose product is a
  // positive 25, so a check of the area alone would let it through.
  for (const Rect& bounds : {Rect{4, 4, 4, 9}, Rect{4, 4, 9, 4}, Rect{9, 9, 4, 4}}) {
    MemoryRaster raster = MaskRaster(10, 10, 255);
    raster.SetBounds(bounds);
    CountingMemory memory;
    EdgeList boundaries;
    EXPECT_EQ(MaskBoundaryTracer(memory).TraceMaskBoundaries(raster, boundaries), 0);
    EXPECT_TRUE(boundaries.empty());
    EXPECT_TRUE(MaskReads(raster).empty());
    EXPECT_TRUE(memory.RequestSizes().empty());
  }
}

// Bounds whose width or height does not fit an int32 name a strip no request can hold: refused, as when
// the host refuses the buffer, without the size ever wrapping round.
TEST(MaskBoundaryTracer, BoundsWiderThanAnInt32AreRefused) {
  constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
  constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();
  // The third has the smallest excess: its width is 2147483648, which in 32 bits would turn
  // negative and look like empty bounds, giving 0 instead of 1.
  for (const Rect& bounds :
       {Rect{kLowest, 0, kHighest, 10}, Rect{0, kLowest, 10, kHighest}, Rect{-1, 0, kHighest, 5}}) {
    MemoryRaster raster = MaskRaster(10, 10, 255);
    raster.SetBounds(bounds);
    CountingMemory memory;
    EdgeList boundaries;
    EXPECT_EQ(MaskBoundaryTracer(memory).TraceMaskBoundaries(raster, boundaries), 1);
    EXPECT_TRUE(boundaries.empty());
    EXPECT_TRUE(MaskReads(raster).empty());
    EXPECT_TRUE(memory.RequestSizes().empty());
  }
}

TEST(MaskBoundaryTracer, BoundsTruncateTowardZero) {
  struct Case {
    std::vector<EdgePoint> points;
    Rect box;
  };
  // Flooring would give -1 for -0.5 and -2 for -1.2 in the second case, where 0 and -1 are
  // expected.
  const Case cases[] = {
      {{{5, 7}}, {5, 7, 5, 7}},
      {{{-0.5, 2.7}, {3.9, -1.2}}, {0, -1, 3, 2}},
      {{{2.5, 2.5}, {2.9, 2.1}, {-3.5, 8.99}}, {-3, 2, 2, 8}},
  };
  for (const Case& c : cases) {
    Edge edge;
    edge.points = c.points;
    UpdateBounds(edge);
    EXPECT_EQ(Text(Rect{edge.left, edge.top, edge.right, edge.bottom}), Text(c.box));
  }
}

}  // namespace
}  // namespace inktrap
