/*
 * Exercises the search for break points from its parts up to the whole stage, on rasters held in
 * memory that record the calls made to them. Marker bytes are read tile by tile and grouped into
 * blobs, each blob gives a candidate with a centroid and a search radius, and a candidate moves
 * onto a detected corner when one lies within that radius. Points given by the caller stay in
 * front of the blobs found. Rectangles exclude their right and bottom sides throughout. The tests
 * also follow the stage's work buffer, which has to go back after success and after an exception
 * alike.
 */
#include "extraction/break_point_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "counting_memory.h"
#include "extraction/corner_snapper.h"
#include "memory_raster.h"

namespace inktrap {
namespace {

using host::CountingMemory;
using host::MemoryRaster;
using host::RasterOp;
using Points = std::vector<std::pair<double, double>>;

// Recorded calls are compared together with their mode, so this value and the channel mode must
// differ for a mix-up to show.
constexpr int32_t kMarkerMode = 7;
constexpr int32_t kChannelMode = 9;
// The width of this rectangle does not fit an int32, so code that takes it must compare or clip
// its sides before subtracting them.
constexpr Rect kEverywhere{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};

std::vector<EdgePoint> ToEdgePoints(const Points& points) {
  std::vector<EdgePoint> result;
  for (const auto& [x, y] : points)
    result.push_back({x, y});
  return result;
}

Points ToPoints(const std::vector<EdgePoint>& points) {
  Points result;
  for (const EdgePoint& point : points)
    result.emplace_back(point.x, point.y);
  return result;
}

// Runs the stage over the whole raster and checks that the work buffer went back.
Points Find(MemoryRaster& raster, const Points& given, const std::vector<int32_t>& channels) {
  CountingMemory memory;
  std::vector<EdgePoint> points = ToEdgePoints(given);
  // A result of 0 is success. The points are read and written in place, which is why the given
  // ones are copied first.
  EXPECT_EQ(FindBreakPoints(raster, memory, Rect{0, 0, raster.width(), raster.height()}, kEverywhere,
                            kMarkerMode, points, kChannelMode, channels),
            0);
  EXPECT_EQ(memory.OutstandingBlocks(), 0);
  EXPECT_EQ(memory.BadReleases(), 0);
  return ToPoints(points);
}

// Ink everywhere right of and below (x, y): the detector sees a single corner exactly at (x, y).
void PaintQuadrant(MemoryRaster& raster, int32_t channel, int32_t x, int32_t y) {
  // A byte of 0 is full ink. The quadrant runs to the right and bottom sides of the raster, so its
  // only corner inside is the top left one.
  raster.Fill(channel, Rect{x, y, raster.width(), raster.height()}, 0);
}

// The detector's corner map of one single-channel window.
std::vector<std::pair<int32_t, int32_t>> CornersOf(const std::vector<uint8_t>& window, int32_t width,
                                                   int32_t height,
                                                   std::vector<int32_t>* responses = nullptr) {
  const uint8_t* windows[] = {window.data()};
  const size_t count = window.size();
  std::vector<float> gx(count), gy(count);
  std::vector<int32_t> response(count);
  std::vector<uint8_t> cornerMap(count);
  // The steps depend on each other in this order: the gradients feed the response, and the
  // response feeds the suppression that fills the corner map. The detector only points at these
  // buffers, so they must outlive it.
  ComputeOrientationField(windows, 1, width, height, gx.data(), gy.data());
  CornerDetector detector{width, height, gx.data(), gy.data(), response.data(), cornerMap.data()};
  detector.ComputeResponse(MakeGaussianKernel());
  detector.SuppressNonMaxima();
  std::vector<std::pair<int32_t, int32_t>> corners;
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t column = 0; column < width; ++column) {
      if (cornerMap[row * width + column] != 0) corners.emplace_back(column, row);
    }
  }
  // Moving the response out is possible only now, because the detector has been pointing at it
  // until the corner map was complete.
  if (responses != nullptr) *responses = std::move(response);
  return corners;
}

