// A minimal host on the reference host's production pieces: lends the library CMYK planes with one spot
// ink in a PlaneRaster and memory from the heap, traps them automatically, then extracts the edges of a
// selection and traps along them by hand, and prints what changed.
#include <cstdio>
#include <vector>

#include <inktrap/host/heap_memory.h>
#include <inktrap/host/ink_color_converter.h>
#include <inktrap/host/plane_raster.h>
#include <inktrap/inktrap.h>

namespace {

constexpr int kWidth = 200, kHeight = 120, kInks = 5;

using Planes = std::vector<std::vector<uint8_t>>;

void Fill(std::vector<uint8_t>& plane, const inktrap::Rect& r, uint8_t value) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      plane[y * kWidth + x] = value;
}

// Pixels of a channel that differ from their value before the call.
int Changed(const Planes& before, const Planes& after, int channel) {
  int count = 0;
  for (size_t i = 0; i < after[channel].size(); ++i)
    count += before[channel][i] != after[channel][i];
  return count;
}

}  // namespace

int main() {
  // The host keeps its planes; 0 is full ink, 255 none. Channels 0-3 are C, M, Y, K; 4 is a spot ink.
  Planes planes(kInks, std::vector<uint8_t>(kWidth * kHeight, 255));
  Fill(planes[1], {20, 20, 100, 100}, 0);   // a magenta square...
  Fill(planes[4], {100, 20, 180, 100}, 0);  // ...beside a spot-ink square
  Fill(planes[3], {60, 40, 140, 80}, 60);   // and a grey band across both
  const Planes original = planes;
  std::vector<uint8_t> selection(kWidth * kHeight, 0);

  inktrap::host::PlaneRaster raster(kWidth, kHeight, inktrap::host::PlanePointers(planes));
  raster.SetMask(selection.data());
  inktrap::host::HeapMemory memory;            // large work buffers come from the host
  inktrap::host::InkColorConverter converter;  // colours for the hold-back test, without ICC profiles
  inktrap::HostContext context{&raster, &memory, nullptr, &converter};  // no progress shown, no cancel

  // The parameter block starts with every default; name the spot ink and let it trap both ways.
  inktrap::TrapParams params;
  params.autoTrapWidth = 3;
  params.autoSecondWidth = 3;
  params.inkCount = 1;
  params.inkList[0] = 4;
  params.trapRuleCount = 1;
  params.trapRules[0] = {-1, -2, 3};  // the process inks and every spot ink spread into each other
  for (int channel = 0; channel < kInks; ++channel)
    params.channelMap[channel] = channel;  // write in place

  const int32_t autoResult = AutoTrap(&context, &params);
  std::printf("AutoTrap: %d (0 is done)\n", autoResult);
  for (int channel = 0; channel < kInks; ++channel)
    std::printf("  channel %d: %d pixels changed\n", channel, Changed(original, planes, channel));

  // Select the magenta square and extract its edges. The library works on private copies of the lists
  // and hands the results back through the commit routines.
  raster.SetBounds({0, 0, kWidth, kHeight});
  Fill(selection, {20, 20, 100, 100}, 255);
  inktrap::EdgeList edges;
  inktrap::EdgeGridMap grid;
  inktrap::ContainerHandle edgeHandle{&edges, nullptr, inktrap::CommitEdgeList, nullptr};
  inktrap::ContainerHandle gridHandle{&grid, nullptr, inktrap::CommitGridMap, nullptr};
  const int32_t breakResult = BreakEdge(&context, &params, gridHandle, edgeHandle);
  std::printf("BreakEdge: %d (0 is edges found), %zu edges\n", breakResult, edges.size());
  for (const inktrap::Edge* edge : edges)
    std::printf("  edge of %zu points\n", edge->points.size());

  // Trap along the new edges (they come first in the list, with isNew 1), 2 pixels wide. ManualTrap
  // decides per edge which inks spread to which side and records it in each edge's trapSpec.
  const Planes beforeManual = planes;
  inktrap::EdgeList toTrap;
  for (inktrap::Edge* edge : edges)
    if (edge->isNew > 0) toTrap.push_back(edge);
  inktrap::ContainerHandle trapHandle{&toTrap, nullptr, inktrap::CommitEdgeList, nullptr};
  params.trapWidthParam = 2;
  const int32_t manualResult = ManualTrap(&context, &params, trapHandle, gridHandle, edgeHandle);
  std::printf("ManualTrap: %d (0 is done)\n", manualResult);
  for (const inktrap::Edge* edge : toTrap)
    std::printf("  edge trap mode %d, width %d, direction %d\n", edge->trapSpec.trapMode,
                edge->trapSpec.trapWidth, edge->trapSpec.trapDirection);
  for (int channel = 0; channel < kInks; ++channel)
    std::printf("  channel %d: %d pixels changed\n", channel, Changed(beforeManual, planes, channel));

  // The edges belong to the library: only ReleaseEdges destroys them (toTrap shares them with edges).
  ReleaseEdges(0, edgeHandle);
  return autoResult == 0 && breakResult == 0 && manualResult == 0 ? 0 : 1;
}
