// Runs ManualTrap on a small raster whose inks, selection, marks, parameter block and edges come from the
// bytes. The edges reach the library as a host's stored edge stream (BuildEdgeVector, then BuildGridMap),
// with trap descriptors and points as a stream may carry them; the call traps, untraps or does nothing by
// the block's mode, on the given edges or, with none, on the selection's. Whatever it is given, the call
// must answer 0 or 1, give every host block back and leave the host lists it can release: every edge named
// once among all edges, the edges to trap among them.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "edge_stream_writer.h"
#include "fuzz_input.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"
#include "recording_progress.h"

namespace {

using inktrap::fuzz::FuzzInput;

constexpr int32_t kChannels = 8;
constexpr int32_t kLargestSide = 72;

// Mostly widths a page uses; sometimes any double, NaN and infinities included. Widths above 128 are
// folded below it: the engine's window buffers grow with the square of the width, by design.
double Width(FuzzInput& in) {
  if (in.Byte() >= 48) return in.Below(9);
  const double width = in.Take<double>();
  return width > 128 && width < 1e12 ? std::fmod(width, 128) : width;
}

// Mostly a point near the raster, in steps of a quarter pixel; sometimes one anywhere in the int32 range
// the stream admits, or any double, which the reader must refuse unless it is in that range.
inktrap::EdgePoint Point(FuzzInput& in, int32_t width, int32_t height) {
  const uint8_t shape = in.Byte();
  if (shape < 8) return {in.Take<double>(), in.Take<double>()};
  if (shape < 16) return {in.Take<int32_t>() + in.Below(4) / 4.0, in.Take<int32_t>() + in.Below(4) / 4.0};
  return {in.Below(4 * (width + 8)) / 4.0 - 4, in.Below(4 * (height + 8)) / 4.0 - 4};
}

// A polyline of unit steps from a start point, as the tracer makes them, or a few scattered points.
void TakePoints(FuzzInput& in, inktrap::Edge& edge, int32_t width, int32_t height) {
  const int32_t count = in.Below(48);
  inktrap::EdgePoint point = Point(in, width, height);
  const bool walk = in.Byte() < 192;
  for (int32_t i = 0; i < count; ++i) {
    edge.AppendPoint(point);
    if (!walk) {
      point = Point(in, width, height);
      continue;
    }
    const int32_t step = in.Below(8);
    point.x += step == 0 || step == 1 ? 1 : step == 2 || step == 3 ? -1 : 0;
    point.y += step == 4 || step == 5 ? 1 : step == 6 || step == 7 ? -1 : 0;
  }
  // A closed outline repeats its first point.
  if (count > 2 && in.Byte() < 64) edge.AppendPoint(edge.points.front());
}

void TakeTrapSpec(FuzzInput& in, inktrap::TrapSpec& trap) {
  const uint8_t shape = in.Byte();
  if (shape < 32) {
    // Any bytes at all, as a damaged file would hold them.
    auto* bytes = reinterpret_cast<uint8_t*>(&trap);
    for (size_t i = 0; i < sizeof trap; ++i)
      bytes[i] = in.Byte();
  } else if (shape < 128) {
    // A trap as an earlier call leaves it.
    trap.trapMode = static_cast<uint8_t>(1 + in.Below(2));
    trap.trapWidth = static_cast<uint8_t>(in.Below(9));
    trap.trapDirection = static_cast<uint8_t>(1 + in.Below(3));
    for (int32_t c = 0; c < kChannels; ++c)
      trap.inkTable[c] = static_cast<uint8_t>(in.Below(3));
  }
}

void Paint(FuzzInput& in, inktrap::host::MemoryRaster& raster) {
  const int32_t width = raster.width();
  const int32_t height = raster.height();
  for (int32_t i = in.Below(12); i > 0; --i) {
    const int32_t kind = in.Below(kChannels + 2);
    const int32_t left = in.Below(width + 1);
    const int32_t top = in.Below(height + 1);
    const inktrap::Rect rect{left, top, left + 1 + in.Below(width + 1), top + 1 + in.Below(height + 1)};
    const uint8_t value = in.Byte();
    if (kind == kChannels) {
      raster.FillMask(rect, value);
    } else if (kind == kChannels + 1) {
      raster.FillMarkers(rect, value);
    } else {
      raster.Fill(kind, rect, value);
    }
  }
}

void Release(inktrap::EdgeList& list) {
  ReleaseEdges(0, {&list, nullptr, inktrap::CommitEdgeList, nullptr});
}

// Accounts for every block like CountingMemory, but keeps the blocks given back for later requests of
// the same size: the engine takes about 100 MB of tile buffers on every call, and fresh pages for each
// input would make the run a test of the kernel. A kept block is poisoned for AddressSanitizer, so a use
// after its release still shows.
class ReusingMemory final : public inktrap::HostMemory {
 public:
  ReusingMemory() = default;
  ~ReusingMemory() {
    for (const auto& [block, bytes] : blocks_)
      Pool().emplace(bytes, block);
  }
  ReusingMemory(const ReusingMemory&) = delete;
  ReusingMemory& operator=(const ReusingMemory&) = delete;

