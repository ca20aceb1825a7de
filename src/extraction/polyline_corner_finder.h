// The sharpest bend of a polyline near a given point, so that cuts land on corners of an outline.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "inktrap/inktrap.h"

namespace inktrap {

// Measures how sharply a polyline turns at each point of an index range. The direction on each side of a
// point comes from a line fitted through up to `window` neighbours on that side, as many as stay within
// window / 6 pixels of it, so that a line traced on the pixel grid as a staircase still reads as straight.
// Made for one search and discarded after it.
class PolylineCornerFinder {
 public:
  struct Direction {
    double x = 0.0;
    double y = 0.0;
  };
  struct PointDirections {
    Direction backward;
    Direction forward;
  };

  // `points` must outlive the finder. Indices wrap modulo the point count when `closed`; the first fit on
  // each side wraps on an open polyline too, so searches there should keep away from its two ends.
  PolylineCornerFinder(const std::vector<EdgePoint>& points, bool closed, int32_t window);
  PolylineCornerFinder(std::vector<EdgePoint>&& points, bool closed, int32_t window) = delete;

  // The index in [rangeStart, rangeEnd] (0 <= rangeStart <= rangeEnd < point count) of the sharpest turn,
  // or -1 when no point turns by at least pi - interiorAngleLimit. Ties go to rangeEnd, then to the first.
  int32_t FindCorner(int32_t rangeStart, int32_t rangeEnd, double interiorAngleLimit);

  // Signed turning angle at `index`, in [-pi, pi]: 0 on a straight line, pi where the polyline doubles
  // back. Records the point's directions.
  double TurningAngle(int32_t index);

  // Directions from the point towards its predecessors and its successors, not necessarily of unit length.
  Direction FitBackwardDirection(int32_t index);
  Direction FitForwardDirection(int32_t index);

  // The unit principal axis of offsets with sums Sx, Sy, S2 = sum of 2xy and C2 = sum of x^2 - y^2,
  // pointing the way of their mean; none when the axis or the side cannot be told.
  static std::optional<Direction> PrincipalDirection(double s2, double sx, double sy, double c2);

  // The directions that TurningAngle last found at `index`; zero until then.
  const PointDirections& MeasuredDirections(int32_t index) const { return directions_[index]; }

 private:
  // `step` is -1 for the predecessors, +1 for the successors.
  Direction FitDirection(int32_t index, int32_t step);
  bool OffsetsWithinTolerance(int32_t count, const Direction& direction) const;
  int32_t Wrap(int32_t index) const { return (index % count_ + count_) % count_; }

  const std::vector<EdgePoint>& points_;
  int32_t count_;
  bool closed_;
  int32_t window_;
  double tolerance_;
  std::vector<double> xOffsets_;
  std::vector<double> yOffsets_;
  std::vector<PointDirections> directions_;
  std::vector<double> angles_;
};

}  // namespace inktrap
