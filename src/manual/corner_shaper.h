// Redoes the corners at the junctions of a tile after the tile-wide smoothing, which treats each edge by
// itself and so leaves a notch or an overlap where three or four colour areas meet. For every trapped edge
// ending at a junction, a square window around it is smoothed again from the untrapped values using only
// that edge's own distance field, and painted back into the tile where that edge owns the pixel. Where the
// two edges around the junction's widest gap read as one boundary, a temporary bridge edge joining them is
// treated first. When two junctions reach one pixel the nearer one keeps it.
//
// Calling order: Init once per tile pass with the largest tile, ProcessTile per tile, Release at the end
// (also done by the destructor). Every large buffer comes from the host's memory and is taken by Init, so
// that ProcessTile allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "automatic/distance_table.h"
#include "inktrap/inktrap.h"
#include "interface/host_buffer.h"
#include "manual/junction_graph.h"
#include "manual/trap_edge_smoother.h"

namespace inktrap {

class CornerShaper {
 public:
  // Which neighbours of an entry's edge share its corner, and on which side their traps lie; rebuilt for
  // every junction. The flags are 0 or 1.
  struct EntryRecord {
    Edge* sideEdge = nullptr;
    uint8_t sideNeg = 0;
    uint8_t sidePos = 0;
    uint8_t sideSame = 0;
    Edge* otherEdge = nullptr;
    uint8_t otherNeg = 0;
    uint8_t otherPos = 0;
    uint8_t otherSame = 0;
  };

  // Per tile pixel and source position: the junction that painted it last and its distance to it.
  struct OwnerRecord {
    int32_t node;
    double distance;
  };

  enum class CornerKind { kEntry, kBridge };

  static constexpr int32_t kMaxEntries = 4;

  // Borrows `graphs` (the engine's junction graphs) and `channels` (its source channels) for the pass.
  CornerShaper(HostMemory* memory, const std::vector<JunctionGraph>* graphs,
               const std::vector<uint8_t>* channels);
  ~CornerShaper();
  CornerShaper(const CornerShaper&) = delete;
  CornerShaper& operator=(const CornerShaper&) = delete;

  // Takes the window buffers for `radius` and the ownership records for tiles of up to `cells` pixels
  // with `sourceCount` source planes among `planeCount` ink planes. 0; 2 when a buffer is refused (or
  // the smoother's or window field's own code), after which nothing is held.
  int32_t Init(int32_t cells, int32_t planeCount, int32_t sourceCount, int32_t radius, int32_t analysisReach,
               bool euclidean);
  // Gives every buffer back and destroys the bridge edge; calling it again does nothing.
  void Release();

  // Shapes every junction of the graphs that lies at least max(radius, 10) inside `paddedRect`. `pixels`
  // is the tile's nearest-edge field, `planes` its ink planes (changed in place), `saved` the source
  // planes as read, `marks` the smoother's band marks (updated where a corner paints); all rows packed at
  // the rectangle's width. The tile pass passes 1 as `cornerMode`; no other value means anything else.
  // 0; 1 when a buffer is missing, Init has not succeeded, or the rectangle is empty or larger than the
  // Init size (nothing is then changed).
  int32_t ProcessTile(const Rect& paddedRect, const TrapPixel* pixels, uint8_t* const* planes,
                      const uint8_t* const* saved, uint8_t* marks, int32_t cornerMode);

  // The first (last) index of a point whose truncated coordinates lie inside `window`; -1 for none.
  static int32_t FirstIndexInside(const Edge& edge, const Rect& window);
  static int32_t LastIndexInside(const Edge& edge, const Rect& window);

  // Geometry from Init, and what the last junction left, for inspection.
  int32_t HalfSize() const { return halfSize_; }
  int32_t WindowSide() const { return windowSide_; }
  int32_t FieldReach() const { return fieldReach_; }
  const Edge* Bridge() const { return bridge_.get(); }
  bool BridgeBuilt() const { return bridgeBuilt_; }
  bool BridgeMaskUsed() const { return bridgeMaskUsed_; }
  const EntryRecord& Record(int32_t entry) const { return entryRecords_[entry]; }
  const Rect& Window() const { return window_; }
  // The records of the current tile, pixel w and source position p at w * sourceCount + p; valid inside
  // the windows of the junctions shaped in it.
  const OwnerRecord* Owners() const { return owners_; }

