// The zone into which one ink spreads: a strip of about the trap width on its partners' side of every
// boundary where the ink meets them, with narrow paper gaps filled, specks removed and a rim of own ink.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "automatic/auto_trap_engine.h"

namespace inktrap {
namespace {

constexpr uint8_t kZoneSet = InkSpreader::kZoneSet;
constexpr int32_t kBandReach = InkSpreader::kReach;
// A paper area reaching this far from its outline is a hole of its own, not a gap to fill.
constexpr double kDeepHoleDepth = 3.0;
// The own and the partners' outline run together where a pixel's distances to them differ by no more.
constexpr double kOutlinesTogether = 3.0;
// Beside a deep hole, paper is zoned only this far inside the union's ink, that is never.
constexpr double kNearHoleOutline = 1.5;
constexpr int32_t kProcessGroup = -1;

}  // namespace

int32_t AutoTrapEngine::DecideTrapZone(const ZoneInk& ink) {
  ComposePartnerArea(ink.partners);
  int32_t result = DrawPartnerField();
  if (result == 0) {
    ComposeUnionArea(ink);
    result = DrawHoleField();
  }
  if (result == 0) BuildZone(ink);
  DestroyEdges(holeEdges_);
  DestroyEdges(partnerEdges_);
  return result;
}

const uint8_t* AutoTrapEngine::PartnerPlane(int32_t code) const {
  if (code == kProcessGroup) return processArea_;
  if (code >= 0 && code < kProcessChannels) return planes_[code];
  const int32_t* found = std::find(spotChannels_, spotChannels_ + spotCount_, code);
  const int32_t position =
      found != spotChannels_ + spotCount_ ? static_cast<int32_t>(found - spotChannels_) : 0;
  return planes_[kProcessChannels + position];
}

void AutoTrapEngine::ComposePartnerArea(const std::vector<int32_t>& partners) {
  const size_t pixels = static_cast<size_t>(tilePixels_);
  // Without partners there is no partner ink anywhere, so no zone either.
  if (partners.empty()) {
    std::memset(partnerArea_, 255, pixels);
    return;
  }
  std::memcpy(partnerArea_, PartnerPlane(partners.front()), pixels);
  for (size_t i = 1; i < partners.size(); ++i)
    OverlayInk(partnerArea_, PartnerPlane(partners[i]));
}

void AutoTrapEngine::ComposeUnionArea(const ZoneInk& ink) {
  const size_t pixels = static_cast<size_t>(tilePixels_);
  std::memcpy(unionArea_, ink.ownPlane, pixels);
  for (const int32_t code : ink.partners)
    OverlayInk(unionArea_, PartnerPlane(code));
}

int32_t AutoTrapEngine::DrawPartnerField() {
  int32_t result = TraceTile(partnerEdges_, partnerArea_, 0);
  if (result != 0) return result;
  if ((result = DrawField(partnerEdges_, partnerTable_)) != 0) return result;
  SignByInk(partnerTable_, partnerPixels_.get(), partnerArea_, true);
  return 0;
}

int32_t AutoTrapEngine::DrawHoleField() {
  int32_t result = TraceTile(holeEdges_, unionArea_, 255);
  if (result != 0) return result;
  if ((result = DrawField(holeEdges_, unionTable_)) != 0) return result;
  SignByInk(unionTable_, unionPixels_.get(), unionArea_, false);
  MarkDeepHoles();
  return 0;
}

void AutoTrapEngine::MarkDeepHoles() {
  // Where a tile ends inside the raster, the tracer closes the paper along the tile's border, so the ink
  // areas it cuts join the outline of the tile's border. On the page each has an outline of its own: the
  // runs of points between those borders are marked apart, each by the pixels it is nearest to within
  // its own box, as the outlines of the page are.
  const int32_t leftBorder = outer_.left > 0 ? outer_.left : -1;
  const int32_t topBorder = outer_.top > 0 ? outer_.top : -1;
  const int32_t rightBorder = outer_.right < rasterWidth_ ? outer_.right - 1 : -1;
  const int32_t bottomBorder = outer_.bottom < rasterHeight_ ? outer_.bottom - 1 : -1;
  auto onTileBorder = [&](const EdgePoint& point) {
    const auto x = static_cast<int32_t>(point.x);
    const auto y = static_cast<int32_t>(point.y);
    return x == leftBorder || x == rightBorder || y == topBorder || y == bottomBorder;
  };
  cutHoles_.clear();
  pointRuns_.clear();
  runDeep_.clear();
  for (Edge* hole : holeEdges_) {
    const size_t count = hole->points.size();
    const size_t firstRun = runDeep_.size();
    std::vector<Rect> boxes;
    const size_t offset = pointRuns_.size();
    pointRuns_.resize(offset + count, -1);
    bool cut = false;
    for (size_t i = 0; i < count; ++i) {
      const EdgePoint& point = hole->points[i];
      if (onTileBorder(point)) {
        cut = true;
        continue;
      }
      const auto x = static_cast<int32_t>(point.x);
      const auto y = static_cast<int32_t>(point.y);
      if (i == 0 || pointRuns_[offset + i - 1] < 0) boxes.push_back({x, y, x, y});
      Rect& box = boxes.back();
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
      pointRuns_[offset + i] = static_cast<int32_t>(firstRun + boxes.size() - 1);
    }
    // The outline is closed: a run through its first point goes on from its last.
    const int32_t lastRun = count > 0 ? pointRuns_[offset + count - 1] : -1;
    const auto wrapRun = static_cast<int32_t>(firstRun);
    if (boxes.size() > 1 && lastRun > wrapRun && pointRuns_[offset] == wrapRun) {
      const Rect& last = boxes.back();
      Rect& first = boxes.front();
      first = {std::min(first.left, last.left), std::min(first.top, last.top),
               std::max(first.right, last.right), std::max(first.bottom, last.bottom)};
      for (size_t i = count; i-- > 0 && pointRuns_[offset + i] == lastRun;)
        pointRuns_[offset + i] = wrapRun;
      boxes.pop_back();
    }
    const bool runsApart = cut && !boxes.empty();
    if (!runsApart) {
      pointRuns_.resize(offset);
      boxes.assign(1, {hole->left, hole->top, hole->right, hole->bottom});
    } else {
      cutHoles_.emplace(hole, offset);
    }
    runDeep_.resize(firstRun + boxes.size(), 0);
    for (size_t run = 0; run < boxes.size(); ++run) {
      runDeep_[firstRun + run] =
          MarksDeep(hole, boxes[run], runsApart ? offset : SIZE_MAX, firstRun + run) ? 1 : 0;
    }
    if (!runsApart) hole->deepMark = runDeep_[firstRun];
  }
}

bool AutoTrapEngine::MarksDeep(const Edge* hole, const Rect& box, size_t pointOffset, size_t run) const {
  const TrapPixel* pixels = unionPixels_.get();
  const int32_t left = std::max(box.left, outer_.left) - outer_.left;
  const int32_t right = std::min(box.right, outer_.right) - outer_.left;
  const int32_t top = std::max(box.top, outer_.top) - outer_.top;
  const int32_t bottom = std::min(box.bottom, outer_.bottom) - outer_.top;
  bool deep = false;
  // Only drawn records can name the hole, so the blocks that no edge reached are passed over.
  for (int32_t y = top; y < bottom && !deep; ++y) {
    const TrapPixel* row = pixels + static_cast<ptrdiff_t>(y) * tileW_;
    unionTable_.ForEachDrawnRun(y, [&](int32_t first, int32_t end) {
      for (int32_t x = std::max(first, left); x < std::min(end, right) && !deep; ++x) {
        deep = row[x].edge == hole && row[x].distance < 0 && std::fabs(row[x].distance) >= kDeepHoleDepth &&
               (pointOffset == SIZE_MAX ||
                pointRuns_[pointOffset + row[x].pointIndex] == static_cast<int32_t>(run));
      }
    });
  }
  return deep;
}

bool AutoTrapEngine::IsDeepHole(const Edge* hole, int32_t pointIndex) const {
  const auto found = cutHoles_.find(hole);
  if (found == cutHoles_.end()) return hole->deepMark != 0;
  // A point on the tile's border stands for paper the page may have beyond it: deep, as the border's.
  const int32_t run = pointRuns_[found->second + pointIndex];
  return run < 0 || runDeep_[run] != 0;
}

void AutoTrapEngine::BuildZone(const ZoneInk& ink) {
  std::memset(zone_, 0, static_cast<size_t>(tilePixels_));
  MarkZone(ink);
  RemoveSmallAreas();
  for (int32_t pass = 0; pass < kBandReach; ++pass)
    GrowIntoOwnInk(ink);
}

void AutoTrapEngine::MarkZone(const ZoneInk& ink) {
  const double w = trapWidth_;
  // A pixel is decided from its own and its neighbours' records only, so the order of the pixels does not
  // matter, and a pixel that no own edge reached is never zoned.
  for (int32_t y = 2; y < tileH_ - 2; ++y) {
    const ptrdiff_t rowStart = static_cast<ptrdiff_t>(y) * tileW_;
    const TrapPixel* own = ink.ownPixels + rowStart;
    const TrapPixel* partner = partnerPixels_.get() + rowStart;
    const TrapPixel* hole = unionPixels_.get() + rowStart;
    const uint8_t* partnerInk = partnerArea_ + rowStart;
    uint8_t* zone = zone_ + rowStart;
    ink.ownTable.ForEachDrawnRun(y, [&](int32_t first, int32_t end) {
      for (int32_t x = std::max(first, 2); x < std::min(end, tileW_ - 2); ++x) {
        const double b = own[x].distance;
        if (own[x].edge == nullptr || b < 0) continue;
        const double c = partner[x].distance;
        if (partner[x].edge == nullptr || c < -w) continue;
        // Only where the own outline and the partners' outline run together.
        if (std::fabs(std::fabs(b) - std::fabs(c)) > kOutlinesTogether) continue;
        if (FacesAway(ink, x, y, b)) continue;
        const Edge* holeEdge = hole[x].edge;
        const double d = hole[x].distance;
        const bool shallow = holeEdge == nullptr || !IsDeepHole(holeEdge, hole[x].pointIndex);
        if (partnerInk[x] <= kNoInkLimit) {
          if (shallow || b <= std::fabs(d)) zone[x] = kZoneSet;
        } else if (shallow || d > kNearHoleOutline) {
          zone[x] = kZoneSet;
        }
      }
    });
  }
}

bool AutoTrapEngine::FacesAway(const ZoneInk& ink, int32_t x, int32_t y, double b) const {
  double nearSum = 0, farSum = 0, equalSum = 0;
  int32_t nearCount = 0, farCount = 0, equalCount = 0;
  for (int32_t ny = y - 1; ny <= y + 1; ++ny) {
    const ptrdiff_t rowStart = static_cast<ptrdiff_t>(ny) * tileW_;
    for (int32_t nx = x - 1; nx <= x + 1; ++nx) {
      const double v = ink.ownPixels[rowStart + nx].distance;
      const double u = partnerPixels_[rowStart + nx].distance;
      if (v < b) {
        nearSum += u;
        ++nearCount;
      } else if (v > b) {
        farSum += u;
        ++farCount;
      } else {
        equalSum += u;
        ++equalCount;
      }
    }
  }
  // One side empty: the pixels level with p stand in for it.
  if (nearCount == 0) {
    if (farCount == 0) return false;
    nearSum = equalSum;
    nearCount = equalCount;
  } else if (farCount == 0) {
    farSum = equalSum;
    farCount = equalCount;
  }
  if (nearCount == 0 || farCount == 0) return false;
  // Moving away from the own ink the partners get farther: they do not lie across p from the own ink.
  return farSum / farCount - nearSum / nearCount >= 1.0;
}

void AutoTrapEngine::RemoveSmallAreas() {
  // The fill queue is written before it is read, so only the marks need clearing.
  std::memset(visited_, 0, static_cast<size_t>(tilePixels_));
  int32_t* queueX = fillQueue_;
  int32_t* queueY = fillQueue_ + planeSize_;
  const ptrdiff_t stride = tileW_;
  for (int32_t y = 1; y < tileH_ - 1; ++y) {
    const uint8_t* zoneRow = zone_ + y * stride;
    for (int32_t x = NextZonePixel(zoneRow, 1, tileW_ - 1); x < tileW_ - 1;
         x = NextZonePixel(zoneRow, x + 1, tileW_ - 1)) {
      const ptrdiff_t start = y * stride + x;
      if (zone_[start] != kZoneSet || visited_[start] != 0) continue;
      int32_t head = 0;
      int32_t tail = 0;
      int32_t minX = x, maxX = x, minY = y, maxY = y;
      auto enqueue = [&](int32_t qx, int32_t qy) {
        const ptrdiff_t at = qy * stride + qx;
        if (zone_[at] != kZoneSet || visited_[at] != 0) return;
        visited_[at] = 1;
        queueX[tail] = qx;
        queueY[tail] = qy;
        ++tail;
      };
      enqueue(x, y);
      while (head < tail) {
        const int32_t qx = queueX[head];
        const int32_t qy = queueY[head];
        ++head;
        minX = std::min(minX, qx);
        maxX = std::max(maxX, qx);
        minY = std::min(minY, qy);
        maxY = std::max(maxY, qy);
        if (qx > 0) enqueue(qx - 1, qy);
        if (qx + 1 < tileW_) enqueue(qx + 1, qy);
        if (qy > 0) enqueue(qx, qy - 1);
        if (qy + 1 < tileH_) enqueue(qx, qy + 1);
      }
      if (maxX - minX < smallAreaLimit_ && maxY - minY < smallAreaLimit_) {
        for (int32_t i = 0; i < tail; ++i)
          zone_[queueY[i] * stride + queueX[i]] = 0;
      }
    }
  }
}

void AutoTrapEngine::GrowIntoOwnInk(const ZoneInk& ink) {
  const double w = trapWidth_;
  // In place, row by row: the pixels passed over are those whose own record no edge reached, which the
  // pass would leave as they are.
  for (int32_t y = 2; y < tileH_ - 2; ++y) {
    const ptrdiff_t rowStart = static_cast<ptrdiff_t>(y) * tileW_;
    const TrapPixel* own = ink.ownPixels + rowStart;
    const TrapPixel* partner = partnerPixels_.get() + rowStart;
    uint8_t* zone = zone_ + rowStart;
    ink.ownTable.ForEachDrawnRun(y, [&](int32_t first, int32_t end) {
      for (int32_t x = std::max(first, 2); x < std::min(end, tileW_ - 2); ++x) {
        const double v = own[x].distance;
        if (v < -kBandReach || v > 0 || partner[x].distance < -w) continue;
        bool besideZone = false;
        for (int32_t dy = -1; dy <= 1 && !besideZone; ++dy) {
          const ptrdiff_t offset = dy * static_cast<ptrdiff_t>(tileW_);
          for (int32_t dx = -1; dx <= 1; ++dx) {
            if (zone[offset + x + dx] == kZoneSet && own[offset + x + dx].distance > v) {
              besideZone = true;
              break;
            }
          }
        }
        zone[x] = besideZone ? kZoneSet : 0;
      }
    });
  }
}

}  // namespace inktrap
