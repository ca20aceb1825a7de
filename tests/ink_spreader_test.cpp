/*
 * Runs the ink spreader on small tiles and checks its buffers and the bytes it writes back. A
 * SpreadTile supplies distances, zone, channel bytes and one edge; Spread sets up a spreader for
 * it and overwrites the tile's plane in place, so anything to be compared has to be copied or
 * computed before. SpreadByDefinition computes the same passes plainly and serves as the reference
 * for the random field.
 */
#include "automatic/ink_spreader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "counting_memory.h"

namespace inktrap {
namespace {

using host::CountingMemory;

constexpr uint8_t kZone = 255;

// A tile with one own edge: the field, the zone and the channel's bytes, all width x height.
struct SpreadTile {
  SpreadTile(int32_t width, int32_t height, uint8_t trapWidth)
      : width(width),
        height(height),
        pixels(static_cast<size_t>(width * height), TrapPixel{255.0, nullptr, 0}),
        zone(static_cast<size_t>(width * height), 0),
        plane(static_cast<size_t>(width * height), 255) {
    edge.trapSpec.trapMode = 1;
    edge.trapSpec.trapDirection = 1;
    edge.trapSpec.trapWidth = trapWidth;
  }

  size_t At(int32_t x, int32_t y) const { return static_cast<size_t>(y * width + x); }

  // Own ink in columns below inkEnd, the distance growing by one a column away from the boundary there;
  // the zone covers the columns [zoneBegin, zoneEnd).
  void Strip(int32_t inkEnd, int32_t zoneBegin, int32_t zoneEnd) {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        // The boundary falls between columns and no distance is 0: with inkEnd 5, column 4 gets -1
        // and column 5 gets 1.
        const double d = x < inkEnd ? x - inkEnd : x - inkEnd + 1;
        pixels[At(x, y)] = {d, &edge, 0};
        zone[At(x, y)] = x >= zoneBegin && x < zoneEnd ? kZone : 0;
        plane[At(x, y)] = x < inkEnd ? 0 : 255;
      }
    }
  }

  int32_t width, height;
  // The pixels hold its address, so a copied or moved tile would still point at the old tile's
  // edge.
  Edge edge;
  std::vector<TrapPixel> pixels;
  std::vector<uint8_t> zone;
  std::vector<uint8_t> plane;
};

// The passes as written out: input is a copy of output before each pass, double-checked against the
// spreader's own bookkeeping.
std::vector<uint8_t> SpreadByDefinition(const SpreadTile& t, int32_t passes) {
  const int32_t w = t.width, h = t.height;
  std::vector<float> output(t.plane.size());
  for (size_t i = 0; i < output.size(); ++i)
    output[i] = static_cast<float>(t.plane[i]) / 255.0f;
  for (int32_t pass = 0; pass < passes; ++pass) {
    // Reading from the copy keeps a pass independent of pixel order; results only feed into the
    // next pass.
    const std::vector<float> input = output;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const TrapPixel& p = t.pixels[t.At(x, y)];
        if (t.zone[t.At(x, y)] == 0 || p.edge == nullptr || p.edge->trapSpec.trapWidth == 0) continue;
        // Paper-side pixels take part up to trap width + 3, so up to distance 6 for width 3;
        // pixels inside the ink only up to 2 deep.
        const double limit = p.edge->trapSpec.trapWidth + 3;
        const double d = p.distance;
        const bool fringe = d < 0;
        if (fringe && -d > 2) continue;
        if (!fringe && d > limit) continue;
        float sum = 0, count = 0;
        for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny) {
          for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx) {
            const double dn = t.pixels[t.At(nx, ny)].distance;
            // A pixel inside the ink averages itself and neighbours at least as deep. On the paper
            // side neighbours outside the zone always count, those inside only if strictly nearer
            // the boundary, so ink moves outward. Close to the limit the whole neighbourhood
            // counts: for width 2 the limit is 5, and this starts at 4.4.
            const bool counts = fringe ? dn <= d
                                       : t.zone[t.At(nx, ny)] != kZone ||
                                             std::fabs(d) >= std::max(limit - 0.6, 1.0) || dn < d;
            if (counts) {
              sum += input[t.At(nx, ny)];
              count += 1;
            }
          }
        }
        // With no counting neighbour the value stays, which also avoids dividing by zero.
        if (count > 0) output[t.At(x, y)] = std::clamp(sum / count, 0.0f, 1.0f);
      }
    }
  }
  std::vector<uint8_t> bytes(output.size());
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(std::clamp(std::floor(output[i] * 255.0f + 0.5f), 0.0f, 255.0f));
  return bytes;
}

void Spread(SpreadTile& t, int32_t passes, CountingMemory& memory) {
  InkSpreader spreader(&memory);
  ASSERT_EQ(spreader.Init(t.width, t.height), 0);
  spreader.SpreadInk(t.plane.data(), t.pixels.data(), t.zone.data(), t.width, t.height, passes);
}

