// AutoTrap's own steps through the exported symbol: the checks before the engine runs and the two
// rectangles it hands on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "counting_memory.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"
#include "recording_progress.h"
#include "resizing_image.h"

namespace inktrap {
namespace {

using host::RasterOp;

class AutoTrapTest : public ::testing::Test {
 protected:
  AutoTrapTest() : raster(120, 80, 6) {
    params.inkCount = 2;
    params.inkList[0] = 4;
    params.inkList[1] = 5;
    raster.Fill(0, {20, 20, 60, 60}, 0);
    raster.Fill(4, {60, 20, 100, 60}, 0);
  }
  int32_t Run() {
    HostContext context{&raster, &memory, &progress, &converter};
    return AutoTrap(&context, &params);
  }

  host::MemoryRaster raster;
  host::CountingMemory memory;
  host::RecordingProgress progress;
  host::InkColorConverter converter;
  TrapParams params;
};

TEST_F(AutoTrapTest, CancelledAtTheStartTouchesNothing) {
  progress.CancelFromPoll(1);
  EXPECT_EQ(Run(), 3);
  EXPECT_TRUE(raster.Calls().empty());
  ASSERT_EQ(progress.Reports().size(), 1u);
  EXPECT_EQ(progress.Reports()[0].done, 0);
  EXPECT_EQ(progress.Reports()[0].total, 100);
  EXPECT_EQ(memory.Requests(), 0);
}

TEST_F(AutoTrapTest, CancelledAfterPreparationWritesNothing) {
  progress.CancelFromPoll(2);
  EXPECT_EQ(Run(), 3);
  EXPECT_EQ(raster.CountOf(RasterOp::kWriteChannel), 0);
  ASSERT_EQ(progress.Reports().size(), 2u);
  EXPECT_EQ(progress.Reports()[1].done, 10);
  const auto prepare = raster.CallsOf(RasterOp::kPrepare);
  ASSERT_EQ(prepare.size(), 1u);
  EXPECT_EQ(prepare[0].a, 1);
  EXPECT_EQ(prepare[0].b, 255);
  EXPECT_EQ(memory.OutstandingBlocks(), 0);
}

TEST_F(AutoTrapTest, NothingToTrapReadsNoChannel) {
  params.trapRuleCount = 1;
  params.trapRules[0] = {3, -1, 1};  // black against the process inks it belongs to
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(raster.CountOf(RasterOp::kReadChannel), 0);
  EXPECT_EQ(raster.CountOf(RasterOp::kWriteChannel), 0);
}

// Host block values the pipeline must survive without undefined conversions or reads past the tables.
TEST_F(AutoTrapTest, HostileCountsAndWidthsAreContained) {
  struct Case {
    const char* name;
    int32_t inkCount;
    int32_t lastInk;
    double width;
  };
  for (const Case& c : {Case{"ink count past the list", 1000, 5, 2.0}, Case{"negative ink count", -3, 5, 2.0},
                        Case{"channel past the tables", 1, 1 << 30, 2.0}, Case{"huge width", 2, 5, 1e300},
                        Case{"not a number", 2, 5, std::nan("")}}) {
    TrapParams block = params;
    block.inkCount = c.inkCount;
    block.inkList[1] = c.lastInk;
    block.autoTrapWidth = c.width;
    progress.CancelFromPoll(2);  // stop before the engine: the pipeline's own steps are under test
    HostContext context{&raster, &memory, &progress, &converter};
    EXPECT_EQ(AutoTrap(&context, &block), 3) << c.name;
    EXPECT_EQ(memory.OutstandingBlocks(), 0) << c.name;
    progress.Reset();
  }
}

// A raster without pixels has nothing to trap; nothing is read, and the margins are never clipped to a
// negative size.
TEST_F(AutoTrapTest, AnEmptyOrNegativeRasterIsNothingToTrap) {
  params.trapRuleCount = 1;
  params.trapRules[0] = {-1, -2, 3};
  for (const auto& [width, height] :
       {std::pair{0, 80}, std::pair{120, 0}, std::pair{-1, 80}, std::pair{120, -7}}) {
    test::ResizingImage image(raster, {width}, {height});
    HostContext context{&image, &memory, &progress, &converter};
    EXPECT_EQ(AutoTrap(&context, &params), 1) << width << " x " << height;
  }
  EXPECT_EQ(raster.CountOf(RasterOp::kReadChannel), 0);
  EXPECT_EQ(raster.CountOf(RasterOp::kWriteChannel), 0);
}

// The size is asked for once: a host whose answers change later traps as if they had not.
TEST_F(AutoTrapTest, TheRasterSizeIsReadOncePerCall) {
  params.trapRuleCount = 1;
  params.trapRules[0] = {-1, -2, 3};
  for (int32_t channel = 0; channel < 6; ++channel)
    params.channelMap[channel] = channel;
  host::MemoryRaster steady = raster;
  {
    HostContext context{&steady, &memory, &progress, &converter};
    ASSERT_EQ(AutoTrap(&context, &params), 0);
  }
  for (const int32_t later : {0, 60, 5000}) {
    host::MemoryRaster changing = raster;
    test::ResizingImage image(changing, {120, later}, {80, later});
    HostContext context{&image, &memory, &progress, &converter};
    EXPECT_EQ(AutoTrap(&context, &params), 0) << later;
    EXPECT_EQ(image.SizeCalls(), 2) << later;
    for (int32_t channel = 0; channel < 6; ++channel) {
      EXPECT_TRUE(std::ranges::equal(changing.Plane(channel), steady.Plane(channel))) << later;
    }
  }
}

// A host that cannot give a channel leaves its buffer as it was, full ink here: trapped and written back,
// that would flood the page with the ink. Every tile keeps its source values instead, and the call says so.
TEST_F(AutoTrapTest, AChannelTheHostCannotReadIsNeverWrittenBack) {
  params.trapRuleCount = 1;
  params.trapRules[0] = {-1, -2, 3};
  for (int32_t channel = 0; channel < 6; ++channel)
    params.channelMap[channel] = channel;
  const host::MemoryRaster original = raster;
  for (const int32_t failing : {2, 4}) {
    raster = original;
    raster.PoisonFailedReads(0);
    raster.FailReadsOfChannel(failing);
    EXPECT_EQ(Run(), 4) << failing;
    EXPECT_EQ(raster.CountOf(RasterOp::kWriteChannel), 0) << failing;
    for (int32_t channel = 0; channel < 6; ++channel) {
      EXPECT_TRUE(std::ranges::equal(raster.Plane(channel), original.Plane(channel)))
          << "channel " << channel << " with " << failing << " failing";
    }
    EXPECT_EQ(memory.OutstandingBlocks(), 0);
  }
  raster = original;
  EXPECT_EQ(Run(), 0);
}

// Without a channelMap entry a channel goes to channel -1, which the reference host refuses: nothing is
// trapped, so the call must not end as done.
TEST_F(AutoTrapTest, ARefusedWriteBackIsReported) {
  params.trapRuleCount = 1;
  params.trapRules[0] = {-1, -2, 3};
  EXPECT_EQ(Run(), 4);
  const auto writes = raster.CallsOf(RasterOp::kWriteChannel);
  ASSERT_EQ(writes.size(), 6u) << "every channel of the one tile is still offered";
  for (const host::RasterCall& call : writes) {
    EXPECT_EQ(call.channel, -1);
    EXPECT_FALSE(call.result);
  }
}

// A host showing rows top..bottom of a page as a raster of its own, with bounds of its own.
class BandView final : public HostImage {
 public:
  BandView(host::MemoryRaster& page, int32_t top, int32_t bottom, const Rect& bounds)
      : page_(page), top_(top), bottom_(bottom), bounds_(bounds) {}
  int32_t Width() override { return page_.width(); }
  int32_t Height() override { return bottom_ - top_; }
  void GetBounds(Rect* bounds) override { *bounds = bounds_; }
  void Prepare(int32_t a, int32_t b) override { page_.Prepare(a, b); }
  bool ReadChannel(uint8_t* buffer, int32_t channel, const Rect* rect, int32_t mode) override {
    const Rect onPage = OnPage(*rect);
    return page_.ReadChannel(buffer, channel, &onPage, mode);
  }
  bool WriteChannel(const uint8_t* buffer, int32_t channel, const Rect* rect) override {
    const Rect onPage = OnPage(*rect);
    return page_.WriteChannel(buffer, channel, &onPage);
  }
  void ReadMask(uint8_t* buffer, const Rect* rect) override {
    const Rect onPage = OnPage(*rect);
    page_.ReadMask(buffer, &onPage);
  }
  void ReadMarkers(uint8_t* buffer, const Rect* rect, int32_t mode) override {
    const Rect onPage = OnPage(*rect);
    page_.ReadMarkers(buffer, &onPage, mode);
  }

