// inktrap: trapping for separated colour rasters.
//
// Rules a host must know:
//
// * Language: this header is C++17 and compiles as any later standard; libinktrap.so has C linkage at its
//   six exports. The reference host (target inktrap::host, headers in inktrap/host/) needs C++20, for
//   std::span; its CMake target declares that, so that a C++17 host linking it is built as C++20.
// * Versions: INKTRAP_VERSION_MAJOR, _MINOR and _PATCH below are the release of this header; the library
//   that matches it is libinktrap.so.MAJOR. Releases of one major version keep the exports, the records'
//   layouts and the host interfaces; the CMake package accepts a request of the same major version only.
// * Rasters are one 8-bit plane per ink: 0 is full ink, 255 no ink. Channels 0 to 3 are cyan, magenta,
//   yellow and black; higher channels are spot inks. Channel -1 is the lightness plane, 0 darkest and 255
//   paper: ManualTrap reads it (TrapParams::referenceChannel, -1 by default) to tell the darker side of an
//   edge from the lighter one, which direction rules 0, 4 and 5 and the hold-back test go by. A host
//   without such a plane answers false, and both sides then count as paper. Rectangles are {left, top,
//   right, bottom} in raster pixels with right and bottom exclusive; pixel buffers are rows of the
//   rectangle packed at its width.
// * Containers are lent through a ContainerHandle. An export works only on a private copy: it uses
//   `privateCopy` when the host set one, otherwise it makes one and stores the library's release routine
//   in `release`. Before it returns, on every path, the export calls `commit` of each handle exactly once
//   (a null `commit` is not called); `commit` is what moves the copy's contents into `source`; `release`
//   must destroy the copy (never the edges in it) and is called by `commit`. Both receive the handle's
//   address. CommitEdgeList and CommitGridMap below are the routines a host normally uses; each assigns
//   the copy to the source and then calls `release`. The export's copy of the handle is its own, so the
//   host's handle is unchanged.
// * Edge objects are shared between a list and its copies (a copy holds the same pointers). Edges are
//   created and destroyed only inside the library: ReleaseEdges destroys every edge of a list; BreakEdge
//   destroys the untrapped edges it drops from the list it is given (that list owns its edges, so a host
//   must not keep other pointers to them); ManualTrap destroys edges it re-cuts or untraps. After
//   ReleaseEdges a grid map built over that list holds dangling pointers and must be rebuilt or discarded.
// * Null pointers. A host must give `context`, `params`, and the context's `image` and `memory`: without
//   one of them BreakEdge, ManualTrap and AutoTrap return 1 before touching anything. `progress` may be
//   null: no progress is shown and nothing cancels. `hostWord` may be null unless ManualTrap lays
//   hold-backs (manualMode 0 with holdbackOn), which then returns 1. Null entries of an EdgeList are
//   skipped. A handle without `privateCopy` needs a `source` to copy and a `commit` to take the copy back;
//   lacking either, the export does nothing and fails (BuildEdgeVector false, BreakEdge and ManualTrap 1,
//   ReleaseEdges and BuildGridMap change nothing), though it still commits its other handles. A handle
//   with `privateCopy` set needs neither.
// * Threads: every call runs on the caller's thread and starts none, and the library keeps no state of
//   its own and takes no lock, so calls on separate host objects and containers may run at once on
//   several threads; they may share a TrapParams block, which calls only read. Two calls that share a
//   container, an Edge or a host object must not overlap. The debug channel (debug_channel.h) is
//   process-wide: its one listener hears the lines of every call of every thread, each on the thread of
//   the call that writes it and one line at a time, so a listener that must tell calls apart goes by the
//   thread.
// * Failures are result codes, never exceptions: no C++ exception leaves an export, and one thrown by a
//   host's object (image, memory, progress or colour converter) fails the call.
//   BuildEdgeVector: true when the stream was read exactly to its byte count, else false.
//   BreakEdge:       0 when edges were produced, 1 otherwise.
//   ReleaseEdges, BuildGridMap: nothing.
//   ManualTrap:      0 success, 1 nothing to trap (an empty raster included) or a failure; before it
//                    returns 1 it names the cause on the debug channel (ManualTrapCause below).
//   AutoTrap:        0 done, 1 nothing to trap, a failed build or a missing pointer (see above), 2 a
//                    buffer was refused, 3 cancelled, 4 a channel read or write failed: a tile whose read
//                    failed is not written back (it keeps its source values), a refused write-back loses
//                    its rectangle, an ink whose outline could not be read is trapped as one without
//                    outlines, and the rest is trapped.
// * channelMap (TrapParams): keys are source channels; each value is the channel that receives the
//   trapped result of its key. BreakEdge uses only the keys (the channels it reads to snap break points
//   to ink corners); ManualTrap traps the keys' channels and writes each into its value's channel (low
//   bytes of both); AutoTrap writes channel c to channelMap[c], or to channel -1 when c has no entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string_view>
#include <vector>

