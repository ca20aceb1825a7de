/*
 * Finds the points where ends of edges meet and redraws those ends so that they run into one
 * shared point. Edge ends are first gathered into nodes, nodes with too few edges are dropped, and
 * the edges then receive the positions of their nodes. Only after that is each node joined: the
 * edges' points are changed in place, the node's edges are sorted by angle and its widest gap is
 * recorded. The finished graph is appended to the engine's list and refers to the edges by plain
 * pointers, so it does not keep them alive.
 */
#include "manual/junction_graph.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "manual/manual_trap_engine.h"

namespace inktrap {
namespace {

constexpr double kTwoPi = 6.2831853;
constexpr double kPi = 3.14159265;
constexpr double kShortestDirection = 1e-6;
// An edge end's points closer than sqrt(20) to the junction give way to the straight connector.
constexpr double kConnectorSquaredReach = 20.0;
constexpr size_t kShortestJunctionEdge = 10;
constexpr double kStraight = 1e-6;
constexpr double kArrived = 1e-4;

double SquaredDistance(const EdgePoint& a, const EdgePoint& b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// Draws the connectors of every edge end at node m into the junction point, orders the node's edges by
// angle and finds the widest gap between neighbours.
void JoinAtNode(JunctionGraph& graph, int32_t m, int32_t rasterWidth) {
  JunctionNode& node = *graph.nodes[m];
  const EdgePoint v{node.x, node.y};
  std::map<double, Edge*> byAngle;
  // Pixels already covered by a connector of this junction: a later connector stops where it meets one.
  std::set<int64_t> claimed;
  // Returns true the first time a pixel is seen. The key is the pixel's raster index: at width 100
  // the point (7, 3) becomes 307.
  auto claim = [&claimed, rasterWidth](const EdgePoint& p) {
    return claimed.insert(static_cast<int64_t>(p.y * rasterWidth + p.x)).second;
  };
  for (Edge* edge : node.edges) {
    std::vector<EdgePoint>& points = edge->points;
    // An edge may both start and end at this node, so the two ends are tested independently.
    if (edge->startNode == m) {
      // If no point is far enough away, g stays at the last point and the connector replaces the
      // whole edge.
      size_t g = points.size() - 1;
      for (size_t i = 0; i < points.size(); ++i) {
        if (SquaredDistance(points[i], v) >= kConnectorSquaredReach) {
          g = i;
          break;
        }
      }
      const EdgePoint p = points[g];
      byAngle.emplace(EdgeAngle(p.x - v.x, v.y - p.y), edge);
      // Point g goes too, because the connector drawn to p brings it back.
      points.erase(points.begin(), points.begin() + static_cast<ptrdiff_t>(g) + 1);
      const std::vector<EdgePoint> line = DrawConnector(v, p);
      size_t s = 0;
      // The scan runs from the edge towards the junction. If index 1 is the first pixel found
      // taken, points 1 onwards are kept: the shared pixel stays, so the two edges still touch.
      for (size_t j = line.size(); j-- > 0;) {
        if (!claim(line[j])) {
          s = j;
          break;
        }
      }
      points.insert(points.begin(), line.begin() + static_cast<ptrdiff_t>(s), line.end());
    }
    // The mirror case: the search goes backwards from the last point, and the connector runs from
    // p to the junction, keeping its points up to and including the first taken pixel.
    if (edge->endNode == m) {
      size_t g = 0;
      for (size_t i = points.size() - 1; i >= 1; --i) {
        if (SquaredDistance(points[i], v) >= kConnectorSquaredReach) {
          g = i;
          break;
        }
      }
      const EdgePoint p = points[g];
      byAngle.emplace(EdgeAngle(p.x - v.x, v.y - p.y), edge);
      points.erase(points.begin() + static_cast<ptrdiff_t>(g), points.end());
      const std::vector<EdgePoint> line = DrawConnector(p, v);
      size_t s = line.size() - 1;
      for (size_t j = 0; j < line.size(); ++j) {
        if (!claim(line[j])) {
          s = j;
          break;
        }
      }
      points.insert(points.end(), line.begin(), line.begin() + static_cast<ptrdiff_t>(s) + 1);
    }
  }

  // The map yields the edges in ascending angle and holds one edge per angle. Context edges enter
  // the graph's list here, once each, at the first junction they reach.
  node.edges.clear();
  for (const auto& [angle, edge] : byAngle) {
    node.edges.push_back(edge);
    if (std::find(graph.edges.begin(), graph.edges.end(), edge) == graph.edges.end())
      graph.edges.push_back(edge);
  }

  const auto count = static_cast<int32_t>(node.edges.size());
  // Starting from the largest angle makes the first gap the one that wraps through zero. For
  // angles 0.5 and 6.0 it is -5.5, which becomes about 0.78.
  double previous = byAngle.rbegin()->first;
  double widest = 0.0;
  int32_t k = 0;
  for (const auto& [angle, edge] : byAngle) {
    double gap = angle - previous;
    if (gap < 0) gap += kTwoPi;
    // Gaps are folded to at most half a turn, so 4.0 counts as about 2.28. On a tie the earlier
    // gap stays.
    if (gap > kPi) gap = kTwoPi - gap;
    if (gap > widest) {
      widest = gap;
      node.gapFirst = k;
      node.gapSecond = (k > 0 ? k : count) - 1;
      const Edge* before = node.edges[node.gapSecond];
      const bool runsOn =
          (edge->startNode == m && before->endNode == m) || (edge->endNode == m && before->startNode == m);
      node.gapBreaks = runsOn ? 0 : 1;
    }
    previous = angle;
    ++k;
  }
}

}  // namespace

// The arcsine covers only the right half-plane, so the sign of dx picks the branch: (1, -1) gives
// about 5.50 and (-1, 1) about 2.36. A direction straight to the right takes the second branch and
// gives a full turn, not 0.
double EdgeAngle(double dx, double dy) {
  const double r = std::sqrt(dx * dx + dy * dy);
  if (r < kShortestDirection) return 0.0;
  const double theta = std::asin(dy / r);
  if (dx > 0) return dy > 0 ? theta : theta + kTwoPi;
  return kPi - theta;
}

std::vector<EdgePoint> DrawConnector(const EdgePoint& from, const EdgePoint& to) {
  // Edge points come from the host's edge stream: a NaN, or a coordinate so large that a unit step no
  // longer changes it, would never reach the end point. No raster has such a pixel to connect.
  constexpr double kLargestCoordinate = 2147483647.0;
  for (const double value : {from.x, from.y, to.x, to.y}) {
    if (!(std::fabs(value) <= kLargestCoordinate)) return {from};
  }
  const double dx = to.x - from.x;
  const double dy = to.y - from.y;
  if (std::fabs(dx) > kLongestConnector || std::fabs(dy) > kLongestConnector) return {from, to};
  const double sx = dx > 0 ? 1.0 : -1.0;
  const double sy = dy > 0 ? 1.0 : -1.0;
  EdgePoint c = from;
  std::vector<EdgePoint> line{c};
  if (std::fabs(dx) < kStraight) {
    // Whole pixels are compared, so a fractional start still ends the loop; the last point keeps
    // the fraction of the start.
    while (std::trunc(c.y) != std::trunc(to.y)) {
      c.y += sy;
      line.push_back(c);
    }
    return line;
  }
  if (std::fabs(dy) < kStraight) {
    while (std::trunc(c.x) != std::trunc(to.x)) {
      c.x += sx;
      line.push_back(c);
    }
    return line;
  }
  // Step along the longer axis; a sideways step follows whenever the accumulated slope passes an integer.
  if (std::fabs(dy) > std::fabs(dx)) {
    const double g = (dx + sx * kStraight) / std::fabs(dy);
    double acc = 0.0;
    while (std::trunc(c.y) != std::trunc(to.y)) {
      c.y += sy;
      acc += g;
      line.push_back(c);
      if (std::ceil(acc) != std::ceil(acc + g)) {
        c.x += sx;
        line.push_back(c);
      }
    }
  } else {
    // The small bias makes the slope pass an integer instead of just touching it. From (0, 0) to
    // (4, 2) g is just over 0.5 and the line is (0,0) (1,0) (1,1) (2,1) (3,1) (3,2) (4,2), so
    // consecutive points differ along one axis only.
    const double g = (dy + sy * kStraight) / std::fabs(dx);
    double acc = 0.0;
    while (std::trunc(c.x) != std::trunc(to.x)) {
      c.x += sx;
      acc += g;
      line.push_back(c);
      if (std::ceil(acc) != std::ceil(acc + g)) {
        c.y += sy;
        line.push_back(c);
      }
    }
  }
  if (!(std::fabs(c.x - to.x) < kArrived && std::fabs(c.y - to.y) < kArrived)) line.push_back(to);
  return line;
}

void CollectEdgeEnds(Edge* edge, std::vector<std::unique_ptr<JunctionNode>>& nodes, bool mayCreate) {
  if (edge->points.size() < kShortestJunctionEdge) return;
  // The first node within reach wins, not the nearest, and later ends do not move it. With the
  // front entered before the back, a closed outline lands twice in the same node.
  auto enter = [&](const EdgePoint& end) {
    for (const std::unique_ptr<JunctionNode>& node : nodes) {
      if (L1Distance({node->x, node->y}, end) <= kJunctionReach) {
        node->edges.push_back(edge);
        return;
      }
    }
    if (!mayCreate) return;
    auto node = std::make_unique<JunctionNode>();
    node->x = end.x;
    node->y = end.y;
    node->edges.push_back(edge);
    nodes.push_back(std::move(node));
  };
  enter(edge->points.front());
  enter(edge->points.back());
}

void ManualTrapEngine::BuildJunctions() {
  JunctionGraph graph;
  graph.edges = *trapEdges_;
  EdgeList working = *trapEdges_;
  working.insert(working.end(), contextEdges_.begin(), contextEdges_.end());
  for (Edge* edge : working) {
    // Node positions hold for one graph only, so both lists are reset; -1 marks an end that meets
    // no node.
    edge->visitMark = 0;
    edge->endNode = -1;
    edge->startNode = -1;
  }
  // Edges to trap go first because only they may create nodes; a context edge can join a junction
  // but not found one.
  for (Edge* edge : *trapEdges_)
    CollectEdgeEnds(edge, graph.nodes, true);
  for (Edge* edge : contextEdges_)
    CollectEdgeEnds(edge, graph.nodes, false);
  // A node needs two edges; the two ends of one closed outline meeting alone make no junction.
  std::erase_if(graph.nodes, [](const std::unique_ptr<JunctionNode>& node) {
    return node->edges.size() < 2 || (node->edges.size() == 2 && node->edges[0] == node->edges[1]);
  });

  // Positions are handed out after the removal above, which shifts the nodes.
  const auto nodeCount = static_cast<int32_t>(graph.nodes.size());
  for (int32_t m = 0; m < nodeCount; ++m) {
    const JunctionNode& node = *graph.nodes[m];
    for (Edge* edge : node.edges) {
      if (L1Distance(edge->points.front(), {node.x, node.y}) <= kJunctionReach) edge->startNode = m;
      if (L1Distance(edge->points.back(), {node.x, node.y}) <= kJunctionReach) edge->endNode = m;
    }
  }
  // Joining needs its own pass: it moves the ends whose distances were just measured, and it reads
  // the node positions of both neighbours at a gap.
  for (int32_t m = 0; m < nodeCount; ++m)
    JoinAtNode(graph, m, rasterWidth_);
  junctionGraphs_.push_back(std::move(graph));
}

}  // namespace inktrap
