#include "manual/side_sampler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "manual/edge_scratch.h"
#include "manual/manual_trap_engine.h"
#include "manual_scene.h"

namespace inktrap {
namespace {

using host::RasterOp;

SideHistogram Histogram(std::initializer_list<std::pair<int32_t, int32_t>> bins) {
  SideHistogram histogram;
  for (const auto& [value, count] : bins) {
    histogram.bins[value] += count;
    histogram.total += count;
  }
  return histogram;
}

TEST(SideSampler, HistogramValueIsTheDominantModeOrTheMean) {
  EXPECT_EQ(HistogramValue(Histogram({{100, 6}, {200, 4}})), 100);
  EXPECT_EQ(HistogramValue(Histogram({{100, 5}, {200, 5}})), 150);
  // Mode 7 wins the tie with 9 but holds only 3 of 7: the mean, truncated.
  EXPECT_EQ(HistogramValue(Histogram({{7, 3}, {9, 3}, {250, 1}})), 42);
}

struct RangeCase {
  int32_t a;
  int32_t b;
  int32_t point;
  bool measured;
};

class MeasuredRange : public testing::TestWithParam<RangeCase> {};

// Only one point has samples: the stretch is measured exactly when that point lies in its range.
TEST_P(MeasuredRange, MeasuresTheMiddleOfTheStretch) {
  const RangeCase& c = GetParam();
  EdgeList edges{new Edge};
  edges[0]->points.resize(101);
  {
    EdgeScratch<SideSampleList> samples(
        edges, [](const Edge& edge) { return SideSampleList(edge.points.size(), 2); });
    SideSampleList& list = EdgeScratch<SideSampleList>::Of(*edges[0]);
    list[c.point] = {2, 3};
    list.NegativeSums(c.point)[0] = 2 * 40;
    list.NegativeSums(c.point)[1] = 2 * 41;
    list.PositiveSums(c.point)[0] = 3 * 200;
    list.PositiveSums(c.point)[1] = 3 * 201;
    std::vector<int32_t> negative(2, -1);
    std::vector<int32_t> positive(2, -1);
    EXPECT_EQ(MeasureSides(*edges[0], c.a, c.b, 2, negative, positive), c.measured);
    if (c.measured) {
      EXPECT_EQ(negative, (std::vector<int32_t>{40, 41}));
      EXPECT_EQ(positive, (std::vector<int32_t>{200, 201}));
    }
  }
  EXPECT_EQ(edges[0]->scratchLink, nullptr);
  delete edges[0];
}

INSTANTIATE_TEST_SUITE_P(SideSampler, MeasuredRange,
                         testing::Values(RangeCase{0, 100, 6, true}, RangeCase{0, 100, 5, false},
                                         RangeCase{0, 100, 94, true}, RangeCase{0, 100, 95, false},
                                         RangeCase{0, 20, 6, true}, RangeCase{0, 20, 5, false},
                                         RangeCase{0, 20, 14, true}, RangeCase{0, 20, 15, false},
                                         RangeCase{0, 10, 1, true}, RangeCase{0, 10, 0, false},
                                         RangeCase{0, 10, 9, true}, RangeCase{0, 10, 10, false}));

TEST(SideSampler, VariationIsTheLargestNeighbourDifferenceAtMost200InsideTheArea) {
  // Two planes of 5 x 4; plane 1 holds one pixel 29 above its neighbours, plane 0 one 255 below.
  std::vector<uint8_t> plane0(20, 255);
  std::vector<uint8_t> plane1(20, 100);
  plane0[4] = 0;  // (4, 0), on the border
  plane1[5 + 2] = 129;
  const uint8_t* planes[] = {plane0.data(), plane1.data()};
  std::vector<uint8_t> out(20, 0xA5);
  BuildVariationMap(planes, 5, 4, 2, {0, 0, 5, 4}, out.data());
  const std::vector<uint8_t> expected{0, 0,  0,  0,   0,  //
                                      0, 29, 29, 200, 0,  //
                                      0, 29, 29, 29,  0,  //
                                      0, 0,  0,  0,   0};
  EXPECT_EQ(out, expected);
  // Outside the area asked for, nothing is measured.
  BuildVariationMap(planes, 5, 4, 2, {2, 1, 4, 3}, out.data());
  const std::vector<uint8_t> inArea{0, 0, 0,  0,   0,  //
                                    0, 0, 29, 200, 0,  //
                                    0, 0, 29, 29,  0,  //
                                    0, 0, 0,  0,   0};
  EXPECT_EQ(out, inArea);
  // Two rows are all border.
  std::fill(out.begin(), out.end(), 0xA5);
  BuildVariationMap(planes, 5, 2, 2, {0, 0, 5, 2}, out.data());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 10), std::vector<uint8_t>(10, 0));
}