// The release of this header. The build reads its version from these lines, so that the package, the
// library's SONAME and a host's compiler agree on one number.
#define INKTRAP_VERSION_MAJOR 0
#define INKTRAP_VERSION_MINOR 1
#define INKTRAP_VERSION_PATCH 0
#define INKTRAP_VERSION "0.1.0"

#define INKTRAP_EXPORT __attribute__((visibility("default")))

namespace inktrap {

struct Rect {
  int32_t left, top, right, bottom;
};

// Host interfaces. The library calls only the operations declared here, as virtual member calls, and
// never destroys a host object.

class HostImage {
 public:
  // The raster's size in pixels. ManualTrap and AutoTrap ask once and trap at that size even if a later
  // answer would differ; a width or height of 0 or less makes BreakEdge, ManualTrap and AutoTrap return 1.
  virtual int32_t Width() = 0;
  virtual int32_t Height() = 0;
  // The area to work on; AutoTrap takes {l, t, l, t} as the whole raster.
  virtual void GetBounds(Rect* bounds) = 0;
  // Called once at the start of AutoTrap and of ManualTrap's trapping path, before Width and Height: the
  // place to make the planes ready to be read. Always Prepare(1, 255); the two numbers never vary and ask
  // nothing of the host.
  virtual void Prepare(int32_t a, int32_t b) = 0;
  // Fills `buffer` with the channel inside `rect`. `mode` is the host's own: TrapParams::channelReadMode
  // passed through unchanged (-1 unless the host sets it), or -1 when the manual engine reads a
  // destination channel just before writing it back. The library gives it no meaning, so a host may use
  // it to choose what a read delivers, or ignore it. False means the buffer holds nothing of the channel,
  // and the library never uses it: a channel it traps makes ManualTrap fail and AutoTrap skip the tile
  // (result 4); ManualTrap's reference channel and BreakEdge's snapping channels read false count as
  // paper, as for a channel the host does not have.
  virtual bool ReadChannel(uint8_t* buffer, int32_t channel, const Rect* rect, int32_t mode) = 0;
  // Stores `buffer` into the channel inside `rect`; false stops ManualTrap with a failure (AutoTrap goes
  // on without the rectangle and ends with 4, unless the rectangle is empty).
  virtual bool WriteChannel(const uint8_t* buffer, int32_t channel, const Rect* rect) = 0;
  // Selection mask: a byte of 128 or more is selected.
  virtual void ReadMask(uint8_t* buffer, const Rect* rect) = 0;
  // Break marks: a byte above 20 is marked; `mode` is TrapParams::markerReadMode.
  virtual void ReadMarkers(uint8_t* buffer, const Rect* rect, int32_t mode) = 0;

 protected:
  ~HostImage() = default;
};

class HostMemory {
 public:
  // Large work buffers; null when the memory cannot be had, which the requesting stage reports.
  virtual void* Allocate(int32_t bytes) = 0;
  // Takes back a block from Allocate; every block is given back before the export returns.
  virtual void Release(void* block) = 0;

 protected:
  ~HostMemory() = default;
};

class HostProgress {
 public:
  // Polled at each report point; true stops the call.
  virtual bool IsCancelled() = 0;
  // Progress of the long exports: AutoTrap reports out of 100, ManualTrap tiles done out of its tiles.
  virtual void Report(int32_t done, int32_t total) = 0;

