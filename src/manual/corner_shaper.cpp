#include "manual/corner_shaper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace inktrap {
namespace {

constexpr double kNoEdgeDistance = 255.0;

bool InsideWindow(const EdgePoint& point, const Rect& window) {
  // Compared as truncated doubles, so that a point no raster has (NaN, huge) is simply outside.
  const double x = std::trunc(point.x);
  const double y = std::trunc(point.y);
  return x >= window.left && x < window.right && y >= window.top && y < window.bottom;
}

}  // namespace

CornerShaper::CornerShaper(HostMemory* memory, const std::vector<JunctionGraph>* graphs,
                           const std::vector<uint8_t>* channels)
    : memory_(memory), graphs_(graphs), channels_(channels), smoother_(memory) {}

CornerShaper::~CornerShaper() {
  Release();
}

int32_t CornerShaper::Init(int32_t cells, int32_t planeCount, int32_t sourceCount, int32_t radius,
                           int32_t analysisReach, bool euclidean) {
  Release();
  cells_ = cells;
  planeCount_ = planeCount;
  sourceCount_ = sourceCount;
  radius_ = radius;
  analysisReach_ = analysisReach;
  euclidean_ = euclidean;
  fieldReach_ = std::max(radius, 20);
  border_ = std::max(radius, 10);
  // In 64 bits: a radius taken from a huge trap width must be refused, not wrap into a small window. The
  // side is bounded before it is squared, since from a radius of about 4e8 the square overflows too.
  constexpr int64_t kLargestWindowSide = 46340;  // the largest whose square an int32 counts
  const int64_t halfSize = std::max<int64_t>(int64_t{4} * radius, 10);
  const int64_t windowSide = 2 * halfSize + 1;
  if (memory_ == nullptr || windowSide > kLargestWindowSide) return 2;
  const int64_t windowCells = windowSide * windowSide;
  halfSize_ = static_cast<int32_t>(halfSize);
  windowSide_ = static_cast<int32_t>(windowSide);
  windowCells_ = static_cast<int32_t>(windowCells);

  const int32_t smootherResult = smoother_.Init(windowSide_, windowSide_);
  if (smootherResult != 0) {
    Release();
    return smootherResult;
  }
  bridge_ = std::make_unique<Edge>();
  ownEntry_.runs.reserve(1);

  windowBlock_.emplace(*memory_, windowCells * (int64_t{planeCount} + 3) + 256);
  windowPlaneTable_.emplace(*memory_, int64_t{planeCount} * static_cast<int64_t>(sizeof(uint8_t*)));
  windowPixels_.reset(new (std::nothrow) TrapPixel[windowCells_]);
  if (windowPixels_ != nullptr) {
    std::fill_n(windowPixels_.get(), windowCells_, TrapPixel{kNoEdgeDistance, nullptr, 0});
  }
  const int32_t tableResult =
      windowDistances_.Init(windowPixels_.get(), windowCells_, fieldReach_, euclidean);
  if (tableResult != 0) {
    Release();
    return tableResult;
  }
  ownersBlock_.emplace(*memory_, int64_t{cells} * sourceCount * static_cast<int64_t>(sizeof(OwnerRecord)));
  if (windowBlock_->Bytes() == nullptr || windowPlaneTable_->Bytes() == nullptr || windowPixels_ == nullptr ||
      ownersBlock_->Bytes() == nullptr) {
    Release();
    return 2;
  }

  uint8_t* block = windowBlock_->Bytes();
  std::memset(block, 0, static_cast<size_t>(windowCells) * (planeCount + 3) + 256);
  windowPlanes_ = reinterpret_cast<uint8_t**>(windowPlaneTable_->Bytes());
  for (int32_t i = 0; i < planeCount; ++i) {
    windowPlanes_[i] = block + int64_t{i} * windowCells_;
  }
  windowMarks_ = block + int64_t{planeCount} * windowCells_;
  bridgeMask_ = windowMarks_ + windowCells_;
  blurMask_ = bridgeMask_ + windowCells_;
  owners_ = reinterpret_cast<OwnerRecord*>(ownersBlock_->Bytes());
  // A tile shapes every junction at most once, so that ProcessTile never grows the list.
  size_t junctions = 0;
  if (graphs_ != nullptr) {
    for (const JunctionGraph& graph : *graphs_)
      junctions += graph.nodes.size();
  }
  shapedWindows_.reserve(junctions);
  ready_ = true;
  return 0;
}

void CornerShaper::Release() {
  ready_ = false;
  smoother_.Release();
  windowDistances_.Release();
  windowPixels_.reset();
  bridge_.reset();
  windowBlock_.reset();
  windowPlaneTable_.reset();
  ownersBlock_.reset();
  windowPlanes_ = nullptr;
  windowMarks_ = nullptr;
  bridgeMask_ = nullptr;
  blurMask_ = nullptr;
  owners_ = nullptr;
  ownersCleared_ = false;
  shapedWindows_.clear();
  // The bridge and the records would otherwise point at edges of a pass that is over.
  gapAfter_ = nullptr;
  gapBefore_ = nullptr;
  node_ = nullptr;
  for (EntryRecord& record : entryRecords_)
    record = EntryRecord{};
}

