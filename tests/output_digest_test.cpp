// Digests of every output plane of each export for fixed inputs, so that an optimisation can show its
// results are the same bytes as before. When a change is meant to alter results, the failure message
// prints the new table to paste in.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "counting_memory.h"
#include "edge_stream_writer.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"
#include "recording_progress.h"

namespace inktrap {
namespace {

using host::CountingMemory;
using host::MemoryRaster;

constexpr int32_t kWidth = 300;
constexpr int32_t kHeight = 200;
constexpr int32_t kInks = 6;  // C M Y K and two spot inks
constexpr uint8_t kPaper = 255;

// FNV-1a, 64 bits: simple enough to restate anywhere, and any changed byte changes it.
uint64_t Fnv1a(std::span<const uint8_t> bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string Table(const std::vector<uint64_t>& digests) {
  std::string text = "{";
  char number[32];
  for (size_t i = 0; i < digests.size(); ++i) {
    std::snprintf(number, sizeof number, "%s0x%016" PRIx64 "ull", i == 0 ? "" : ", ", digests[i]);
    text += number;
  }
  return text + "}";
}

std::vector<uint64_t> PlaneDigests(const MemoryRaster& raster, int32_t first, int32_t count) {
  std::vector<uint64_t> digests;
  for (int32_t channel = first; channel < first + count; ++channel)
    digests.push_back(Fnv1a(raster.Plane(channel)));
  return digests;
}

// Process colours meeting edge to edge, a rich black bar, a spot disc knocking out a tint, a second
// spot overprinting a tint and meeting the first spot, and a cyan ramp: the cases trapping decides
// between. Channels from kInks on, when the raster has them, start as copies of the inks, as a host that
// receives trapped separations beside the originals keeps them.
void PaintArtwork(MemoryRaster& raster) {
  raster.Fill(0, {20, 20, 150, 110}, 0);
  raster.Fill(1, {150, 20, 280, 110}, 0);
  raster.Fill(2, {150, 20, 280, 110}, 90);
  raster.Fill(2, {20, 110, 280, 180}, 140);
  for (int32_t channel = 0; channel < 4; ++channel)
    raster.Fill(channel, {60, 60, 240, 74}, channel == 3 ? 0 : 150);
  for (int32_t y = 110; y < 180; ++y)
    for (int32_t x = 20; x < 280; ++x) {
      const int32_t dx = x - 90;
      const int32_t dy = y - 145;
      if (dx * dx + dy * dy > 30 * 30) continue;
      for (int32_t channel = 0; channel < 4; ++channel)
        raster.SetPixel(channel, x, y, kPaper);
      raster.SetPixel(4, x, y, 0);
    }
  raster.Fill(5, {118, 120, 200, 170}, 128);
  for (int32_t x = 200; x < 280; ++x)
    raster.Fill(0, {x, 185, x + 1, 195}, static_cast<uint8_t>(255 - (x - 200) * 3));
  for (int32_t channel = kInks; channel < raster.ChannelCount(); ++channel)
    raster.SetPlane(channel, raster.Plane(channel - kInks));
  raster.SetBounds({0, 0, kWidth, kHeight});
}

void SetSpotInks(TrapParams& params) {
  params.inkCount = 2;
  params.inkList[0] = 4;
  params.inkList[1] = 5;
}

class OutputDigestTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ContainerHandle trap{&trapEdges, nullptr, CommitEdgeList, nullptr};
    ReleaseEdges(0, trap);
    ContainerHandle all{&allEdges, nullptr, CommitEdgeList, nullptr};
    ReleaseEdges(0, all);
    EXPECT_EQ(memory.OutstandingBlocks(), 0);
    EXPECT_EQ(memory.BadReleases(), 0);
  }
  HostContext Context(MemoryRaster& raster) { return {&raster, &memory, &progress, &converter}; }
  ContainerHandle Handle(EdgeList& list) { return {&list, nullptr, CommitEdgeList, nullptr}; }
  ContainerHandle Handle(EdgeGridMap& map) { return {&map, nullptr, CommitGridMap, nullptr}; }