// Channel 0 is 40 left of x = 50 and paper right of it; channel 1 is paper left and 90 right; the
// reference channel 2 is 30 left and 220 right. The trap edge walks down x = 50 from y = 10 to 90, so the
// right side is its negative side.
struct TwoColourScene : ManualScene {
  TwoColourScene() : ManualScene(100, 100) {
    raster.Fill(0, {0, 0, 50, 100}, 40);
    raster.Fill(1, {50, 0, 100, 100}, 90);
    raster.Fill(2, {0, 0, 50, 100}, 30);
    raster.Fill(2, {50, 0, 100, 100}, 220);
    edge = AddEdge(Walk({{50, 10}, {50, 90}}), true);
  }
  Edge* edge;
};

TEST(SideSampler, SumsTheFlatPixelsWithinSixOfEachPointPerSide) {
  TwoColourScene scene;
  ManualTrapEngine& engine = scene.Build();
  EdgeScratch<SideSampleList> samples(scene.trapEdges,
                                      [](const Edge& edge) { return SideSampleList(edge.points.size(), 4); });
  ASSERT_EQ(engine.SampleSides(), 0);
  const SideSampleList& list = EdgeScratch<SideSampleList>::Of(*scene.edge);
  // The first point has no step into it; every other point owns the row above it. Columns 49 and 50 are
  // not flat; 44 to 48 (distance 6 to 2) and 51 to 55 (-2 to -6) are sampled.
  EXPECT_EQ(list[0].negativeCount, 0);
  EXPECT_EQ(list[0].positiveCount, 0);
  for (size_t i = 1; i < list.size(); ++i) {
    ASSERT_EQ(list[i].negativeCount, 5) << i;
    ASSERT_EQ(list[i].positiveCount, 5) << i;
    EXPECT_EQ(std::vector<int32_t>(list.NegativeSums(i), list.NegativeSums(i) + 4),
              (std::vector<int32_t>{5 * 255, 5 * 90, 5 * 220, 0}));
    EXPECT_EQ(std::vector<int32_t>(list.PositiveSums(i), list.PositiveSums(i) + 4),
              (std::vector<int32_t>{5 * 40, 5 * 255, 5 * 30, 0}));
  }
  EXPECT_EQ(scene.raster.CountOf(RasterOp::kReadMask), 0);
  EXPECT_EQ(scene.raster.CountOf(RasterOp::kReadChannel), 3);
  // The variation buffer went back; the engine's two remain.
  EXPECT_EQ(scene.memory.OutstandingBlocks(), 2);
}

TEST(SideSampler, MaskIsReadOnlyForTheMaskRules) {
  for (const int32_t rule : {0, 1, 2, 3, 4, 5}) {
    TwoColourScene scene;
    scene.settings.directionRule = rule;
    ManualTrapEngine& engine = scene.Build();
    EdgeScratch<SideSampleList> samples(
        scene.trapEdges, [](const Edge& edge) { return SideSampleList(edge.points.size(), 4); });
    ASSERT_EQ(engine.SampleSides(), 0);
    EXPECT_EQ(scene.raster.CountOf(RasterOp::kReadMask), rule == 1 || rule == 2 ? 1 : 0) << rule;
  }
}

TEST(SideSampler, RefusedVariationBufferEndsClassificationWithNoEdgeChanged) {
  TwoColourScene scene;
  scene.memory.RefuseRequest(3);
  ManualTrapEngine& engine = scene.Build();
  ASSERT_TRUE(engine.Ready());
  const TrapSpec before = scene.edge->trapSpec;
  EXPECT_EQ(engine.ClassifyEdges(), 2);
  EXPECT_EQ(scene.edge->trapSpec.trapMode, before.trapMode);
  EXPECT_EQ(scene.edge->trapSpec.trapDirection, before.trapDirection);
  EXPECT_EQ(scene.edge->scratchLink, nullptr);
  EXPECT_EQ(scene.memory.OutstandingBlocks(), 2);
  EXPECT_EQ(scene.raster.CountOf(RasterOp::kReadChannel), 0);
  scene.engine.reset();
  EXPECT_EQ(scene.memory.OutstandingBlocks(), 0);
}

}  // namespace
}  // namespace inktrap
