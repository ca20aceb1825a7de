// The bridge across a junction's widest gap, the neighbour records of its entries, and the mask that
// keeps the bridge's trap on one side of the gap.
#include <algorithm>
#include <cstring>

#include "manual/corner_shaper.h"

namespace inktrap {
namespace {

bool HasTrap(const Edge& edge) {
  return edge.trapSpec.trapMode != 0;
}

// Points first up to last of `source`; nothing when either index is missing (-1) or first > last.
void AppendForward(Edge& bridge, const Edge& source, int32_t first, int32_t last) {
  if (first < 0 || last < 0) return;
  for (int32_t i = first; i <= last; ++i)
    bridge.AppendPoint(source.points[i]);
}

// Points first down to last of `source`; nothing when either index is missing or first < last.
void AppendBackward(Edge& bridge, const Edge& source, int32_t first, int32_t last) {
  if (first < 0 || last < 0) return;
  for (int32_t i = first; i >= last; --i)
    bridge.AppendPoint(source.points[i]);
}

}  // namespace

void CornerShaper::BuildBridge() {
  Edge& bridge = *bridge_;
  bridge.ClearPoints();
  const Edge& after = *gapAfter_;
  const Edge& before = *gapBefore_;
  // A gap edge that only passes by the node (its ends belong to other junctions) may have no point in
  // the window; its ranges are then empty rather than index -1.
  const int32_t a0 = FirstIndexInside(after, window_);
  const int32_t a1 = LastIndexInside(after, window_);
  const int32_t b0 = FirstIndexInside(before, window_);
  const int32_t b1 = LastIndexInside(before, window_);
  const bool runsOn = node_->gapBreaks == 0;
  const bool bothStart = StartsHere(after) && StartsHere(before);
  const bool bothEnd = EndsHere(after) && EndsHere(before);
  const uint8_t afterDirection = after.trapSpec.trapDirection;
  const uint8_t beforeDirection = before.trapSpec.trapDirection;

  if (HasTrap(after)) {
    // The two traps would then lie on opposite sides of the continued boundary.
    if (HasTrap(before) &&
        ((!runsOn && afterDirection == beforeDirection) || (runsOn && afterDirection != beforeDirection))) {
      bridge.trapSpec.trapMode = 0;
      return;
    }
    bridgeBuilt_ = true;
    if (!runsOn && bothStart) {
      AppendBackward(bridge, before, b1, b0);
      AppendForward(bridge, after, 1, a1);
    } else if (!runsOn && bothEnd) {
      AppendForward(bridge, after, a0, a1);
      AppendBackward(bridge, before, b1 - 1, b0);
    } else if (runsOn && StartsHere(after)) {
      AppendForward(bridge, before, b0, b1);
      AppendForward(bridge, after, 1, a1);
    } else if (runsOn && EndsHere(after)) {
      AppendForward(bridge, after, a0, a1);
      AppendForward(bridge, before, 1, b1);
    }
    SetBridgeSpec(after);
  } else if (HasTrap(before)) {
    bridgeBuilt_ = true;
    if (!runsOn && bothStart) {
      AppendBackward(bridge, after, a1, a0);
      AppendForward(bridge, before, 1, b1);
    } else if (!runsOn && bothEnd) {
      AppendForward(bridge, before, b0, b1);
      AppendBackward(bridge, after, a1 - 1, a0);
    } else if (runsOn && StartsHere(after)) {
      AppendForward(bridge, before, b0, b1);
      AppendForward(bridge, after, 1, a1);
    } else if (runsOn && EndsHere(after)) {
      AppendForward(bridge, after, a0, a1);
      AppendForward(bridge, before, 1, b1);
    }
    SetBridgeSpec(before);
  } else {
    bridge.trapSpec.trapMode = 0;
  }
}

void CornerShaper::SetBridgeSpec(const Edge& from) {
  TrapSpec& trapSpec = bridge_->trapSpec;
  TrapSpec& after = gapAfter_->trapSpec;
  TrapSpec& before = gapBefore_->trapSpec;
  trapSpec.trapSource = from.trapSpec.trapSource;
  trapSpec.trapDirection = from.trapSpec.trapDirection;
  trapSpec.trapWidth = std::max(after.trapWidth, before.trapWidth);
  // A hold-back wins; the ordinary trap beside it then stops spreading black for good.
  if (after.trapMode == 1 && before.trapMode == 2) {
    trapSpec.trapMode = 2;
    after.inkTable[3] = 0;
  } else if (after.trapMode == 2 && before.trapMode == 1) {
    trapSpec.trapMode = 2;
    before.inkTable[3] = 0;
  } else {
    trapSpec.trapMode = from.trapSpec.trapMode;
  }
  // Cleared first: a channel left from an earlier junction's bridge would be reshaped (and blurred) here
  // although neither gap edge traps it.
  std::memset(trapSpec.inkTable, 0, sizeof(trapSpec.inkTable));
  for (int32_t p = 0; p < sourceCount_; ++p) {
    const uint8_t c = (*channels_)[p];
    if ((after.trapMode != 0 && after.inkTable[c] == after.trapDirection) ||
        (before.trapMode != 0 && before.inkTable[c] == before.trapDirection)) {
      trapSpec.inkTable[c] = trapSpec.trapDirection;
    }
  }
}

void CornerShaper::RecordNeighbours() {
  // sideSame and otherSame are cleared with the rest, so that no record carries anything over from an
  // earlier junction.
  for (EntryRecord& record : entryRecords_)
    record = EntryRecord{};
  const EdgeList& edges = node_->edges;
  Edge* side = nullptr;
  Edge* other = nullptr;
  for (int32_t k = 0; k < entryCount_; ++k) {
    const Edge& edge = *edges[k];
    if (!HasTrap(edge)) continue;
    EntryRecord& record = entryRecords_[k];
    const uint8_t direction = edge.trapSpec.trapDirection;
    const bool ends = EndsHere(edge);
    if ((direction == 1 || direction == 2) && (ends || StartsHere(edge))) {
      Edge* next = edges[(k + 1) % entryCount_];
      Edge* prev = edges[(k + entryCount_ - 1) % entryCount_];
      // Reversing the edge's walk or its trap's side swaps the two neighbours.
      const bool sideIsNext = ends == (direction == 1);
      side = sideIsNext ? next : prev;
      other = sideIsNext ? prev : next;
      const auto meets = [&](const Edge& neighbour) {
        return ends ? EndsHere(neighbour) : StartsHere(neighbour);
      };
      const bool sideMeets = meets(*side);
      const bool otherMeets = meets(*other);
      const bool sideTrapped = HasTrap(*side);
      const bool otherTrapped = HasTrap(*other);
      const uint8_t sideDirection = side->trapSpec.trapDirection;
      const uint8_t otherDirection = other->trapSpec.trapDirection;
      if (direction == 1) {
        record.sideSame = sideMeets ? 1 : 0;
        record.otherSame = otherMeets ? 0 : 1;
        record.sideNeg = sideTrapped && sideMeets && sideDirection == 1;
        record.sidePos = sideTrapped && !sideMeets && sideDirection == 2;
        record.otherNeg = otherTrapped && !otherMeets && otherDirection == 1;
        record.otherPos = otherTrapped && otherMeets && otherDirection == 2;
      } else {
        record.sideSame = sideMeets ? 0 : 1;
        record.otherSame = otherMeets ? 1 : 0;
        record.sideNeg = sideTrapped && !sideMeets && sideDirection == 1;
        record.sidePos = sideTrapped && sideMeets && sideDirection == 2;
        record.otherNeg = otherTrapped && otherMeets && otherDirection == 1;
        record.otherPos = otherTrapped && !otherMeets && otherDirection == 2;
      }
    }
    // An entry whose flags are not written repeats the neighbours of the last one that had them.
    record.sideEdge = side;
    record.otherEdge = other;
  }
}

void CornerShaper::MarkBridgeMask() {
  const Edge* after = gapAfter_;
  const Edge* before = gapBefore_;
  const EntryRecord& afterRecord = entryRecords_[node_->gapFirst];
  const EntryRecord& beforeRecord = entryRecords_[node_->gapSecond];
  const bool afterTrapped = HasTrap(*after);
  const bool beforeTrapped = HasTrap(*before);
  if ((!afterTrapped || afterRecord.otherEdge == before) &&
      (!beforeTrapped || beforeRecord.otherEdge == after)) {
    return;
  }
  bridgeMaskUsed_ = true;
  const uint8_t bridgeDirection = bridge_->trapSpec.trapDirection;
  const int32_t farNode = StartsHere(*after) ? after->endNode : EndsHere(*after) ? after->startNode : -1;
  const uint8_t afterDirection = after->trapSpec.trapDirection;
  const uint8_t beforeDirection = before->trapSpec.trapDirection;
  // Which sign of the tile distance beside gapAfter lies on the masked side, when only gapBefore traps.
  const bool afterNegative = (beforeDirection == 1) == (node_->gapBreaks == 0);
  const bool afterKnown = beforeDirection == 1 || beforeDirection == 2;

  for (int32_t r = 0; r < windowHeight_; ++r) {
    const TrapPixel* tileRow = pixels_ + TileIndex(r, 0);
    const TrapPixel* ownRow = windowPixels_.get() + int64_t{r} * windowWidth_;
    uint8_t* maskRow = bridgeMask_ + int64_t{r} * windowWidth_;
    for (int32_t c = 0; c < windowWidth_; ++c) {
      const Edge* nearest = tileRow[c].edge;
      if (nearest == nullptr) continue;
      const double e = ownRow[c].distance;
      const bool untrappedSide = bridgeDirection == 1 ? e < 0 : bridgeDirection == 2 && e > 0;
      if (!untrappedSide) continue;
      const double j = tileRow[c].distance;
      const bool nearFarNode =
          nearest != before && farNode >= 0 && (nearest->startNode == farNode || nearest->endNode == farNode);
      bool mark;
      if (afterTrapped) {
        if (nearest == after) {
          mark = afterDirection == 1 ? j < 0 : afterDirection == 2 && j > 0;
        } else if (nearest == afterRecord.otherEdge) {
          mark = afterRecord.otherSame == 0 ? j > 0 : j < 0;
        } else {
          mark = nearFarNode;
        }
      } else {
        if (nearest == after) {
          mark = afterKnown && (afterNegative ? j < 0 : j > 0);
        } else if (nearest == beforeRecord.otherEdge) {
          mark = beforeRecord.otherSame == 0 ? j < 0 : j > 0;
        } else {
          mark = nearFarNode;
        }
      }
      if (mark) maskRow[c] = 255;
    }
  }
}

void CornerShaper::AdjustBridgeMask() {
  const Edge* after = gapAfter_;
  const Edge* before = gapBefore_;
  const EntryRecord& afterRecord = entryRecords_[node_->gapFirst];
  const EntryRecord& beforeRecord = entryRecords_[node_->gapSecond];
  const bool afterTrapped = HasTrap(*after);
  for (int32_t r = 0; r < windowHeight_; ++r) {
    const TrapPixel* tileRow = pixels_ + TileIndex(r, 0);
    uint8_t* maskRow = bridgeMask_ + int64_t{r} * windowWidth_;
    for (int32_t c = 0; c < windowWidth_; ++c) {
      const Edge* nearest = tileRow[c].edge;
      if (nearest == nullptr) continue;
      const double j = tileRow[c].distance;
      if (afterTrapped) {
        if (maskRow[c] > 128 && (nearest == before || (nearest == afterRecord.sideEdge &&
                                                       (afterRecord.sideSame == 0 ? j < 0 : j > 0)))) {
          maskRow[c] = 0;
        }
      } else if (maskRow[c] <= 128 && (nearest == after || (nearest == beforeRecord.sideEdge &&
                                                            (beforeRecord.sideSame == 0 ? j < 0 : j > 0)))) {
        maskRow[c] = 255;
      }
    }
  }
}

void CornerShaper::MarkBridgeSeam(int32_t direction, int32_t width) {
  for (int32_t r = 0; r < windowHeight_; ++r) {
    const TrapPixel* ownRow = windowPixels_.get() + int64_t{r} * windowWidth_;
    const uint8_t* maskRow = bridgeMask_ + int64_t{r} * windowWidth_;
    uint8_t* blurRow = blurMask_ + int64_t{r} * windowWidth_;
    for (int32_t c = 0; c < windowWidth_; ++c) {
      const double x = ownRow[c].distance;
      const bool inBand = direction == 1 ? x > 0 && x < width : direction == 2 && x < 0 && x > -width;
      if (!inBand) continue;
      const bool inside = maskRow[c] > 128;
      const bool differs = (c > 0 && (maskRow[c - 1] > 128) != inside) ||
                           (c + 1 < windowWidth_ && (maskRow[c + 1] > 128) != inside) ||
                           (r > 0 && (maskRow[c - windowWidth_] > 128) != inside) ||
                           (r + 1 < windowHeight_ && (maskRow[c + windowWidth_] > 128) != inside);
      if (differs) blurRow[c] = 255;
    }
  }
}

}  // namespace inktrap
