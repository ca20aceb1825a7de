// Smoothing one edge's part of a junction corner inside the window, from the untrapped values, and
// painting it back where that edge owns the pixel.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "manual/corner_shaper.h"

namespace inktrap {
namespace {

// Each call of ShapeEdgeCorner redoes the corner for one entry or for the bridge. It draws that
// edge's own distance field, copies the window's values from before the traps, smooths the
// channels the edge traps, and hands each to PaintCorner. PaintCorner then asks PaintsForEntry or
// PaintsForBridge whether a pixel belongs to this corner and PaintPixel whether another junction
// already holds it. BuildBridge and RecordNeighbours must have run for the junction, since the
// paint rules read the gap edges and entryRecords_. The window buffers are reused from edge to
// edge, while planes_, marks_ and owners_ carry results across the tile.
constexpr int32_t kPasses = 50;
// Zero, the value windowMarks_ is cleared to for each channel, is neither of these two marks.
constexpr uint8_t kCoreMark = 255;
constexpr uint8_t kFringeMark = 128;

bool HasTrap(const Edge& edge) {
  return edge.trapSpec.trapMode != 0;
}

// The edge's trap changes channel c.
bool Traps(const Edge& edge, uint8_t c) {
  // An inkTable entry of 0 matches neither direction 1 nor 2, which is how SetBridgeSpec takes a
  // channel out of a trap.
  return HasTrap(edge) && edge.trapSpec.inkTable[c] == edge.trapSpec.trapDirection;
}

// Black is never spread by an ordinary trap here; a hold-back takes it back like any other ink.
bool Smooths(const Edge& edge, uint8_t c) {
  const uint8_t mode = edge.trapSpec.trapMode;
  return (mode == 2 || (mode == 1 && c != 3)) && edge.trapSpec.inkTable[c] == edge.trapSpec.trapDirection;
}

}  // namespace

void CornerShaper::ShapeEdgeCorner(Edge& edge, CornerKind kind, int32_t entry) {
  const bool isBridge = kind == CornerKind::kBridge;
  // The bridge is drawn whole, because its points were already chosen from the window. An entry is
  // cut to the stretch between its first and last point inside, and an index of -1 means it has
  // none, so nothing is drawn.
  const int32_t first = isBridge ? 0 : FirstIndexInside(edge, window_);
  const int32_t last =
      isBridge ? static_cast<int32_t>(edge.points.size()) - 1 : LastIndexInside(edge, window_);
  windowDistances_.Reset();
  ownEntry_.edge = &edge;
  ownEntry_.runs.assign(1, PointRun{first, last});
  if (first >= 0) windowDistances_.DrawEntry(ownEntry_, window_, fieldReach_);

  // Copied anew for each edge, because smoothing the previous edge changed these planes in place.
  CopyWindow();
  smoother_.Analyse(windowWidth_, windowHeight_, planeCount_, windowPlanes_, windowPixels_.get(),
                    analysisReach_, false);

  // Rows are packed at windowWidth_, so a window clipped by the tile uses only this much of the
  // windowCells_ allotted.
  const size_t windowArea = static_cast<size_t>(windowWidth_) * windowHeight_;
  if (isBridge) {
    std::memset(bridgeMask_, 0, windowCells_);
    bridgeMaskUsed_ = false;
    MarkBridgeMask();
    // Always cleared, so that a bridge whose mask marks nothing blurs nothing, whatever came before.
    std::memset(blurMask_, 0, windowCells_);
    if (bridgeMaskUsed_) {
      // The mask is softened along the bridge's band like a trapped channel.
      smoother_.Smooth(-1, bridgeMask_, windowMarks_, kPasses, nullptr, false, false, true, false);
      const EntryRecord& afterRecord = entryRecords_[node_->gapFirst];
      const EntryRecord& beforeRecord = entryRecords_[node_->gapSecond];
      // This has to follow the smoothing, since it corrects the softened mask against the 128
      // threshold, and precede MarkBridgeSeam, which blurs where the final mask changes sides.
      if (entryCount_ > 3 && ((HasTrap(*gapAfter_) && afterRecord.sideEdge != gapBefore_) ||
                              (HasTrap(*gapBefore_) && beforeRecord.sideEdge != gapAfter_))) {
        AdjustBridgeMask();
      }
      MarkBridgeSeam(bridge_->trapSpec.trapDirection, bridge_->trapSpec.trapWidth);
    }
  }

  for (int32_t p = 0; p < sourceCount_; ++p) {
    // p picks the plane and v the ink table entry. With channels {0, 3}, p = 1 means
    // windowPlanes_[1] but inkTable[3].
    const uint8_t v = (*channels_)[p];
    if (edge.trapSpec.inkTable[v] != edge.trapSpec.trapDirection) continue;
    // Clears what the previous channel left, and for the bridge also what the pass over the mask
    // may have left, so that PaintCorner sees marks of this channel only.
    std::memset(windowMarks_, 0, windowArea);
    uint8_t* plane = windowPlanes_[p];
    if (isBridge) {
      const bool afterSmooths = Smooths(*gapAfter_, v);
      const bool beforeSmooths = Smooths(*gapBefore_, v);
      const bool useMask = bridgeMaskUsed_;
      // Each gap edge's ink goes to its own side of the mask.
      if (afterSmooths && !Traps(*gapBefore_, v)) {
        smoother_.Smooth(v, plane, windowMarks_, kPasses, bridgeMask_, useMask, false, false, false);
      } else if (!Traps(*gapAfter_, v) && beforeSmooths) {
        smoother_.Smooth(v, plane, windowMarks_, kPasses, bridgeMask_, useMask, true, false, false);
      } else if (afterSmooths && beforeSmooths) {
        // When both gap edges smooth the channel, the second pass works on the plane the first has
        // already changed, with the mask's sides exchanged.
        smoother_.Smooth(v, plane, windowMarks_, kPasses, bridgeMask_, useMask, false, false, false);
        smoother_.Smooth(v, plane, windowMarks_, kPasses, bridgeMask_, useMask, true, false, false);
      }
      BoxBlur(plane);
    } else if (Smooths(edge, v)) {
      smoother_.Smooth(v, plane, windowMarks_, kPasses, nullptr, false, false, false, false);
    }
    // Runs also for a channel left unsmoothed: the corner then gets back its values from before the pass.
    PaintCorner(edge, kind, entry, p);
  }
}

void CornerShaper::CopyWindow() {
  for (int32_t i = 0; i < planeCount_; ++i) {
    // Only the source planes are saved; an extra plane is never trapped, so its ink plane is as read.
    const uint8_t* source = i < sourceCount_ ? saved_[i] : planes_[i];
    uint8_t* target = windowPlanes_[i];
    for (int32_t r = 0; r < windowHeight_; ++r) {
      std::memcpy(target + int64_t{r} * windowWidth_, source + TileIndex(r, 0), windowWidth_);
    }
  }
}

// Averages only the seam pixels set by MarkBridgeSeam, so it does nothing when the bridge has no
// mask. It works in place: averages already written above and to the left enter the later ones.
void CornerShaper::BoxBlur(uint8_t* plane) {
  for (int32_t r = 0; r < windowHeight_; ++r) {
    const uint8_t* blurRow = blurMask_ + int64_t{r} * windowWidth_;
    const int32_t r0 = std::max(r - 1, 0);
    const int32_t r1 = std::min(r + 1, windowHeight_ - 1);
    for (int32_t c = 0; c < windowWidth_; ++c) {
      if (blurRow[c] != 255) continue;
      const int32_t c0 = std::max(c - 1, 0);
      const int32_t c1 = std::min(c + 1, windowWidth_ - 1);
      // In a flat area of 90 an inner pixel sums to 810 and stays 90, while one in the window's
      // corner has four terms, 360, and becomes 40.
      float sum = 0.0f;
      for (int32_t y = r0; y <= r1; ++y) {
        const uint8_t* row = plane + int64_t{y} * windowWidth_;
        for (int32_t x = c0; x <= c1; ++x)
          sum += row[x];
      }
      // Fewer terms at the window's border still divide by nine.
      plane[int64_t{r} * windowWidth_ + c] = static_cast<uint8_t>(sum / 9.0);
    }
  }
}

void CornerShaper::PaintCorner(const Edge& edge, CornerKind kind, int32_t entry, int32_t position) {
  const uint8_t v = (*channels_)[position];
  // The outer quarter towards each side belongs to the ordinary traps, not to the corner.
  const int32_t c0 = static_cast<int32_t>((nodeX_ - window_.left) * 0.25);
  // With radius 10 an unclipped window is 81 wide with the node at column 40, so c0 is 10 and c1
  // is 81 - 10 = 71. Where the tile clips a side, the quarter is taken of what remains there.
  const int32_t c1 = windowWidth_ - static_cast<int32_t>((window_.right - nodeX_) * 0.25);
  const int32_t r0 = static_cast<int32_t>((nodeY_ - window_.top) * 0.25);
  const int32_t r1 = windowHeight_ - static_cast<int32_t>((window_.bottom - nodeY_) * 0.25);
  const bool isBridge = kind == CornerKind::kBridge;
  const BridgeChannel gap{v, HasTrap(*gapAfter_), HasTrap(*gapBefore_), Traps(*gapAfter_, v),
                          Traps(*gapBefore_, v)};
  // The bridge comes with entry -1, which must not be used as an index. Record 0 only fills the
  // reference, as PaintsForBridge looks up the gap edges' records itself.
  const EntryRecord& record = entryRecords_[isBridge ? 0 : entry];
  const int32_t width = edge.trapSpec.trapWidth;
  uint8_t* tilePlane = planes_[position];
  const uint8_t* windowPlane = windowPlanes_[position];

  for (int32_t r = r0; r < r1; ++r) {
    const int32_t dr = std::abs(r + window_.top - nodeY_);
    const int64_t t0 = int64_t{r} * windowWidth_;
    const int64_t w0 = TileIndex(r, 0);
    const TrapPixel* ownRow = windowPixels_.get() + t0;
    const TrapPixel* tileRow = pixels_ + w0;
    const uint8_t* markRow = windowMarks_ + t0;
    for (int32_t c = c0; c < c1; ++c) {
      if (ownRow[c].edge == nullptr) continue;
      const Edge* nearest = tileRow[c].edge;
      if (nearest == nullptr) continue;
      const double h = std::fabs(ownRow[c].distance);
      // A one-pixel trap is given a band of 2, so a distance of 1.8 still counts. For a width of 4
      // the limit is 4 itself.
      if ((h > width && width > 1) || (h > 2 && width == 1)) continue;
      const double j = tileRow[c].distance;
      const uint8_t mark = markRow[c];
      const bool paints = isBridge ? PaintsForBridge(gap, mark, h, nearest, j)
                                   : PaintsForEntry(edge, record, v, mark, nearest, j);
      if (!paints) continue;
      const int32_t dc = std::abs(c + window_.left - nodeX_);
      const double d = std::sqrt(double(dr) * dr + double(dc) * dc);
      const int64_t w = w0 + c;
      // Ownership is kept per channel, whereas marks_ has one byte per pixel for all channels. The
      // mark is therefore written only after a successful paint, and a zero mark, which a bridge
      // can paint with, leaves the earlier one standing.
      if (PaintPixel(w, t0 + c, dc, dr, d, owners_[w * sourceCount_ + position], tilePlane, windowPlane) &&
          (mark == kFringeMark || mark == kCoreMark)) {
        marks_[w] = mark;
      }
    }
  }
}

// A core mark reaches over to the side neighbour and a fringe mark to the other neighbour, in both
// cases only on the side of that neighbour where the record's flags say its trap lies. A distance
// of exactly 0 matches neither flag.
bool CornerShaper::PaintsForEntry(const Edge& edge, const EntryRecord& record, uint8_t channel, uint8_t mark,
                                  const Edge* nearest, double tileDistance) const {
  const double j = tileDistance;
  if (mark == kCoreMark) {
    return nearest == &edge ||
           (nearest == record.sideEdge && ((j > 0 && record.sidePos) || (j < 0 && record.sideNeg)));
  }
  // An entry's channel that Smooths turned down, such as black under mode 1, has only zero marks
  // and ends here.
  if (mark != kFringeMark) return false;
  const Edge* other = record.otherEdge;
  if (nearest == &edge) {
    // An entry whose flags were never written may have no other neighbour; nothing then competes.
    if (other == nullptr || !HasTrap(*other)) return true;
    const uint8_t n = other->trapSpec.inkTable[channel];
    if (n != other->trapSpec.trapDirection) return true;
    const uint8_t t = edge.trapSpec.trapDirection;
    const bool shareNode = (edge.endNode >= 0 && edge.endNode == other->endNode) ||
                           (edge.startNode >= 0 && edge.startNode == other->startNode);
    // Edges that both start or both end at one node are walked in opposite senses through it, so
    // traps that continue each other there have unlike directions. Directions 1 and 2 paint, 1 and
    // 1 do not; without a shared node it is the reverse.
    if (shareNode) return (t == 1 && n == 2) || (t == 2 && n == 1);
    return n == t && (t == 1 || t == 2);
  }
  return other != nullptr && nearest == other && ((j > 0 && record.otherPos) || (j < 0 && record.otherNeg));
}

bool CornerShaper::PaintsForBridge(const BridgeChannel& gap, uint8_t mark, double ownMagnitude,
                                   const Edge* nearest, double tileDistance) const {
  const double j = tileDistance;
  if (nearest == gapAfter_ || nearest == gapBefore_) {
    // The bridge takes the wider of the two widths. With gap edges of 3 and 5, a core pixel 4 from
    // the bridge is refused beside the 3-wide edge and allowed beside the other.
    if (mark == kCoreMark && ownMagnitude > nearest->trapSpec.trapWidth) return false;
    return bridgeMaskUsed_ || Traps(*nearest, gap.channel);
  }
  if (!IsEntry(nearest)) return false;
  const EntryRecord& afterRecord = entryRecords_[node_->gapFirst];
  const EntryRecord& beforeRecord = entryRecords_[node_->gapSecond];
  const auto otherPaints = [&](const EntryRecord& record) {
    return nearest == record.otherEdge && ((j > 0 && record.otherPos) || (j < 0 && record.otherNeg));
  };
  // gapAfter takes precedence: gapBefore's record is consulted only if gapAfter does not trap this
  // channel.
  if (bridgeMaskUsed_) {
    if (gap.afterTraps) return nearest == afterRecord.sideEdge || otherPaints(afterRecord);
    return gap.beforeTraps && (nearest == beforeRecord.sideEdge || otherPaints(beforeRecord));
  }
  if (gap.afterTraps && gap.beforeTraps) return true;
  // Both gap edges have traps here, but at most one of them changes this channel, so only the core
  // spreads, and only onto that edge's side neighbour.
  if (gap.afterTrapped && gap.beforeTrapped) {
    if (mark != kCoreMark) return false;
    const EntryRecord* record = gap.afterTraps && nearest == afterRecord.sideEdge     ? &afterRecord
                                : gap.beforeTraps && nearest == beforeRecord.sideEdge ? &beforeRecord
                                                                                      : nullptr;
    if (record == nullptr) return false;
    return (j > 0 && record->sideSame == 0) || (j < 0 && record->sideSame == 1);
  }
  // Only one gap edge has a trap.
  if (mark == kCoreMark) {
    // Unlike in otherPaints, a distance of 0 counts as negative here.
    const bool negative = j <= 0;
    const auto sidePaints = [&](bool traps, const EntryRecord& record) {
      return traps && nearest == record.sideEdge && (negative ? record.sideNeg : record.sidePos);
    };
    return sidePaints(gap.afterTraps, afterRecord) || sidePaints(gap.beforeTraps, beforeRecord);
  }
  if (mark == kFringeMark) {
    const bool negative = j <= 0;
    const auto otherSidePaints = [&](bool traps, const EntryRecord& record) {
      return traps && nearest == record.otherEdge && (negative ? record.otherNeg : record.otherPos);
    };
    return otherSidePaints(gap.afterTraps, afterRecord) || otherSidePaints(gap.beforeTraps, beforeRecord);
  }
  return false;
}

// Returns whether the pixel was written, which decides if its mark is kept. Edges of the same
// junction overwrite one another freely, so the order in which ShapeJunction takes them matters.
bool CornerShaper::PaintPixel(int64_t w, int64_t t, int32_t dc, int32_t dr, double d, OwnerRecord& owner,
                              uint8_t* tilePlane, const uint8_t* windowPlane) {
  // With radius 10, a free pixel at dc 12 and dr 11 is painted but stays unclaimed, so a later
  // junction may overwrite it from any distance. At dc 25 and dr 3 it is claimed.
  if (owner.node == -1 || owner.node == junctionId_) {
    tilePlane[w] = windowPlane[t];
    // A pixel far out in both directions is left for a later junction to claim.
    if (dc < radius_ || dr < radius_) owner = {junctionId_, d};
    return true;
  }
  // The nearer junction keeps the pixel.
  if (owner.distance > d) {
    tilePlane[w] = windowPlane[t];
    owner = {junctionId_, d};
    return true;
  }
  return false;
}

}  // namespace inktrap
