/*
 * Checks that a selection mask read from the host in strips becomes the same closed outlines as a
 * mask traced in one piece. MaskRaster supplies the mask and logs each read, while CountingBlocks
 * supplies the working buffer and tracks what is outstanding. A trace appends edges in coordinates
 * relative to the raster's bounds and leaves their boxes unset; OffsetBoundaries then moves the
 * points and fills in the boxes. The remaining tests cover refused buffers, host exceptions, empty
 * bounds and the rounding of boxes.
 */
#include "extraction/mask_boundary_tracer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "edges/contour_tracer.h"

namespace inktrap {
namespace {

// A raster holding only a selection mask; records every mask read.
struct MaskRaster final : HostImage {
  MaskRaster(int32_t w, int32_t h, uint8_t fill)
      : width(w), height(h), mask(static_cast<size_t>(w) * h, fill) {}

  int32_t Width() override { return width; }
  int32_t Height() override { return height; }
  void GetBounds(Rect* rect) override { *rect = bounds; }
  void Prepare(int32_t, int32_t) override {}
  bool ReadChannel(uint8_t*, int32_t, const Rect*, int32_t) override { return false; }
  bool WriteChannel(const uint8_t*, int32_t, const Rect*) override { return false; }
  void ReadMarkers(uint8_t*, const Rect*, int32_t) override {}

  // Writes the rows packed at the width of the rectangle, not of the raster. The read is logged
  // before the throw, so a failing read still counts as one.
  void ReadMask(uint8_t* buffer, const Rect* rect) override {
    reads.push_back(*rect);
    if (throwOnRead) throw std::runtime_error("host failure");
    const int32_t w = rect->right - rect->left;
    for (int32_t y = rect->top; y < rect->bottom; ++y) {
      std::memcpy(buffer + static_cast<size_t>(y - rect->top) * w, &At(rect->left, y),
                  static_cast<size_t>(w));
    }
  }

  uint8_t& At(int32_t x, int32_t y) { return mask[static_cast<size_t>(y) * width + x]; }

  int32_t width;
  int32_t height;
  // Covers the whole raster unless a test narrows it. The initializer reads width and height, so
  // those two must stay declared above it.
  Rect bounds{0, 0, width, height};
  std::vector<uint8_t> mask;
  std::vector<Rect> reads;
  bool throwOnRead = false;
};

// Counts blocks and refuses them on request; hands out blocks full of junk, as a host may.
class CountingBlocks final : public HostMemory {
 public:
  // The request is logged even when it is refused. The filler 0xA5 is 165, which counts as
  // selected, so a buffer row used without being written would show up as false outlines.
  void* Allocate(int32_t bytes) override {
    requests.push_back(bytes);
    if (refuse) return nullptr;
    auto block = std::make_unique<std::vector<uint8_t>>(static_cast<size_t>(bytes), 0xA5);
    void* address = block->data();
    blocks[address] = std::move(block);
    return address;
  }
  // Erasing the map entry frees the block. An address that was never handed out, or was already
  // released, erases nothing and fails the expectation.
  void Release(void* block) override { EXPECT_EQ(blocks.erase(block), 1u) << "released a foreign block"; }

