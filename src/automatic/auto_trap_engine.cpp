#include "automatic/auto_trap_engine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "automatic/auto_trap_pipeline.h"

namespace inktrap {
namespace {

constexpr int32_t kSmallestRange = 20;
// zone, writeBuffer, partnerArea, unionArea, processArea and visited follow the ink planes.
constexpr int32_t kWorkPlanes = 6;
constexpr int32_t kMaxSpotInks = 64;
// Every field measures Euclidean distance.
constexpr bool kEuclidean = true;

}  // namespace

int32_t DecisionReach(const TrapParams& params, const std::vector<std::vector<int32_t>>& partnerLists,
                      uint8_t processIsSource) {
  const int64_t w = TruncatedWidth(params.autoTrapWidth);
  const int64_t widest = std::max<int64_t>(w, TruncatedWidth(params.autoSecondWidth));
  const int64_t range = std::max<int64_t>(widest, kSmallestRange);
  // A traced outline differs from the page's only up to 6 pixels inside where its plane differs: the last
  // row and column are forced to the other label, and a cut-off area of 4 pixels or less is dropped.
  constexpr int64_t kClippedOutline = 6;
  // A growing pass runs along falling distances within the reach, of which there are three (1, 1.41, 2).
  constexpr int64_t kGrowStepsPerPass = 3;
  constexpr int64_t kReach = InkSpreader::kReach;
  const int64_t decision = kClippedOutline + range + 1  // the fields, one pixel beyond their reach
                           + 1                          // the zone's 3 x 3 tests
                           + w + 5                      // the small-area box
                           + kGrowStepsPerPass * kReach + 2 * (widest + kReach) + 1;  // growing, spreading

  // A decision that reads a plane an earlier one spread adds its reach to that one's.
  auto partnersOf = [&](int32_t channel) {
    return channel >= 0 && static_cast<size_t>(channel) < partnerLists.size() ? &partnerLists[channel]
                                                                              : nullptr;
  };
  const int32_t spotCount = std::clamp(params.inkCount, 0, kMaxSpotInks);
  const int32_t processStages = processIsSource != 0 ? 1 : 0;
  std::vector<int32_t> spotStages(static_cast<size_t>(spotCount), 0);
  int32_t stages = processStages;
  for (int32_t j = 0; j < spotCount; ++j) {
    const std::vector<int32_t>* partners = partnersOf(params.inkList[j]);
    if (partners == nullptr || partners->empty()) continue;
    int32_t before = 0;
    for (const int32_t code : *partners) {
      if (code < AutoTrapEngine::kProcessChannels) {
        before = std::max(before, processStages);
        continue;
      }
      const int32_t* found = std::find(params.inkList, params.inkList + spotCount, code);
      const int32_t k =
          found != params.inkList + spotCount ? static_cast<int32_t>(found - params.inkList) : 0;
      if (k < j) before = std::max(before, spotStages[k]);
    }
    spotStages[j] = before + 1;
    stages = std::max(stages, spotStages[j]);
  }
  const int64_t walk = params.autoProcessTrapOn != 0 ? std::max<int64_t>(w, 1) : 0;
  // Widths no raster could use give planes that are refused anyway; the bound keeps the sums in range.
  return static_cast<int32_t>(std::min<int64_t>(walk + stages * decision, INT32_MAX / 4));
}

AutoTrapEngine::AutoTrapEngine(HostColorConverter* hostWord, HostImage* image, HostMemory* memory,
                               HostProgress* progress, int32_t rasterWidth, int32_t rasterHeight,
                               const Rect& workArea, const Rect& trapArea, const TrapParams& params,
                               const std::vector<std::vector<int32_t>>& partnerLists,
                               std::vector<InkEdgeSet>& inkEdgeSets, uint8_t hasBlackRules,
                               uint8_t hasProcessRules, uint8_t processIsSource, int32_t tileSize)
    : hostWord_(hostWord),
      image_(image),
      memory_(memory),
      progress_(progress),
      params_(params),
      workArea_(workArea),
      trapArea_(trapArea),
      partnerLists_(partnerLists),
      inkEdgeSets_(inkEdgeSets),
      hasBlackRules_(hasBlackRules),
      hasProcessRules_(hasProcessRules),
      processIsSource_(processIsSource),
      rasterWidth_(rasterWidth),
      rasterHeight_(rasterHeight),
      workWidth_(workArea.right - workArea.left),
      workHeight_(workArea.bottom - workArea.top),
      // The same whole-pixel widths as the pipeline's margin, also for widths no raster could use.
      trapWidth_(TruncatedWidth(params_.autoTrapWidth)),
      secondWidth_(TruncatedWidth(params_.autoSecondWidth)),
      processThreshold_(static_cast<uint8_t>(static_cast<int32_t>(params_.autoLevelPercent * 2.55))),
      // inkList has 64 entries; a larger count would read past it.
      spotCount_(std::clamp(params_.inkCount, 0, kMaxSpotInks)),
      spotChannels_(params_.inkList),
      planeCount_(spotCount_ + kProcessChannels),
      channelReadMode_(params_.channelReadMode),
      smallAreaLimit_(trapWidth_ + 5),
      requestedTileSize_(tileSize),
      widest_(std::max(trapWidth_, secondWidth_)),
      spreader_(memory) {}

AutoTrapEngine::~AutoTrapEngine() {
  ReleaseAll();
}

int32_t AutoTrapEngine::Run() {
  try {
    const int32_t result = SetUp(requestedTileSize_, requestedTileSize_,
                                 DecisionReach(params_, partnerLists_, processIsSource_));
    if (result != 0) {
      ReleaseAll();
      return result;
    }
    return TileLoop();
  } catch (const std::bad_alloc&) {
    // The per-tile edge lists and grid maps come from the heap; running out of it is a refused buffer.
    ReleaseAll();
    return 2;
  }
}

int32_t AutoTrapEngine::SetUp(int32_t tileWidth, int32_t tileHeight, int32_t margin) {
  // The strips a later tile reads back then lie in the tile to its left and the row of tiles above.
  tileWidth_ = std::max(tileWidth, margin);
  tileHeight_ = std::max(tileHeight, margin);
  margin_ = margin;
  // A bounds rectangle beyond the raster can leave the work area inverted; it then has no tiles.
  const int32_t workWidth = std::max(workWidth_, 0);
  const int32_t workHeight = std::max(workHeight_, 0);
  tileCols_ = static_cast<int32_t>(std::ceil(static_cast<double>(workWidth) / tileWidth_));
  tileRows_ = static_cast<int32_t>(std::ceil(static_cast<double>(workHeight) / tileHeight_));
  planeWidth_ = static_cast<int32_t>(std::min<int64_t>(workWidth, int64_t{tileWidth_} + 2 * int64_t{margin}));
  planeHeight_ =
      static_cast<int32_t>(std::min<int64_t>(workHeight, int64_t{tileHeight_} + 2 * int64_t{margin}));
  tileCount_ = tileCols_ * tileRows_;
  // Sizes beyond the host's 32-bit request make HostBuffer refuse without asking.
  const int64_t planeSize = int64_t{planeWidth_} * planeHeight_;
  const size_t planeBytes = static_cast<size_t>(planeSize);

  // No buffer is cleared here: each is written over a tile's area before that area is read, so a call
  // touches only the pages its tiles use.
  if (params_.autoProcessTrapOn != 0) {
    processTrapBlock_.emplace(*memory_, kProcessChannels * planeSize);
    processTrapPlanes_ = processTrapBlock_->Bytes();
    if (processTrapPlanes_ == nullptr) return 2;
  }
  planeBlock_.emplace(*memory_, (planeCount_ + kWorkPlanes) * planeSize);
  uint8_t* block = planeBlock_->Bytes();
  if (block == nullptr) return 2;
  planeSize_ = static_cast<int32_t>(planeSize);
  uint8_t* workPlanes = block + planeCount_ * planeBytes;
  zone_ = workPlanes;
  writeBuffer_ = workPlanes + planeBytes;
  partnerArea_ = workPlanes + 2 * planeBytes;
  unionArea_ = workPlanes + 3 * planeBytes;
  processArea_ = workPlanes + 4 * planeBytes;
  visited_ = workPlanes + 5 * planeBytes;
  planeTable_.emplace(*memory_, planeCount_ * int64_t{sizeof(uint8_t*)});
  planes_ = reinterpret_cast<uint8_t**>(planeTable_->Bytes());
  if (planes_ == nullptr) return 2;
  for (int32_t i = 0; i < planeCount_; ++i)
    planes_[i] = block + i * planeBytes;
  fillQueueBlock_.emplace(*memory_, 2 * planeSize * int64_t{sizeof(int32_t)});
  fillQueue_ = reinterpret_cast<int32_t*>(fillQueueBlock_->Bytes());
  if (fillQueue_ == nullptr) return 2;
  if (tileRows_ > 1) {
    const int64_t stripBytes = int64_t{planeCount_} * margin_ * workWidth;
    rowStripBlock_.emplace(*memory_, 2 * stripBytes);
    stripAbove_ = rowStripBlock_->Bytes();
    if (stripAbove_ == nullptr) return 2;
    stripBelow_ = stripAbove_ + stripBytes;
  }
  if (tileCols_ > 1) {
    columnStripBlock_.emplace(*memory_, int64_t{planeCount_} * margin_ * std::min(tileHeight_, workHeight));
    stripLeft_ = columnStripBlock_->Bytes();
    if (stripLeft_ == nullptr) return 2;
  }
  aboveKept_.assign(static_cast<size_t>(tileCols_), 0);
  belowKept_.assign(static_cast<size_t>(tileCols_), 0);

  distanceRange_ = std::max(widest_, kSmallestRange);
  try {
    // The tables reset their records as their draws first reach them.
    auto makePixels = [&]() {
      return std::unique_ptr<TrapPixel[]>(new (std::nothrow) TrapPixel[planeBytes]);
    };
    partnerPixels_ = makePixels();
    unionPixels_ = makePixels();
    ownPixels_ = makePixels();
    if (partnerPixels_ == nullptr || unionPixels_ == nullptr || ownPixels_ == nullptr) return 2;
    if (partnerTable_.Init(partnerPixels_.get(), planeSize_, distanceRange_, kEuclidean) != 0 ||
        unionTable_.Init(unionPixels_.get(), planeSize_, distanceRange_, kEuclidean) != 0 ||
        ownTable_.Init(ownPixels_.get(), planeSize_, distanceRange_, kEuclidean) != 0) {
      return 2;
    }
  } catch (const std::bad_alloc&) {
    return 2;
  }
  return 0;
}

void AutoTrapEngine::ReleaseAll() {
  for (InkEdgeSet& set : inkEdgeSets_)
    DestroyEdges(set);
  DestroyEdges(processEdges_);
  DestroyEdges(partnerEdges_);
  DestroyEdges(holeEdges_);

  partnerPixels_.reset();
  unionPixels_.reset();
  ownPixels_.reset();
  ownTable_.Release();
  partnerTable_.Release();
  unionTable_.Release();

  planeBlock_.reset();
  planeTable_.reset();
  processTrapBlock_.reset();
  fillQueueBlock_.reset();
  rowStripBlock_.reset();
  columnStripBlock_.reset();
  stripAbove_ = stripBelow_ = stripLeft_ = nullptr;
  spreader_.Release();
  planes_ = nullptr;
  processTrapPlanes_ = nullptr;
  fillQueue_ = nullptr;
  zone_ = writeBuffer_ = partnerArea_ = unionArea_ = processArea_ = visited_ = nullptr;
}

int32_t AutoTrapEngine::TileLoop() {
  const int32_t result = spreader_.Init(planeWidth_, planeHeight_);
  if (result != 0) return result;
  if (progress_->IsCancelled()) {
    spreader_.Release();
    return 3;
  }
  int32_t reports = 0;
  for (int32_t tileRow = 0; tileRow < tileRows_; ++tileRow) {
    leftKept_ = false;
    for (int32_t tileCol = 0; tileCol < tileCols_; ++tileCol) {
      const int32_t tileResult = TrapTile(tileRow, tileCol, reports);
      if (tileResult != 0) {
        spreader_.Release();
        return tileResult;
      }
    }
    std::swap(stripAbove_, stripBelow_);
    std::swap(aboveKept_, belowKept_);
    std::fill(belowKept_.begin(), belowKept_.end(), uint8_t{0});
  }
  spreader_.Release();
  return channelFailed_ ? 4 : 0;
}

bool AutoTrapEngine::Checkpoint(int32_t& reports) {
  if (progress_->IsCancelled()) return false;
  ++reports;
  // Only a loop with tiles reports, so the count is never 0 here.
  progress_->Report(10 + static_cast<int32_t>(int64_t{90} * reports / (3 * int64_t{tileCount_})), 100);
  return true;
}

int32_t AutoTrapEngine::TrapTile(int32_t tileRow, int32_t tileCol, int32_t& reports) {
  const Rect box{workArea_.left + tileCol * tileWidth_, workArea_.top + tileRow * tileHeight_,
                 workArea_.left + std::min((tileCol + 1) * tileWidth_, workWidth_),
                 workArea_.top + std::min((tileRow + 1) * tileHeight_, workHeight_)};
  core_ = {std::max(trapArea_.left, box.left), std::max(trapArea_.top, box.top),
           std::min(trapArea_.right, box.right), std::min(trapArea_.bottom, box.bottom)};
  outer_ = {std::max(workArea_.left, box.left - margin_), std::max(workArea_.top, box.top - margin_),
            std::min(workArea_.right, box.right + margin_), std::min(workArea_.bottom, box.bottom + margin_)};
  tileW_ = outer_.right - outer_.left;
  tileH_ = outer_.bottom - outer_.top;
  tilePixels_ = tileW_ * tileH_;

  constexpr int32_t kReportsPerTile = 3;
  if (!LoadTile(outer_)) {
    // Trapped, planes the host did not fill would be written back as if they were the tile. The tile
    // keeps its source values and still passes its report points, so progress stays as promised.
    channelFailed_ = true;
    belowKept_[tileCol] = 0;
    leftKept_ = false;
    for (int32_t k = 0; k < kReportsPerTile; ++k) {
      if (!Checkpoint(reports)) return 3;
    }
    return 0;
  }
  RestoreUntrapped(tileRow, tileCol, box);
  KeepUntrapped(tileRow, tileCol, box);
  if (params_.autoProcessTrapOn != 0) ProcessInkTrap();
  if (hasProcessRules_ != 0) ComposeProcessArea();
  int32_t result = 0;
  // Only the process inks' own decision reads their field.
  if (processIsSource_ != 0 && (result = DrawProcessField()) != 0) return result;
  if (!Checkpoint(reports)) return 3;

  if (processIsSource_ != 0) {
    if ((result = DecideTrapZone({processArea_, ownPixels_.get(), ownTable_, PartnersOf(0)})) != 0)
      return result;
    // Cyan, magenta and yellow; black only when no rule treats it apart.
    for (int32_t p = 0; p < 3; ++p) {
      if (!PartnersOf(p).empty()) SpreadInk(planes_[p], ownPixels_.get());
    }
    if (hasBlackRules_ == 0 && !PartnersOf(3).empty()) SpreadInk(planes_[3], ownPixels_.get());
  }
  if (!Checkpoint(reports)) return 3;

  for (int32_t j = 0; j < spotCount_; ++j) {
    const int32_t channel = spotChannels_[j];
    const std::vector<int32_t>& partners = PartnersOf(channel);
    // A set that the pipeline did not make counts as empty: without an outline the ink has no zone.
    if (partners.empty() || channel < 0 || static_cast<size_t>(channel) >= inkEdgeSets_.size()) continue;
    // Drawn only now: no decision before this one changes the ink's plane, which signs the field.
    if ((result = DrawSpotField(j)) != 0) return result;
    uint8_t* plane = planes_[kProcessChannels + j];
    if ((result = DecideTrapZone({plane, ownPixels_.get(), ownTable_, partners})) != 0) return result;
    SpreadInk(plane, ownPixels_.get());
  }
  if (!WriteBack(outer_, core_)) channelFailed_ = true;
  if (!Checkpoint(reports)) return 3;
  return 0;
}

bool AutoTrapEngine::LoadTile(const Rect& outer) {
  // The first failure ends the tile: the channels after it are not asked for.
  for (int32_t i = 0; i < kProcessChannels; ++i) {
    if (!image_->ReadChannel(planes_[i], i, &outer, channelReadMode_)) return false;
  }
  for (int32_t j = 0; j < spotCount_; ++j) {
    if (!image_->ReadChannel(planes_[kProcessChannels + j], spotChannels_[j], &outer, channelReadMode_))
      return false;
  }
  return true;
}

void AutoTrapEngine::RestoreUntrapped(int32_t tileRow, int32_t tileCol, const Rect& box) {
  if (tileRow > 0) {
    // The rows above the box, column by column of the tiles above that kept them.
    const ptrdiff_t planeStride = static_cast<ptrdiff_t>(margin_) * workWidth_;
    for (int32_t col = std::max(tileCol - 1, 0); col < tileCols_; ++col) {
      const int32_t left = std::max(outer_.left, workArea_.left + col * tileWidth_);
      const int32_t right =
          std::min(outer_.right, workArea_.left + std::min((col + 1) * tileWidth_, workWidth_));
      if (left >= right) break;
      if (aboveKept_[col] != 0) {
        CopyStrip(stripAbove_, planeStride, workWidth_, workArea_.left, box.top - margin_,
                  {left, outer_.top, right, box.top}, true);
      }
    }
  }
  if (tileCol > 0 && leftKept_) {
    CopyStrip(stripLeft_, static_cast<ptrdiff_t>(margin_) * (box.bottom - box.top), margin_,
              box.left - margin_, box.top, {outer_.left, box.top, box.left, box.bottom}, true);
  }
}

void AutoTrapEngine::KeepUntrapped(int32_t tileRow, int32_t tileCol, const Rect& box) {
  if (tileRow + 1 < tileRows_) {
    CopyStrip(stripBelow_, static_cast<ptrdiff_t>(margin_) * workWidth_, workWidth_, workArea_.left,
              box.bottom - margin_, {box.left, box.bottom - margin_, box.right, box.bottom}, false);
    belowKept_[tileCol] = 1;
  }
  if (tileCol + 1 < tileCols_) {
    CopyStrip(stripLeft_, static_cast<ptrdiff_t>(margin_) * (box.bottom - box.top), margin_,
              box.right - margin_, box.top, {box.right - margin_, box.top, box.right, box.bottom}, false);
    leftKept_ = true;
  }
}

void AutoTrapEngine::CopyStrip(uint8_t* strip, ptrdiff_t planeStride, int32_t stripWidth, int32_t stripLeft,
                               int32_t stripTop, const Rect& part, bool intoPlanes) {
  const size_t width = static_cast<size_t>(part.right - part.left);
  for (int32_t i = 0; i < planeCount_; ++i) {
    uint8_t* plane = planes_[i];
    uint8_t* stripPlane = strip + i * planeStride;
    for (int32_t y = part.top; y < part.bottom; ++y) {
      uint8_t* inPlane = plane + static_cast<ptrdiff_t>(y - outer_.top) * tileW_ + (part.left - outer_.left);
      uint8_t* inStrip =
          stripPlane + static_cast<ptrdiff_t>(y - stripTop) * stripWidth + (part.left - stripLeft);
      if (intoPlanes) {
        std::memcpy(inPlane, inStrip, width);
      } else {
        std::memcpy(inStrip, inPlane, width);
      }
    }
  }
}

bool AutoTrapEngine::WriteBack(const Rect& outer, const Rect& core) {
  auto targetOf = [&](int32_t channel) {
    const auto found = params_.channelMap.find(channel);
    return found != params_.channelMap.end() ? found->second : -1;
  };
  bool written = true;
  for (int32_t i = 0; i < kProcessChannels; ++i)
    written = WriteCore(planes_[i], targetOf(i), outer, core) && written;
  for (int32_t j = 0; j < spotCount_; ++j)
    written = WriteCore(planes_[kProcessChannels + j], targetOf(spotChannels_[j]), outer, core) && written;
  return written;
}

bool AutoTrapEngine::WriteCore(const uint8_t* plane, int32_t target, const Rect& outer, const Rect& core) {
  // A tile outside the trap area has an inverted core: nothing to copy, but the host is still told.
  const int32_t coreWidth = core.right - core.left;
  const int32_t coreHeight = core.bottom - core.top;
  if (coreWidth > 0 && coreHeight > 0) {
    const uint8_t* source =
        plane + static_cast<ptrdiff_t>(core.top - outer.top) * tileW_ + (core.left - outer.left);
    for (int32_t row = 0; row < coreHeight; ++row) {
      std::memcpy(writeBuffer_ + static_cast<ptrdiff_t>(row) * coreWidth,
                  source + static_cast<ptrdiff_t>(row) * tileW_, static_cast<size_t>(coreWidth));
    }
  }
  const bool written = image_->WriteChannel(writeBuffer_, target, &core);
  // An empty core stores nothing, so a host refusing it loses nothing.
  return written || coreWidth <= 0 || coreHeight <= 0;
}

void AutoTrapEngine::SpreadInk(uint8_t* plane, const TrapPixel* pixels) {
  spreader_.SpreadInk(plane, pixels, zone_, tileW_, tileH_, (widest_ + InkSpreader::kReach) * 2);
}

const std::vector<int32_t>& AutoTrapEngine::PartnersOf(int32_t channel) const {
  if (channel < 0 || static_cast<size_t>(channel) >= partnerLists_.size()) return noPartners_;
  return partnerLists_[channel];
}

}  // namespace inktrap
