#include "extraction/frame_clipper.h"

#include <cmath>
#include <memory>
#include <vector>

namespace inktrap {

namespace {

constexpr int kOutside = -1;
constexpr int kFrame = 0;
constexpr int kInner = 1;

constexpr size_t kMinimumPieceSize = 5;
constexpr double kSamePointTolerance = 0.0001;
// Ends closer than this are the two sides of a one-pixel band meeting at the frame.
constexpr double kMergeDistance = 2.0;

using Pieces = std::vector<std::unique_ptr<Edge>>;

// Truncated coordinates are compared as doubles: the same classes as integer truncation, without
// overflow for points far outside the raster.
int ClassifyPoint(const EdgePoint& point, double width, double height) {
  const double x = std::trunc(point.x);
  const double y = std::trunc(point.y);
  if (x < 0.0 || x > width || y < 0.0 || y > height) return kOutside;
  if (x == 0.0 || x == width || y == 0.0 || y == height) return kFrame;
  return kInner;
}

// A walk that starts in the middle of a stretch ends it in a last piece that continues the first one.
void MergeWrappedStretch(Pieces& pieces, size_t firstPiece) {
  if (pieces.size() <= firstPiece + 1) return;
  std::vector<EdgePoint>& first = pieces[firstPiece]->points;
  const std::vector<EdgePoint>& last = pieces.back()->points;
  const double dx = first.front().x - last.back().x;
  const double dy = first.front().y - last.back().y;
  if (std::abs(dx) < kSamePointTolerance && std::abs(dy) < kSamePointTolerance) {
    // The last point repeats the first.
    first.insert(first.begin(), last.begin(), last.end() - 1);
  } else if (std::abs(dx) + std::abs(dy) < kMergeDistance) {
    first.insert(first.begin(), last.begin(), last.end());
  } else {
    return;
  }
  pieces.pop_back();
}

void ClipBoundary(double width, double height, const Edge& boundary, Pieces& pieces) {
  const size_t firstPiece = pieces.size();
  const std::vector<EdgePoint>& points = boundary.points;
  bool start = true;
  int previous = kOutside;
  Edge* current = nullptr;
  for (size_t i = 0; i < points.size(); ++i) {
    const int pointClass = ClassifyPoint(points[i], width, height);
    if (pointClass == kOutside) {
      start = true;
    } else if (pointClass == kInner) {
      if (start) {
        // The piece begins at the frame point the stretch leaves from.
        auto piece = std::make_unique<Edge>();
        if (i > 0) piece->AppendPoint(points[i - 1]);
        current = piece.get();
        pieces.push_back(std::move(piece));
        start = false;
      }
      current->AppendPoint(points[i]);
    } else if (previous == kInner) {
      current->AppendPoint(points[i]);
      start = true;
    }
    previous = pointClass;
  }
  MergeWrappedStretch(pieces, firstPiece);
}

}  // namespace

void ClipToFrame(int32_t width, int32_t height, const EdgeList& boundaries, EdgeList& pieces) {
  Pieces clipped;
  for (const Edge* boundary : boundaries)
    ClipBoundary(width, height, *boundary, clipped);
  std::erase_if(clipped,
                [](const std::unique_ptr<Edge>& piece) { return piece->points.size() < kMinimumPieceSize; });
  pieces.reserve(pieces.size() + clipped.size());
  for (std::unique_ptr<Edge>& piece : clipped)
    pieces.push_back(piece.release());
}

}  // namespace inktrap
