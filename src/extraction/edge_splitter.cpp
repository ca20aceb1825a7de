#include "extraction/edge_splitter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <set>

#include "extraction/mask_boundary_tracer.h"
#include "extraction/polyline_corner_finder.h"

namespace inktrap {

namespace {

constexpr int32_t kSearchRadius = kCutReach;
constexpr int32_t kSearchMargin = 5;
// A cut this close after the previous one would leave a sliver of an edge.
constexpr int32_t kMinimumCutSpacing = 5;
constexpr int32_t kRefineReach = 5;
constexpr int32_t kCornerWindow = 15;
constexpr double kCornerInteriorAngleLimit = 2.25;
constexpr double kSamePointTolerance = 0.0001;
constexpr double kClosedClosure = 2.0;

using NewEdges = std::vector<std::unique_ptr<Edge>>;

bool SamePoint(const EdgePoint& a, const EdgePoint& b) {
  return std::abs(a.x - b.x) < kSamePointTolerance && std::abs(a.y - b.y) < kSamePointTolerance;
}

// 0 for an open piece, 1 for one whose ends lie within a unit step of each other.
int32_t ClosureKind(const Edge& piece) {
  const EdgePoint& first = piece.points.front();
  const EdgePoint& last = piece.points.back();
  return std::abs(first.x - last.x) + std::abs(first.y - last.y) < kClosedClosure ? 1 : 0;
}

// Both ends included; a range with to < from runs around the end of a closed piece.
std::unique_ptr<Edge> CopyEdgeRange(const Edge& piece, int32_t from, int32_t to) {
  const std::vector<EdgePoint>& points = piece.points;
  auto edge = std::make_unique<Edge>();
  if (from <= to) {
    edge->points.assign(points.begin() + from, points.begin() + to + 1);
    return edge;
  }
  // The first point is left out when it repeats the last one.
  const int32_t wrapFrom = SamePoint(points.front(), points.back()) ? 1 : 0;
  edge->points.assign(points.begin() + from, points.end());
  edge->points.insert(edge->points.end(), points.begin() + wrapFrom, points.begin() + to + 1);
  return edge;
}

void SplitEdge(Edge& piece, const std::vector<EdgePoint>& breakPoints, NewEdges& newEdges) {
  // Without points there is no box to compute and nothing to cut.
  if (piece.points.empty()) {
    newEdges.push_back(std::make_unique<Edge>());
    return;
  }
  if (piece.bottom - piece.top < 1 || piece.right - piece.left < 1) UpdateBounds(piece);
  const Rect box{piece.left - kSearchMargin, piece.top - kSearchMargin, piece.right + kSearchMargin,
                 piece.bottom + kSearchMargin};
  std::set<int32_t> cuts;
  for (const EdgePoint& breakPoint : breakPoints) {
    const int32_t index = NearestPointIndex(breakPoint.x, breakPoint.y, piece, box, kSearchRadius);
    if (index >= 0) cuts.insert(RefineBreakIndex(piece.points, index));
  }
  const auto emit = [&](int32_t from, int32_t to) { newEdges.push_back(CopyEdgeRange(piece, from, to)); };
  const int32_t lastIndex = static_cast<int32_t>(piece.points.size()) - 1;
  if (cuts.empty()) {
    emit(0, lastIndex);
  } else if (ClosureKind(piece) == 0) {
    int32_t previous = *cuts.begin();
    emit(0, previous);
    const auto cutAt = [&](int32_t index) {
      if (index > previous + kMinimumCutSpacing) {
        emit(previous, index);
        previous = index;
      }
    };
    std::for_each(std::next(cuts.begin()), cuts.end(), cutAt);
    cutAt(lastIndex);
  } else if (cuts.size() == 1) {
    const int32_t cut = *cuts.begin();
    if (cut == 0) {
      emit(0, lastIndex);
    } else {
      emit(cut, cut - 1);
    }
  } else {
    // The first range runs from the largest cut around the end of the loop to the smallest.
    int32_t previous = *cuts.rbegin();
    for (const int32_t cut : cuts) {
      if (cut > previous + kMinimumCutSpacing || cut < previous) {
        emit(previous, cut);
        previous = cut;
      }
    }
  }
}

}  // namespace

void SplitAtBreakPoints(const EdgeList& pieces, const std::vector<EdgePoint>& breakPoints,
                        EdgeList& newEdges) {
  NewEdges split;
  for (Edge* piece : pieces)
    SplitEdge(*piece, breakPoints, split);
  newEdges.reserve(newEdges.size() + split.size());
  for (std::unique_ptr<Edge>& edge : split)
    newEdges.push_back(edge.release());
}

int32_t NearestPointIndex(double x, double y, const Edge& piece, const Rect& box, int32_t radius) {
  if (x < box.left || x > box.right || y < box.top || y > box.bottom) return -1;
  const std::vector<EdgePoint>& points = piece.points;
  const size_t count = points.size();
  // Computed in doubles so that a far point cannot overflow an integer.
  const auto distance = [&](size_t i) {
    return std::max(std::trunc(std::abs(x - points[i].x)), std::trunc(std::abs(y - points[i].y)));
  };
  const double reach = radius;
  size_t i = 0;
  while (i < count) {
    const double d = distance(i);
    if (d > reach) {
      // Outline points lie one unit apart: the walk cannot reach (x, y) in fewer than d steps.
      if (d >= static_cast<double>(count - i)) break;
      i += static_cast<size_t>(d);
      continue;
    }
    size_t nearest = i;
    double smallest = d;
    size_t end = i + 1;
    for (; end < count; ++end) {
      const double next = distance(end);
      if (next > reach) break;
      if (next < smallest) {
        smallest = next;
        nearest = end;
      }
    }
    if (smallest < reach) return static_cast<int32_t>(nearest);
    i = end + 1;
  }
  return -1;
}

int32_t RefineBreakIndex(const std::vector<EdgePoint>& points, int32_t index) {
  const int32_t lastIndex = static_cast<int32_t>(points.size()) - 1;
  const bool closed = SamePoint(points.front(), points.back());
  int32_t rangeStart = std::max(index - kRefineReach, 0);
  int32_t rangeEnd = std::min(index + kRefineReach, lastIndex);
  if (!closed) {
    // The fits at an open piece's two ends would wrap around to the other end.
    rangeStart = std::max(rangeStart, 1);
    rangeEnd = std::min(rangeEnd, lastIndex - 1);
    if (rangeStart >= rangeEnd) return index;
  }
  PolylineCornerFinder finder(points, closed, kCornerWindow);
  const int32_t corner = finder.FindCorner(rangeStart, rangeEnd, kCornerInteriorAngleLimit);
  return corner >= 0 ? corner : index;
}

}  // namespace inktrap
