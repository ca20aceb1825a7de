// Direction-weighted smoothing of trapped channels, one tile at a time. The analysis estimates the
// direction of the ink edge beyond every trapped edge, carries it across into the trap band and turns it
// into 3 x 3 weights that favour neighbours along the ink edge; Smooth then lets the values from beyond
// the edge flow into the band in repeated weighted averages. Beside an ordinary trap (trapMode 1) a byte
// can only fall, beside a hold-back (trapMode 2) it can only rise.
//
// Calling order: Init once with the largest tile, then per tile Analyse or AnalyseWithSides followed by
// Smooth for each channel, and Release (also done by the destructor). Every plane comes from the host's
// memory; Init takes all of them, so that neither the analysis nor Smooth asks the host for more, except
// the save buffer of a two-pass analysis.
//
// Only pixels near a trapped edge can change, so every step works from lists of those pixels, built once
// per analysis (and per Smooth for its band) on the library's heap and kept for the next tile; the planes
// are cleared only where the previous analysis wrote. Results are those of visiting every pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "automatic/distance_table.h"
#include "inktrap/inktrap.h"
#include "interface/host_buffer.h"
#include "manual/smoother_tables.h"

namespace inktrap {

class TrapEdgeSmoother {
 public:
  explicit TrapEdgeSmoother(HostMemory* memory) : memory_(memory) {}
  TrapEdgeSmoother(const TrapEdgeSmoother&) = delete;
  TrapEdgeSmoother& operator=(const TrapEdgeSmoother&) = delete;

  // Takes the buffers for tiles up to width x height; 0, or 2 when the memory refuses one of them, after
  // which nothing is held.
  int32_t Init(int32_t width, int32_t height);
  // Gives every buffer back; calling it again does nothing.
  void Release();

  // `channels` are channelCount byte planes and `pixels` the tile's nearest-edge field, all rows packed at
  // width; both are borrowed until the next analysis. 0; 1 when the tile is empty or larger than the Init
  // size (nothing is then computed); 2 when the save buffer of a two-pass analysis is refused.
  int32_t Analyse(int32_t width, int32_t height, int32_t channelCount, const uint8_t* const* channels,
                  const TrapPixel* pixels, int32_t reach, bool twoPass);
  // Analyse, then marks the pixels that face a crossing of inks (beside an ordinary trap) or paper (beside
  // a hold-back) a few pixels beyond their nearest edge point; from now on Smooth works only on those.
  // (tileLeft, tileTop) is the raster position of the tile's first pixel. Always 0.
  int32_t AnalyseWithSides(int32_t width, int32_t height, int32_t tileLeft, int32_t tileTop,
                           int32_t channelCount, const uint8_t* const* channels, uint8_t* marks,
                           const TrapPixel* pixels, int32_t reach, bool twoPass);

  // Smooths the byte plane of channel channelIndex in place, rows packed at the analysed width, after an
  // analysis of the same tile. Writes 255 into `marks` at every core pixel of a trap band and 128 at every
  // fringe pixel. With useMask only pixels whose `mask` byte is above 128 (128 or less with maskInverted)
  // are smoothed. useTrapDirection takes the side from each edge's trapDirection instead of its inkTable
  // entry for the channel (channelIndex is then not read); skipPasses converts in and out unchanged.
  void Smooth(int32_t channelIndex, uint8_t* bytes, uint8_t* marks, int32_t passes, const uint8_t* mask,
              bool useMask, bool maskInverted, bool useTrapDirection, bool skipPasses);

  // What the last analysis left, per pixel at row * width + column.
  const uint8_t* DirectionClasses() const { return directionClass_; }
  const float* Magnitudes() const { return magnitude_; }
  // Nine weights per pixel, row by row, the pixel itself fifth.
  const float* Patterns() const { return patterns_; }
  // Bit 1: faces a crossing of inks; bit 2: faces paper. Only pixels that a Smooth can take into its band
  // (within the trap width or the reach of a trapped edge) are marked.
  const uint8_t* SideMarks() const { return sideMarks_; }

 private:
  enum class Band { kOutside, kCore, kFringe };

  // The side of its edge on which a pixel's trap lies: directions are measured on the other one.
  enum class TrapSide { kNone, kPositive, kNegative };
  TrapSide SideOf(uint8_t trapDirection) const;
  static bool IsCentred(uint8_t trapDirection) { return trapDirection == 3 || trapDirection == 4; }

