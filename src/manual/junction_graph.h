// Junctions where the ends of several edges meet: which edges end at each, in which order they leave it,
// and where the widest angular gap between neighbours lies, for the corner shaper.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "inktrap/inktrap.h"

namespace inktrap {

struct JunctionNode {
  double x = 0.0;  // the end point of the edge that made the node
  double y = 0.0;
  EdgeList edges;         // the edges ending here; in ascending order of angle once the graph is built
  int32_t gapFirst = 0;   // position of the edge after the widest gap
  int32_t gapSecond = 0;  // position of the edge before it
  uint8_t gapBreaks = 0;  // 0 when the two edges around the gap run on through the node, 1 otherwise
};

struct JunctionGraph {
  EdgeList edges;  // the edges to trap, then the context edges that reach a junction
  std::vector<std::unique_ptr<JunctionNode>> nodes;  // startNode and endNode are positions here
};

inline double L1Distance(const EdgePoint& a, const EdgePoint& b) {
  return std::fabs(a.x - b.x) + std::fabs(a.y - b.y);
}

// Ends within this L1 distance of each other meet at one junction.
constexpr double kJunctionReach = 5.0;
// A connector runs from a junction to the first point of an edge at least sqrt(20) from it, which along an
// outline of unit steps lies well within this; an edge of a host's stream may jump anywhere.
constexpr double kLongestConnector = 64.0;

// The angle of direction (dx, dy) in [0, 2pi]; 0 for a direction shorter than 1e-6. Callers pass dy with the
// raster's y axis reversed, so that angles run counter-clockwise on the screen.
double EdgeAngle(double dx, double dy);

// Pixel steps from `from` to `to`, both included unless the last step already lands on `to`. Ends more
// than kLongestConnector apart along either axis are joined by the two of them alone.
std::vector<EdgePoint> DrawConnector(const EdgePoint& from, const EdgePoint& to);

// Enters both ends of an edge of 10 points or more: each end joins the first node within kJunctionReach,
// or, when there is none and `mayCreate` is set, makes a new node at that end.
void CollectEdgeEnds(Edge* edge, std::vector<std::unique_ptr<JunctionNode>>& nodes, bool mayCreate);

}  // namespace inktrap