 protected:
  ~HostProgress() = default;
};

class HostColorConverter {
 public:
  // The hue, saturation and value of one colour of the process inks, for ManualTrap's hold-back test.
  // Always called as ConvertColor(1, 5, &c, &m, &y, &k, &hue, &saturation, &value, 0, 1): `a`, `b`, `c`
  // and `d` are the constants 1, 5, 0 and 1 in every call, naming this one conversion, and a host may
  // ignore them. The four inks are consecutive bytes of one colour, cyan first, 255 no ink. Outputs: hue
  // 0..255 for 0..360 degrees, saturation 0 (grey) to 255, value 0 (black) to 255 (paper).
  virtual void ConvertColor(int32_t a, int32_t b, const uint8_t* ink0, const uint8_t* ink1,
                            const uint8_t* ink2, const uint8_t* ink3, uint8_t* hue, uint8_t* saturation,
                            uint8_t* value, int32_t c, int32_t d) = 0;

 protected:
  ~HostColorConverter() = default;
};

struct HostContext {
  HostImage* image;
  HostMemory* memory;
  HostProgress* progress;
  // The colour converter, under the name the record has always given this word. ManualTrap's hold-back
  // test calls it; AutoTrap and BreakEdge never do.
  HostColorConverter* hostWord;
};

// A container lent to the library. `commit` and `release` receive the address of the handle.
struct ContainerHandle {
  void* source;
  void* privateCopy;
  void (*commit)(ContainerHandle*);
  void (*release)(ContainerHandle*);
};

// Edges

struct EdgePoint {
  double x;
  double y;
};

// The trap laid along an edge; its 267 bytes are stored as one block in the edge stream.
struct TrapSpec {
  uint8_t trapSource = 1;
  // Per channel: 0 no decision, 1 the negative side holds more of the ink, 2 the positive side does.
  uint8_t inkTable[256] = {};
  uint8_t trapMode = 0;  // 0 none, 1 ordinary trap, 2 hold-back
  uint8_t trapWidth = 0;
  uint8_t trapDirection = 0;  // 0 none, 1 positive side, 2 negative side, 3 centred
  uint8_t previousWidth = 0;
  uint8_t previousDirection = 0;
  uint8_t thresholdByte = 5;
  uint8_t normalTagByte = 0;
  uint8_t holdbackInk = 0;
  uint8_t spareByte = 0;
  uint8_t holdbackTagByte = 0;
};
static_assert(sizeof(TrapSpec) == 267 && alignof(TrapSpec) == 1);

// One boundary polyline. A closed outline repeats its first point at the end. The bounding box is not
// maintained by the point operations.
struct Edge {
  std::vector<EdgePoint> points;
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  void* scratchLink = nullptr;
  int32_t deepMark = 0;
  int32_t isNew = 0;
  TrapSpec trapSpec;
  int32_t visitMark = -1;
  int32_t startNode = -1;
  int32_t endNode = -1;

