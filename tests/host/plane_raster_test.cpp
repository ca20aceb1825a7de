/*
 * Checks the raster and memory that stand between a host's own planes and the trapping engines.
 * The first tests pin down PlaneRaster and HeapMemory on tiny inputs: value conventions, reads
 * past the edge, refused arguments. The parameterized test then runs the same page through
 * AutoTrap or ManualTrap twice, first on MemoryRaster with CountingMemory, then on PlaneRaster
 * with HeapMemory, and compares the planes byte by byte. Both runs share one set of parameters, so
 * a difference can come only from the raster or the memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "counting_memory.h"
#include "edge_list_owner.h"
#include "heap_memory.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"
#include "plane_raster.h"
#include "recording_progress.h"
#include "sample_artwork.h"

namespace inktrap::host {
namespace {

using Planes = std::vector<std::vector<uint8_t>>;

// Swaps ink amounts and library values, where 255 is no ink. Applying it twice gives the input
// back, so one function serves both directions; the planes are taken by value and the caller's
// stay as they are.
Planes Inverted(Planes planes) {
  for (std::vector<uint8_t>& plane : planes)
    for (uint8_t& byte : plane)
      byte = static_cast<uint8_t>(255 - byte);
  return planes;
}

TEST(PlaneRaster, InkAmountsAreTurnedAroundOnEveryReadAndWrite) {
  // 3 x 2, four process inks: stored as ink amounts, 0 no ink.
  Planes planes{{0, 10, 20, 30, 40, 50}, {255, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 200}};
  PlaneRaster raster(3, 2, PlanePointers(planes), InkConvention::kInkAmount);

  // A rectangle is left, top, right, bottom, the last two exclusive: columns 1 and 2 of both rows.
  // The stored 10, 20, 40, 50 come out as 255 minus each.
  const Rect inside{1, 0, 3, 2};
  std::array<uint8_t, 4> read{};
  ASSERT_TRUE(raster.ReadChannel(read.data(), 0, &inside, 0));
  EXPECT_EQ(read, (std::array<uint8_t, 4>{245, 235, 215, 205}));

  // Column 2 of the lower row exists, column 3 does not. The read reports false but still fills
  // the whole buffer: the stored 50 as 205, then 255 for paper.
  const Rect pastRight{2, 1, 4, 2};
  std::array<uint8_t, 2> edge{};
  EXPECT_FALSE(raster.ReadChannel(edge.data(), 0, &pastRight, 0));
  EXPECT_EQ(edge, (std::array<uint8_t, 2>{205, 255})) << "outside the raster is paper";

  // Goes to columns 0 and 1 of the lower row, indices 3 and 4 of the plane: 0 is stored as 255 and
  // 255 as 0.
  const std::array<uint8_t, 2> written{0, 255};
  const Rect row{0, 1, 2, 2};
  ASSERT_TRUE(raster.WriteChannel(written.data(), 2, &row));
  EXPECT_EQ(planes[2], (std::vector<uint8_t>{0, 0, 0, 255, 0, 0})) << "written into the host's plane";

  const Rect whole{0, 0, 3, 2};
  std::array<uint8_t, 6> lightness{};
  // Channel -1 asks for the lightness computed from the four process inks. The expected value is
  // built from the turned planes, so a raster that fed raw ink amounts into the formula would fail
  // here.
  ASSERT_TRUE(raster.ReadChannel(lightness.data(), -1, &whole, 0));
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(lightness[i], PlaneRaster::Lightness(255 - planes[0][i], 255 - planes[1][i], 255 - planes[2][i],
                                                   255 - planes[3][i]))
        << "pixel " << i;
}

TEST(PlaneRaster, AbsentMaskAndMarkersReadAsNothingSelected) {
  Planes planes(4, std::vector<uint8_t>(6, 255));
  PlaneRaster raster(3, 2, PlanePointers(planes));
  const Rect rect{0, 0, 3, 2};
  std::array<uint8_t, 6> buffer;
  // A fill other than zero proves that the zeros counted below were written by the read and were
  // not there before.
  buffer.fill(0x11);
  raster.ReadMask(buffer.data(), &rect);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 6);
  buffer.fill(0x11);
  raster.ReadMarkers(buffer.data(), &rect, -1);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 6);

  const std::array<uint8_t, 6> mask{0, 200, 0, 128, 0, 0};
  raster.SetMask(mask.data());
  raster.ReadMask(buffer.data(), &rect);
  EXPECT_EQ(buffer, mask);
}

TEST(PlaneRaster, RefusesNegativeSizesAndMissingPlanes) {
  EXPECT_THROW(PlaneRaster(-1, 2, {}), std::invalid_argument);
  EXPECT_THROW(PlaneRaster(2, 2, {nullptr}), std::invalid_argument);
  EXPECT_NO_THROW(PlaneRaster(0, 2, {nullptr})) << "a raster of no pixels has no bytes to point at";
}

TEST(HeapMemory, RefusesNegativeSizesAndGivesDistinctEmptyBlocks) {
  HeapMemory memory;
  EXPECT_EQ(memory.Allocate(-1), nullptr);
  void* first = memory.Allocate(0);
  void* second = memory.Allocate(0);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  // The negative request alone counts as a refusal; the two empty blocks were granted.
  EXPECT_EQ(memory.Refusals(), 1);
  memory.Release(first);
  memory.Release(second);
  // Releasing null must be harmless, as it is for free.
  memory.Release(nullptr);
}

// The production host must trap exactly as the test doubles do, in either convention: the doubles' filled
// blocks and logs are what the exports' own tests run on.
enum class Export { kAutoTrap, kManualTrap };

struct ProductionCase {
  const char* name;
  Export call;
  InkConvention convention;
};

class ProductionHost : public ::testing::TestWithParam<ProductionCase> {};

TEST_P(ProductionHost, TrapsAsTheTestDoublesDo) {
  const ProductionCase& c = GetParam();
  const SeparatedImage page = cli::MakeSampleArtwork(240, 180);
  const auto channels = static_cast<int32_t>(page.planes.size());
  // The spot disc selected: the manual engine traps along its outline.
  std::vector<uint8_t> mask(page.planes[4].size());
  // Planes of the page are in the library convention, so a value below 128 means more than half
  // ink.
  std::transform(page.planes[4].begin(), page.planes[4].end(), mask.begin(),
                 [](uint8_t ink) { return ink < 128 ? 255 : 0; });

  TrapParams params;
  params.autoTrapWidth = 3;
  params.trapWidthParam = 3;
  for (int32_t channel = 0; channel < channels; ++channel)
    params.channelMap[channel] = channel;
  // The ink list names the channels after the four process inks, while the channel map above
  // covers every channel one to one.
  for (int32_t channel = 4; channel < channels; ++channel)
    params.inkList[params.inkCount++] = channel;
  InkColorConverter converter;
  RecordingProgress progress;
  // Both runs go through this one function, so parameters, progress and converter are the same. A
  // manual run gets its own edge owner and edge list, so no edges of the first run reach the
  // second.
  const auto trap = [&](HostImage& image, HostMemory& memory) {
    const HostContext context{&image, &memory, &progress, &converter};
    if (c.call == Export::kAutoTrap) return AutoTrap(&context, &params);
    cli::EdgeListOwner edges;
    EdgeList trapEdges;
    return ManualTrap(&context, &params, {&trapEdges, nullptr, CommitEdgeList, nullptr}, edges.GridHandle(),
                      edges.ListHandle());
  };

  MemoryRaster reference(page.width, page.height, channels);
  for (int32_t channel = 0; channel < channels; ++channel)
    reference.SetPlane(channel, page.planes[static_cast<size_t>(channel)]);
  std::copy(mask.begin(), mask.end(), reference.MaskPlane().begin());
  // The manual engine traces the selection inside the bounds only.
  const Rect whole{0, 0, page.width, page.height};
  reference.SetBounds(whole);
  CountingMemory counting;
  ASSERT_EQ(trap(reference, counting), 0);

  const bool amounts = c.convention == InkConvention::kInkAmount;
  // Always a copy, since trapping writes straight into these planes through the raster's pointers;
  // page.planes must stay untrapped for the last check.
  Planes planes = amounts ? Inverted(page.planes) : page.planes;
  PlaneRaster raster(page.width, page.height, PlanePointers(planes), c.convention);
  raster.SetMask(mask.data());
  raster.SetBounds(whole);
  HeapMemory heap;
  ASSERT_EQ(trap(raster, heap), 0);
  // Back to the library convention, in which both the reference and the untouched page are held.
  if (amounts) planes = Inverted(std::move(planes));
  for (int32_t channel = 0; channel < channels; ++channel) {
    const auto expected = reference.Plane(channel);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), planes[static_cast<size_t>(channel)].begin()))
        << "channel " << channel;
  }
  EXPECT_NE(planes, page.planes) << "the page must get traps for the comparison to mean anything";
}

INSTANTIATE_TEST_SUITE_P(
    PlaneRaster, ProductionHost,
    ::testing::Values(ProductionCase{"auto_library", Export::kAutoTrap, InkConvention::kLibrary},
                      ProductionCase{"auto_ink_amounts", Export::kAutoTrap, InkConvention::kInkAmount},
                      ProductionCase{"manual_library", Export::kManualTrap, InkConvention::kLibrary},
                      ProductionCase{"manual_ink_amounts", Export::kManualTrap, InkConvention::kInkAmount}),
    [](const ::testing::TestParamInfo<ProductionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace inktrap::host
