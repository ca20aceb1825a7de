#include "manual/junction_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "manual/manual_trap_engine.h"
#include "manual_scene.h"

namespace inktrap {
namespace {

void ExpectLine(const std::vector<EdgePoint>& line, const std::vector<EdgePoint>& expected) {
  ASSERT_EQ(line.size(), expected.size());
  for (size_t i = 0; i < line.size(); ++i) {
    EXPECT_DOUBLE_EQ(line[i].x, expected[i].x) << i;
    EXPECT_DOUBLE_EQ(line[i].y, expected[i].y) << i;
  }
}

TEST(JunctionGraph, EdgeAngleRunsCounterClockwiseFromTheRight) {
  EXPECT_EQ(EdgeAngle(1, 0), 6.2831853);
  EXPECT_DOUBLE_EQ(EdgeAngle(0, 1), 3.14159265 - M_PI / 2);
  EXPECT_EQ(EdgeAngle(-1, 0), 3.14159265);
  EXPECT_DOUBLE_EQ(EdgeAngle(1, 1), M_PI / 4);
  EXPECT_DOUBLE_EQ(EdgeAngle(1, -1), 6.2831853 - M_PI / 4);
  EXPECT_EQ(EdgeAngle(1e-7, 0), 0.0);
}

struct ConnectorCase {
  EdgePoint from;
  EdgePoint to;
  std::vector<EdgePoint> line;
};

class Connector : public testing::TestWithParam<ConnectorCase> {};

TEST_P(Connector, StepsPixelByPixel) {
  const ConnectorCase& c = GetParam();
  ExpectLine(DrawConnector(c.from, c.to), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    JunctionGraph, Connector,
    testing::Values(ConnectorCase{{0, 0}, {0, 3}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
                    ConnectorCase{{0, 0}, {-2, 0}, {{0, 0}, {-1, 0}, {-2, 0}}},
                    ConnectorCase{{0, 0}, {3, 1}, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {3, 1}}},
                    ConnectorCase{{0, 0}, {1, 3}, {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 3}}},
                    // The last step falls short of an end off the pixel grid, which is then added.
                    ConnectorCase{{0, 0}, {2.5, 0.5}, {{0, 0}, {1, 0}, {2, 0}, {2.5, 0.5}}},
                    // Ends no raster has, from a host's edge stream, must not make the walk endless.
                    ConnectorCase{{0, 0}, {std::nan(""), 5}, {{0, 0}}},
                    ConnectorCase{{0, 0}, {3, 1e300}, {{0, 0}}},
                    // Nor may ends far apart, which an outline's end never is, make it take all memory.
                    ConnectorCase{{0, 0}, {2e9, -3}, {{0, 0}, {2e9, -3}}},
                    ConnectorCase{{5, 5}, {5, 70}, {{5, 5}, {5, 70}}}));

TEST(JunctionGraph, EndsWithinFiveShareANodeAndOnlyTrapEdgesCreateOne) {
  Edge a;
  a.points = Walk({{10, 50}, {48, 50}});
  Edge b;
  b.points = Walk({{50, 53}, {50, 90}});  // L1 5 from a's end
  Edge c;
  c.points = Walk({{48, 56}, {48, 90}});  // L1 6 from a's end
  Edge shortEdge;
  shortEdge.points = Walk({{48, 50}, {48, 58}});  // 9 points
  std::vector<std::unique_ptr<JunctionNode>> nodes;
  CollectEdgeEnds(&a, nodes, true);
  CollectEdgeEnds(&shortEdge, nodes, true);
  CollectEdgeEnds(&b, nodes, false);
  CollectEdgeEnds(&c, nodes, false);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0]->x, 10);
  EXPECT_EQ(nodes[0]->edges, EdgeList{&a});
  EXPECT_EQ(nodes[1]->x, 48);
  EXPECT_EQ(nodes[1]->y, 50);
  EXPECT_EQ(nodes[1]->edges, (EdgeList{&a, &b}));
  EXPECT_EQ(nodes[1]->gapFirst, 0);
  EXPECT_EQ(nodes[1]->gapBreaks, 0);
}

TEST(JunctionGraph, ClosedOutlineAloneMakesNoJunction) {
  ManualScene scene(100, 100);
  Edge* outline = scene.AddEdge(Walk({{10, 10}, {30, 10}, {30, 30}, {10, 30}, {10, 10}}), true);
  ManualTrapEngine& engine = scene.Build();
  engine.BuildJunctions();
  ASSERT_EQ(engine.JunctionGraphs().size(), 1u);
  EXPECT_TRUE(engine.JunctionGraphs()[0].nodes.empty());
  EXPECT_EQ(engine.JunctionGraphs()[0].edges, EdgeList{outline});
  EXPECT_EQ(outline->startNode, -1);
  EXPECT_EQ(outline->endNode, -1);
  EXPECT_EQ(outline->visitMark, 0);
}