  void AppendPoint(const EdgePoint& point) { points.push_back(point); }
  void ResizePoints(size_t count, const EdgePoint& fill) { points.resize(count, fill); }
  void ClearPoints() { points.clear(); }
  void AssignPoints(const Edge& other) { points = other.points; }
};

// A list never owns its edges: destroying or clearing it leaves them alive.
using EdgeList = std::vector<Edge*>;

// Spatial index over an edge list: rows[r][c] lists the edges with points in cell (r, c).
struct PointRun {
  int32_t first;  // inclusive indices into Edge::points
  int32_t last;
};

struct GridCellEntry {
  Edge* edge;
  std::vector<PointRun> runs;
};

using GridCell = std::vector<GridCellEntry>;

struct EdgeGridMap {
  std::vector<std::vector<GridCell>> rows;
  int32_t cellWidth = 0;
  int32_t cellHeight = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Parameter block

struct InkRule {
  int32_t first = -1;  // a channel, -1 the process inks together, -2 every ink of inkList
  int32_t second = -1;
  int32_t mode = 0;  // 1 first spreads into second, 2 second into first, 3 both
};
static_assert(sizeof(InkRule) == 12);

// The host's settings. Construction gives every default; copying copies every field, and assigning a
// block to itself leaves it unchanged.
struct TrapParams {
  // Automatic engine
  double autoTrapWidth = 0.2;
  uint8_t autoProcessTrapOn = 1;
  uint8_t autoLevelPercent = 20;
  double autoSecondWidth = 0.2;
  int32_t extraRuleCount = 0;
  InkRule extraRules[64];
  int32_t inkCount = 0;
  int32_t inkList[64];  // spot channels, ascending, each in 4..63
  int32_t trapRuleCount = 0;
  InkRule trapRules[64];
  // Manual engine and edge extraction
  // The manual group starts on its own 8-byte boundary in the host's block.
  alignas(8) uint8_t normalTrapOn = 1;
  double trapWidthParam = 0.2;
  uint8_t inkThreshold = 20;
  int32_t normalTrapTag = 1;
  int32_t directionRule = 0;
  uint8_t holdbackOn = 1;
  double holdbackWidthParam = 0.2;
  int32_t reservedParam = -1;
  int32_t holdbackTag = 1;
  int32_t referenceChannel = -1;
  int32_t markerReadMode = -1;
  int32_t breakPointX = 0;
  int32_t breakPointY = 0;
  // Shared by all pipelines
  std::map<int32_t, int32_t> channelMap;
  int32_t channelReadMode = -1;
  int32_t manualMode = 0;  // 0 lay traps, 1 remove them, other values do nothing

