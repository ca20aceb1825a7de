#include "extraction/mask_boundary_tracer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "interface/host_buffer.h"

namespace inktrap {

namespace {

constexpr int32_t kStripRows = 100;
constexpr uint8_t kInsideThreshold = 128;
constexpr uint8_t kInside = 255;

}  // namespace

int32_t MaskBoundaryTracer::TraceMaskBoundaries(HostImage& image, EdgeList& boundaries) {
  std::vector<Contour> contours;
  const int32_t result = ReadMaskOutlines(image, contours);
  if (result != 0) return result;
  MakeBoundaryEdges(contours, boundaries);
  return 0;
}

int32_t MaskBoundaryTracer::ReadMaskOutlines(HostImage& image, std::vector<Contour>& contours) {
  Rect bounds{};
  image.GetBounds(&bounds);
  // In 64 bits: the host's corners may lie anywhere in int32.
  const int64_t boundsWidth = int64_t{bounds.right} - bounds.left;
  const int64_t boundsHeight = int64_t{bounds.bottom} - bounds.top;
  // An empty or inverted rectangle holds no mask pixel; asking the host for a buffer of that size is
  // meaningless.
  if (boundsWidth <= 0 || boundsHeight <= 0) return 0;
  // Wider or taller than an int32 counts, the bounds are no raster's, and no strip of them can be had.
  if (boundsWidth > std::numeric_limits<int32_t>::max() || boundsHeight > std::numeric_limits<int32_t>::max())
    return 1;
  const auto width = static_cast<int32_t>(boundsWidth);
  const auto height = static_cast<int32_t>(boundsHeight);
  // A buffer the 32-bit request cannot express is one the host cannot give: HostBuffer refuses it.
  const HostBuffer buffer(memory_, int64_t{width} * (kStripRows + 1));
  if (buffer.Bytes() == nullptr) return 1;
  uint8_t* const carryRow = buffer.Bytes();
  uint8_t* const stripRows = carryRow + width;
  std::memset(carryRow, 0, static_cast<size_t>(width));

  CrackMap map = MakeCrackMap(width, height);
  for (int32_t offset = 0, end = 0; offset < height; offset = end) {
    end = offset + std::min(height - offset, kStripRows);
    const Rect strip{bounds.left, bounds.top + offset, bounds.left + width, bounds.top + end};
    image.ReadMask(stripRows, &strip);
    // The carry row is binary already and the rows past the strip are never encoded, so only the strip's
    // own rows need binarising.
    const size_t stripBytes = static_cast<size_t>(end - offset) * static_cast<size_t>(width);
    std::transform(stripRows, stripRows + stripBytes, stripRows,
                   [](uint8_t byte) -> uint8_t { return byte >= kInsideThreshold ? kInside : 0; });
    EncodeCrackRows(map, carryRow, offset, end, kInside);
    std::memcpy(carryRow, stripRows + stripBytes - static_cast<size_t>(width), static_cast<size_t>(width));
  }
  CloseCrackMap(map, carryRow, kInside);
  TraceContours(map, contours);
  return 0;
}

void MaskBoundaryTracer::MakeBoundaryEdges(const std::vector<Contour>& contours, EdgeList& boundaries) {
  // Edges are made aside and handed over only when all exist, so an allocation failure leaves
  // `boundaries` as it was and leaks nothing.
  std::vector<std::unique_ptr<Edge>> made;
  made.reserve(contours.size());
  for (const Contour& contour : contours) {
    auto edge = std::make_unique<Edge>();
    edge->points.reserve(contour.size() + 1);
    for (const ContourPoint& point : contour) {
      edge->AppendPoint(EdgePoint{static_cast<double>(point.x), static_cast<double>(point.y)});
    }
    edge->AppendPoint(edge->points.front());
    made.push_back(std::move(edge));
  }
  boundaries.reserve(boundaries.size() + made.size());
  for (std::unique_ptr<Edge>& edge : made)
    boundaries.push_back(edge.release());
}

void OffsetBoundaries(const Rect& bounds, EdgeList& boundaries) {
  const double dx = bounds.left;
  const double dy = bounds.top;
  for (Edge* edge : boundaries) {
    for (EdgePoint& point : edge->points) {
      point.x += dx;
      point.y += dy;
    }
    UpdateBounds(*edge);
  }
}

void UpdateBounds(Edge& edge) {
  const EdgePoint& first = edge.points.front();
  int32_t left = static_cast<int32_t>(first.x);
  int32_t right = left;
  int32_t top = static_cast<int32_t>(first.y);
  int32_t bottom = top;
  for (auto point = edge.points.begin() + 1; point != edge.points.end(); ++point) {
    if (point->x < left) left = static_cast<int32_t>(point->x);
    if (point->x > right) right = static_cast<int32_t>(point->x);
    if (point->y < top) top = static_cast<int32_t>(point->y);
    if (point->y > bottom) bottom = static_cast<int32_t>(point->y);
  }
  edge.left = left;
  edge.top = top;
  edge.right = right;
  edge.bottom = bottom;
}

}  // namespace inktrap