  void* Allocate(int32_t bytes) override {
    if (bytes < 0) return nullptr;
    void* block = nullptr;
    if (const auto kept = Pool().find(bytes); kept != Pool().end()) {
      block = kept->second;
      Pool().erase(kept);
      ASAN_UNPOISON_MEMORY_REGION(block, static_cast<size_t>(bytes));
    } else {
      block = std::malloc(std::max<size_t>(static_cast<size_t>(bytes), 1));
      if (block == nullptr) return nullptr;
    }
    blocks_.emplace(block, bytes);
    return block;
  }
  void Release(void* block) override {
    if (block == nullptr) return;
    const auto found = blocks_.find(block);
    if (found == blocks_.end()) {
      ++badReleases_;
      return;
    }
    ASAN_POISON_MEMORY_REGION(block, static_cast<size_t>(found->second));
    Pool().emplace(found->second, block);
    blocks_.erase(found);
  }

  bool AllGivenBack() const { return blocks_.empty() && badReleases_ == 0; }

 private:
  static std::unordered_multimap<int32_t, void*>& Pool() {
    static auto* pool = new std::unordered_multimap<int32_t, void*>;
    return *pool;
  }

  std::unordered_map<void*, int32_t> blocks_;
  int64_t badReleases_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const int32_t width = in.Below(kLargestSide + 1);
  const int32_t height = in.Below(kLargestSide + 1);
  inktrap::host::MemoryRaster raster(width, height, kChannels);
  raster.SetLogging(false);
  raster.SetBounds(in.Byte() < 32 ? inktrap::Rect{in.Take<int8_t>(), in.Take<int8_t>(), in.Take<int8_t>(),
                                                  in.Take<int8_t>()}
                                  : inktrap::Rect{0, 0, width, height});

  inktrap::TrapParams params;
  params.trapWidthParam = Width(in);
  params.holdbackWidthParam = Width(in);
  params.normalTrapOn = in.Byte() & 1;
  params.holdbackOn = in.Byte() & 1;
  params.inkThreshold = in.Byte();
  params.normalTrapTag = in.Take<int32_t>();
  params.holdbackTag = in.Take<int32_t>();
  const uint8_t ruleShape = in.Byte();
  params.directionRule = ruleShape < 16 ? in.Take<int32_t>() : ruleShape % 6;
  const uint8_t referenceShape = in.Byte();
  params.referenceChannel = referenceShape < 16 ? in.Take<int32_t>() : referenceShape % (kChannels + 1) - 1;
  params.channelReadMode = in.Below(3) - 1;
  params.markerReadMode = in.Below(3) - 1;
  params.breakPointX = in.Below(width + 2);
  params.breakPointY = in.Below(height + 2);
  const uint8_t modeShape = in.Byte();
  params.manualMode = modeShape < 120 ? 0 : modeShape < 240 ? 1 : modeShape % 4 + 1;
  // Sources and destinations among the host's channels, sometimes beyond them.
  for (int32_t i = in.Below(5); i > 0; --i)
    params.channelMap[in.Below(kChannels + 2) - 1] = in.Below(kChannels + 2) - 1;
  Paint(in, raster);

  // The host's edges, as it stored them: through the writer and back through the library's reader.
  std::vector<inktrap::Edge> stored(static_cast<size_t>(in.Below(5)));
  std::vector<bool> trapped;
  for (inktrap::Edge& edge : stored) {
    TakePoints(in, edge, width, height);
    TakeTrapSpec(in, edge.trapSpec);
    edge.isNew = in.Below(3) - 1;
    trapped.push_back(in.Byte() < 160);
  }
  inktrap::EdgeList storedList;
  for (inktrap::Edge& edge : stored)
    storedList.push_back(&edge);
  const std::vector<uint8_t> stream = inktrap::host::WriteEdgeStream(storedList);
  inktrap::EdgeList allEdges;
  inktrap::EdgeGridMap grid;
  BuildEdgeVector(stream.data(), static_cast<int32_t>(stream.size()),
                  {&allEdges, nullptr, inktrap::CommitEdgeList, nullptr});
  BuildGridMap({&allEdges, nullptr, inktrap::CommitEdgeList, nullptr}, width, height,
               {&grid, nullptr, inktrap::CommitGridMap, nullptr});
  inktrap::EdgeList trapEdges;
  for (size_t i = 0; i < allEdges.size(); ++i) {
    if (trapped[i]) trapEdges.push_back(allEdges[i]);
  }

  ReusingMemory memory;
  inktrap::host::RecordingProgress progress(in.Below(6));
  inktrap::host::InkColorConverter converter;
  inktrap::HostContext context{&raster, &memory, &progress, &converter};
  const int32_t result =
      ManualTrap(&context, &params, {&trapEdges, nullptr, inktrap::CommitEdgeList, nullptr},
                 {&grid, nullptr, inktrap::CommitGridMap, nullptr},
                 {&allEdges, nullptr, inktrap::CommitEdgeList, nullptr});
  if (result != 0 && result != 1) __builtin_trap();
  if (!memory.AllGivenBack()) __builtin_trap();
  const std::unordered_set<const inktrap::Edge*> owned(allEdges.begin(), allEdges.end());
  if (owned.size() != allEdges.size() || owned.contains(nullptr)) __builtin_trap();
  for (const inktrap::Edge* edge : trapEdges) {
    if (!owned.contains(edge)) __builtin_trap();
  }
  Release(allEdges);
  return 0;
}
