// Polylines for test fixtures: corners joined by unit steps, as traced outlines run.
#pragma once

#include <initializer_list>
#include <vector>

#include "inktrap/inktrap.h"

namespace inktrap {

using Points = std::vector<EdgePoint>;

// The polyline through `corners`, filled in with unit steps; consecutive corners share x or y.
inline Points Walk(std::initializer_list<EdgePoint> corners) {
  Points points;
  for (const EdgePoint& corner : corners) {
    if (points.empty()) points.push_back(corner);
    EdgePoint point = points.back();
    while (point.x != corner.x || point.y != corner.y) {
      point.x += (corner.x > point.x) - (corner.x < point.x);
      point.y += (corner.y > point.y) - (corner.y < point.y);
      points.push_back(point);
    }
  }
  return points;
}

}  // namespace inktrap