 private:
  // Set-up and bridge
  void ShapeJunction(const JunctionNode& node, int32_t nodeIndex);
  void BuildBridge();
  void SetBridgeSpec(const Edge& from);
  void RecordNeighbours();
  bool StartsHere(const Edge& edge) const { return edge.startNode == nodeIndex_; }
  bool EndsHere(const Edge& edge) const { return edge.endNode == nodeIndex_; }
  bool IsEntry(const Edge* edge) const;

  // Smoothing and painting
  void ShapeEdgeCorner(Edge& edge, CornerKind kind, int32_t entry);
  void CopyWindow();
  void MarkBridgeMask();
  void AdjustBridgeMask();
  void MarkBridgeSeam(int32_t direction, int32_t width);
  void BoxBlur(uint8_t* plane);
  void PaintCorner(const Edge& edge, CornerKind kind, int32_t entry, int32_t position);
  bool PaintsForEntry(const Edge& edge, const EntryRecord& record, uint8_t channel, uint8_t mark,
                      const Edge* nearest, double tileDistance) const;
  // What the gap edges do with the channel being painted, worked out once per channel.
  struct BridgeChannel {
    uint8_t channel;
    bool afterTrapped;
    bool beforeTrapped;
    bool afterTraps;  // has a trap that changes the channel
    bool beforeTraps;
  };
  bool PaintsForBridge(const BridgeChannel& gap, uint8_t mark, double ownMagnitude, const Edge* nearest,
                       double tileDistance) const;
  bool PaintPixel(int64_t w, int64_t t, int32_t dc, int32_t dr, double d, OwnerRecord& owner,
                  uint8_t* tilePlane, const uint8_t* windowPlane);
  // Tile index of window pixel (row, column).
  int64_t TileIndex(int32_t row, int32_t column) const {
    return int64_t{row + window_.top - tile_.top} * rowLength_ + (column + window_.left - tile_.left);
  }

  HostMemory* memory_;
  const std::vector<JunctionGraph>* graphs_;
  const std::vector<uint8_t>* channels_;

  // The current tile
  Rect tile_{};
  const TrapPixel* pixels_ = nullptr;
  uint8_t* const* planes_ = nullptr;
  const uint8_t* const* saved_ = nullptr;
  uint8_t* marks_ = nullptr;
  int32_t rowLength_ = 0;

  // From Init
  bool ready_ = false;
  int32_t cells_ = 0;
  int32_t planeCount_ = 0;
  int32_t sourceCount_ = 0;
  int32_t radius_ = 0;
  int32_t fieldReach_ = 0;
  bool euclidean_ = true;
  int32_t analysisReach_ = 2;
  int32_t border_ = 0;
  int32_t halfSize_ = 0;
  int32_t windowSide_ = 0;
  int32_t windowCells_ = 0;

  TrapEdgeSmoother smoother_;
  std::unique_ptr<Edge> bridge_;
  DistanceTable windowDistances_;
  std::unique_ptr<TrapPixel[]> windowPixels_;
  GridCellEntry ownEntry_{nullptr, {}};  // kept so that drawing an edge's own field allocates nothing

  std::optional<HostBuffer> windowBlock_;
  std::optional<HostBuffer> windowPlaneTable_;
  std::optional<HostBuffer> ownersBlock_;
  uint8_t** windowPlanes_ = nullptr;
  uint8_t* windowMarks_ = nullptr;
  uint8_t* bridgeMask_ = nullptr;
  uint8_t* blurMask_ = nullptr;
  OwnerRecord* owners_ = nullptr;
  bool bridgeMaskUsed_ = false;
  // Every record is {-1, 0} once cleared, except inside the windows shaped since the tile began.
  struct ShapedWindow {
    int64_t first;  // tile index of the window's first pixel
    int32_t rows;
    int32_t columns;
    int32_t rowLength;
  };
  bool ownersCleared_ = false;
  std::vector<ShapedWindow> shapedWindows_;

  // The current junction
  const JunctionNode* node_ = nullptr;
  int32_t nodeIndex_ = -1;   // position in its graph, as in startNode and endNode
  int32_t junctionId_ = -1;  // unique over all graphs, for the ownership records
  int32_t entryCount_ = 0;
  int32_t nodeX_ = 0;
  int32_t nodeY_ = 0;
  Rect window_{};
  int32_t windowWidth_ = 0;
  int32_t windowHeight_ = 0;
  Edge* gapAfter_ = nullptr;
  Edge* gapBefore_ = nullptr;
  bool bridgeBuilt_ = false;
  EntryRecord entryRecords_[kMaxEntries];
};

}  // namespace inktrap
