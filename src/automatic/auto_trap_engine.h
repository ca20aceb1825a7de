// The tiled engine of AutoTrap: it reads the work area tile by tile into planes, traps the process inks
// against each other, spreads every ink that has partners into the areas of its partners, and writes
// each tile's core back through the host.
//
// Every tile sees the raster as it was before any tile was written back: the strips of a tile that later
// tiles read as their margin are kept as read, and serve those reads. With a margin of DecisionReach, a
// pixel's bytes then do not depend on where the tile borders fall.
//
// Every large buffer is taken once, in SetUp, for the largest tile and reused for every tile; the engine
// gives all of them back in ReleaseAll, which its destructor calls. Results: 0 done; 1 a tracing or a grid
// build failed; 2 a buffer was refused by the host's memory or the heap; 3 cancelled; 4 every tile was
// visited, but a channel read failed (that tile is not written back) or a write-back was refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "automatic/distance_table.h"
#include "automatic/ink_edge_set.h"
#include "automatic/ink_spreader.h"
#include "inktrap/inktrap.h"
#include "interface/host_buffer.h"

namespace inktrap {

// How far the bytes a call writes depend on the raster around them, in pixels: the work area's margin
// beyond the trap area and every tile's margin. One decision reaches past where its planes are right by
// the tracing's clipped outlines (6), a field's reach, the zone's 3 x 3 tests, the small-area box, the
// growing passes and the spreading passes; a decision that reads planes an earlier decision spread adds
// its reach again, and trapping the process inks against each other adds their walk.
int32_t DecisionReach(const TrapParams& params, const std::vector<std::vector<int32_t>>& partnerLists,
                      uint8_t processIsSource);

class AutoTrapEngine {
 public:
  static constexpr int32_t kTileSize = 1200;
  static constexpr int32_t kProcessChannels = 4;

  // `partnerLists` and `inkEdgeSets` are indexed by channel and may be shorter than the highest channel;
  // a missing list counts as empty. The engine destroys the edges of `inkEdgeSets` in ReleaseAll. The
  // raster is rasterWidth x rasterHeight, as the caller asked the host once for the whole call. Tiles are
  // tileSize square, or as large as the margin when that is larger.
  AutoTrapEngine(HostColorConverter* hostWord, HostImage* image, HostMemory* memory, HostProgress* progress,
                 int32_t rasterWidth, int32_t rasterHeight, const Rect& workArea, const Rect& trapArea,
                 const TrapParams& params, const std::vector<std::vector<int32_t>>& partnerLists,
                 std::vector<InkEdgeSet>& inkEdgeSets, uint8_t hasBlackRules, uint8_t hasProcessRules,
                 uint8_t processIsSource, int32_t tileSize = kTileSize);
  ~AutoTrapEngine();
  AutoTrapEngine(const AutoTrapEngine&) = delete;
  AutoTrapEngine& operator=(const AutoTrapEngine&) = delete;

  // Sets up and traps every tile; once per engine. Tiles written before a failure stay written.
  int32_t Run();
  // Sizes the tiles and takes every buffer for the largest outer tile; 0, or 2 when a request is refused.
  // A tile smaller than the margin is taken as large as the margin.
  int32_t SetUp(int32_t tileWidth, int32_t tileHeight, int32_t margin);
  // Gives back every buffer and destroys every edge the engine holds; harmless when repeated.
  void ReleaseAll();

  // The geometry SetUp chose.
  int32_t Margin() const { return margin_; }
  int32_t DistanceRange() const { return distanceRange_; }
  int32_t TileCols() const { return tileCols_; }
  int32_t TileRows() const { return tileRows_; }
  int32_t PlaneWidth() const { return planeWidth_; }
  int32_t PlaneHeight() const { return planeHeight_; }

 private:
  // A byte above this is no ink.
  static constexpr uint8_t kNoInkLimit = 244;
  // The distance of a pixel that no edge reaches.
  static constexpr double kNoEdgeDistance = 255.0;

