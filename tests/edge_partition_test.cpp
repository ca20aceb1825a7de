/*
 * Checks how an older edge is cut into pieces where it comes close to a trap edge. The first tests
 * pass a nearness value per point straight to CutAtClosestApproach, on straight edges whose x
 * equals the point index. The later ones build a small scene, run PartitionEdges and look at the
 * engine's context edges and at the scene's edge list, which the call rewrites. In both groups the
 * expected pieces are written as index ranges into the uncut edge, so they also show which points
 * two neighbouring pieces share.
 */
#include "manual/edge_partition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "automatic/ink_edge_set.h"
#include "manual/manual_trap_engine.h"
#include "manual_scene.h"

namespace inktrap {
namespace {

// Both ends are inclusive, so {12, 13} stands for two points.
struct Range {
  int32_t first;
  int32_t last;
};

// Points (i, 0) for i = 0 .. n - 1.
Edge StraightEdge(int32_t n) {
  // Because x equals the index, a failed comparison shows directly which point of the edge a piece
  // holds.
  Edge edge;
  for (int32_t i = 0; i < n; ++i)
    edge.points.push_back({static_cast<double>(i), 0.0});
  return edge;
}

// Expects `piece` to hold the points of `edge` over the ranges, in order.
void ExpectPoints(const Edge& piece, const Edge& edge, const std::vector<Range>& ranges) {
  // The ranges are laid end to end, so they may overlap or run backwards around a loop: {12, 28},
  // {0, 13} describes a piece of 17 + 14 = 31 points. Coordinates are compared exactly, since a
  // piece copies points and computes none.
  std::vector<EdgePoint> expected;
  for (const Range& range : ranges) {
    for (int32_t i = range.first; i <= range.last; ++i)
      expected.push_back(edge.points[i]);
  }
  // The sizes must agree before the loop, which indexes both lists by the same i.
  ASSERT_EQ(piece.points.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(piece.points[i].x, expected[i].x) << i;
    EXPECT_EQ(piece.points[i].y, expected[i].y) << i;
  }
}

// Nearness that falls to 0 at point m and rises by one per point on both sides, at most 9.
std::vector<uint8_t> TouchingAt(int32_t n, int32_t m) {
  std::vector<uint8_t> nearness(n);
  // With n = 30 and m = 12, point 10 gets 2, point 12 gets 0, and the points up to 3 and from 21
  // on get 9.
  for (int32_t i = 0; i < n; ++i)
    nearness[i] = static_cast<uint8_t>(std::min(std::abs(i - m), 9));
  return nearness;
}

// One nearness profile, with the pieces it must give in output order. An empty list of pieces
// means that the whole edge vanishes.
struct CutCase {
  const char* name;
  std::vector<uint8_t> nearness;
  std::vector<std::vector<Range>> pieces;
};

class NearnessWalk : public testing::TestWithParam<CutCase> {};

TEST_P(NearnessWalk, CutsAtTheClosestApproach) {
  const CutCase& c = GetParam();
  const Edge edge = StraightEdge(static_cast<int32_t>(c.nearness.size()));
  EdgeList pieces;
  CutAtClosestApproach(edge, c.nearness, pieces);
  ASSERT_EQ(pieces.size(), c.pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i)
    ExpectPoints(*pieces[i], edge, c.pieces[i]);
  DestroyEdges(pieces);
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A piece reaches one point past the closest approach, so touching at 12 gives 0 to 13 and 12 to
// 29, which share two points. In the seven-step case the zeros next to the far run are at 4 and 8,
// giving points 3 to 9. With a far run one point shorter the range would be 3 to 8, and that inner
// piece is dropped. A piece that reaches an end of the edge is kept however short, as 8 to 11
// shows. A constant nearness of 4 leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    EdgePartition, NearnessWalk,
    testing::Values(CutCase{"AlwaysFar", std::vector<uint8_t>(12, 255), {{{0, 11}}}},
                    CutCase{"AlwaysWithinFour", std::vector<uint8_t>(12, 4), {}},
                    CutCase{"TouchingOnce", TouchingAt(30, 12), {{{0, 13}}, {{12, 29}}}},
                    // The backward scan stops at the 0 before the far run, the forward one at the 0 after it.
                    CutCase{"InnerPieceOfSixSteps",
                            Concat(Concat(std::vector<uint8_t>(5, 0), std::vector<uint8_t>(2, 9)),
                                   std::vector<uint8_t>(8, 0)),
                            {}},
                    CutCase{"InnerPieceOfSevenSteps",
                            Concat(Concat(std::vector<uint8_t>(5, 0), std::vector<uint8_t>(3, 9)),
                                   std::vector<uint8_t>(8, 0)),
                            {{{3, 9}}}},
                    CutCase{"EndPieceOfAnyLength",
                            Concat(std::vector<uint8_t>(10, 0), std::vector<uint8_t>(2, 9)),
                            {{{8, 11}}}}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

struct JoinCase {
  double lastX;  // the last point is (lastX, 0); the first is (0, 0)
  bool joined;
  int32_t lastKept;  // the last point joined in front of the first piece
};

class LastPieceJoin : public testing::TestWithParam<JoinCase> {};

TEST_P(LastPieceJoin, JoinsTheLastPieceInFrontOfTheFirstWhenTheEndsMeet) {
  const JoinCase& c = GetParam();
  Edge edge = StraightEdge(30);
  // Moving only the last point sets the gap between the ends to lastX without changing any index
  // or nearness value.
  edge.points.back().x = c.lastX;
  EdgeList pieces;
  CutAtClosestApproach(edge, TouchingAt(30, 12), pieces);
  if (c.joined) {
    ASSERT_EQ(pieces.size(), 1u);
    ExpectPoints(*pieces[0], edge, {{12, c.lastKept}, {0, 13}});
  } else {
    ASSERT_EQ(pieces.size(), 2u);
  }
  DestroyEdges(pieces);
}

// At gaps of 0 and 0.1 the last point nearly repeats the first and is left out of the join, which
// then ends at 28. At 1.5 it is a point of its own and stays. At 2.0 the ends count as apart and
// both pieces remain.
INSTANTIATE_TEST_SUITE_P(EdgePartition, LastPieceJoin,
                         testing::Values(JoinCase{0.0, true, 28}, JoinCase{0.1, true, 28},
                                         JoinCase{1.5, true, 29}, JoinCase{2.0, false, 0}));

TEST(EdgePartition, PieceTakesTheTrapSpecAndIsNewOfItsEdge) {
  Edge edge = StraightEdge(12);
  edge.isNew = -3;
  edge.trapSpec.trapMode = 1;
  edge.trapSpec.inkTable[9] = 2;
  edge.trapSpec.spareByte = 44;
  // The bounds, node and mark get values unlike their defaults, so the checks below can tell a
  // fresh field from a copied one.
  edge.left = 7;
  edge.startNode = 4;
  edge.visitMark = 2;
  EdgeList pieces;
  // A nearness of 255 throughout keeps the edge in one piece, so that piece shows plainly what is
  // carried over.
  CutAtClosestApproach(edge, std::vector<uint8_t>(12, 255), pieces);
  ASSERT_EQ(pieces.size(), 1u);
  const Edge& piece = *pieces[0];
  EXPECT_EQ(piece.isNew, -3);
  EXPECT_EQ(piece.trapSpec.trapMode, 1);
  EXPECT_EQ(piece.trapSpec.inkTable[9], 2);
  EXPECT_EQ(piece.trapSpec.spareByte, 44);
  EXPECT_EQ(piece.left, 0);
  EXPECT_EQ(piece.startNode, -1);
  EXPECT_EQ(piece.visitMark, -1);
  EXPECT_EQ(piece.scratchLink, nullptr);
  DestroyEdges(pieces);
}

TEST(EdgePartition, WithoutOlderEdgesKeepsTheListAndTakesTheUntrappedNewEdges) {
  ManualScene scene(100, 100);
  Edge* untrapped = scene.AddEdge(Walk({{10, 10}, {10, 40}}), false);
  Edge* trapped = scene.AddEdge(Walk({{50, 10}, {50, 40}}), true);
  // The list is copied first because PartitionEdges works on the scene's own list.
  const EdgeList before = scene.allEdges;
  ManualTrapEngine& engine = scene.Build();
  engine.PartitionEdges();
  EXPECT_EQ(scene.allEdges, before);
  EXPECT_EQ(engine.ContextEdges(), EdgeList{untrapped});
  EXPECT_NE(trapped, nullptr);
}

TEST(EdgePartition, NullEntriesOfTheHostListAreSkipped) {
  ManualScene scene(100, 100);
  Edge* untrapped = scene.AddEdge(Walk({{10, 10}, {10, 40}}), false);
  // One null goes before the edge and one after it, so a loop that stops at a null, or reads
  // through it, fails.
  scene.allEdges.insert(scene.allEdges.begin(), nullptr);
  scene.allEdges.push_back(nullptr);
  ManualTrapEngine& engine = scene.Build();
  engine.PartitionEdges();
  EXPECT_EQ(engine.ContextEdges(), EdgeList{untrapped});
}

// A trap edge down x = 50 and an older edge along y = 50 from x = 20 to 80 that crosses it.
TEST(EdgePartition, OlderEdgeCrossingATrapEdgeIsCutOnBothSidesOfTheCrossing) {
  ManualScene scene(200, 200);
  Edge* old = scene.AddEdge(Walk({{20, 50}, {80, 50}}), false, 0);
  old->trapSpec.trapMode = 1;
  Edge* fresh = scene.AddEdge(Walk({{10, 120}, {60, 120}}), false, 1);
  Edge* trapped = scene.AddEdge(Walk({{50, 0}, {50, 100}}), true);
  // The older edge leaves the scene's list during partitioning, so its points are copied
  // beforehand for the comparison.
  const Edge copy = *old;
  ManualTrapEngine& engine = scene.Build();
  engine.PartitionEdges();
  // Nearness is 50 - x left of the trap edge, 0 on it and x - 49 right of it: the pieces meet around x = 50.
  ASSERT_EQ(engine.ContextEdges().size(), 3u);
  EXPECT_EQ(engine.ContextEdges()[0], fresh);
  const Edge& left = *engine.ContextEdges()[1];
  const Edge& right = *engine.ContextEdges()[2];
  // Point i lies at x = 20 + i, which puts the crossing at i = 30. The left piece ends one point
  // past it, at x = 51, and the right piece starts on it, at x = 50.
  ExpectPoints(left, copy, {{0, 31}});
  ExpectPoints(right, copy, {{30, 60}});
  EXPECT_EQ(left.trapSpec.trapMode, 1);
  EXPECT_EQ(left.isNew, 0);
  // The trapped edge comes first although it was added last. The untrapped new edge follows, and
  // the pieces take the place of the older edge at the end.
  EXPECT_EQ(scene.allEdges, (EdgeList{trapped, fresh, engine.ContextEdges()[1], engine.ContextEdges()[2]}));
}

TEST(EdgePartition, OlderEdgeAlongsideATrapEdgeLeavesNoPiece) {
  ManualScene scene(200, 200);
  // The two edges run two pixels apart over the older edge's whole length, so no point gets far
  // enough away to start a piece.
  scene.AddEdge(Walk({{20, 52}, {80, 52}}), false, 0);
  Edge* trapped = scene.AddEdge(Walk({{10, 50}, {90, 50}}), true);
  ManualTrapEngine& engine = scene.Build();
  engine.PartitionEdges();
  EXPECT_TRUE(engine.ContextEdges().empty());
  EXPECT_EQ(scene.allEdges, EdgeList{trapped});
}

TEST(EdgePartition, OlderEdgeOutsideTheWorkingCellsKeepsAllItsPoints) {
  ManualScene scene(2500, 200);
  Edge* old = scene.AddEdge(Walk({{2100, 50}, {2100, 55}}), false, 0);
  scene.AddEdge(Walk({{2101, 50}, {2101, 55}}), true);
  const Edge copy = *old;
  // The area given here ends at x = 900, far from both edges. The trap edge lies one pixel from
  // the older one and would leave no piece if the distance were measured.
  ManualTrapEngine& engine = scene.Build({0, 0, 900, 200});
  engine.PartitionEdges();
  ASSERT_EQ(engine.ContextEdges().size(), 1u);
  ExpectPoints(*engine.ContextEdges()[0], copy, {{0, 5}});
}

// x = -1 still lies in the grid's first column, but on no pixel of the tile: the point is not measured
// rather than read from before the start of the field.
TEST(EdgePartition, PointsLeftOfTheRasterAreNotMeasured) {
  ManualScene scene(100, 100);
  Edge* old = scene.AddEdge(Walk({{-1, 0}, {-1, 20}}), false, 0);
  scene.AddEdge(Walk({{0, 0}, {0, 20}}), true);
  const Edge copy = *old;
  ManualTrapEngine& engine = scene.Build();
  engine.PartitionEdges();
  ASSERT_EQ(engine.ContextEdges().size(), 1u);
  // All 21 points are one pixel from the trap edge, yet they survive: a point that is not measured
  // counts as far away.
  ExpectPoints(*engine.ContextEdges()[0], copy, {{0, 20}});
}

}  // namespace
}  // namespace inktrap
