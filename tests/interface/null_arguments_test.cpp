// The exports given the null pointers a buggy host may pass: each answers with its failure result where it
// has one, commits every handle it was given, and leaves the raster and the containers alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "counting_memory.h"
#include "edge_stream_writer.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"
#include "recording_handles.h"
#include "recording_progress.h"

namespace inktrap {
namespace {

using host::HandleLog;
using host::RasterOp;
using host::RecordingHandle;

// A raster with a selected square between cyan and magenta, the host objects, and one edge that every
// export could work on.
class NullArguments : public ::testing::Test {
 protected:
  NullArguments() : raster(80, 60, 8) {
    raster.Fill(0, {0, 0, 40, 60}, 0);
    raster.Fill(1, {40, 0, 80, 60}, 0);
    raster.FillMask({20, 10, 60, 50}, 255);
    raster.SetBounds({0, 0, 80, 60});
    auto* edge = new Edge;
    for (int32_t y = 5; y <= 55; ++y)
      edge->AppendPoint({40, static_cast<double>(y)});
    allEdges = {edge};
    trapEdges = {edge};
    params.trapWidthParam = 3;
    params.inkCount = 1;
    params.inkList[0] = 4;
    params.trapRuleCount = 1;
    params.trapRules[0] = {-1, -2, 3};
    for (int32_t channel = 0; channel < 4; ++channel)
      params.channelMap[channel] = channel + 4;
    original = Planes();
  }

  // The block as AutoTrap needs it: the process inks and the spot ink 4 trapped in place.
  const TrapParams& AutoParams() {
    autoParams = params;
    for (int32_t channel = 0; channel < 5; ++channel)
      autoParams.channelMap[channel] = channel;
    return autoParams;
  }
  void SetUp() override { HandleLog::Clear(); }
  void TearDown() override {
    ReleaseEdges(0, {&allEdges, nullptr, CommitEdgeList, nullptr});
    EXPECT_EQ(memory.OutstandingBlocks(), 0);
    HandleLog::Clear();
  }

  std::vector<std::vector<uint8_t>> Planes() const {
    std::vector<std::vector<uint8_t>> planes;
    for (int32_t c = 0; c < raster.ChannelCount(); ++c)
      planes.emplace_back(raster.Plane(c).begin(), raster.Plane(c).end());
    return planes;
  }

  host::MemoryRaster raster;
  host::CountingMemory memory;
  host::RecordingProgress progress;
  host::InkColorConverter converter;
  TrapParams params;
  TrapParams autoParams;
  EdgeList trapEdges;
  EdgeList allEdges;
  EdgeGridMap grid;
  std::vector<std::vector<uint8_t>> original;
};

TEST_F(NullArguments, AMissingContextPartFailsTheCallBeforeAnythingIsTouched) {
  struct Case {
    std::string name;
    bool context;
    bool params;
    bool image;
    bool memory;
  };
  const Case cases[] = {
      {"no context", false, true, true, true},
      {"no parameter block", true, false, true, true},
      {"no image", true, true, false, true},
      {"no memory", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostContext context{c.image ? &raster : nullptr, c.memory ? &memory : nullptr, &progress,
                              &converter};
    const HostContext* contextArgument = c.context ? &context : nullptr;
    const TrapParams* paramsArgument = c.params ? &params : nullptr;
    const EdgeList edgesBefore = allEdges;

    HandleLog::Clear();
    EXPECT_EQ(BreakEdge(contextArgument, paramsArgument, RecordingHandle(grid), RecordingHandle(allEdges)),
              1);
    EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&grid, &allEdges}));

    for (const int32_t mode : {0, 1}) {
      params.manualMode = mode;
      HandleLog::Clear();
      EXPECT_EQ(ManualTrap(contextArgument, paramsArgument, RecordingHandle(trapEdges), RecordingHandle(grid),
                           RecordingHandle(allEdges)),
                1)
          << mode;
      EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&trapEdges, &grid, &allEdges})) << mode;
    }
    params.manualMode = 0;

    EXPECT_EQ(AutoTrap(contextArgument, c.params ? &AutoParams() : nullptr), 1);

    EXPECT_EQ(allEdges, edgesBefore);
    EXPECT_EQ(trapEdges, edgesBefore);
    EXPECT_EQ(allEdges[0]->trapSpec.trapMode, 0);
    EXPECT_EQ(Planes(), original);
    EXPECT_TRUE(raster.Calls().empty());
  }
}

// Without a progress object the long exports show nothing and are never cancelled.
TEST_F(NullArguments, NoProgressMeansNeverCancelled) {
  const HostContext context{&raster, &memory, nullptr, &converter};
  EXPECT_EQ(ManualTrap(&context, &params, RecordingHandle(trapEdges), RecordingHandle(grid),
                       RecordingHandle(allEdges)),
            0);
  EXPECT_EQ(allEdges[0]->trapSpec.trapMode, 1);
  const auto manual = Planes();
  EXPECT_NE(manual, original);
  EXPECT_EQ(AutoTrap(&context, &AutoParams()), 0);
  EXPECT_NE(Planes(), manual);
}