  std::vector<int32_t> requests;
  std::map<void*, std::unique_ptr<std::vector<uint8_t>>> blocks;  // outstanding
  bool refuse = false;
};

// Owns the boundaries a trace appends.
struct Boundaries {
  // Edges put here are deleted at the end of the scope, so a test that lists an edge on the stack
  // has to use a plain EdgeList.
  EdgeList edges;
  ~Boundaries() {
    for (Edge* edge : edges)
      delete edge;
  }
};

// The casts drop fractions, which suits outlines whose corners lie on whole pixel positions.
std::string PointsText(const Edge& edge) {
  std::string text;
  for (const EdgePoint& p : edge.points)
    text += "(" + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + ")";
  return text;
}

std::string Text(const Rect& r) {
  return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "}";
}

// Rectangles are compared as text so that a failed expectation prints their coordinates.
std::vector<std::string> Texts(const std::vector<Rect>& rects) {
  std::vector<std::string> texts;
  for (const Rect& r : rects)
    texts.push_back(Text(r));
  return texts;
}

// The background is 127, the highest value still outside, so only the one changed pixel can
// produce an outline.
TEST(MaskBoundaryTracer, BytesFrom128AreInside) {
  struct Case {
    uint8_t pixel;
    size_t boundaries;
  };
  for (const Case& c : {Case{127, 0}, Case{128, 1}, Case{255, 1}}) {
    SCOPED_TRACE(int(c.pixel));
    MaskRaster raster(8, 9, 127);
    raster.At(3, 5) = c.pixel;
    CountingBlocks memory;
    Boundaries traced;
    EXPECT_EQ(MaskBoundaryTracer(memory).TraceMaskBoundaries(raster, traced.edges), 0);
    ASSERT_EQ(traced.edges.size(), c.boundaries);
    // One buffer serves the whole trace: 8 columns times the 100 rows of a strip plus one more
    // row, although this mask has only 9 rows.
    EXPECT_EQ(memory.requests, std::vector<int32_t>{8 * 101});
    EXPECT_TRUE(memory.blocks.empty());
    if (c.boundaries == 0) continue;

    const Edge& edge = *traced.edges[0];
    // Pixel (3,5) covers the square from (3,5) to (4,6). Its outline visits the four corners and
    // repeats the first to close.
    EXPECT_EQ(PointsText(edge), "(3,5)(4,5)(4,6)(3,6)(3,5)");
    EXPECT_EQ(edge.left, 0);
    EXPECT_EQ(edge.bottom, 0);
    EXPECT_EQ(edge.trapSpec.trapMode, 0);
    // Only the left and top of the rectangle matter to the points: 3 + 10 = 13 and 5 + 20 = 25.
    OffsetBoundaries(Rect{10, 20, 30, 40}, traced.edges);
    EXPECT_EQ(PointsText(edge), "(13,25)(14,25)(14,26)(13,26)(13,25)");
    EXPECT_EQ(edge.left, 13);
    EXPECT_EQ(edge.top, 25);
    EXPECT_EQ(edge.right, 14);
    EXPECT_EQ(edge.bottom, 26);
  }
}

// Height 100 fills exactly one strip, 101 leaves a last strip of one row, and 250 ends with one of
// 50 rows. Rows and columns outside the bounds are all selected, so a read that strays would alter
// the outline.
TEST(MaskBoundaryTracer, ReadsTheBoundsInStripsOf100Rows) {
  struct Case {
    int32_t height;
    std::vector<Rect> reads;
  };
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
    MaskRaster raster(9, c.height + 5, 255);
    for (int32_t y = 3; y < 3 + c.height; ++y) {
      for (int32_t x = 2; x < 7; ++x) {
        raster.At(x, y) = (x == 4 && y >= 3 + kBarTop) ? 200 : 0;
      }
    }
    CountingBlocks memory;
    Boundaries traced;
    const Rect bounds{2, 3, 7, 3 + c.height};
    raster.bounds = bounds;
    ASSERT_EQ(MaskBoundaryTracer(memory).TraceMaskBoundaries(raster, traced.edges), 0);
    EXPECT_EQ(Texts(raster.reads), Texts(c.reads));
    // The request does not grow with the height, so the same buffer of 5 columns by 101 rows is
    // reused for each strip.
    EXPECT_EQ(memory.requests, std::vector<int32_t>{5 * 101});
    EXPECT_TRUE(memory.blocks.empty());
    ASSERT_EQ(traced.edges.size(), 1u);
    const Edge& bar = *traced.edges[0];
    // The outline has a point at every unit step, not just at corners. A bar 1 wide and 10 long
    // has a perimeter of 2 * (1 + 10) = 22 steps, and the repeated start makes 23 points. An
    // outline cut at a strip boundary would give more edges or another count.
    ASSERT_EQ(bar.points.size(), 2u * (1 + barLength) + 1);
    // Still relative to the bounds: raster column 4 less the left bound 2 is 2, and the top is row
    // 90. After OffsetBoundaries they become 4 and 93.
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
  // A fixed seed gives the same noisy mask on each run. About half of the bytes are selected,
  // which yields many small outlines, some of them across the seams between strips.
  std::mt19937 random(7);
  MaskRaster raster(40, 260, 0);
  for (uint8_t& byte : raster.mask)
    byte = static_cast<uint8_t>(random());
  const Rect bounds{3, 4, 37, 254};
  const int32_t w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
  raster.bounds = bounds;

  CountingBlocks memory;
  Boundaries traced;
  ASSERT_EQ(MaskBoundaryTracer(memory).TraceMaskBoundaries(raster, traced.edges), 0);

  // Row 0 stays zero and stands for the unselected row above the mask, so mask row y is stored in
  // row y + 1 and the array has h + 1 rows.
  std::vector<uint8_t> whole(static_cast<size_t>(w) * (h + 1), 0);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x)
      whole[(y + 1) * w + x] = raster.At(bounds.left + x, bounds.top + y) >= 128 ? 1 : 0;
  }
  CrackMap map = MakeCrackMap(w, h);
  EncodeCrackRows(map, whole.data(), 0, h, 1);
  // With the extra row on top, the offset h * w is the last mask row, which closes the outlines at
  // the bottom. The map has to be encoded and closed before it is traced.
  CloseCrackMap(map, whole.data() + static_cast<size_t>(h) * w, 1);
  std::vector<Contour> contours;
  TraceContours(map, contours);

