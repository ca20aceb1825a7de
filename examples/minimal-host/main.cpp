// A minimal host: lends the library an in-memory CMYK raster with one spot ink, traps it automatically,
// then extracts the edges of a selection and traps along them by hand, and prints what changed.
#include <cstdio>

#include <inktrap/inktrap.h>
#include <inktrap/host/counting_memory.h>
#include <inktrap/host/ink_color_converter.h>
#include <inktrap/host/memory_raster.h>
#include <inktrap/host/recording_progress.h>

namespace {

// Pixels of a channel that differ from their value before the call.
int Changed(const inktrap::host::MemoryRaster& before, const inktrap::host::MemoryRaster& after, int channel) {
  int count = 0;
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x) count += before.Pixel(channel, x, y) != after.Pixel(channel, x, y);
  return count;
}

}  // namespace

int main() {
  // 0 is full ink, 255 none. Channels 0-3 are C, M, Y, K; channel 4 is a spot ink.
  inktrap::host::MemoryRaster raster(200, 120, 5);
  raster.Fill(1, {20, 20, 100, 100}, 0);    // a magenta square...
  raster.Fill(4, {100, 20, 180, 100}, 0);   // ...beside a spot-ink square
  raster.Fill(3, {60, 40, 140, 80}, 60);    // and a grey band across both
  const inktrap::host::MemoryRaster original = raster;

  inktrap::host::CountingMemory memory;     // large work buffers come from the host
  inktrap::host::RecordingProgress progress;
  inktrap::host::InkColorConverter converter;
  inktrap::HostContext context{&raster, &memory, &progress, &converter};

  // The parameter block starts with every default; name the spot ink and let it trap both ways.
  inktrap::TrapParams params;
  params.autoTrapWidth = 3;
  params.autoSecondWidth = 3;
  params.inkCount = 1;
  params.inkList[0] = 4;
  params.trapRuleCount = 1;
  params.trapRules[0] = {-1, -2, 3};  // the process inks and every spot ink spread into each other
  for (int channel = 0; channel < 5; ++channel) params.channelMap[channel] = channel;  // write in place

  const int32_t autoResult = AutoTrap(&context, &params);
  std::printf("AutoTrap: %d (0 is done), %zu progress reports\n", autoResult, progress.Reports().size());
  for (int channel = 0; channel < 5; ++channel)
    std::printf("  channel %d: %d pixels changed\n", channel, Changed(original, raster, channel));

  // Select the magenta square and extract its edges. The library works on private copies of the lists
  // and hands the results back through the commit routines.
  raster.SetBounds({0, 0, 200, 120});
  raster.FillMask({20, 20, 100, 100}, 255);
  inktrap::EdgeList edges;
  inktrap::EdgeGridMap grid;
  inktrap::ContainerHandle edgeHandle{&edges, nullptr, inktrap::CommitEdgeList, nullptr};
  inktrap::ContainerHandle gridHandle{&grid, nullptr, inktrap::CommitGridMap, nullptr};
  const int32_t breakResult = BreakEdge(&context, &params, gridHandle, edgeHandle);
  std::printf("BreakEdge: %d (0 is edges found), %zu edges\n", breakResult, edges.size());
  for (const inktrap::Edge* edge : edges) std::printf("  edge of %zu points\n", edge->points.size());

  // Trap along the new edges (they come first in the list, with isNew 1), 2 pixels wide. ManualTrap
  // decides per edge which inks spread to which side and records it in each edge's trapSpec.
  const inktrap::host::MemoryRaster beforeManual = raster;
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
  for (int channel = 0; channel < 5; ++channel)
    std::printf("  channel %d: %d pixels changed\n", channel, Changed(beforeManual, raster, channel));

  // The edges belong to the library: only ReleaseEdges destroys them (toTrap shares them with edges).
  ReleaseEdges(0, edgeHandle);
  std::printf("host memory outstanding: %lld blocks\n", static_cast<long long>(memory.OutstandingBlocks()));
  return autoResult == 0 && breakResult == 0 && manualResult == 0 && memory.OutstandingBlocks() == 0 ? 0 : 1;
}
