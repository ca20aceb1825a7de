// Same input, same bytes out: nothing of a call may depend on addresses, uninitialised buffers or state
// left by an earlier call.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fault_scene.h"

namespace inktrap::fault {
namespace {

// Host blocks start as 0xA5 in the reference host; scribbling them differently shows any read of a byte
// the library did not write first.
class ScribblingMemory final : public HostMemory {
 public:
  explicit ScribblingMemory(uint8_t fill) : fill_(fill) {}
  void* Allocate(int32_t bytes) override {
    void* block = memory_.Allocate(bytes);
    if (block != nullptr) std::memset(block, fill_, static_cast<size_t>(bytes));
    return block;
  }
  void Release(void* block) override { memory_.Release(block); }

 private:
  host::CountingMemory memory_;
  uint8_t fill_;
};

TEST(Determinism, AutoTrapGivesTheSameRasterTwice) {
  for (const int32_t width : {64, 1300}) {
    std::vector<std::vector<std::vector<uint8_t>>> results;
    for (const uint8_t fill : {0x00, 0xFF}) {
      AutoTrapScene scene(width);
      ScribblingMemory memory(fill);
      HostContext context{&scene.raster, &memory, &scene.progress, &scene.converter};
      ASSERT_EQ(AutoTrap(&context, &scene.params), 0);
      results.push_back(Planes(scene.raster));
    }
    EXPECT_EQ(results[0], results[1]) << width;
  }
}

TEST(Determinism, BreakEdgeGivesTheSameEdgesTwice) {
  std::vector<std::vector<Edge>> results;
  for (const uint8_t fill : {0x00, 0xFF}) {
    BreakEdgeScene scene;
    ScribblingMemory memory(fill);
    HostContext context{&scene.raster, &memory, nullptr, nullptr};
    ASSERT_EQ(BreakEdge(&context, &scene.params, {&scene.grid, nullptr, CommitGridMap, nullptr},
                        {&scene.edges, nullptr, CommitEdgeList, nullptr}),
              0);
    results.push_back(Snapshot(scene.edges));
  }
  ASSERT_EQ(results[0].size(), results[1].size());
  for (size_t i = 0; i < results[0].size(); ++i) {
    const Edge& a = results[0][i];
    const Edge& b = results[1][i];
    ASSERT_EQ(a.points.size(), b.points.size()) << i;
    // Byte for byte, so that even a negative zero or a different NaN would show.
    EXPECT_EQ(std::memcmp(a.points.data(), b.points.data(), a.points.size() * sizeof(EdgePoint)), 0) << i;
    EXPECT_TRUE(SameEdge(a, b)) << i;
  }
}

TEST(Determinism, ManualTrapGivesTheSameRasterAndEdgesTwice) {
  for (const ManualCall call : {ManualCall::kTrap, ManualCall::kUntrap, ManualCall::kExtract}) {
    std::vector<std::vector<std::vector<uint8_t>>> rasters;
    std::vector<std::vector<Edge>> edges;
    for (const uint8_t fill : {0x00, 0xFF}) {
      ManualTrapScene scene(call, 1300);
      ScribblingMemory memory(fill);
      ASSERT_EQ(scene.Run(memory), 0) << NameOf(call);
      rasters.push_back(Planes(scene.raster));
      edges.push_back(Snapshot(scene.allEdges));
    }
    EXPECT_EQ(rasters[0], rasters[1]) << NameOf(call);
    ASSERT_EQ(edges[0].size(), edges[1].size()) << NameOf(call);
    for (size_t i = 0; i < edges[0].size(); ++i) {
      EXPECT_TRUE(SameEdge(edges[0][i], edges[1][i])) << NameOf(call) << " edge " << i;
    }
  }
}

}  // namespace
}  // namespace inktrap::fault