 private:
  Rect OnPage(const Rect& rect) const { return {rect.left, rect.top + top_, rect.right, rect.bottom + top_}; }

  host::MemoryRaster& page_;
  int32_t top_;
  int32_t bottom_;
  Rect bounds_;
};

// Trap width 3, second width 0, the process inks trapped against each other and one decision on another's
// spread: 3 + (20 + 3 + 2 x 3 + 24), as the header gives it.
constexpr int32_t kBandMargin = 56;

// A band of the page trapped as a call of its own, with kBandMargin rows above and below it (fewer at the
// page's edges), gives in its rows the bytes the whole page's call gives, whatever the band's borders cut:
// process colours, spot inks, black over a tint and paper holes, with boundaries on and beside them.
TEST(AutoTrapBands, ABandWithItsMarginGivesTheWholePagesBytes) {
  constexpr int32_t kWidth = 160, kHeight = 620, kSources = 6;
  host::MemoryRaster page(kWidth, kHeight, 2 * kSources);
  page.SetLogging(false);
  const int32_t borders[] = {100, 250, 251, 400};
  int32_t k = 0;
  for (const int32_t border : borders) {
    for (int32_t off = 0; off < 4; ++off, ++k) {
      const int32_t x = 8 + 37 * (k % 4);
      const int32_t y = border + off - (k % 2) * 3;
      page.Fill(k % 2 == 0 ? 4 : 1, {x, y - 25, x + 30, y}, 0);
      page.Fill(k % 2 == 0 ? 5 : 0, {x, y, x + 30, y + 25}, k % 3 == 0 ? 60 : 0);
    }
    page.Fill(0, {4, border - 12, 150, border + 14}, 150);
    page.Fill(3, {20 + 9 * (border % 7), border - 4, 40 + 9 * (border % 7), border + 6}, 0);
    page.Fill(4, {60, border + 30, 100, border + 60}, 0);
    page.Fill(4, {70, border + 33, 72, border + 57}, 255);
    page.Fill(4, {80, border + 36, 92, border + 54}, 255);
    page.Fill(5, {84, border + 40, 88, border + 50}, 0);
  }
  for (int32_t channel = 0; channel < kSources; ++channel)
    page.SetPlane(kSources + channel, page.Plane(channel));

  TrapParams params;
  params.autoTrapWidth = 3;
  params.autoSecondWidth = 0;
  params.inkCount = 2;
  params.inkList[0] = 4;
  params.inkList[1] = 5;
  params.trapRuleCount = 1;
  params.trapRules[0] = {-1, 5, 1};
  for (int32_t channel = 0; channel < kSources; ++channel)
    params.channelMap[channel] = kSources + channel;
  auto trap = [&](host::MemoryRaster& raster, HostImage& image) {
    host::CountingMemory memory;
    host::RecordingProgress progress;
    host::InkColorConverter converter;
    const HostContext context{&image, &memory, &progress, &converter};
    EXPECT_EQ(AutoTrap(&context, &params), 0);
    EXPECT_EQ(memory.OutstandingBlocks(), 0);
    return raster;
  };
  host::MemoryRaster whole = page;
  trap(whole, whole);
  ASSERT_FALSE(std::ranges::equal(whole.Plane(kSources + 4), page.Plane(4)));

  const std::pair<int32_t, int32_t> bands[] = {{0, 100}, {100, 250}, {250, 251}, {251, 400}, {400, kHeight}};
  for (const auto& [y0, y1] : bands) {
    host::MemoryRaster banded = page;
    const int32_t top = std::max(y0 - kBandMargin, 0);
    const int32_t bottom = std::min(y1 + kBandMargin, kHeight);
    BandView view(banded, top, bottom, {0, y0 - top, kWidth, y1 - top});
    trap(banded, view);
    const Rect rows{0, y0, kWidth, y1};
    for (int32_t channel = kSources; channel < 2 * kSources; ++channel) {
      EXPECT_EQ(banded.Copy(channel, rows), whole.Copy(channel, rows))
          << "rows " << y0 << " to " << y1 << ", channel " << channel;
    }
  }
}

}  // namespace
}  // namespace inktrap