TEST(InkSpreader, InitTakesRowTableAndValuesOfOutputThenOfInput) {
  CountingMemory memory;
  {
    InkSpreader spreader(&memory);
    ASSERT_EQ(spreader.Init(30, 20), 0);
    const auto pointer = static_cast<int32_t>(sizeof(float*));
    EXPECT_EQ(memory.RequestSizes(), (std::vector<int32_t>{20 * pointer, 600 * 4, 20 * pointer, 600 * 4}));
    spreader.Release();
    // The second call must do nothing, and so must the destructor at the end of this scope:
    // BadReleases is checked after it.
    spreader.Release();
    EXPECT_EQ(memory.OutstandingBlocks(), 0);
  }
  EXPECT_EQ(memory.BadReleases(), 0);
}

TEST(InkSpreader, RefusedPlaneGivesTwoAndGivesEverythingBack) {
  // Init makes four requests, so each one fails once. At k = 4 three blocks are already held, and
  // they must be back while the spreader still exists, so Init itself has to return them.
  for (int64_t k = 1; k <= 4; ++k) {
    CountingMemory memory;
    InkSpreader spreader(&memory);
    memory.RefuseRequest(k);
    EXPECT_EQ(spreader.Init(30, 20), 2) << k;
    EXPECT_EQ(memory.OutstandingBlocks(), 0) << k;
  }
}

TEST(InkSpreader, FullInkFadesOutAcrossTheZoneOverPaper) {
  CountingMemory memory;
  SpreadTile tile(16, 7, 3);
  tile.Strip(5, 3, 9);
  const std::vector<uint8_t> before = tile.plane;
  Spread(tile, 10, memory);
  const int32_t y = 3;
  // Darkest next to the ink, lighter toward the zone's far side, and nothing outside the zone moves.
  for (int32_t x = 5; x < 9; ++x)
    EXPECT_LT(tile.plane[tile.At(x, y)], 255) << x;
  for (int32_t x = 6; x < 9; ++x)
    EXPECT_GE(tile.plane[tile.At(x, y)], tile.plane[tile.At(x - 1, y)]) << x;
  EXPECT_LT(tile.plane[tile.At(5, y)], tile.plane[tile.At(8, y)]);
  for (size_t i = 0; i < before.size(); ++i) {
    // No byte gets lighter, not even in columns 3 and 4, which are ink inside the zone: they
    // average only pixels at least as deep, all 0.
    EXPECT_LE(tile.plane[i], before[i]);
    if (tile.zone[i] == 0) {
      EXPECT_EQ(tile.plane[i], before[i]);
    }
  }
}

struct UnchangedCase {
  const char* name;
  uint8_t trapWidth;
  bool zone;
};

class InkSpreaderUnchanged : public testing::TestWithParam<UnchangedCase> {};

TEST_P(InkSpreaderUnchanged, LeavesThePlane) {
  CountingMemory memory;
  SpreadTile tile(16, 7, GetParam().trapWidth);
  tile.Strip(5, 3, GetParam().zone ? 9 : 3);
  const std::vector<uint8_t> before = tile.plane;
  Spread(tile, 10, memory);
  EXPECT_EQ(tile.plane, before);
}

INSTANTIATE_TEST_SUITE_P(InkSpreader, InkSpreaderUnchanged,
                         testing::Values(UnchangedCase{"EmptyZone", 3, false},
                                         UnchangedCase{"EdgeWithoutTrapWidth", 0, true}),
                         [](const testing::TestParamInfo<UnchangedCase>& info) { return info.param.name; });

TEST(InkSpreader, CorePixelWithOnlyFartherZoneNeighboursKeepsItsValue) {
  CountingMemory memory;
  SpreadTile tile(3, 3, 3);
  // All distances are equal and all pixels lie in the zone, so no neighbour is strictly nearer the
  // boundary, and distance 1 is far from the limit of 6. The differing bytes would reveal any
  // averaging.
  for (size_t i = 0; i < tile.pixels.size(); ++i) {
    tile.pixels[i] = {1.0, &tile.edge, 0};
    tile.zone[i] = kZone;
    tile.plane[i] = static_cast<uint8_t>(20 * i);
  }
  const std::vector<uint8_t> before = tile.plane;
  Spread(tile, 6, memory);
  EXPECT_EQ(tile.plane, before);
}

TEST(InkSpreader, MatchesThePassesAsDefinedOnARandomField) {
  CountingMemory memory;
  SpreadTile tile(23, 17, 2);
  std::mt19937 random(7);
  // With limit 5 these distances reach each branch: too deep, inside the ink, paper side, near the
  // limit and beyond it.
  std::uniform_int_distribution<int32_t> distance(-4, 7);
  std::uniform_int_distribution<int32_t> byte(0, 255);
  for (size_t i = 0; i < tile.pixels.size(); ++i) {
    tile.pixels[i] = {static_cast<double>(distance(random)), byte(random) < 20 ? nullptr : &tile.edge, 0};
    tile.zone[i] = byte(random) < 180 ? kZone : 0;
    tile.plane[i] = static_cast<uint8_t>(byte(random));
  }
  const std::vector<uint8_t> expected = SpreadByDefinition(tile, 8);
  Spread(tile, 8, memory);
  EXPECT_EQ(tile.plane, expected);
}

}  // namespace
}  // namespace inktrap