  CountingMemory memory;
  host::RecordingProgress progress;
  host::InkColorConverter converter;
  EdgeList trapEdges;
  EdgeList allEdges;
  EdgeGridMap grid;
};

TEST_F(OutputDigestTest, InputArtworkIsUnchanged) {
  MemoryRaster raster(kWidth, kHeight, kInks);
  PaintArtwork(raster);
  const std::vector<uint64_t> expected{0x9abffdb7d5c22d05ull, 0x9bde7c5520b78585ull, 0xd77b70d113bb7ac2ull,
                                       0xc9cae0ef2dbd719dull, 0x678a01070c4fa216ull, 0xd78ad427dbb75979ull};
  const auto digests = PlaneDigests(raster, 0, kInks);
  EXPECT_EQ(digests, expected) << Table(digests);
}

struct AutoCase {
  const char* name;
  double trapWidth;
  double secondWidth;
  uint8_t processTrapOn;
  uint8_t levelPercent;
  std::vector<InkRule> trapRules;
  std::vector<InkRule> extraRules;
  std::vector<uint64_t> expected;
};

TrapParams AutoParams(const AutoCase& c) {
  TrapParams params;
  SetSpotInks(params);
  params.autoTrapWidth = c.trapWidth;
  params.autoSecondWidth = c.secondWidth;
  params.autoProcessTrapOn = c.processTrapOn;
  params.autoLevelPercent = c.levelPercent;
  for (const InkRule& rule : c.trapRules)
    params.trapRules[params.trapRuleCount++] = rule;
  for (const InkRule& rule : c.extraRules)
    params.extraRules[params.extraRuleCount++] = rule;
  for (int32_t channel = 0; channel < kInks; ++channel)
    params.channelMap[channel] = channel;
  return params;
}

const std::vector<AutoCase>& AutoCases() {
  static const std::vector<AutoCase> cases{
      {"narrow, spot inks into process",
       2,
       0,
       1,
       20,
       {{-2, -1, 1}},
       {},
       {0xb0b593ec28985ff1ull, 0xc97fa85e3bca2c31ull, 0x6b7bdbc1f3215066ull, 0xc9cae0ef2dbd719dull,
        0xeb91d36cb77bd0abull, 0xd78ad427dbb75979ull}},
      {"wide, second width, spots both ways, black into process, level 60",
       4,
       2,
       1,
       60,
       {{4, -1, 3}, {5, 4, 2}},
       {{3, -1, 1}},
       {0xdea55b8f3a2c11ddull, 0x6aafeb5df904a1fdull, 0xd13be405537504a2ull, 0xc9cae0ef2dbd719dull,
        0xd58fd4b9cb19baa5ull, 0xd78ad427dbb75979ull}},
  };
  return cases;
}

TEST_F(OutputDigestTest, AutoTrapPlanesAreUnchanged) {
  for (const AutoCase& c : AutoCases()) {
    SCOPED_TRACE(c.name);
    MemoryRaster raster(kWidth, kHeight, kInks);
    PaintArtwork(raster);
    const TrapParams params = AutoParams(c);
    const HostContext context = Context(raster);
    ASSERT_EQ(AutoTrap(&context, &params), 0);
    const auto digests = PlaneDigests(raster, 0, kInks);
    EXPECT_EQ(digests, c.expected) << Table(digests);
  }
}

// The artwork placed on a page of several tiles, across the tile borders at 1200 and beside them, traps to
// the same bytes as placed inside one tile, in place and into separate channels.
TEST_F(OutputDigestTest, AutoTrapPlanesDoNotDependOnTheTileBorders) {
  constexpr int32_t kPageWidth = 1520, kPageHeight = 1420;
  MemoryRaster artwork(kWidth, kHeight, kInks);
  PaintArtwork(artwork);
  struct Place {
    int32_t left, top;
  };
  const Place places[] = {{100, 100}, {1050, 100}, {100, 1100}, {1050, 1100}, {1179, 1182}};
  for (const AutoCase& c : AutoCases()) {
    for (const bool separate : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (separate ? ", separate channels" : ", in place"));
      TrapParams params = AutoParams(c);
      if (separate) {
        for (int32_t channel = 0; channel < kInks; ++channel)
          params.channelMap[channel] = channel + kInks;
      }
      std::vector<uint64_t> first;
      for (const Place& place : places) {
        MemoryRaster page(kPageWidth, kPageHeight, 2 * kInks);
        page.SetLogging(false);
        const Rect window{place.left, place.top, place.left + kWidth, place.top + kHeight};
        for (int32_t channel = 0; channel < 2 * kInks; ++channel)
          page.WriteChannel(artwork.Plane(channel % kInks).data(), channel, &window);
        const HostContext context = Context(page);
        ASSERT_EQ(AutoTrap(&context, &params), 0);
        std::vector<uint64_t> digests;
        for (int32_t channel = separate ? kInks : 0; channel < (separate ? 2 : 1) * kInks; ++channel)
          digests.push_back(Fnv1a(page.Copy(channel, window)));
        if (first.empty()) first = digests;
        EXPECT_EQ(digests, first) << "at " << place.left << ", " << place.top;
      }
    }
  }
}