// The hold-back test asks the colour converter; a host without one can still lay ordinary traps.
TEST_F(NullArguments, NoColourConverterFailsOnlyAHoldBack) {
  const HostContext context{&raster, &memory, &progress, nullptr};
  params.holdbackOn = 1;
  EXPECT_EQ(ManualTrap(&context, &params, RecordingHandle(trapEdges), RecordingHandle(grid),
                       RecordingHandle(allEdges)),
            1);
  EXPECT_EQ(Planes(), original);
  params.holdbackOn = 0;
  EXPECT_EQ(ManualTrap(&context, &params, RecordingHandle(trapEdges), RecordingHandle(grid),
                       RecordingHandle(allEdges)),
            0);
  EXPECT_NE(Planes(), original);
  EXPECT_EQ(AutoTrap(&context, &AutoParams()), 0);
}

// A handle with neither a copy nor a source lends no container, and one with neither a copy nor a commit
// could not take a copy back, so the host would keep edges the call destroyed and lose the ones it made.
// Either way the export fails before it works, and the other handles are still committed, in order.
TEST_F(NullArguments, AHandleThatCannotLendOrTakeBackFailsTheCall) {
  const HostContext context{&raster, &memory, &progress, &converter};
  const std::vector<uint8_t> stream = host::WriteEdgeStream(allEdges);
  EdgeList streamed;
  for (const bool withSource : {false, true}) {
    SCOPED_TRACE(withSource ? "no commit" : "no source");
    const auto bad = [withSource](void* source) {
      return ContainerHandle{withSource ? source : nullptr, nullptr, nullptr, nullptr};
    };
    struct Case {
      std::string name;
      std::function<bool()> call;  // true when the export answered with its failure
      std::vector<const void*> commits;
    };
    const Case cases[] = {
        {"BuildEdgeVector",
         [&] { return !BuildEdgeVector(stream.data(), static_cast<int32_t>(stream.size()), bad(&streamed)); },
         {}},
        {"ReleaseEdges",
         [&] {
           ReleaseEdges(0, bad(&allEdges));
           return true;
         },
         {}},
        {"BuildGridMap list",
         [&] {
           BuildGridMap(bad(&allEdges), 80, 60, RecordingHandle(grid));
           return grid.rows.empty();
         },
         {&grid}},
        {"BuildGridMap grid",
         [&] {
           BuildGridMap(RecordingHandle(allEdges), 80, 60, bad(&grid));
           return grid.rows.empty();
         },
         {&allEdges}},
        {"BreakEdge list",
         [&] { return BreakEdge(&context, &params, RecordingHandle(grid), bad(&allEdges)) == 1; },
         {&grid}},
        {"BreakEdge grid",
         [&] { return BreakEdge(&context, &params, bad(&grid), RecordingHandle(allEdges)) == 1; },
         {&allEdges}},
        {"ManualTrap edges to trap",
         [&] {
           return ManualTrap(&context, &params, bad(&trapEdges), RecordingHandle(grid),
                             RecordingHandle(allEdges)) == 1;
         },
         {&grid, &allEdges}},
        {"ManualTrap grid",
         [&] {
           return ManualTrap(&context, &params, RecordingHandle(trapEdges), bad(&grid),
                             RecordingHandle(allEdges)) == 1;
         },
         {&trapEdges, &allEdges}},
        {"ManualTrap all edges",
         [&] {
           return ManualTrap(&context, &params, RecordingHandle(trapEdges), RecordingHandle(grid),
                             bad(&allEdges)) == 1;
         },
         {&trapEdges, &grid}},
    };
    const EdgeList before = allEdges;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      HandleLog::Clear();
      EXPECT_TRUE(c.call());
      EXPECT_EQ(HandleLog::CommitOrder(), c.commits);
      EXPECT_TRUE(streamed.empty());
      EXPECT_EQ(allEdges, before);
      EXPECT_EQ(trapEdges, before);
      EXPECT_EQ(allEdges[0]->trapSpec.trapMode, 0) << "the edge is alive and untouched";
      EXPECT_EQ(Planes(), original);
    }
  }
}

// A copy the host set itself is where the work goes, with or without a commit, and it stays the host's.
TEST_F(NullArguments, APresetCopyWithoutCommitReceivesTheWork) {
  const HostContext context{&raster, &memory, &progress, &converter};
  allEdges[0]->trapSpec.trapMode = 1;  // kept by the extraction, behind the new edges
  EdgeList preset = allEdges;
  EXPECT_EQ(BreakEdge(&context, &params, RecordingHandle(grid), {&allEdges, &preset, nullptr, nullptr}), 0);
  ASSERT_GT(preset.size(), 1u);
  EXPECT_EQ(preset.back(), allEdges[0]);
  EXPECT_EQ(allEdges.size(), 1u);
  preset.pop_back();
  ReleaseEdges(0, {&preset, nullptr, CommitEdgeList, nullptr});
}

}  // namespace
}  // namespace inktrap