  ASSERT_EQ(traced.edges.size(), contours.size());
  // Guards against a comparison that passes because both traces found next to nothing.
  ASSERT_GT(contours.size(), 100u);
  for (size_t i = 0; i < contours.size(); ++i) {
    const Edge& edge = *traced.edges[i];
    ASSERT_EQ(edge.points.size(), contours[i].size() + 1);
    for (size_t k = 0; k < edge.points.size(); ++k) {
      // A contour does not repeat its first point but an edge does, so the index wraps to 0 for
      // the last point. Outlines must also agree in order and starting point, since they are
      // compared index by index.
      const ContourPoint& expected = contours[i][k % contours[i].size()];
      ASSERT_EQ(edge.points[k].x, expected.x);
      ASSERT_EQ(edge.points[k].y, expected.y);
    }
  }
  EXPECT_TRUE(memory.blocks.empty());
}

// The list starts with an edge from before the call, and it must hold exactly that edge
// afterwards. A refused buffer gives the result 1 before any read, while a host exception passes
// through to the caller after the buffer has been returned. The 150 rows would need two strips, so
// a single logged read shows that the trace stopped at the first failure.
TEST(MaskBoundaryTracer, FailuresLeaveTheListAndGiveEveryBufferBack) {
  Edge earlier;
  struct Case {
    const char* name;
    bool refuse;
    bool throwOnRead;
    size_t reads;
  };
  for (const Case& c : {Case{"buffer refused", true, false, 0}, Case{"host throws", false, true, 1}}) {
    SCOPED_TRACE(c.name);
    MaskRaster raster(6, 150, 255);
    raster.throwOnRead = c.throwOnRead;
    CountingBlocks memory;
    memory.refuse = c.refuse;
    EdgeList boundaries{&earlier};
    MaskBoundaryTracer tracer(memory);
    if (c.throwOnRead) {
      EXPECT_THROW(tracer.TraceMaskBoundaries(raster, boundaries), std::runtime_error);
    } else {
      EXPECT_EQ(tracer.TraceMaskBoundaries(raster, boundaries), 1);
    }
    EXPECT_EQ(boundaries, EdgeList{&earlier});
    EXPECT_EQ(raster.reads.size(), c.reads);
    EXPECT_EQ(memory.requests.size(), 1u);
    EXPECT_TRUE(memory.blocks.empty());
  }
}

// Covers zero width, zero height and both sides reversed. All count as success with the result 0,
// and neither the mask nor the memory is touched, although the whole mask is selected.
TEST(MaskBoundaryTracer, EmptyBoundsTraceNothing) {
  for (const Rect& bounds : {Rect{4, 4, 4, 9}, Rect{4, 4, 9, 4}, Rect{9, 9, 4, 4}}) {
    MaskRaster raster(10, 10, 255);
    raster.bounds = bounds;
    CountingBlocks memory;
    EdgeList boundaries;
    EXPECT_EQ(MaskBoundaryTracer(memory).TraceMaskBoundaries(raster, boundaries), 0);
    EXPECT_TRUE(boundaries.empty());
    EXPECT_TRUE(raster.reads.empty());
    EXPECT_TRUE(memory.requests.empty());
  }
}

// Truncation and rounding down differ only below zero: -0.5 gives 0 and -1.2 gives -1, where
// rounding down would give -1 and -2. Right and bottom are truncated as well, so 3.9 gives 3, and
// a single point has a box of zero size.
TEST(MaskBoundaryTracer, BoundsTruncateTowardZero) {
  struct Case {
    std::vector<EdgePoint> points;
    Rect box;
  };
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