// The selection covers the magenta block; the trapped separations go to channels 6 to 11 and the
// untrap must bring those back from what trapping left.
TEST_F(OutputDigestTest, ManualTrapAndUntrapPlanesAreUnchanged) {
  MemoryRaster raster(kWidth, kHeight, 2 * kInks);
  PaintArtwork(raster);
  raster.FillMask({150, 20, 280, 110}, 255);
  TrapParams params;
  SetSpotInks(params);
  params.trapWidthParam = 3;
  for (int32_t channel = 0; channel < kInks; ++channel)
    params.channelMap[channel] = channel + kInks;
  const HostContext context = Context(raster);

  params.manualMode = 0;
  ASSERT_EQ(ManualTrap(&context, &params, Handle(trapEdges), Handle(grid), Handle(allEdges)), 0);
  ASSERT_FALSE(trapEdges.empty());
  auto trapped = PlaneDigests(raster, 0, 2 * kInks);
  trapped.push_back(Fnv1a(host::WriteEdgeStream(trapEdges)));
  const std::vector<uint64_t> expectedTrapped{
      0x9abffdb7d5c22d05ull, 0x9bde7c5520b78585ull, 0xd77b70d113bb7ac2ull, 0xc9cae0ef2dbd719dull,
      0x678a01070c4fa216ull, 0xd78ad427dbb75979ull, 0x715b33f3f1c013f9ull, 0x9bde7c5520b78585ull,
      0xd77b70d113bb7ac2ull, 0xc9cae0ef2dbd719dull, 0x678a01070c4fa216ull, 0xd78ad427dbb75979ull,
      0xbf40d565329b3c87ull};
  EXPECT_EQ(trapped, expectedTrapped) << Table(trapped);

  params.manualMode = 1;
  ASSERT_EQ(ManualTrap(&context, &params, Handle(trapEdges), Handle(grid), Handle(allEdges)), 0);
  const auto untrapped = PlaneDigests(raster, 0, 2 * kInks);
  const std::vector<uint64_t> expectedUntrapped{
      0x9abffdb7d5c22d05ull, 0x9bde7c5520b78585ull, 0xd77b70d113bb7ac2ull, 0xc9cae0ef2dbd719dull,
      0x678a01070c4fa216ull, 0xd78ad427dbb75979ull, 0x9abffdb7d5c22d05ull, 0x9bde7c5520b78585ull,
      0xd77b70d113bb7ac2ull, 0xc9cae0ef2dbd719dull, 0x678a01070c4fa216ull, 0xd78ad427dbb75979ull};
  EXPECT_EQ(untrapped, expectedUntrapped) << Table(untrapped);
}

// The selection is the cyan and magenta blocks together, cut by two break marks; the keys of the
// channel map are the inks the break points snap to.
TEST_F(OutputDigestTest, BreakEdgeStreamIsUnchanged) {
  MemoryRaster raster(kWidth, kHeight, kInks);
  PaintArtwork(raster);
  raster.FillMask({20, 20, 280, 110}, 255);
  raster.FillMask({60, 110, 120, 180}, 255);
  raster.FillMarkers({100, 16, 104, 24}, 255);
  raster.FillMarkers({276, 60, 284, 64}, 255);
  TrapParams params;
  for (int32_t channel = 0; channel < kInks; ++channel)
    params.channelMap[channel] = channel;
  const HostContext context = Context(raster);
  ASSERT_EQ(BreakEdge(&context, &params, Handle(grid), Handle(allEdges)), 0);
  const std::vector<uint64_t> digests{Fnv1a(host::WriteEdgeStream(allEdges)),
                                      static_cast<uint64_t>(allEdges.size())};
  const std::vector<uint64_t> expected{0xbcd4c66c8df50272ull, 0x0000000000000002ull};
  EXPECT_EQ(digests, expected) << Table(digests);
}

}  // namespace
}  // namespace inktrap