  // A pixel whose nearest edge has a trap: the only kind that any step reads or writes.
  struct ActivePixel {
    int32_t p;
    int32_t x;
    int32_t y;
  };
  // A pixel that a run of the analysis may vote for, with how deep it lies from the measured band and
  // which of its 5 x 5 neighbours vote (bit k for kernel position k), the same in every layer. A vote is
  // a function of those neighbours' magnitudes and classes alone, so a pixel none of whose neighbours
  // changed since its last vote would only vote the same again: the clock times of its last vote and of
  // its last change tell.
  struct VotePixel {
    double depth;
    int32_t p;
    int32_t x;
    int32_t y;
    uint32_t voting;
    int32_t votedAt;
    int32_t changedAt;
    bool core;
  };
  // A band pixel that Smooth changes: its byte and float positions, how it may move (its trapMode), and
  // which of its 3 x 3 neighbours count (bit k for pattern position k), which is fixed for all passes.
  struct BandPixel {
    int32_t p;
    int32_t f;
    float weightSum;
    uint16_t counting;
    uint8_t trapMode;
  };

  // Zeroes the per-pixel planes up to `area` where no earlier analysis has, so that every entry is zero
  // except those listed as written.
  void ClearUpTo(int32_t area);
  // For fresh buffers, whose content is the host's.
  void ForgetWrittenPixels();
  void CollectActivePixels();
  void EstimateDirections();
  void VoteDirections();
  // `voterAt` holds, for every active pixel, its index among the voters or -1.
  void VoteLayer(int32_t layer, const uint8_t* voterAt, int32_t& clock);
  void MakePixelPattern(int32_t x, int32_t y, bool core);
  void ZeroPatterns(const std::vector<int32_t>& written);
  void MergeCentredPatterns(float* saved);
  bool IsMergedPixel(int32_t p) const;

  void MarkSides();
  bool InksCross(int32_t p, int32_t q) const;
  bool IsPaper(int32_t q) const;

  // The band of the current Smooth, with its marks written and the values it reads converted from `bytes`.
  void CollectBand(const uint8_t* bytes);
  // One pass over the band; false when it changed nothing, since every later pass would then repeat it.
  bool SmoothPass();
  static Band InTrapBand(int32_t trapWidth, int32_t trapDirection, double d, int32_t side, int32_t reach);
  static bool NeighbourNearer(int32_t side, double dn, double d, bool along);

  HostMemory* memory_;
  int32_t initWidth_ = 0;
  int32_t initHeight_ = 0;
  int32_t initArea_ = 0;

  std::optional<HostBuffer> outputRowsBlock_;
  std::optional<HostBuffer> outputBlock_;
  std::optional<HostBuffer> inputRowsBlock_;
  std::optional<HostBuffer> inputBlock_;
  std::optional<HostBuffer> patternsBlock_;
  std::optional<HostBuffer> magnitudeBlock_;
  std::optional<HostBuffer> directionClassBlock_;
  std::optional<HostBuffer> sideMarksBlock_;
  // Views of the blocks above; output and input are tables of row starts at initWidth, values 0 to 1.
  float** output_ = nullptr;
  float** input_ = nullptr;
  float* patterns_ = nullptr;
  float* magnitude_ = nullptr;
  uint8_t* directionClass_ = nullptr;
  uint8_t* sideMarks_ = nullptr;

  DirectionKernel directionKernel_{};
  CrossPatterns crossPatterns_{};

  // The current analysis.
  const TrapPixel* pixels_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  const uint8_t* const* channels_ = nullptr;
  int32_t channelCount_ = 0;
  int32_t reach_ = 0;
  double fringeLimit_ = 1.0;
  bool twoPass_ = false;
  bool firstPass_ = false;
  bool useSideMarks_ = false;
  int32_t tileLeft_ = 0;
  int32_t tileTop_ = 0;

  // The current Smooth.
  int32_t channelIndex_ = 0;
  uint8_t* marks_ = nullptr;
  int32_t passes_ = 0;
  int32_t bandReach_ = 0;
  bool useTrapDirection_ = false;
  bool useMask_ = false;
  bool maskInverted_ = false;
  const uint8_t* mask_ = nullptr;
  bool skipPasses_ = false;

  // Pixel lists, positions at row * width + column of the analysis that wrote them.
  int32_t clearedArea_ = 0;
  std::vector<ActivePixel> active_;
  std::vector<VotePixel> voters_;
  std::vector<int32_t> estimated_;       // magnitude and directionClass may be non-zero
  std::vector<int32_t> patterned_;       // patterns may be non-zero
  std::vector<int32_t> firstPatterned_;  // patterned_ of the first run of a two-pass analysis
  std::vector<int32_t> sideMarked_;      // sideMarks may be non-zero
  std::vector<BandPixel> band_;
};

}  // namespace inktrap