  TrapParams() {
    for (int32_t& ink : inkList)
      ink = -1;
  }
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
// The block's layout up to channelMap is shared with hosts byte for byte.
static_assert(offsetof(TrapParams, autoTrapWidth) == 0);
static_assert(offsetof(TrapParams, autoProcessTrapOn) == 8);
static_assert(offsetof(TrapParams, autoLevelPercent) == 9);
static_assert(offsetof(TrapParams, autoSecondWidth) == 16);
static_assert(offsetof(TrapParams, extraRuleCount) == 24);
static_assert(offsetof(TrapParams, extraRules) == 28);
static_assert(offsetof(TrapParams, inkCount) == 796);
static_assert(offsetof(TrapParams, inkList) == 800);
static_assert(offsetof(TrapParams, trapRuleCount) == 1056);
static_assert(offsetof(TrapParams, trapRules) == 1060);
static_assert(offsetof(TrapParams, normalTrapOn) == 1832);
static_assert(offsetof(TrapParams, trapWidthParam) == 1840);
static_assert(offsetof(TrapParams, inkThreshold) == 1848);
static_assert(offsetof(TrapParams, normalTrapTag) == 1852);
static_assert(offsetof(TrapParams, directionRule) == 1856);
static_assert(offsetof(TrapParams, holdbackOn) == 1860);
static_assert(offsetof(TrapParams, holdbackWidthParam) == 1864);
static_assert(offsetof(TrapParams, reservedParam) == 1872);
static_assert(offsetof(TrapParams, holdbackTag) == 1876);
static_assert(offsetof(TrapParams, referenceChannel) == 1880);
static_assert(offsetof(TrapParams, markerReadMode) == 1884);
static_assert(offsetof(TrapParams, breakPointX) == 1888);
static_assert(offsetof(TrapParams, breakPointY) == 1892);
static_assert(offsetof(TrapParams, channelMap) == 1896);
static_assert(offsetof(TrapParams, channelReadMode) == 1896 + sizeof(std::map<int32_t, int32_t>));
static_assert(offsetof(TrapParams, manualMode) == offsetof(TrapParams, channelReadMode) + 4);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The library's commit and release routines, also for hosts to put in their handles.

inline void ReleaseEdgeListCopy(ContainerHandle* handle) {
  delete static_cast<EdgeList*>(handle->privateCopy);
  handle->privateCopy = nullptr;
}

inline void ReleaseGridMapCopy(ContainerHandle* handle) {
  delete static_cast<EdgeGridMap*>(handle->privateCopy);
  handle->privateCopy = nullptr;
}

// Assigns the copy to the source, then releases the copy. When the assignment cannot get memory the
// two are swapped instead, which cannot fail, so the source never loses the copy's edges.
inline void CommitEdgeList(ContainerHandle* handle) {
  if (handle->privateCopy == nullptr) return;
  auto& source = *static_cast<EdgeList*>(handle->source);
  auto& copy = *static_cast<EdgeList*>(handle->privateCopy);
  try {
    source = copy;
  } catch (...) {
    source.swap(copy);
  }
  handle->release(handle);
}

inline void CommitGridMap(ContainerHandle* handle) {
  if (handle->privateCopy == nullptr) return;
  auto& source = *static_cast<EdgeGridMap*>(handle->source);
  auto& copy = *static_cast<EdgeGridMap*>(handle->privateCopy);
  try {
    source.rows = copy.rows;
  } catch (...) {
    source.rows.swap(copy.rows);
  }
  source.cellWidth = copy.cellWidth;
  source.cellHeight = copy.cellHeight;
  source.width = copy.width;
  source.height = copy.height;
  handle->release(handle);
}

// Why ManualTrap returned 1. Every call that returns 1 writes one line to the debug channel before it
// returns, on the calling thread: kManualTrapCauseLine, then the cause's name, then '\n' (ASCII, which
// reads the same in GBK). The timing line, when the call wrote one, comes before it.
enum class ManualTrapCause : int32_t {
  kNone,           // not a cause line
  kNothingToTrap,  // no edge to trap: none given and none in the selection; or a raster without pixels.
                   // The library's heap running out while the selection is traced reads so too, as the
                   // extraction cannot tell it from a selection without edges
  kInvalidCall,    // a missing pointer or converter, a handle that cannot lend its container, an edge to
                   // trap that all edges does not hold, a point BuildEdgeVector would refuse, or a raster
                   // too large to index
  kOutOfMemory,    // HostMemory refused a buffer, or the library's own heap ran out
  kChannelFailed,  // ReadChannel or WriteChannel answered false for a channel being trapped
  kCancelled,      // HostProgress::IsCancelled answered true
  kHostException,  // a host's object threw; the exception goes no further
};

inline constexpr char kManualTrapCauseLine[] = "ManualTrap returned 1: ";
// Indexed by ManualTrapCause.
inline constexpr const char* kManualTrapCauseNames[] = {
    "", "nothing-to-trap", "invalid-call", "out-of-memory", "channel-failed", "cancelled", "host-exception",
};

// The cause that a line of the debug channel names; kNone for any other line, such as the timing line.
inline ManualTrapCause ManualTrapCauseOf(const char* bytes, size_t count) {
  std::string_view line(bytes, count);
  const std::string_view start(kManualTrapCauseLine);
  if (line.substr(0, start.size()) != start || line.back() != '\n') return ManualTrapCause::kNone;
  line = line.substr(start.size(), line.size() - start.size() - 1);
  for (size_t cause = 1; cause < std::size(kManualTrapCauseNames); ++cause)
    if (line == kManualTrapCauseNames[cause]) return static_cast<ManualTrapCause>(cause);
  return ManualTrapCause::kNone;
}

}  // namespace inktrap

extern "C" {

// Appends one Edge per record of the edge stream to the list; true when the records end exactly at
// `byteCount`. A record that is short or malformed, or holds a point that is not a number, infinite or
// does not truncate into int32, makes no Edge and ends the read (false); the records before it stay.
INKTRAP_EXPORT bool BuildEdgeVector(const uint8_t* bytes, int32_t byteCount, inktrap::ContainerHandle edges);

// Destroys every edge of the list and leaves the list empty. The first argument is ignored.
INKTRAP_EXPORT void ReleaseEdges(int32_t ignored, inktrap::ContainerHandle edges);

// Rebuilds the grid map over the list for a raster of width x height, in cells of 1000 x 1000. A raster
// with more cells than one 32-bit request of bytes could hold (about 89 million, 9.4 million pixels
// square) is one no host holds: its map is left without cells, and BreakEdge, ManualTrap and AutoTrap
// return 1 for it before reading a pixel.
INKTRAP_EXPORT void BuildGridMap(inktrap::ContainerHandle edges, int32_t width, int32_t height,
                                 inktrap::ContainerHandle grid);

// Traces the selection mask inside the raster's bounds into new edges at the front of the list (isNew 1),
// cut at the raster frame and at the break marks, and rebuilds the grid map; of the edges the list held,
// only those that carry a trap stay (isNew 0), the others are destroyed. Reads only `image` and `memory`
// of the context. Break marks are sought only near the selection's outline, where they can cut it.
// 0 edges produced; 1 an empty or unindexable raster, a refused mask buffer, or no edge found, with both
// containers unchanged.
INKTRAP_EXPORT int32_t BreakEdge(const inktrap::HostContext* context, const inktrap::TrapParams* params,
                                 inktrap::ContainerHandle grid, inktrap::ContainerHandle edges);

// Lays (manualMode 0) or removes (manualMode 1) traps along the edges to trap, writing each trapped
// source channel of channelMap (low bytes of key and value) into its value's channel; with an empty list
// it extracts the selection's edges itself (and, in mode 0, traps the new ones). Removing destroys the
// edges to trap and returns that list empty. Other modes do nothing and return 0. The running time goes
// to the debug channel. Every edge to trap must be one of all edges (the same pointer), since all edges
// owns them, and every point of all edges must be one BuildEdgeVector admits: otherwise the call returns
// 1 and changes nothing. An edge named twice counts once.
// 0 success, 1 nothing to trap or a failure, whose cause it names on the debug channel (ManualTrapCause).
INKTRAP_EXPORT int32_t ManualTrap(const inktrap::HostContext* context, const inktrap::TrapParams* params,
                                  inktrap::ContainerHandle trapEdges, inktrap::ContainerHandle grid,
                                  inktrap::ContainerHandle allEdges);

// Traps the bounds rectangle (or the whole raster) by the ink rules of the block.
// 0 done, 1 nothing to trap or a failed build, 2 a buffer was refused, 3 cancelled, 4 a channel read or
// write failed (see the result list at the top).
//
// Progress: (0, 100) on entry, (10, 100) once the ink outlines are traced, then three reports for each of
// the T tiles of the work area, the k-th of them 10 + 90 k / (3 T) (truncated), so that they rise steadily
// to (100, 100), the last report.
//
// Every tile reads the raster as it was before the call, and a trapped byte depends only on the raster
// within M pixels of it, so the result does not depend on where tiles meet; the call reads M pixels
// around the bounds. With w and s the trap and second widths in whole pixels, W = max(w, s) and
// n = max(W, 20):
//   M = p + d (n + w + 2 W + 24),
// p = max(w, 1) when autoProcessTrapOn, else 0, and d 0 when no ink spreads, else the length of the
// longest chain of spreading inks in which each spreads into the one before it, decided later than it
// (the process inks are decided first, then inkList in order): 1 for the usual rules (spot inks with the
// process inks, a lower spot ink into a higher one), so M = 56 at widths 3 and 0.
// Host contract: a band of the page trapped as its own call, with M rows above and below it (as many as
// the page has at its edges) and the band as its bounds, gives in the band's rows the same bytes as the
// call on the whole page, when channelMap sends each channel to one that no call reads. One decision is
// not bounded by M: whether paper between an ink and its partners is a narrow gap to fill or a hole of its
// own goes by whether any paper within the box of the ink outline it lies on is 3 pixels deep, as far as
// the call (or the tile) sees that outline. A tile sees each outline its borders cut as far as the tile
// reaches; a band sees its own borders as the page's, so an outline crossing them joins the band's
// border. Either way a gap on an outline reaching beyond the band or tile may be decided otherwise than
// on the whole page.
INKTRAP_EXPORT int32_t AutoTrap(const inktrap::HostContext* context, const inktrap::TrapParams* params);

}  // extern "C"