  // The ink whose trap zone is decided: one spot channel, or the process inks as one.
  struct ZoneInk {
    const uint8_t* ownPlane;
    const TrapPixel* ownPixels;
    const DistanceTable& ownTable;  // the table that drew ownPixels
    const std::vector<int32_t>& partners;
  };

  // Tile loop and write-back
  int32_t TileLoop();
  int32_t TrapTile(int32_t tileRow, int32_t tileCol, int32_t& reports);
  // Reports 10 + 90 k / (3 x tiles), truncated, for the k-th report of the loop; false when cancelled.
  bool Checkpoint(int32_t& reports);
  // False when a read failed: the planes then do not hold the tile.
  bool LoadTile(const Rect& outer);
  // Puts back, over the parts of the tile that earlier tiles wrote, the bytes read before they did.
  void RestoreUntrapped(int32_t tileRow, int32_t tileCol, const Rect& box);
  // Keeps the parts of the tile that later tiles read: the margin-wide right and bottom strips of its box.
  void KeepUntrapped(int32_t tileRow, int32_t tileCol, const Rect& box);
  // Copies `part` between the planes of the current tile and a strip `stripWidth` columns wide that starts at
  // column `stripLeft` and row `stripTop` of the raster, each plane `planeStride` bytes after the last.
  void CopyStrip(uint8_t* strip, ptrdiff_t planeStride, int32_t stripWidth, int32_t stripLeft,
                 int32_t stripTop, const Rect& part, bool intoPlanes);
  // False when the host refused a write; the other channels are written all the same.
  bool WriteBack(const Rect& outer, const Rect& core);
  bool WriteCore(const uint8_t* plane, int32_t target, const Rect& outer, const Rect& core);
  void SpreadInk(uint8_t* plane, const TrapPixel* pixels);
  const std::vector<int32_t>& PartnersOf(int32_t channel) const;

  // Process ink trapping
  void ProcessInkTrap();

  // Distance fields of the inks
  void ComposeProcessArea();
  // Where `area` has no ink yet, it takes the ink of `plane`: the earlier plane wins where both have ink.
  void OverlayInk(uint8_t* area, const uint8_t* plane) const;
  // Into the own-ink table, which the process inks' decision and then each spot ink's use in turn.
  int32_t DrawProcessField();
  int32_t DrawSpotField(int32_t spot);
  // Over the records that `table` drew into `pixels`.
  void SignByInk(const DistanceTable& table, TrapPixel* pixels, const uint8_t* plane,
                 bool insideNegative) const;
  static void OffsetEdges(EdgeList& edges, int32_t dx, int32_t dy);
  // Traces `plane` of the current tile into `edges` (emptied first), in raster coordinates.
  int32_t TraceTile(EdgeList& edges, const uint8_t* plane, uint8_t label);
  // Draws the field of `edges` over the current tile into `table`'s pixels.
  int32_t DrawField(const EdgeList& edges, DistanceTable& table);

  // Trap zone decision
  int32_t DecideTrapZone(const ZoneInk& ink);
  void ComposePartnerArea(const std::vector<int32_t>& partners);
  int32_t DrawPartnerField();
  void ComposeUnionArea(const ZoneInk& ink);
  int32_t DrawHoleField();
  void MarkDeepHoles();
  // Whether a paper pixel of `hole`'s outline within `box` lies 3 deep: among the pixels nearest to the run
  // of points `run` of a cut outline (its points' runs from pointOffset on), or to any point (SIZE_MAX).
  bool MarksDeep(const Edge* hole, const Rect& box, size_t pointOffset, size_t run) const;
  // The paper nearest to point pointIndex of `hole` is part of a hole of its own.
  bool IsDeepHole(const Edge* hole, int32_t pointIndex) const;
  void BuildZone(const ZoneInk& ink);
  void MarkZone(const ZoneInk& ink);
  bool FacesAway(const ZoneInk& ink, int32_t x, int32_t y, double b) const;
  void RemoveSmallAreas();
  void GrowIntoOwnInk(const ZoneInk& ink);
  const uint8_t* PartnerPlane(int32_t code) const;

