/*
 * Sets up the engine that traps a raster tile by tile. Free functions turn the host's parameters
 * into settings and channel lists. The constructor derives the margin and tile counts, requests
 * two memory blocks and divides one of them into byte planes; the ready flag is set only when both
 * requests and the distance table succeed. Afterwards a tile is selected before work on it, which
 * fixes the padded window that pixel positions are measured from.
 */
#include "manual/manual_trap_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "automatic/ink_edge_set.h"

namespace inktrap {
namespace {

constexpr int32_t kSmallestMargin = 20;
// writeMask, bandMarks and scratchPlane follow the reference and mask planes.
constexpr int64_t kSharedPlanes = 5;
// The largest padded side whose cell count still fits a 32-bit request.
constexpr int64_t kLargestPaddedSize = 46340;

// Casting a double outside the integer range is undefined, hence the clamp, and NaN needs its own
// test because it passes through a clamp. The fraction is cut off: 3.9 gives 3.
int32_t TruncateWidth(double width) {
  if (std::isnan(width)) return 0;
  const double limited = std::clamp(width, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                    static_cast<double>(std::numeric_limits<int32_t>::max()));
  return static_cast<int32_t>(limited);
}

int32_t TileCountOf(int32_t extent) {
  // An inverted working rectangle has no tiles rather than a negative count.
  return static_cast<int32_t>(
      std::ceil(std::max(extent, 0) / static_cast<double>(ManualTrapEngine::kTileSize)));
}

}  // namespace

ManualTrapSettings MakeManualTrapSettings(const TrapParams& params) {
  ManualTrapSettings settings;
  settings.normalTrapOn = params.normalTrapOn;
  settings.holdbackOn = params.holdbackOn;
  settings.trapWidth = TruncateWidth(params.trapWidthParam);
  settings.directionRule = params.directionRule;
  settings.normalTrapTag = params.normalTrapTag;
  settings.inkThreshold = params.inkThreshold;
  settings.holdbackWidth = TruncateWidth(params.holdbackWidthParam);
  settings.holdbackTag = params.holdbackTag;
  return settings;
}

// Both lists grow together, so entry i of one belongs to entry i of the other.
ManualChannelLists MakeChannelLists(const TrapParams& params) {
  ManualChannelLists lists;
  for (const auto& [source, destination] : params.channelMap) {
    lists.sourceChannels.push_back(static_cast<uint8_t>(source));
    lists.destinationChannels.push_back(static_cast<uint8_t>(destination));
  }
  return lists;
}

// The settings, edge lists, grid map and source and destination channel lists are kept as
// pointers, so they must outlive the engine. The tile counts are computed from the work size
// members, which therefore have to be declared before them in the class.
ManualTrapEngine::ManualTrapEngine(const HostContext& context, int32_t rasterWidth, int32_t rasterHeight,
                                   int32_t channelReadMode, const Rect& workRect,
                                   const std::vector<uint8_t>& sourceChannels,
                                   const std::vector<uint8_t>& extraChannels,
                                   const std::vector<uint8_t>& destinationChannels,
                                   const ManualTrapSettings& settings, EdgeList& allEdges,
                                   EdgeList& trapEdges, EdgeGridMap& gridMap, int32_t referenceChannel)
    : image_(context.image),
      memory_(context.memory),
      progress_(context.progress),
      colorConverter_(context.hostWord),
      channelReadMode_(channelReadMode),
      settings_(&settings),
      allEdges_(&allEdges),
      trapEdges_(&trapEdges),
      gridMap_(&gridMap),
      workRect_(workRect),
      sourceChannels_(&sourceChannels),
      destinationChannels_(&destinationChannels),
      referenceChannel_(referenceChannel),
      rasterWidth_(rasterWidth),
      rasterHeight_(rasterHeight),
      workWidth_(workRect.right - workRect.left),
      workHeight_(workRect.bottom - workRect.top),
      margin_(std::max(settings.trapWidth, kSmallestMargin)),
      tileColumns_(TileCountOf(workWidth_)),
      tileRows_(TileCountOf(workHeight_)),
      tileCount_(tileColumns_ * tileRows_) {
  // Source channels come first, so plane i belongs to source channel i for as long as i is below
  // their count.
  channels_ = sourceChannels;
  channels_.insert(channels_.end(), extraChannels.begin(), extraChannels.end());

  // The sum is made in 64 bits because a huge trap width would overflow 32. The limit squared is
  // 2147395600, which still fits; 46341 squared does not.
  const int64_t paddedSize = kTileSize + 2 * int64_t{margin_};
  // A larger tile cannot be asked for in one request, so both requests count as refused.
  const bool fits = paddedSize <= kLargestPaddedSize;
  if (fits) {
    paddedSize_ = static_cast<int32_t>(paddedSize);
    paddedCells_ = paddedSize_ * paddedSize_;
  }
  // The block holds the ink planes, then the five shared planes, then one saved plane per source
  // channel. With 4 source and 2 extra channels that makes 15 planes: the plane table covers 0 to
  // 7 and the saved planes are 11 to 14.
  const int64_t cells = paddedCells_;
  const auto inkCount = static_cast<int64_t>(channels_.size());
  const auto sourceCount = static_cast<int64_t>(sourceChannels.size());
  planeBlock_.emplace(*memory_, fits ? (inkCount + sourceCount + kSharedPlanes) * cells : -1);
  pixelBlock_.emplace(*memory_, fits ? cells * static_cast<int64_t>(sizeof(TrapPixel)) : -1);
  // One refused request gives up both blocks. The engine still exists but stays unready, and
  // PartitionEdges then returns at once.
  if (planeBlock_->Bytes() == nullptr || pixelBlock_->Bytes() == nullptr) {
    ReleaseBuffers();
    return;
  }
  pixels_ = static_cast<TrapPixel*>(static_cast<void*>(pixelBlock_->Bytes()));
  uint8_t* planes = planeBlock_->Bytes();
  for (int64_t i = 0; i < inkCount + 2; ++i)
    planeTable_.push_back(planes + i * cells);
  for (int64_t i = 0; i < sourceCount; ++i)
    savedTable_.push_back(planes + (inkCount + kSharedPlanes + i) * cells);
  if (distanceTable_.Init(pixels_, paddedCells_, margin_, settings.euclidean != 0) != 0) {
    ReleaseBuffers();
    return;
  }
  ready_ = true;
}

// Only the extra edges are destroyed here; the caller's two edge lists are left alone.
ManualTrapEngine::~ManualTrapEngine() {
  ReleaseBuffers();
  DestroyEdges(extraEdges_);
}

// The distance table was set up on the pixel block, so it is released before that block, and the
// pointers into both blocks are dropped too. A repeated call finds the blocks already empty, as
// when the destructor follows a failed construction.
void ManualTrapEngine::ReleaseBuffers() {
  distanceTable_.Release();
  pixels_ = nullptr;
  planeTable_.clear();
  savedTable_.clear();
  planeBlock_.reset();
  pixelBlock_.reset();
}

// The window is clipped to the raster, so the tile is not always one margin inside it: with left
// 10 and margin 20 the window starts at 0. A tile may not exceed kTileSize on either side, since
// the buffers were sized for that.
void ManualTrapEngine::SetTile(const Rect& tile) {
  tileRect_ = tile;
  paddedRect_.left = std::max(tile.left - margin_, 0);
  paddedRect_.top = std::max(tile.top - margin_, 0);
  paddedRect_.right = std::min(tile.right + margin_, rasterWidth_);
  paddedRect_.bottom = std::min(tile.bottom + margin_, rasterHeight_);
  tileWidth_ = tile.right - tile.left;
  tileHeight_ = tile.bottom - tile.top;
  paddedWidth_ = paddedRect_.right - paddedRect_.left;
  paddedHeight_ = paddedRect_.bottom - paddedRect_.top;
  paddedCount_ = paddedWidth_ * paddedHeight_;
}

// The last row and column are cut at the working rectangle, but their padding may reach beyond it,
// up to the raster's border.
void ManualTrapEngine::SetWorkTile(int32_t row, int32_t column) {
  const int32_t left = workRect_.left + kTileSize * column;
  const int32_t top = workRect_.top + kTileSize * row;
  SetTile(
      {left, top, std::min(left + kTileSize, workRect_.right), std::min(top + kTileSize, workRect_.bottom)});
}

}  // namespace inktrap
