/*
 * Scores each point of an index range by the angle between two fitted directions, one through its
 * predecessors and one through its successors, and picks the largest. FindCorner measures the
 * whole range through TurningAngle before comparing. Each fit grows outwards one neighbour at a
 * time and overwrites the same two offset arrays, so two fits on one finder must not overlap.
 */
#include "extraction/polyline_corner_finder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace inktrap {

namespace {

constexpr double kEpsilon = 1e-7;

double Dot(const PolylineCornerFinder::Direction& a, double x, double y) {
  return a.x * x + a.y * y;
}

}  // namespace

// A negative window is raised to 0 before the conversion to size_t, which would otherwise turn it
// into a huge array size.
PolylineCornerFinder::PolylineCornerFinder(const std::vector<EdgePoint>& points, bool closed, int32_t window)
    : points_(points),
      count_(static_cast<int32_t>(points.size())),
      closed_(closed),
      window_(window),
      tolerance_(window / 6.0),
      xOffsets_(static_cast<size_t>(std::max(window, 0))),
      yOffsets_(static_cast<size_t>(std::max(window, 0))),
      directions_(points.size()),
      angles_(points.size(), -1.0) {}

int32_t PolylineCornerFinder::FindCorner(int32_t rangeStart, int32_t rangeEnd, double interiorAngleLimit) {
  // A limit of 3 pi / 4 asks for a turn of at least pi / 4, which a right-angled corner (pi / 2)
  // passes.
  const double smallestTurn = std::numbers::pi - interiorAngleLimit;
  for (int32_t i = rangeStart; i <= rangeEnd; ++i)
    TurningAngle(i);
  int32_t best = rangeEnd;
  for (int32_t i = rangeStart; i < rangeEnd; ++i) {
    if (std::abs(angles_[i]) > std::abs(angles_[best])) best = i;
  }
  return std::abs(angles_[best]) < smallestTurn ? -1 : best;
}

double PolylineCornerFinder::TurningAngle(int32_t index) {
  const Direction backward = FitBackwardDirection(index);
  const Direction forward = FitForwardDirection(index);
  directions_[index] = {backward, forward};
  // Backward (-1, 0) with forward (1, 0) gives 0, and with forward (0, 1) gives -pi / 2. Both
  // arguments scale with the two lengths, so unnormalised directions give the same angle.
  angles_[index] =
      std::atan2(backward.x * forward.y - backward.y * forward.x, -Dot(backward, forward.x, forward.y));
  return angles_[index];
}

PolylineCornerFinder::Direction PolylineCornerFinder::FitBackwardDirection(int32_t index) {
  return FitDirection(index, -1);
}

PolylineCornerFinder::Direction PolylineCornerFinder::FitForwardDirection(int32_t index) {
  return FitDirection(index, 1);
}

PolylineCornerFinder::Direction PolylineCornerFinder::FitDirection(int32_t index, int32_t step) {
  const EdgePoint& origin = points_[index];
  const auto offsetTo = [&](int32_t k) {
    const EdgePoint& neighbour = points_[Wrap(index + step * k)];
    return Direction{neighbour.x - origin.x, neighbour.y - origin.y};
  };
  const Direction first = offsetTo(1);
  // Must come before the writes below, since the offset arrays are empty for a window of 0.
  if (window_ < 2) return first;
  xOffsets_[0] = first.x;
  yOffsets_[0] = first.y;
  double sx = first.x;
  double sy = first.y;
  double s2 = 2.0 * first.x * first.y;
  double c2 = first.x * first.x - first.y * first.y;
  Direction direction = first;
  for (int32_t k = 2; k <= window_; ++k) {
    const int32_t neighbour = index + step * k;
    // On an open polyline Wrap would fetch points from the other end, so the fit stops at the last
    // real neighbour.
    if (k - 1 >= count_ || (!closed_ && (neighbour < 0 || neighbour >= count_))) break;
    const Direction offset = offsetTo(k);
    xOffsets_[k - 1] = offset.x;
    yOffsets_[k - 1] = offset.y;
    sx += offset.x;
    sy += offset.y;
    s2 += 2.0 * offset.x * offset.y;
    c2 += offset.x * offset.x - offset.y * offset.y;
    const std::optional<Direction> fitted = PrincipalDirection(s2, sx, sy, c2);
    // A failed fit leaves the last direction that held.
    if (!fitted || !OffsetsWithinTolerance(k, *fitted)) break;
    direction = *fitted;
  }
  return direction;
}

bool PolylineCornerFinder::OffsetsWithinTolerance(int32_t count, const Direction& direction) const {
  for (int32_t k = 0; k < count; ++k) {
    // The direction has unit length, so the cross product is the offset's perpendicular distance
    // from the line.
    if (std::abs(xOffsets_[k] * direction.y - direction.x * yOffsets_[k]) > tolerance_) return false;
  }
  return true;
}

std::optional<PolylineCornerFinder::Direction> PolylineCornerFinder::PrincipalDirection(double s2, double sx,
                                                                                        double sy,
                                                                                        double c2) {
  // No axis when the offsets spread evenly; no side when their mean lies at 45 degrees to the axis.
  if ((std::abs(c2) < kEpsilon && std::abs(s2) < kEpsilon) ||
      std::abs((sx * sx - sy * sy) * c2 + 2.0 * sx * sy * s2) < kEpsilon) {
    return std::nullopt;
  }
  double c = 1.0;
  double s = 0.0;
  if (std::abs(s2) >= kEpsilon) {
    // t = tan(theta) with tan(2 theta) = S2 / C2; the four candidates below cover the other quadrants.
    const double q = 2.0 * c2 / s2;
    // This root is always positive. Offsets (1, 0) and (1, 1) give S2 = 2, C2 = 1, q = 1 and t =
    // 0.618, hence the axis (0.851, 0.526).
    const double t = (std::sqrt(q * q + 4.0) - q) / 2.0;
    const double norm = std::sqrt(t * t + 1.0);
    c = 1.0 / norm;
    s = t / norm;
  }
  const Direction candidates[] = {{c, s}, {-s, c}, {-c, -s}, {s, -c}};
  Direction best = candidates[0];
  double bestDot = Dot(best, sx, sy);
  // Negating every offset leaves S2 and C2 unchanged, so only the sums Sx and Sy can tell which
  // way to point.
  for (const Direction& candidate : candidates) {
    const double dot = Dot(candidate, sx, sy);
    if (dot > bestDot) {
      best = candidate;
      bestDot = dot;
    }
  }
  return best;
}

}  // namespace inktrap