int32_t CornerShaper::ProcessTile(const Rect& paddedRect, const TrapPixel* pixels, uint8_t* const* planes,
                                  const uint8_t* const* saved, uint8_t* marks, int32_t /*cornerMode*/) {
  tile_ = paddedRect;
  pixels_ = pixels;
  planes_ = planes;
  saved_ = saved;
  marks_ = marks;
  rowLength_ = paddedRect.right - paddedRect.left;
  border_ = std::max(radius_, 10);
  const int64_t height = int64_t{paddedRect.bottom} - paddedRect.top;
  if (pixels == nullptr || planes == nullptr || saved == nullptr || marks == nullptr || rowLength_ <= 0 ||
      height <= 0) {
    return 1;
  }
  // The ownership records and the sizes of the window planes hold only what Init was given.
  const int64_t tileCells = int64_t{rowLength_} * height;
  if (!ready_ || tileCells > cells_ || channels_ == nullptr ||
      static_cast<int64_t>(channels_->size()) < sourceCount_) {
    return 1;
  }
  // Records are written only inside the windows of shaped junctions, so only those need clearing.
  for (const ShapedWindow& window : shapedWindows_) {
    for (int32_t r = 0; r < window.rows; ++r) {
      std::fill_n(owners_ + (window.first + int64_t{r} * window.rowLength) * sourceCount_,
                  int64_t{window.columns} * sourceCount_, OwnerRecord{-1, 0.0});
    }
  }
  shapedWindows_.clear();
  if (graphs_ == nullptr) return 0;

  // Node indices repeat from graph to graph; the owners need one number per junction of the pass.
  int32_t firstId = 0;
  for (const JunctionGraph& graph : *graphs_) {
    const int32_t nodeCount = static_cast<int32_t>(graph.nodes.size());
    for (int32_t m = 0; m < nodeCount; ++m) {
      junctionId_ = firstId + m;
      ShapeJunction(*graph.nodes[m], m);
    }
    firstId += nodeCount;
  }
  return 0;
}

void CornerShaper::ShapeJunction(const JunctionNode& node, int32_t nodeIndex) {
  const double x = std::trunc(node.x);
  const double y = std::trunc(node.y);
  if (!(x >= tile_.left + border_ && x < tile_.right - border_ && y >= tile_.top + border_ &&
        y < tile_.bottom - border_)) {
    return;
  }
  const int32_t count = static_cast<int32_t>(node.edges.size());
  if (count < 3 || count > kMaxEntries) return;

  node_ = &node;
  nodeIndex_ = nodeIndex;
  entryCount_ = count;
  nodeX_ = static_cast<int32_t>(x);
  nodeY_ = static_cast<int32_t>(y);
  gapAfter_ = node.edges[node.gapFirst];
  gapBefore_ = node.edges[node.gapSecond];
  window_ = {std::max(nodeX_ - halfSize_, tile_.left), std::max(nodeY_ - halfSize_, tile_.top),
             std::min(nodeX_ + halfSize_ + 1, tile_.right), std::min(nodeY_ + halfSize_ + 1, tile_.bottom)};
  windowWidth_ = window_.right - window_.left;
  windowHeight_ = window_.bottom - window_.top;
  // Until a junction is shaped the records hold whatever the host's memory held.
  if (!ownersCleared_) {
    std::fill_n(owners_, int64_t{cells_} * sourceCount_, OwnerRecord{-1, 0.0});
    ownersCleared_ = true;
  }
  shapedWindows_.push_back({TileIndex(0, 0), windowHeight_, windowWidth_, rowLength_});

  bridgeBuilt_ = false;
  BuildBridge();
  RecordNeighbours();
  if (bridge_->trapSpec.trapMode != 0 && bridge_->points.size() > 5) {
    ShapeEdgeCorner(*bridge_, CornerKind::kBridge, -1);
  }
  for (int32_t k = 0; k < count; ++k) {
    Edge* edge = node.edges[k];
    // A built bridge stands in for the two gap edges.
    if (bridgeBuilt_ && (edge == gapAfter_ || edge == gapBefore_)) continue;
    if (edge->trapSpec.trapMode != 0 && edge->points.size() > 5) {
      ShapeEdgeCorner(*edge, CornerKind::kEntry, k);
    }
  }
}

int32_t CornerShaper::FirstIndexInside(const Edge& edge, const Rect& window) {
  const int32_t count = static_cast<int32_t>(edge.points.size());
  for (int32_t i = 0; i < count; ++i) {
    if (InsideWindow(edge.points[i], window)) return i;
  }
  return -1;
}

int32_t CornerShaper::LastIndexInside(const Edge& edge, const Rect& window) {
  for (int32_t i = static_cast<int32_t>(edge.points.size()) - 1; i >= 0; --i) {
    if (InsideWindow(edge.points[i], window)) return i;
  }
  return -1;
}

bool CornerShaper::IsEntry(const Edge* edge) const {
  for (int32_t k = 0; k < entryCount_; ++k) {
    if (node_->edges[k] == edge) return true;
  }
  return false;
}

}  // namespace inktrap
