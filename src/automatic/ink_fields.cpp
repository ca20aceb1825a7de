// Per-tile signed distance fields of the inks: negative inside an ink, positive outside it.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "automatic/auto_trap_engine.h"
#include "automatic/ink_outline_tracer.h"
#include "edges/grid_map.h"

namespace inktrap {
void AutoTrapEngine::ComposeProcessArea() {
  const size_t pixels = static_cast<size_t>(tilePixels_);
  std::memcpy(processArea_, planes_[0], pixels);
  for (int32_t i = 1; i < kProcessChannels; ++i)
    OverlayInk(processArea_, planes_[i]);
}

void AutoTrapEngine::OverlayInk(uint8_t* area, const uint8_t* plane) const {
  const size_t pixels = static_cast<size_t>(tilePixels_);
  // Written as a select rather than a conditional store, so that the loop becomes vector code.
  for (size_t p = 0; p < pixels; ++p) {
    const uint8_t byte = plane[p];
    area[p] = area[p] > kNoInkLimit && byte <= kNoInkLimit ? byte : area[p];
  }
}

int32_t AutoTrapEngine::DrawProcessField() {
  int32_t result = TraceTile(processEdges_, processArea_, 0);
  if (result != 0) return result;
  for (Edge* edge : processEdges_) {
    edge->trapSpec.trapMode = 1;
    edge->trapSpec.trapDirection = 1;
    edge->trapSpec.trapWidth = static_cast<uint8_t>(trapWidth_);
  }
  if ((result = DrawField(processEdges_, ownTable_)) != 0) return result;
  SignByInk(ownTable_, ownPixels_.get(), processArea_, true);
  return 0;
}

int32_t AutoTrapEngine::DrawSpotField(int32_t spot) {
  const int32_t result = DrawField(inkEdgeSets_[spotChannels_[spot]], ownTable_);
  if (result != 0) return result;
  SignByInk(ownTable_, ownPixels_.get(), planes_[kProcessChannels + spot], true);
  return 0;
}

int32_t AutoTrapEngine::TraceTile(EdgeList& edges, const uint8_t* plane, uint8_t label) {
  DestroyEdges(edges);
  InkOutlineTracer tracer;
  const int32_t result =
      tracer.TraceInkOutlines(image_, memory_, edges, tileW_, tileH_, label, -1, -1, plane);
  if (result != 0) return result;
  OffsetEdges(edges, outer_.left, outer_.top);
  return 0;
}

int32_t AutoTrapEngine::DrawField(const EdgeList& edges, DistanceTable& table) {
  EdgeGridMap map;
  const int32_t result = BuildEdgeGrid(rasterWidth_, rasterHeight_, kGridCellSize, kGridCellSize, edges, map);
  if (result != 0) return result;
  table.Redraw(map, outer_, distanceRange_);
  return 0;
}

void AutoTrapEngine::SignByInk(const DistanceTable& table, TrapPixel* pixels, const uint8_t* plane,
                               bool insideNegative) const {
  // Records that no edge reached keep 255.0 and lie outside the drawn runs.
  for (int32_t y = 0; y < tileH_; ++y) {
    const ptrdiff_t rowStart = static_cast<ptrdiff_t>(y) * tileW_;
    TrapPixel* row = pixels + rowStart;
    const uint8_t* bytes = plane + rowStart;
    table.ForEachDrawnRun(y, [&](int32_t first, int32_t end) {
      for (int32_t x = first; x < end; ++x) {
        const double d = row[x].distance;
        // Negative inside: the sign is that of the ink, flipped when outside counts as negative. Written
        // as selects, since drawn and undrawn records alternate unpredictably along a run.
        const bool negative = (bytes[x] <= kNoInkLimit) == insideNegative;
        const double signedDistance = negative ? -std::fabs(d) : std::fabs(d);
        row[x].distance = d == kNoEdgeDistance ? d : signedDistance;
      }
    });
  }
}

void AutoTrapEngine::OffsetEdges(EdgeList& edges, int32_t dx, int32_t dy) {
  for (Edge* edge : edges) {
    for (EdgePoint& point : edge->points) {
      point.x = static_cast<double>(static_cast<int32_t>(point.x) + dx);
      point.y = static_cast<double>(static_cast<int32_t>(point.y) + dy);
    }
    edge->left += dx;
    edge->right += dx;
    edge->top += dy;
    edge->bottom += dy;
  }
}

}  // namespace inktrap
