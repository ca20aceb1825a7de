// The stage of ManualTrapEngine that changes the raster: tile by tile over the working rectangle, the
// source channels are trapped in the engine's planes and written into their destination channels, but only
// at pixels within reach of an edge of this call, so that the rest of the raster keeps its values exactly.
#include <algorithm>
#include <cstring>

#include "edges/grid_map.h"
#include "extraction/mask_boundary_tracer.h"
#include "manual/corner_shaper.h"
#include "manual/manual_trap_engine.h"
#include "manual/trap_edge_smoother.h"

namespace inktrap {
namespace {

constexpr int32_t kSmallestCornerRadius = 10;
constexpr int32_t kAnalysisReach = 2;
constexpr int32_t kSmoothPasses = 50;
constexpr int32_t kCornerMode = 1;
constexpr uint8_t kWritable = 255;
// A destination channel is read with this mode before it is written, so that the host can tell the
// write-back read from the reads of the source channels.
constexpr int32_t kDestinationReadMode = -1;

bool Traps(const Edge& edge, uint8_t channel) {
  const TrapSpec& trapSpec = edge.trapSpec;
  return trapSpec.inkTable[channel] == trapSpec.trapDirection ||
         (trapSpec.trapDirection == 3 && trapSpec.inkTable[channel] != 0);
}

}  // namespace

int32_t ManualTrapEngine::TrapTiles() {
  return RunTilePass(*allEdges_, margin_);
}

int32_t ManualTrapEngine::UntrapTiles() {
  // The untrapped edges are left out of the context field, so that their pixels get the source values
  // with only the remaining traps laid again; only their old trap band is rewritten.
  return RunTilePass(contextEdges_, settings_->trapWidth + 1);
}

int32_t ManualTrapEngine::RunTilePass(const EdgeList& contextSource, int32_t writeReach) {
  if (!ready_) return 2;
  progress_->Report(0, tileCount_);

  twoPass_ = std::any_of(trapEdges_->begin(), trapEdges_->end(), [](const Edge* edge) {
    return edge != nullptr && edge->trapSpec.trapDirection > 2;
  });

  // A failed build leaves a partial map, which still serves the edges it holds.
  EdgeGridMap trapGrid;
  BuildEdgeGrid(rasterWidth_, rasterHeight_, kGridCellSize, kGridCellSize, *trapEdges_, trapGrid);
  EdgeGridMap contextGrid;
  BuildEdgeGrid(rasterWidth_, rasterHeight_, kGridCellSize, kGridCellSize, contextSource, contextGrid);
  for (Edge* edge : extraEdges_)
    EnterEdge(edge, contextGrid);

  EdgeList nearbyTraps;
  for (Edge* edge : *allEdges_) {
    // An edge without points is drawn nowhere, so it traps nothing here.
    if (edge == nullptr || edge->points.empty()) continue;
    UpdateBounds(*edge);
    const TrapSpec& trapSpec = edge->trapSpec;
    if (edge->left < workRect_.right && workRect_.left < edge->right && edge->top < workRect_.bottom &&
        workRect_.top < edge->bottom && trapSpec.trapMode != 0 && trapSpec.trapDirection != 0)
      nearbyTraps.push_back(edge);
  }

  const int32_t sourceCount = SourceCount();
  smoothChannels_.clear();
  for (int32_t k = 0; k < sourceCount; ++k) {
    const uint8_t channel = channels_[k];
    if (std::any_of(nearbyTraps.begin(), nearbyTraps.end(),
                    [channel](const Edge* edge) { return Traps(*edge, channel); }))
      smoothChannels_.emplace(k, channel);
  }

  TrapEdgeSmoother smoother(memory_);
  // Without its buffers the smoother could not trap a single tile, so the pass fails as for any refused
  // work buffer.
  if (smoother.Init(paddedSize_, paddedSize_) != 0) return 2;

  cornerRadius_ = kSmallestCornerRadius;
  if (settings_->normalTrapOn != 0) cornerRadius_ = std::max(cornerRadius_, settings_->trapWidth);
  if (settings_->holdbackOn != 0) cornerRadius_ = std::max(cornerRadius_, settings_->holdbackWidth);

  const auto inkCount = static_cast<int32_t>(channels_.size());
  CornerShaper cornerShaper(memory_, &junctionGraphs_, sourceChannels_);
  if (const int32_t result = cornerShaper.Init(paddedCells_, inkCount, sourceCount, cornerRadius_,
                                               kAnalysisReach, settings_->euclidean != 0);
      result != 0)
    return result;

  int32_t written = 0;
  for (int32_t row = 0; row < tileRows_; ++row) {
    for (int32_t column = 0; column < tileColumns_; ++column) {
      SetWorkTile(row, column);
      distanceTable_.DrawEdges(trapGrid, paddedRect_, writeReach);
      MarkWritableArea();
      distanceTable_.DrawEdges(contextGrid, paddedRect_, margin_);
      if (const int32_t result = ReadTilePlanes(); result != 0) return result;
      std::fill_n(BandMarks(), paddedCells_, uint8_t{0});
      smoother.AnalyseWithSides(paddedWidth_, paddedHeight_, paddedRect_.left, paddedRect_.top, inkCount,
                                planeTable_.data(), BandMarks(), pixels_, kAnalysisReach, twoPass_);
      for (const auto& [k, channel] : smoothChannels_)
        smoother.Smooth(channel, InkPlane(k), BandMarks(), kSmoothPasses, nullptr, false, false, false,
                        false);
      // Its result only says whether there was anything to shape.
      cornerShaper.ProcessTile(paddedRect_, pixels_, planeTable_.data(), savedTable_.data(), BandMarks(),
                               kCornerMode);
      if (const int32_t result = WriteBackTile(); result != 0) return result;
      if (progress_->IsCancelled()) return 5;
      ++written;
      progress_->Report(written, tileCount_);
    }
  }
  return 0;
}

void ManualTrapEngine::MarkWritableArea() {
  uint8_t* writeMask = WriteMask();
  for (int32_t p = 0; p < paddedCount_; ++p)
    writeMask[p] = pixels_[p].distance < 255.0 ? kWritable : 0;
}

int32_t ManualTrapEngine::ReadTilePlanes() {
  // A plane the host could not fill holds whatever the buffer held before, and writing its trap back
  // would store that into the destination, so a failed read fails the pass like a failed write-back.
  const auto inkCount = static_cast<int32_t>(channels_.size());
  for (int32_t i = 0; i < inkCount; ++i) {
    if (!image_->ReadChannel(InkPlane(i), channels_[i], &paddedRect_, channelReadMode_)) return 3;
  }
  for (int32_t i = 0; i < SourceCount(); ++i)
    std::memcpy(SavedPlane(i), InkPlane(i), static_cast<size_t>(paddedCount_));
  return 0;
}

int32_t ManualTrapEngine::WriteBackTile() {
  uint8_t* scratch = ScratchPlane();
  const uint8_t* writeMask = WriteMask();
  const int32_t tileStart =
      (tileRect_.top - paddedRect_.top) * paddedWidth_ + (tileRect_.left - paddedRect_.left);
  // Locals: the byte stores below could otherwise alias the sizes.
  const int32_t tileWidth = tileWidth_;
  const int32_t tileHeight = tileHeight_;
  const int32_t paddedWidth = paddedWidth_;
  for (int32_t i = 0; i < SourceCount(); ++i) {
    const int32_t destination = (*destinationChannels_)[i];
    if (!image_->ReadChannel(scratch, destination, &tileRect_, kDestinationReadMode)) return 3;
    const uint8_t* ink = InkPlane(i);
    for (int32_t r = 0; r < tileHeight; ++r) {
      const int32_t from = tileStart + r * paddedWidth;
      const uint8_t* maskRow = writeMask + from;
      const uint8_t* inkRow = ink + from;
      uint8_t* outRow = scratch + r * tileWidth;
      // A select by bit masks rather than a branch, so that the compiler can take many pixels at once.
      for (int32_t c = 0; c < tileWidth; ++c) {
        const auto take = static_cast<uint8_t>(maskRow[c] == kWritable ? 0xFF : 0);
        outRow[c] = static_cast<uint8_t>((inkRow[c] & take) | (outRow[c] & ~take));
      }
    }
    if (!image_->WriteChannel(scratch, destination, &tileRect_)) return 3;
  }
  return 0;
}

}  // namespace inktrap
