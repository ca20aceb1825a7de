// Which edge points the library works with: every stage turns coordinates into pixel indices by
// truncation, which is defined only for finite values that truncate into int32.
#pragma once

#include <algorithm>

#include "inktrap/inktrap.h"

namespace inktrap {

inline bool UsableCoordinate(double value) {
  // Written so that NaN fails both comparisons.
  return value > -2147483649.0 && value < 2147483648.0;
}

inline bool UsablePoint(const EdgePoint& point) {
  return UsableCoordinate(point.x) && UsableCoordinate(point.y);
}

inline bool UsablePoints(const Edge& edge) {
  return std::all_of(edge.points.begin(), edge.points.end(), UsablePoint);
}

}  // namespace inktrap