  // Given at construction
  HostColorConverter* hostWord_;
  HostImage* image_;
  HostMemory* memory_;
  HostProgress* progress_;
  TrapParams params_;
  Rect workArea_;
  Rect trapArea_;
  const std::vector<std::vector<int32_t>>& partnerLists_;
  const std::vector<int32_t> noPartners_;  // the list of a channel that has none
  std::vector<InkEdgeSet>& inkEdgeSets_;
  uint8_t hasBlackRules_;
  uint8_t hasProcessRules_;
  uint8_t processIsSource_;

  // Derived at construction
  int32_t rasterWidth_;
  int32_t rasterHeight_;
  int32_t workWidth_;
  int32_t workHeight_;
  int32_t trapWidth_;
  int32_t secondWidth_;
  uint8_t processThreshold_;
  int32_t spotCount_;
  const int32_t* spotChannels_;
  int32_t planeCount_;
  int32_t channelReadMode_;
  int32_t smallAreaLimit_;
  int32_t requestedTileSize_;

  // Derived by Run and SetUp
  int32_t widest_ = 0;
  int32_t margin_ = 0;
  int32_t distanceRange_ = 0;
  int32_t tileWidth_ = 0;
  int32_t tileHeight_ = 0;
  int32_t tileCols_ = 0;
  int32_t tileRows_ = 0;
  int32_t tileCount_ = 0;
  int32_t planeWidth_ = 0;
  int32_t planeHeight_ = 0;
  int32_t planeSize_ = 0;
  // A tile's read failed or a write-back was refused.
  bool channelFailed_ = false;

  // Buffers from the host's memory, and the views into them
  std::optional<HostBuffer> planeBlock_;
  std::optional<HostBuffer> planeTable_;
  std::optional<HostBuffer> processTrapBlock_;
  std::optional<HostBuffer> fillQueueBlock_;
  // Untrapped strips: per ink plane, margin rows of the work area's width for the row of tiles above and
  // for the current row, and margin columns of a tile's height for the tile to the left.
  std::optional<HostBuffer> rowStripBlock_;
  std::optional<HostBuffer> columnStripBlock_;
  uint8_t* stripAbove_ = nullptr;
  uint8_t* stripBelow_ = nullptr;
  uint8_t* stripLeft_ = nullptr;
  // Which tiles' strips hold what was read: a tile whose read failed is not written, so it keeps none.
  std::vector<uint8_t> aboveKept_;
  std::vector<uint8_t> belowKept_;
  bool leftKept_ = false;
  uint8_t** planes_ = nullptr;  // the plane table: ink plane i starts at planes_[i]
  uint8_t* zone_ = nullptr;
  uint8_t* writeBuffer_ = nullptr;
  uint8_t* partnerArea_ = nullptr;
  uint8_t* unionArea_ = nullptr;
  uint8_t* processArea_ = nullptr;
  uint8_t* visited_ = nullptr;
  int32_t* fillQueue_ = nullptr;  // planeSize x values, then planeSize y values
  uint8_t* processTrapPlanes_ = nullptr;

  // Buffers from the heap
  std::unique_ptr<TrapPixel[]> partnerPixels_;
  std::unique_ptr<TrapPixel[]> unionPixels_;
  std::unique_ptr<TrapPixel[]> ownPixels_;
  DistanceTable partnerTable_;
  DistanceTable unionTable_;
  DistanceTable ownTable_;
  EdgeList processEdges_;
  EdgeList partnerEdges_;
  EdgeList holeEdges_;
  // The hole outlines a tile border cuts: where each one's points' run numbers start in pointRuns_ (-1
  // for a point on the border), and whether each run is deep.
  std::unordered_map<const Edge*, size_t> cutHoles_;
  std::vector<int32_t> pointRuns_;
  std::vector<uint8_t> runDeep_;
  InkSpreader spreader_;

  // The current tile
  Rect outer_{};
  Rect core_{};
  int32_t tileW_ = 0;
  int32_t tileH_ = 0;
  int32_t tilePixels_ = 0;
};

}  // namespace inktrap