// A marker byte counts from 21 upwards; 20 is still unmarked.
TEST(FindBreakPoints, OnlyMarkerBytesAboveTwentyAreMarked) {
  struct Case {
    uint8_t marker;
    Points expected;
  };
  const Case cases[] = {{0, {}}, {20, {}}, {21, {{7, 9}}}, {255, {{7, 9}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.marker));
    MemoryRaster raster(30, 20, 1);
    raster.SetMarkerPixel(7, 9, c.marker);
    EXPECT_EQ(Find(raster, {}, {0}), c.expected);
  }
}

// The corner is one step from the mark, which a radius of 1 would reach. The absence of channel
// reads shows that no corner search is started for such a mark, rather than one that finds
// nothing.
TEST(FindBreakPoints, SinglePixelMarkIsNeverSnapped) {
  MemoryRaster raster(60, 60, 1);
  PaintQuadrant(raster, 0, 30, 30);
  raster.SetMarkerPixel(31, 30, 255);
  EXPECT_EQ(Find(raster, {}, {0}), (Points{{31, 30}}));
  EXPECT_EQ(raster.CountOf(RasterOp::kReadChannel), 0);
}

// The radius is the square root of the pixel count, rounded up: 9 pixels give 3 and 10 give 4. The
// centroid is the mean pixel position plus the tile's origin, here (100, 200). With ten pixels the
// columns sum to 52 and the rows to 59, which gives (105.2, 205.9). Pixels join through their
// sides only, so diagonal neighbours are two blobs.
TEST(FindMarkBlobs, CentroidAndRadiusFollowTheBlob) {
  struct Case {
    std::string name;
    std::vector<std::pair<int32_t, int32_t>> pixels;
    std::vector<BreakCandidate> expected;
  };
  std::vector<std::pair<int32_t, int32_t>> nine, ten, thirtySix;
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 3; ++x)
      nine.emplace_back(4 + x, 5 + y);
  }
  ten = nine;
  ten.emplace_back(7, 5);
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 6; ++x)
      thirtySix.emplace_back(2 + x, 1 + y);
  }
  const Case cases[] = {
      {"one pixel", {{3, 4}}, {{103, 204, 1}}},
      {"two pixels", {{3, 4}, {4, 4}}, {{103.5, 204, 2}}},
      {"nine pixels", nine, {{105, 206, 3}}},
      {"ten pixels", ten, {{105.2, 205.9, 4}}},
      {"thirty-six pixels", thirtySix, {{104.5, 203.5, 6}}},
      {"diagonal neighbours are apart", {{3, 4}, {4, 5}}, {{103, 204, 1}, {104, 205, 1}}},
      {"found in scan order", {{9, 2}, {1, 6}}, {{109, 202, 1}, {101, 206, 1}}},
      {"two in one row", {{2, 3}, {3, 3}, {9, 3}}, {{102.5, 203, 2}, {109, 203, 1}}},
      // Both arms reach the top row; the blob is one all the same.
      {"two arms of one blob", {{2, 1}, {4, 1}, {2, 2}, {3, 2}, {4, 2}}, {{103, 201.6, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int32_t kWidth = 12;
    constexpr int32_t kHeight = 10;
    std::vector<uint8_t> tile(kWidth * kHeight, 0);
    for (const auto& [x, y] : c.pixels)
      tile[y * kWidth + x] = 21;
    std::vector<BreakCandidate> candidates;
    std::vector<TilePixel> fillStack;
    // The core spans the whole tile here, so no blob is dropped for lying outside it.
    FindMarkBlobs(tile.data(), kWidth, kHeight, 0, kWidth, 0, kHeight, 100, 200, candidates, fillStack);
    ASSERT_EQ(candidates.size(), c.expected.size());
    for (size_t i = 0; i < candidates.size(); ++i) {
      EXPECT_DOUBLE_EQ(candidates[i].x, c.expected[i].x);
      EXPECT_DOUBLE_EQ(candidates[i].y, c.expected[i].y);
      EXPECT_EQ(candidates[i].searchRadius, c.expected[i].searchRadius);
    }
  }
}

// Long unmarked stretches are passed over many bytes at a time; a mark in any column of the core's row,
// and only there, must still start a blob.
TEST(FindMarkBlobs, EveryCoreColumnIsSearched) {
  constexpr int32_t kWidth = 300;
  constexpr int32_t kCoreStart = 5;
  constexpr int32_t kCoreEnd = 295;
  for (int32_t column = 0; column < kWidth; ++column) {
    SCOPED_TRACE(column);
    // The filler is the highest unmarked value and not zero, so a fast pass that only looks for
    // nonzero bytes would stop at every column or report false marks.
    std::vector<uint8_t> tile(kWidth * 3, 20);
    tile[kWidth + column] = 21;
    std::vector<BreakCandidate> candidates;
    std::vector<TilePixel> fillStack;
    FindMarkBlobs(tile.data(), kWidth, 3, kCoreStart, kCoreEnd, 1, 2, 0, 0, candidates, fillStack);
    // The core includes its first column and excludes its end, so marks in columns 5 to 294 count
    // and those in 4 and 295 do not.
    const bool inCore = column >= kCoreStart && column < kCoreEnd;
    ASSERT_EQ(candidates.size(), inCore ? 1u : 0u);
    if (inCore) {
      EXPECT_EQ(candidates[0].x, column);
    }
  }
}

// Distance is the sum of the column and row steps, taken after the point is truncated, and a given
// point has a radius of 5. From (48, 47) it is 2 + 3 = 5 and the point snaps; from (53, 53) it is
// 6 and it stays. (46.5, 52.9) counts as (46, 52), 4 + 2 steps away. Both blobs are 3 steps off,
// but nine pixels give a radius of 3 and four only 2. A point that does not snap keeps its
// fractions.
TEST(FindBreakPoints, PointsSnapOntoACornerWithinTheirRadius) {
  struct Case {
    std::string name;
    Points given;
    Rect blob;
    Points expected;
  };
  // The corner sits at (50, 50).
  const Case cases[] = {
      {"given point five steps right", {{55, 50}}, {}, {{50, 50}}},
      {"given point five steps up and left", {{48, 47}}, {}, {{50, 50}}},
      {"given point truncated to five steps", {{55.7, 50.2}}, {}, {{50, 50}}},
      {"given point six steps right", {{56, 50}}, {}, {{56, 50}}},
      {"given point six steps diagonally", {{53, 53}}, {}, {{53, 53}}},
      {"given point six steps down and left", {{46.5, 52.9}}, {}, {{46.5, 52.9}}},
      {"nine-pixel blob three steps away", {}, {50, 51, 53, 54}, {{50, 50}}},
      {"four-pixel blob three steps away", {}, {52, 51, 54, 53}, {{52.5, 51.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRaster raster(100, 100, 1);
    PaintQuadrant(raster, 0, 50, 50);
    // Cases without a blob pass an empty rectangle, which marks nothing.
    raster.FillMarkers(c.blob, 255);
    EXPECT_EQ(Find(raster, c.given, {0}), c.expected);
  }
}

TEST(SnapToCorner, EqualDistancesGoToTheFirstCornerInRowOrder) {
  // Two bars, mirror images across the diagonal, whose inner corners are 10 steps from (19, 19).
  constexpr int32_t kSize = 40;
  std::vector<uint8_t> window(kSize * kSize, 255);
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t x = 0; x < kSize; ++x) {
      const bool right = x >= 24 && y >= 8 && y < 16;
      const bool below = y >= 24 && x >= 8 && x < 16;
      if (right || below) window[y * kSize + x] = 0;
    }
  }
  const auto corners = CornersOf(window, kSize, kSize);
  // Both corners have to be present, or the choice between equal distances would not be tested.
  // The right bar's inked corner pixel is (24, 15), and the detector reports it one row higher.
  ASSERT_NE(std::find(corners.begin(), corners.end(), std::pair{24, 14}), corners.end());
  ASSERT_NE(std::find(corners.begin(), corners.end(), std::pair{14, 24}), corners.end());

  const uint8_t* windows[] = {window.data()};
  int32_t column = 19;
  int32_t row = 19;
  // The distance to either corner is 5 + 5 = 10, so the radius includes its limit. Row 14 comes
  // before row 24, which makes (24, 14) the winner.
  ASSERT_TRUE(SnapToCorner(windows, 1, kSize, kSize, 10, column, row));
  EXPECT_EQ(std::pair(column, row), std::pair(24, 14));
  column = 19;
  row = 19;
  // One step less reaches neither corner, and the column and row passed in must come back
  // unchanged.
  EXPECT_FALSE(SnapToCorner(windows, 1, kSize, kSize, 9, column, row));
  EXPECT_EQ(std::pair(column, row), std::pair(19, 19));
}

// The radius of 100 covers the whole 40 x 40 window, so distance cannot be the reason for the
// failures: blank paper has no corner, and with a count of 0 no window is looked at.
TEST(SnapToCorner, NoChannelOrNoCornerLeavesThePoint) {
  const std::vector<uint8_t> paper(40 * 40, 255);
  const uint8_t* windows[] = {paper.data()};
  int32_t column = 12;
  int32_t row = 13;
  EXPECT_FALSE(SnapToCorner(windows, 1, 40, 40, 100, column, row));
  EXPECT_FALSE(SnapToCorner(windows, 0, 40, 40, 100, column, row));
  EXPECT_EQ(std::pair(column, row), std::pair(12, 13));
}

// Only a stronger neighbour suppresses a response, so two equal ones both stand. If ties
// suppressed each other, a corner with a flat top would vanish altogether.
TEST(CornerDetector, EqualNeighbouringResponsesAreBothCorners) {
  struct Case {
    std::string name;
    int32_t left;
    int32_t right;
    bool leftIsCorner;
    bool rightIsCorner;
  };
  const Case cases[] = {
      {"equal", 6000, 6000, true, true},
      {"right stronger", 6000, 6001, false, true},
      {"left alone", 6000, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int32_t kSize = 9;
    std::vector<int32_t> response(kSize * kSize, 0);
    std::vector<uint8_t> cornerMap(kSize * kSize, 0);
    response[4 * kSize + 3] = c.left;
    response[4 * kSize + 4] = c.right;
    // Suppression works from the response alone, so the gradients can be null here. Calling
    // ComputeResponse on this detector would need them.
    CornerDetector detector{kSize, kSize, nullptr, nullptr, response.data(), cornerMap.data()};
    detector.SuppressNonMaxima();
    EXPECT_EQ(cornerMap[4 * kSize + 3], c.leftIsCorner ? 255 : 0);
    EXPECT_EQ(cornerMap[4 * kSize + 4], c.rightIsCorner ? 255 : 0);
    int32_t corners = 0;
    for (uint8_t value : cornerMap)
      corners += value != 0;
    // The total shows that the zero responses around the pair are not taken for corners, although
    // they tie with each other.
    EXPECT_EQ(corners, int32_t{c.leftIsCorner} + int32_t{c.rightIsCorner});
  }
}

TEST(CornerDetector, ResponseOfAFineCheckerboardSaturates) {
  // Two-pixel checks drive the response past the int32 range.
  constexpr int32_t kSize = 40;
  std::vector<uint8_t> window(kSize * kSize);
  for (int32_t y = 0; y < kSize; ++y) {
    // The check index grows every two pixels in either direction, and an odd sum is ink: (0, 0)
    // and (1, 1) are paper, (2, 0) is ink and (2, 2) is paper again.
    for (int32_t x = 0; x < kSize; ++x)
      window[y * kSize + x] = (x / 2 + y / 2) % 2 != 0 ? 0 : 255;
  }
  std::vector<int32_t> responses;
  const auto corners = CornersOf(window, kSize, kSize, &responses);
  int32_t saturated = 0;
  for (int32_t value : responses) {
    // A response that wrapped around instead of stopping at the int32 maximum could turn up here
    // as a negative number.
    EXPECT_GE(value, 0);
    saturated += value == std::numeric_limits<int32_t>::max();
  }
  EXPECT_GT(saturated, 0);
  // Saturated neighbours are equal, and because ties do not suppress each other, corners survive
  // even where the response is clipped.
  EXPECT_FALSE(corners.empty());
}

// The 5 x 5 weights are centred on (2.5, 2.5), not on the middle element (2, 2). The kernel is
// therefore not symmetric about its middle, and swapping in a centred one would shift where
// corners are found.
TEST(CornerDetector, KernelIsCentredHalfAPixelOffTheMiddle) {
  const NeighbourhoodKernel kernel = MakeGaussianKernel();
  double sum = 0.0;
  for (double weight : kernel)
    sum += weight;
  EXPECT_NEAR(sum, 1.0, 1e-12);
  // Rows and columns 2 and 3 are equally close to 2.5; row and column 0 are farthest.
  EXPECT_DOUBLE_EQ(kernel[2 * 5 + 2], kernel[3 * 5 + 3]);
  EXPECT_DOUBLE_EQ(kernel[2 * 5 + 3], kernel[3 * 5 + 2]);
  EXPECT_DOUBLE_EQ(kernel[1 * 5 + 1], kernel[4 * 5 + 4]);
  EXPECT_LT(kernel[0], kernel[4 * 5 + 4]);
  // The squared distances from the centre are 0.5 for element (2, 2) and 12.5 for (0, 0). With a
  // standard deviation of 1 the ratio is exp((12.5 - 0.5) / 2), which is exp(6).
  EXPECT_NEAR(kernel[2 * 5 + 2] / kernel[0], std::exp(6.0), 1e-9);
}

// Tiles have cores of 1000 pixels and read 10 more beyond an inner boundary. A tile counts a blob
// when the centroid of the part it sees lies in its core. Columns 1003 to 1011 look to the left
// tile like 1003 to 1009, with centroid 1006 outside its core, so only the right tile counts them.
// Columns 985 to 1014 are cut by both: the left sees up to 1009 and finds 997, the right sees from
// 990 and finds 1002.
TEST(FindBreakPoints, BlobAcrossATileBoundaryCountsWhereItsCentroidFallsAsEachTileSeesIt) {
  struct Case {
    std::string name;
    int32_t first;  // blob columns [first, end) across the boundary at 1000
    int32_t end;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"centroid left of the boundary", 995, 1005, {999.5}},
      {"centroid right of the boundary", 996, 1006, {1000.5}},
      {"in the left tile's margin only", 1003, 1012, {1007}},
      // Each tile sees only its side of a blob wider than the margin, so both count it.
      {"wider than the margin", 985, 1015, {997, 1002}},
  };
  for (const bool acrossRows : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (acrossRows ? " (rows)" : " (columns)"));
      // The raster is long in one direction only, so the same cases test the boundary between
      // columns and then between rows.
      MemoryRaster raster(acrossRows ? 40 : 2020, acrossRows ? 2020 : 40, 0);
      Points expected;
      if (acrossRows) {
        raster.FillMarkers(Rect{10, c.first, 13, c.end}, 255);
        for (double centre : c.expected)
          expected.emplace_back(11, centre);
      } else {
        raster.FillMarkers(Rect{c.first, 10, c.end, 13}, 255);
        for (double centre : c.expected)
          expected.emplace_back(centre, 11);
      }
      // Without channels no point can snap, which leaves the bare centroids to compare.
      EXPECT_EQ(Find(raster, {}, {}), expected);
    }
  }
}

TEST(FindBreakPoints, GivenPointComesFirstThenBlobsInTileOrder) {
  MemoryRaster raster(2000, 2000, 0);
  const std::pair<int32_t, int32_t> marks[] = {{100, 1500}, {1500, 100}, {50, 50}, {300, 20}};
  for (const auto& [x, y] : marks)
    raster.SetMarkerPixel(x, y, 255);
  // The order differs from that of the marks: tiles go row by row, and within a tile the scan does
  // too. (300, 20) and (50, 50) are both in the first tile, then comes the tile to the right, then
  // the one below.
  const Points blobs = {{300, 20}, {50, 50}, {1500, 100}, {100, 1500}};

  struct Case {
    std::string name;
    Points given;
    Points expectedFront;
  };
  const Case cases[] = {
      {"no given point", {}, {}},
      {"one given point", {{700.5, 800.25}}, {{700.5, 800.25}}},
      {"two given points stay in front", {{1, 2}, {3, 4}}, {{1, 2}, {3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The calls of the previous case are dropped, so the tile check after the loop sees those of
    // the last search only.
    raster.ClearCalls();
    Points expected = c.expectedFront;
    expected.insert(expected.end(), blobs.begin(), blobs.end());
    EXPECT_EQ(Find(raster, c.given, {}), expected);
  }

  // Neighbouring tiles overlap by 20 pixels, 10 from each side of the boundary at 1000, and are
  // cut off at the raster's own sides. A side of exactly 2000 gives two tiles, with no empty
  // third.
  const Rect tileRects[] = {
      {0, 0, 1010, 1010}, {990, 0, 2000, 1010}, {0, 990, 1010, 2000}, {990, 990, 2000, 2000}};
  std::vector<host::RasterCall> tiles;
  for (const Rect& rect : tileRects)
    tiles.push_back({.op = RasterOp::kReadMarkers, .rect = rect, .mode = kMarkerMode});
  EXPECT_EQ(raster.CallsOf(RasterOp::kReadMarkers), tiles);
}

// The buffer is requested before any marker is read. The mark at (10, 10) would otherwise have
// been added to the list.
TEST(FindBreakPoints, RefusedBufferLeavesTheListAsItWas) {
  for (const Points& given : {Points{}, Points{{5.5, 6.5}}}) {
    MemoryRaster raster(50, 50, 1);
    raster.SetMarkerPixel(10, 10, 255);
    CountingMemory memory;
    memory.RefuseRequest(1);
    std::vector<EdgePoint> points = ToEdgePoints(given);
    EXPECT_EQ(FindBreakPoints(raster, memory, Rect{0, 0, 50, 50}, kEverywhere, kMarkerMode, points,
                              kChannelMode, {0}),
              2);
    EXPECT_EQ(ToPoints(points), given);
    // One request and no second attempt: a refusal ends the stage with result 2.
    EXPECT_EQ(memory.RequestSizes(), std::vector<int32_t>{2080800});
    EXPECT_EQ(memory.OutstandingBlocks(), 0);
    EXPECT_EQ(raster.CountOf(RasterOp::kReadMarkers), 0);
  }
}

// Passes everything to a MemoryRaster but throws from channel reads.
class ThrowingRaster final : public HostImage {
 public:
  // Keeps a reference only, so the wrapped raster must outlive this object.
  explicit ThrowingRaster(MemoryRaster& raster) : raster_(raster) {}
  int32_t Width() override { return raster_.Width(); }
  int32_t Height() override { return raster_.Height(); }
  void GetBounds(Rect* bounds) override { raster_.GetBounds(bounds); }
  void Prepare(int32_t a, int32_t b) override { raster_.Prepare(a, b); }
  bool ReadChannel(uint8_t*, int32_t, const Rect*, int32_t) override { throw std::runtime_error("host"); }
  bool WriteChannel(const uint8_t* buffer, int32_t channel, const Rect* rect) override {
    return raster_.WriteChannel(buffer, channel, rect);
  }
  void ReadMask(uint8_t* buffer, const Rect* rect) override { raster_.ReadMask(buffer, rect); }
  void ReadMarkers(uint8_t* buffer, const Rect* rect, int32_t mode) override {
    raster_.ReadMarkers(buffer, rect, mode);
  }

 private:
  MemoryRaster& raster_;
};

// The raster has no marks, so the channel read that throws is the one made to snap the given
// point. By then the buffer has been taken, and it must go back while the exception passes through
// to the caller.
TEST(FindBreakPoints, HostExceptionGivesTheBufferBackAndLeavesTheList) {
  MemoryRaster raster(50, 50, 1);
  ThrowingRaster image(raster);
  CountingMemory memory;
  std::vector<EdgePoint> points = {{20, 20}};
  EXPECT_THROW(
      FindBreakPoints(image, memory, Rect{0, 0, 50, 50}, kEverywhere, kMarkerMode, points, kChannelMode, {0}),
      std::runtime_error);
  EXPECT_EQ(ToPoints(points), (Points{{20, 20}}));
  EXPECT_EQ(memory.OutstandingBlocks(), 0);
}

// The reference host still delivers the pixels of a read it answers false; they must not be used.
TEST(FindBreakPoints, AWindowReadThatFailsCountsAsPaper) {
  struct Case {
    std::string name;
    int32_t failing;
    Points expected;
  };
  const Case cases[] = {
      {"the channel with the corner fails", 0, {{54, 50}}},
      {"another channel fails", 1, {{50, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRaster raster(100, 100, 2);
    PaintQuadrant(raster, 0, 50, 50);
    // The corner is in channel 0 and four steps from the given point. If that channel fails, its
    // window counts as blank and the point stays; if channel 1 fails, channel 0 is still enough to
    // snap.
    raster.FailReadsOfChannel(c.failing);
    EXPECT_EQ(Find(raster, {{54, 50}}, {0, 1}), c.expected);
  }
}

// Channels beyond kMaxSnapChannels are ignored without an error, so a corner that only they show
// leaves the point where it was.
TEST(FindBreakPoints, OnlyTheChannelsTheBufferHoldsAreRead) {
  struct Case {
    std::string name;
    int32_t firstInked;  // channels [firstInked, lastInked) carry the corner at (50, 50)
    int32_t lastInked;
    Points expected;
  };
  const Case cases[] = {
      {"corner in the channels that fit", 0, kMaxSnapChannels, {{50, 50}}},
      {"corner only in the channels past the buffer", kMaxSnapChannels, 110, {{54, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRaster raster(100, 100, 110);
    for (int32_t channel = c.firstInked; channel < c.lastInked; ++channel)
      PaintQuadrant(raster, channel, 50, 50);
    std::vector<int32_t> channels;
    for (int32_t channel = 0; channel < 110; ++channel)
      channels.push_back(channel);
    EXPECT_EQ(Find(raster, {{54, 50}}, channels), c.expected);

    const auto reads = raster.CallsOf(RasterOp::kReadChannel);
    ASSERT_EQ(reads.size(), static_cast<size_t>(kMaxSnapChannels));
    for (int32_t k = 0; k < kMaxSnapChannels; ++k) {
      // The channels are read in list order. Each window is 40 x 40 pixels and starts 20 left of
      // and above the point: (54, 50) gives (34, 30) to (74, 70).
      EXPECT_EQ(
          reads[k],
          (host::RasterCall{
              .op = RasterOp::kReadChannel, .channel = k, .rect = {34, 30, 74, 70}, .mode = kChannelMode}));
    }
  }
}

// Only the tiles whose core meets the searched rectangle are read, on the grid laid from the area's
// corner, so a blob across two tiles counts as in a search of the whole area.
TEST(FindBreakPoints, OnlyTheTilesMeetingTheSearchedRectangleAreRead) {
  struct Case {
    std::string name;
    Rect searched;
    int64_t tiles;
    Points expected;
  };
  // Blobs at the corner of tile (0, 0) and in tile (2, 2); a 2 x 2 blob astride the tiles (1, 1) and (1, 2).
  const Case cases[] = {
      {"everywhere", kEverywhere, 9, {{1, 1}, {1499.5, 999.5}, {2500, 2500}}},
      {"the first tile", {0, 0, 1, 1}, 1, {{1, 1}}},
      {"the blob's tiles", {1400, 990, 1500, 1010}, 2, {{1499.5, 999.5}}},
      {"beside the blob", {1000, 1000, 1002, 1002}, 1, {}},
      {"the last tile only", {2999, 2999, 5000, 5000}, 1, {{2500, 2500}}},
      {"nothing", {10, 10, 10, 10}, 0, {}},
      {"inverted", {3000, 3000, 0, 0}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRaster raster(3000, 3000, 1);
    raster.SetMarkerPixel(1, 1, 255);
    // This blob covers rows 999 and 1000, so its centroid at 999.5 belongs to the upper tile. A
    // search of the lower tile alone sees the whole blob in its margin and core and still leaves
    // it out, which keeps separate searches from counting it twice.
    raster.FillMarkers({1499, 999, 1501, 1001}, 255);
    raster.SetMarkerPixel(2500, 2500, 255);
    CountingMemory memory;
    std::vector<EdgePoint> points;
    EXPECT_EQ(FindBreakPoints(raster, memory, {0, 0, 3000, 3000}, c.searched, kMarkerMode, points,
                              kChannelMode, {}),
              0);
    EXPECT_EQ(raster.CountOf(RasterOp::kReadMarkers), c.tiles);
    EXPECT_EQ(ToPoints(points), c.expected);
  }
}

// The raster is 50 wide and 40 high, and each area passes at least one of its sides. A mark
// outside the area is not found, but a given point outside it stays in the list.
TEST(FindBreakPoints, AreaIsClippedToTheRaster) {
  struct Case {
    std::string name;
    Rect area;
    Points given;
    Points expected;
  };
  const Case cases[] = {
      {"area past every side", {-10, -10, 80, 70}, {}, {{48, 5}, {3, 38}}},
      {"area inside", {0, 0, 20, 50}, {}, {{3, 38}}},
      {"given point outside the area keeps its place", {0, 0, 20, 50}, {{45, 20}}, {{45, 20}, {3, 38}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRaster raster(50, 40, 1);
    PaintQuadrant(raster, 0, 40, 15);
    raster.SetMarkerPixel(48, 5, 255);
    raster.SetMarkerPixel(3, 38, 255);
    CountingMemory memory;
    std::vector<EdgePoint> points = ToEdgePoints(c.given);
    EXPECT_EQ(FindBreakPoints(raster, memory, c.area, kEverywhere, kMarkerMode, points, kChannelMode, {0}),
              0);
    EXPECT_EQ(ToPoints(points), c.expected);
    EXPECT_EQ(memory.OutstandingBlocks(), 0);
    // The host must never be asked for pixels outside the raster, so the clipping has to come
    // before the reads.
    for (const auto& call : raster.CallsOf(RasterOp::kReadMarkers)) {
      EXPECT_GE(call.rect.left, 0);
      EXPECT_GE(call.rect.top, 0);
      EXPECT_LE(call.rect.right, 50);
      EXPECT_LE(call.rect.bottom, 40);
    }
    // The marks are single pixels and the one given point lies outside the area, so none of them
    // starts a corner search, although the raster does contain a corner at (40, 15).
    EXPECT_EQ(raster.CountOf(RasterOp::kReadChannel), 0);
  }
}

}  // namespace
}  // namespace inktrap
