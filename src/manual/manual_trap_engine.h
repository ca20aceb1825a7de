// The tiled engine of ManualTrap. It works on the raster in tiles of 1000 x 1000 pixels, each read with a
// margin of max(trap width, 20) pixels, and its stages are its operations: edge partition, side sampling
// and trap decision, junctions, and the tile pass.
//
// Every large buffer is taken once, at construction, for the largest padded tile, and given back by the
// destructor; an engine that could not get them is not Ready() and each stage then returns 2 at once.
// Results of every stage: 0 done; 2 not ready, or HostMemory refused a work buffer; 3 the read of an ink
// channel (sampling or trapping a tile) or a write-back failed; 5 the host asked to cancel.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "automatic/distance_table.h"
#include "inktrap/inktrap.h"
#include "interface/host_buffer.h"
#include "manual/junction_graph.h"

namespace inktrap {

struct ManualTrapSettings {
  uint8_t euclidean = 1;  // every distance field of the engine is Euclidean
  uint8_t normalTrapOn = 0;
  uint8_t holdbackOn = 0;
  int32_t trapWidth = 0;
  int32_t directionRule = 0;
  int32_t normalTrapTag = 0;
  int32_t inkThreshold = 0;
  int32_t holdbackWidth = 0;
  int32_t inkTolerance = 5;
  int32_t holdbackTag = 0;
};

// The widths are truncated toward zero; a width beyond the int32 range saturates (NaN gives 0), since the
// conversion itself would be undefined.
ManualTrapSettings MakeManualTrapSettings(const TrapParams& params);

// From channelMap in ascending key order: the low byte of each key is a source channel, the low byte of
// its value the channel that receives the trapped result. ManualTrap has no extra channels.
struct ManualChannelLists {
  std::vector<uint8_t> sourceChannels;
  std::vector<uint8_t> extraChannels;
  std::vector<uint8_t> destinationChannels;
};

ManualChannelLists MakeChannelLists(const TrapParams& params);

class ManualTrapEngine {
 public:
  static constexpr int32_t kTileSize = 1000;

  // Borrows everything it is given; the lists, the grid map and the settings must outlive the engine.
  // The raster is rasterWidth x rasterHeight, as the caller asked the host once for the whole call;
  // `workRect` must lie inside it, since every tile of it is read and written.
  ManualTrapEngine(const HostContext& context, int32_t rasterWidth, int32_t rasterHeight,
                   int32_t channelReadMode, const Rect& workRect, const std::vector<uint8_t>& sourceChannels,
                   const std::vector<uint8_t>& extraChannels, const std::vector<uint8_t>& destinationChannels,
                   const ManualTrapSettings& settings, EdgeList& allEdges, EdgeList& trapEdges,
                   EdgeGridMap& gridMap, int32_t referenceChannel);
  ~ManualTrapEngine();
  ManualTrapEngine(const ManualTrapEngine&) = delete;
  ManualTrapEngine& operator=(const ManualTrapEngine&) = delete;

  bool Ready() const { return ready_; }

  // Edge partition: the edges of allEdges that are not trapped become contextEdges; older edges (isNew 0
  // or below) are replaced by their pieces that run at least 5 pixels away from the edges to trap, and
  // allEdges becomes trapEdges followed by contextEdges. Does nothing on an engine that is not ready.
  void PartitionEdges();
  // Appends to `pieces` the pieces of every old edge, cut where it comes closest to the edges of
  // `trapGrid`; the old edges themselves are left as they are.
  void RecutOldEdges(const EdgeList& oldEdges, EdgeList& pieces, const EdgeGridMap& trapGrid);

  // Side sampling and trap decision: samples both sides of every edge to trap over the working rectangle
  // and decides each edge's TrapSpec. 0, 2 or 3 (no edge changes then).
  int32_t ClassifyEdges();
  // Adds the flat pixels near the edges to trap to the SideSampleList hung from each one's scratchLink
  // (ClassifyEdges hangs them). 0, 2 when the variation buffer is refused, or 3 when the read of an ink
  // channel fails; a reference channel the host cannot read counts as paper.
  int32_t SampleSides();
  // The pixels of the current tile within sampling reach of an edge lie in SampledArea (padded tile
  // coordinates, empty when there are none); AccumulateSamples adds those of `area` that are flat.
  Rect SampledArea() const;
  void AccumulateSamples(const uint8_t* variation, const Rect& area);

  // Junctions among the ends of the edges to trap and of the context edges; appends one graph.
  void BuildJunctions();

  // The two runs: lay traps along the edges to trap (partition, decision, junctions, tile pass), or take
  // them away again, destroying the edges to trap and leaving trapEdges empty. Both rebuild the grid map
  // over allEdges. 0, 2, 3 or 5.
  int32_t RunTrap();
  int32_t RunUntrap();