// Edge a runs right and ends at (48, 50); edge b starts at (50, 52) and runs down.
TEST(JunctionGraph, TwoEdgesMeetingAreDrawnIntoTheJunctionPoint) {
  ManualScene scene(100, 100);
  Edge* a = scene.AddEdge(Walk({{10, 50}, {48, 50}}), true);
  Edge* b = scene.AddEdge(Walk({{50, 52}, {50, 90}}), true);
  const std::vector<EdgePoint> aBefore = a->points;
  ManualTrapEngine& engine = scene.Build();
  engine.BuildJunctions();
  const JunctionGraph& graph = engine.JunctionGraphs()[0];
  ASSERT_EQ(graph.nodes.size(), 1u);
  const JunctionNode& node = *graph.nodes[0];
  EXPECT_EQ(a->endNode, 0);
  EXPECT_EQ(a->startNode, -1);
  EXPECT_EQ(b->startNode, 0);
  EXPECT_EQ(b->endNode, -1);
  // a already runs straight into the junction point; b's connector runs from (50, 54) to it and keeps the
  // pixel that a's connector claimed first.
  ExpectLine(a->points, aBefore);
  ExpectLine(std::vector<EdgePoint>(b->points.begin(), b->points.begin() + 8),
             {{48, 50}, {48, 51}, {49, 51}, {49, 52}, {49, 53}, {50, 53}, {50, 54}, {50, 55}});
  EXPECT_EQ(b->points.back().y, 90);
  // a leaves the node at pi (to the left), b at 2pi - atan(2) (down and to the right).
  EXPECT_EQ(node.edges, (EdgeList{a, b}));
  // Two edges leave two gaps that fold to the same width; either way a runs on into b.
  EXPECT_EQ(node.gapSecond, 1 - node.gapFirst);
  EXPECT_EQ(node.gapBreaks, 0);
}

struct TCase {
  bool rightStartsAtNode;
  uint8_t gapBreaks;
};

class TJunction : public testing::TestWithParam<TCase> {};

// A bar of two edges along y = 50 broken at x = 50 and a stem coming up x = 50 from below.
TEST_P(TJunction, WidestGapLiesBetweenTheTwoHalvesOfTheBar) {
  ManualScene scene(100, 100);
  Edge* left = scene.AddEdge(Walk({{10, 50}, {48, 50}}), true);
  Edge* stem = scene.AddEdge(Walk({{50, 90}, {50, 52}}), true);
  Edge* right = scene.AddEdge(
      GetParam().rightStartsAtNode ? Walk({{52, 50}, {90, 50}}) : Walk({{90, 50}, {52, 50}}), true);
  ManualTrapEngine& engine = scene.Build();
  engine.BuildJunctions();
  const JunctionGraph& graph = engine.JunctionGraphs()[0];
  ASSERT_EQ(graph.nodes.size(), 1u);
  const JunctionNode& node = *graph.nodes[0];
  // Angles: left pi, stem 2pi - atan(2), right 2pi.
  EXPECT_EQ(node.edges, (EdgeList{left, stem, right}));
  EXPECT_EQ(node.gapFirst, 0);
  EXPECT_EQ(node.gapSecond, 2);
  EXPECT_EQ(node.gapBreaks, GetParam().gapBreaks);
}

INSTANTIATE_TEST_SUITE_P(JunctionGraph, TJunction, testing::Values(TCase{true, 0}, TCase{false, 1}));

TEST(JunctionGraph, ContextEdgesJoinWithinFiveAndEnterTheGraph) {
  ManualScene scene(100, 100);
  Edge* a = scene.AddEdge(Walk({{10, 50}, {48, 50}}), true);
  Edge* b = scene.AddEdge(Walk({{50, 52}, {50, 90}}), true);
  Edge* near = scene.AddEdge(Walk({{48, 10}, {48, 45}}), false);           // ends 5 from the node
  Edge* far = scene.AddEdge(Walk({{90, 10}, {54, 10}, {54, 50}}), false);  // ends 6 from it
  ManualTrapEngine& engine = scene.Build();
  engine.PartitionEdges();
  engine.BuildJunctions();
  const JunctionGraph& graph = engine.JunctionGraphs()[0];
  ASSERT_EQ(graph.nodes.size(), 1u);
  EXPECT_EQ(graph.nodes[0]->edges.size(), 3u);
  EXPECT_EQ(near->endNode, 0);
  EXPECT_EQ(far->endNode, -1);
  EXPECT_EQ(far->visitMark, 0);
  EXPECT_EQ(graph.edges, (EdgeList{a, b, near}));
}

TEST(JunctionGraph, EdgesAtTheSameAngleKeepOnlyTheFirst) {
  ManualScene scene(100, 100);
  Edge* a = scene.AddEdge(Walk({{10, 50}, {48, 50}}), true);
  Edge* b = scene.AddEdge(Walk({{20, 50}, {48, 50}}), true);
  ManualTrapEngine& engine = scene.Build();
  engine.BuildJunctions();
  const JunctionGraph& graph = engine.JunctionGraphs()[0];
  ASSERT_EQ(graph.nodes.size(), 1u);
  EXPECT_EQ(graph.nodes[0]->edges, EdgeList{a});
  EXPECT_EQ(b->endNode, 0);
  EXPECT_EQ(graph.nodes[0]->gapFirst, 0);
  EXPECT_EQ(graph.nodes[0]->gapBreaks, 0);
}

}  // namespace
}  // namespace inktrap