  // --- Tile pass (tile_pass.cpp) ---
  // Traps the working rectangle tile by tile and writes source channel i into destination channel i, only
  // at the pixels within the margin of an edge to trap. 0, 2, 3 or 5; tiles already written stay written.
  int32_t TrapTiles();
  // The same pass once the edges to trap carry no traps: the pixels within trapWidth + 1 of them get the
  // source values with only the traps of contextEdges laid again.
  int32_t UntrapTiles();
  // What the last pass derived: the corner shaper's radius, whether some edge to trap is centred, and the
  // source positions (with their channels) that some trapped edge near the working rectangle traps.
  int32_t CornerRadius() const { return cornerRadius_; }
  bool TwoPass() const { return twoPass_; }
  const std::map<int32_t, uint8_t>& SmoothChannels() const { return smoothChannels_; }
  // --- end of tile pass ---

  // Geometry and state, for the later stages and for inspection.
  int32_t Margin() const { return margin_; }
  int32_t TileColumns() const { return tileColumns_; }
  int32_t TileRows() const { return tileRows_; }
  int32_t TileCount() const { return tileCount_; }
  int32_t PaddedSize() const { return paddedSize_; }
  int32_t PaddedCells() const { return paddedCells_; }
  int32_t InkPlaneCount() const { return static_cast<int32_t>(channels_.size()); }
  int32_t SourceCount() const { return static_cast<int32_t>(sourceChannels_->size()); }
  const std::vector<uint8_t>& Channels() const { return channels_; }
  const EdgeList& ContextEdges() const { return contextEdges_; }
  const std::vector<JunctionGraph>& JunctionGraphs() const { return junctionGraphs_; }
  // Planes of the padded tile, paddedCells bytes each, used at the current padded width.
  uint8_t* InkPlane(int32_t i) const { return planeTable_[i]; }
  uint8_t* ReferencePlane() const { return planeTable_[channels_.size()]; }
  uint8_t* MaskPlane() const { return planeTable_[channels_.size() + 1]; }
  uint8_t* WriteMask() const { return planeTable_[channels_.size() + 1] + paddedCells_; }
  uint8_t* BandMarks() const { return WriteMask() + paddedCells_; }
  uint8_t* ScratchPlane() const { return BandMarks() + paddedCells_; }
  uint8_t* SavedPlane(int32_t i) const { return savedTable_[i]; }

 private:
  // Makes `tile` the current tile: the padded rectangle grows it by the margin, clipped to the raster.
  void SetTile(const Rect& tile);
  // Tile (row, column) of the working rectangle.
  void SetWorkTile(int32_t row, int32_t column);
  void ReleaseBuffers();

  // Given at construction
  HostImage* image_;
  HostMemory* memory_;
  HostProgress* progress_;
  HostColorConverter* colorConverter_;
  int32_t channelReadMode_;
  const ManualTrapSettings* settings_;
  EdgeList* allEdges_;
  EdgeList* trapEdges_;
  EdgeGridMap* gridMap_;
  Rect workRect_;
  const std::vector<uint8_t>* sourceChannels_;
  const std::vector<uint8_t>* destinationChannels_;
  int32_t referenceChannel_;

  // Derived at construction
  bool ready_ = false;
  int32_t rasterWidth_ = 0;
  int32_t rasterHeight_ = 0;
  int32_t workWidth_ = 0;
  int32_t workHeight_ = 0;
  int32_t margin_ = 0;
  int32_t tileColumns_ = 0;
  int32_t tileRows_ = 0;
  int32_t tileCount_ = 0;
  int32_t paddedSize_ = 0;
  int32_t paddedCells_ = 0;
  std::vector<uint8_t> channels_;  // sourceChannels followed by extraChannels

  // Edges
  EdgeList extraEdges_;  // made by the engine for its own use, destroyed with it
  EdgeList contextEdges_;
  std::vector<JunctionGraph> junctionGraphs_;

  // Buffers from the host's memory
  std::optional<HostBuffer> planeBlock_;
  std::optional<HostBuffer> pixelBlock_;
  TrapPixel* pixels_ = nullptr;
  std::vector<uint8_t*> planeTable_;  // ink planes, reference plane, mask plane
  std::vector<uint8_t*> savedTable_;  // saved copies of the source planes
  DistanceTable distanceTable_;

  // The current tile
  Rect tileRect_{};
  Rect paddedRect_{};
  int32_t tileWidth_ = 0;
  int32_t tileHeight_ = 0;
  int32_t paddedWidth_ = 0;
  int32_t paddedHeight_ = 0;
  int32_t paddedCount_ = 0;

  void RebuildGridMap();

  // --- Tile pass (tile_pass.cpp) ---
  // The pass over the tiles, with the context field drawn from `contextSource` and the writable area from
  // the edges to trap up to `writeReach`.
  int32_t RunTilePass(const EdgeList& contextSource, int32_t writeReach);
  // Steps on the current tile: read the ink planes and save the source planes (0, or 3 on a failed read);
  // mark the pixels within reach of an edge to trap; write the trapped planes back there (0, or 3 on a
  // failed read or write).
  int32_t ReadTilePlanes();
  void MarkWritableArea();
  int32_t WriteBackTile();
  int32_t cornerRadius_ = 0;
  bool twoPass_ = false;
  std::map<int32_t, uint8_t> smoothChannels_;
  // --- end of tile pass ---
};

}  // namespace inktrap
