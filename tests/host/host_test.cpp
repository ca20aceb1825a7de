/*
 * Checks the test doubles that play the host to the library: a raster in memory, a counting
 * allocator, a progress sink, an ink converter and container handles that log their commits. The
 * raster tests give each pixel a value derived from its position and fill most buffers with a
 * foreign byte first, so that misplaced, skipped or extra bytes show. Faults, refusals and
 * cancellation are chosen by call number, counted from 1. The handle tests share one static log,
 * which their fixture clears, and the last of them runs library calls through recording handles.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "counting_memory.h"
#include "edge_stream_writer.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"
#include "recording_handles.h"
#include "recording_progress.h"

namespace inktrap::host {
namespace {

constexpr int32_t kWidth = 8;
constexpr int32_t kHeight = 4;

// Every byte of every plane differs, so that a byte taken from the wrong place shows.
uint8_t Numbered(int32_t channel, int32_t x, int32_t y) {
  // Rows are 10 apart for 8 columns and channels 40 apart for values up to 38, so nothing
  // overlaps. With four channels the range is 1 to 158, which keeps clear of 0, of the paper value
  // 255 and of the 200 and up used as written data.
  return static_cast<uint8_t>(40 * channel + 10 * y + x + 1);
}

MemoryRaster NumberedRaster(int32_t channels) {
  MemoryRaster raster(kWidth, kHeight, channels);
  for (int32_t c = 0; c < channels; ++c)
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x)
        raster.SetPixel(c, x, y, Numbered(c, x, y));
  return raster;
}

bool InRaster(int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && x < kWidth && y < kHeight;
}

// Needs right >= left and bottom >= top: a negative side would wrap to a huge size in the cast.
size_t Area(const Rect& r) {
  return static_cast<size_t>(r.right - r.left) * static_cast<size_t>(r.bottom - r.top);
}

TEST(MemoryRaster, ReadPacksSubRectangleRowsAtItsWidth) {
  MemoryRaster raster = NumberedRaster(3);
  // Rects are left, top, right, bottom with the last two exclusive, so this one is 3 x 3 pixels.
  const Rect rect{2, 1, 5, 4};
  std::vector<uint8_t> buffer(Area(rect));
  ASSERT_TRUE(raster.ReadChannel(buffer.data(), 0, &rect, 0));
  // The first byte is x 2, y 1: 10 + 2 + 1 = 13. The next row starts at index 3 with 23, so rows
  // follow each other without padding to the raster width.
  EXPECT_EQ(buffer, (std::vector<uint8_t>{13, 14, 15, 23, 24, 25, 33, 34, 35}));
}

TEST(MemoryRaster, WriteStoresSubRectangleRowsAndNothingElse) {
  MemoryRaster raster(kWidth, kHeight, 3);
  const Rect rect{1, 2, 4, 4};
  const std::vector<uint8_t> buffer{1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(raster.WriteChannel(buffer.data(), 2, &rect));

  // A new raster reads as 255 in its planes, so any other byte was put there by the write.
  std::vector<uint8_t> expected(kWidth * kHeight, 255);
  // The rect is 3 wide and starts at (1, 2). For example i = 4 lands in row 3, column 2, which is
  // index 26 and must hold 5.
  for (int32_t i = 0; i < 6; ++i)
    expected[(2 + i / 3) * kWidth + 1 + i % 3] = buffer[i];
  EXPECT_EQ(std::vector<uint8_t>(raster.Plane(2).begin(), raster.Plane(2).end()), expected);
  for (int32_t c : {0, 1})
    EXPECT_EQ(std::count(raster.Plane(c).begin(), raster.Plane(c).end(), 255), kWidth * kHeight);
}

// The expected return value only; the expected buffer is worked out per pixel in the test, because
// a read that answers false still fills the buffer.
struct ReadCase {
  const char* name;
  int32_t channel;
  Rect rect;
  bool result;
};

TEST(MemoryRaster, ReadFillsInRasterPartAndAnswersWhetherRectIsValid) {
  const ReadCase cases[] = {
      {"inside", 1, {3, 0, 7, 3}, true},
      {"whole raster", 2, {0, 0, kWidth, kHeight}, true},
      {"past left and top", 0, {-2, -1, 3, 2}, false},
      {"past right and bottom", 1, {6, 2, 10, 6}, false},
      {"wholly outside", 0, {9, 5, 12, 7}, false},
      {"channel past the last", 3, {1, 1, 3, 3}, false},
      {"negative channel", -2, {1, 1, 3, 3}, false},
      {"lightness without process inks", -1, {1, 1, 3, 3}, false},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRaster raster = NumberedRaster(3);
    // No case expects 0x11, which is 17, so a byte the read skipped cannot pass for a correct one.
    std::vector<uint8_t> buffer(Area(c.rect), 0x11);
    EXPECT_EQ(raster.ReadChannel(buffer.data(), c.channel, &c.rect, 0), c.result);
    size_t i = 0;
    for (int32_t y = c.rect.top; y < c.rect.bottom; ++y)
      for (int32_t x = c.rect.left; x < c.rect.right; ++x, ++i) {
        // Pixels beyond the raster or in an unknown channel read as paper, 255. For "past left and
        // top" the first row is all 255 and the second is 255, 255, 1, 2, 3.
        const bool stored = InRaster(x, y) && c.channel >= 0 && c.channel < 3;
        ASSERT_EQ(buffer[i], stored ? Numbered(c.channel, x, y) : 255) << "at " << x << ", " << y;
      }
  }
}

TEST(MemoryRaster, EmptyOrInvertedRectReadsAndWritesNothing) {
  // In turn: zero width, left beyond right, top beyond bottom.
  for (const Rect& rect : {Rect{2, 1, 2, 3}, Rect{3, 1, 2, 2}, Rect{0, 2, 4, 1}}) {
    MemoryRaster raster = NumberedRaster(3);
    const MemoryRaster before = raster;
    // A fixed size, because Area would give 0 for the first rect and wrap for the two inverted
    // ones.
    std::array<uint8_t, 8> buffer;
    buffer.fill(0x11);
    EXPECT_FALSE(raster.ReadChannel(buffer.data(), 0, &rect, 0));
    raster.ReadMask(buffer.data(), &rect);
    raster.ReadMarkers(buffer.data(), &rect, 0);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0x11), 8);
    EXPECT_FALSE(raster.WriteChannel(buffer.data(), 0, &rect));
    EXPECT_TRUE(std::equal(raster.Plane(0).begin(), raster.Plane(0).end(), before.Plane(0).begin()));
  }
}

// A false result does not mean that nothing was stored: the part of the rect inside the raster is
// still written if the channel exists.
struct WriteCase {
  const char* name;
  int32_t channel;
  Rect rect;
  bool result;
};

TEST(MemoryRaster, WriteStoresOnlyInRasterPartOfKnownChannel) {
  const WriteCase cases[] = {
      {"inside", 1, {2, 1, 6, 3}, true},
      {"past left and top", 0, {-2, -1, 3, 2}, false},
      {"past right and bottom", 2, {6, 2, 10, 6}, false},
      {"wholly outside", 1, {9, 5, 12, 7}, false},
      {"channel past the last", 4, {1, 1, 3, 3}, false},
      {"lightness", -1, {1, 1, 3, 3}, false},
      {"negative channel", -2, {1, 1, 3, 3}, false},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Four channels make channel 4 the first one past the end.
    MemoryRaster raster = NumberedRaster(4);
    const MemoryRaster before = raster;
    // The largest rect has 16 pixels, so the data runs from 200 to at most 215 and cannot be
    // confused with the numbered pixels, which end at 158.
    std::vector<uint8_t> buffer(Area(c.rect));
    for (size_t i = 0; i < buffer.size(); ++i)
      buffer[i] = static_cast<uint8_t>(200 + i);
    EXPECT_EQ(raster.WriteChannel(buffer.data(), c.channel, &c.rect), c.result);
    const int32_t rectWidth = c.rect.right - c.rect.left;
    for (int32_t ch = 0; ch < 4; ++ch)
      for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
          // The loop visits raster pixels only, so the part of the rect outside needs no test
          // here.
          const bool written =
              ch == c.channel && x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom;
          // The buffer is indexed by the full rect, not by its clipped part. For "past right and
          // bottom" pixel (7, 3) takes index (3 - 2) * 4 + 7 - 6 = 5, so 205.
          const uint8_t expected =
              written ? buffer[(y - c.rect.top) * rectWidth + x - c.rect.left] : before.Pixel(ch, x, y);
          ASSERT_EQ(raster.Pixel(ch, x, y), expected) << "channel " << ch << " at " << x << ", " << y;
        }
  }
}

TEST(MemoryRaster, MaskAndMarkersReadZeroOutsideRaster) {
  MemoryRaster raster(kWidth, kHeight, 4);
  // The filled area runs past the raster on purpose; the part outside must leave no trace in the
  // read below.
  raster.FillMask({6, 2, 20, 20}, 200);
  raster.SetMarkerPixel(7, 3, 90);
  const Rect rect{6, 2, 9, 5};  // a column and a row beyond the raster
  std::vector<uint8_t> mask(Area(rect), 0x11);
  std::vector<uint8_t> markers(Area(rect), 0x11);
  raster.ReadMask(mask.data(), &rect);
  raster.ReadMarkers(markers.data(), &rect, -1);
  // Outside the raster mask and markers read as 0, unlike the ink channels, which read as 255
  // there. The marker at (7, 3) lies in the second row and second column of the 3 x 3 rect, index
  // 4.
  EXPECT_EQ(mask, (std::vector<uint8_t>{200, 200, 0, 200, 200, 0, 0, 0, 0}));
  EXPECT_EQ(markers, (std::vector<uint8_t>{0, 0, 0, 0, 90, 0, 0, 0, 0}));
}

TEST(MemoryRaster, ChannelMinusOneIsLightnessOfProcessInks) {
  struct Ink {
    const char* name;
    std::array<uint8_t, 4> cmyk;
  };
  // Lightest first.
  const Ink inks[] = {{"paper", {255, 255, 255, 255}}, {"yellow", {255, 255, 0, 255}},
                      {"cyan", {0, 255, 255, 255}},    {"magenta", {255, 0, 255, 255}},
                      {"rich", {128, 64, 200, 230}},   {"black", {255, 255, 255, 0}}};
  // Four process inks and one spot ink in channel 4. A byte of 0 is full ink and 255 is none.
  MemoryRaster raster(6, 1, 5);
  raster.Fill(4, {0, 0, 6, 1}, 0);  // a spot ink must not darken the lightness
  for (int32_t x = 0; x < 6; ++x)
    for (int32_t c = 0; c < 4; ++c)
      raster.SetPixel(c, x, 0, inks[x].cmyk[c]);
  const Rect rect{0, 0, 6, 1};
  std::array<uint8_t, 6> lightness{};
  ASSERT_TRUE(raster.ReadChannel(lightness.data(), -1, &rect, 0));
  EXPECT_EQ(lightness[0], 255);
  EXPECT_EQ(lightness[5], 0);
  for (int32_t x = 0; x < 6; ++x) {
    SCOPED_TRACE(inks[x].name);
    const auto& [c, m, y, k] = inks[x].cmyk;
    const InkRgb rgb = InkColorConverter::InkToRgb(c, m, y, k);
    // The weights are the usual luma weights for red, green and blue. The tolerance of 0.5 leaves
    // room for rounding to the nearest byte but not for cutting off the fraction in general.
    EXPECT_NEAR(lightness[x], 0.299 * rgb.red + 0.587 * rgb.green + 0.114 * rgb.blue, 0.5);
    // Strictly darker than the ink before, which holds only while the table stays sorted from
    // light to dark.
    if (x > 0) {
      EXPECT_LT(lightness[x], lightness[x - 1]);
    }
  }
}

TEST(MemoryRaster, LogsCallsWithTheirArguments) {
  MemoryRaster raster(kWidth, kHeight, 4);
  // Setting up the bounds is not a host call and must not appear in the log.
  raster.SetBounds({1, 1, 5, 3});
  uint8_t buffer[64] = {};
  const Rect inside{0, 0, 4, 2};
  // Ends at column 10 of an 8 wide raster, so the read fails, yet the log must keep the rect as
  // asked, not clipped.
  const Rect outside{6, 0, 10, 2};
  Rect bounds{};
  raster.Prepare(1, 255);
  raster.Width();
  raster.GetBounds(&bounds);
  raster.ReadChannel(buffer, 2, &inside, 7);
  raster.ReadChannel(buffer, 0, &outside, -1);
  raster.WriteChannel(buffer, 3, &inside);
  raster.ReadMask(buffer, &outside);
  raster.ReadMarkers(buffer, &inside, 4);

  // Fields left out keep their defaults, so this also checks that a call does not fill in fields
  // that have no meaning for it. GetBounds logs the rect it handed out.
  const std::vector<RasterCall> expected{
      {.op = RasterOp::kPrepare, .a = 1, .b = 255},
      {.op = RasterOp::kWidth},
      {.op = RasterOp::kGetBounds, .rect = {1, 1, 5, 3}},
      {.op = RasterOp::kReadChannel, .channel = 2, .rect = inside, .mode = 7, .result = true},
      {.op = RasterOp::kReadChannel, .channel = 0, .rect = outside, .mode = -1, .result = false},
      {.op = RasterOp::kWriteChannel, .channel = 3, .rect = inside, .result = true},
      {.op = RasterOp::kReadMask, .rect = outside},
      {.op = RasterOp::kReadMarkers, .rect = inside, .mode = 4},
  };
  EXPECT_EQ(raster.Calls(), expected);
  EXPECT_EQ(bounds.right, 5);
  // Failed calls count too: one of these two reads answered false.
  EXPECT_EQ(raster.CountOf(RasterOp::kReadChannel), 2);
  EXPECT_EQ(raster.CallsOf(RasterOp::kReadMarkers), std::vector<RasterCall>{expected.back()});
}

TEST(MemoryRaster, InjectedFaultsFailOnlyTheChosenCalls) {
  MemoryRaster raster = NumberedRaster(3);
  const Rect rect{0, 0, 2, 2};
  std::array<uint8_t, 4> buffer{};
  // The two faults are independent: one hits the second read whatever its channel, the other hits
  // each read of channel 1 whatever its number.
  raster.FailReadChannelCall(2);
  raster.FailReadsOfChannel(1);
  EXPECT_TRUE(raster.ReadChannel(buffer.data(), 0, &rect, 0));
  buffer.fill(0);
  EXPECT_FALSE(raster.ReadChannel(buffer.data(), 0, &rect, 0));
  EXPECT_EQ(buffer, (std::array<uint8_t, 4>{1, 2, 11, 12})) << "a failed read still fills the buffer";
  // The fault by number is spent after one call; the same read now succeeds.
  EXPECT_TRUE(raster.ReadChannel(buffer.data(), 0, &rect, 0));
  EXPECT_FALSE(raster.ReadChannel(buffer.data(), 1, &rect, 0));
  EXPECT_TRUE(raster.ReadChannel(buffer.data(), 2, &rect, 0));

  const std::array<uint8_t, 4> ink{7, 7, 7, 7};
  // Writes are numbered apart from reads: five reads have gone before, and the next write is still
  // number 1.
  raster.FailWriteChannelCall(1);
  EXPECT_FALSE(raster.WriteChannel(ink.data(), 0, &rect));
  EXPECT_EQ(raster.Pixel(0, 0, 0), Numbered(0, 0, 0)) << "a failed write stores nothing";
  EXPECT_TRUE(raster.WriteChannel(ink.data(), 0, &rect));
  EXPECT_EQ(raster.Pixel(0, 1, 1), 7);

  // Channel 1 failed above, so a successful read shows that the lasting fault is gone as well.
  raster.ClearFaults();
  EXPECT_TRUE(raster.ReadChannel(buffer.data(), 1, &rect, 0));
}

TEST(MemoryRaster, PoisonedFailedReadsDeliverOnlyThePoison) {
  MemoryRaster raster = NumberedRaster(2);
  const Rect rect{0, 0, 2, 2};
  std::array<uint8_t, 4> buffer{};
  // Replaces the default behaviour, in which an injected failure still delivers the real pixels,
  // so that a caller using data from a failed read shows up.
  raster.PoisonFailedReads(0xEE);
  raster.FailReadChannelCall(2);
  EXPECT_TRUE(raster.ReadChannel(buffer.data(), 0, &rect, 0));
  EXPECT_EQ(buffer, (std::array<uint8_t, 4>{1, 2, 11, 12})) << "a read that succeeds is not poisoned";
  EXPECT_FALSE(raster.ReadChannel(buffer.data(), 0, &rect, 0));
  EXPECT_EQ(buffer, (std::array<uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE}));
  // A channel the raster does not have is no injected fault: it still reads as paper.
  EXPECT_FALSE(raster.ReadChannel(buffer.data(), 7, &rect, 0));
  EXPECT_EQ(buffer, (std::array<uint8_t, 4>{255, 255, 255, 255}));

  raster.ClearFaults();
  // The fault is set again after ClearFaults, so the read fails without poison and delivers
  // channel 1, which starts at 40 + 1 = 41.
  raster.FailReadsOfChannel(1);
  EXPECT_FALSE(raster.ReadChannel(buffer.data(), 1, &rect, 0));
  EXPECT_EQ(buffer, (std::array<uint8_t, 4>{41, 42, 51, 52})) << "ClearFaults clears the poison too";
}

TEST(CountingMemory, CountsOutstandingBlocksAndPeak) {
  CountingMemory memory;
  auto* a = static_cast<uint8_t*>(memory.Allocate(100));
  auto* b = static_cast<uint8_t*>(memory.Allocate(50));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::count(a, a + 100, 0), 0) << "fresh blocks must not look cleared";
  std::memset(a, 0, 100);  // the whole block is usable
  std::memset(b, 0, 50);
  memory.Release(a);
  // Requested after the 100 byte block is gone, so 50 + 30 = 80 bytes are outstanding and the peak
  // stays at 100 + 50 = 150.
  auto* c = memory.Allocate(30);
  EXPECT_EQ(memory.OutstandingBlocks(), 2);
  EXPECT_EQ(memory.OutstandingBytes(), 80);
  EXPECT_EQ(memory.SizeOf(c), 30);
  // The allocator may hand out the address of the released block again, and then asking for it
  // would find the new block of 30 bytes. In that case null is asked for instead, which also has
  // no size.
  EXPECT_EQ(memory.SizeOf(a == c ? nullptr : a), -1);
  memory.Release(b);
  memory.Release(c);
  EXPECT_EQ(memory.OutstandingBlocks(), 0);
  EXPECT_EQ(memory.OutstandingBytes(), 0);
  EXPECT_EQ(memory.PeakBytes(), 150);
  EXPECT_EQ(memory.PeakBlocks(), 2);
  EXPECT_EQ(memory.Requests(), 3);
  EXPECT_EQ(memory.RequestSizes(), (std::vector<int32_t>{100, 50, 30}));
  EXPECT_EQ(memory.Releases(), 3);
  EXPECT_EQ(memory.BadReleases(), 0);
}

TEST(CountingMemory, RefusesChosenRequests) {
  struct Case {
    // Request numbers start at 1, and 0 switches that kind of refusal off. Both can apply
    // together: {2, 4} refuses the second request and everything from the fourth on, "+-+--".
    int64_t refuseOnly, refuseFrom;
    const char* granted;  // per request, '+' granted, '-' refused
  };
  const Case cases[] = {
      {0, 0, "+++++"}, {1, 0, "-++++"}, {3, 0, "++-++"}, {0, 3, "++---"}, {2, 4, "+-+--"}, {0, 1, "-----"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.granted);
    CountingMemory memory;
    memory.RefuseRequest(c.refuseOnly);
    memory.RefuseFromRequest(c.refuseFrom);
    std::string granted;
    std::vector<void*> blocks;
    for (int i = 0; i < 5; ++i) {
      void* block = memory.Allocate(16);
      granted += block != nullptr ? '+' : '-';
      blocks.push_back(block);
    }
    EXPECT_EQ(granted, c.granted);
    const auto refused = std::count(granted.begin(), granted.end(), '-');
    EXPECT_EQ(memory.Refusals(), refused);
    EXPECT_EQ(memory.OutstandingBlocks(), 5 - refused);
    // Refused requests left null pointers in the list; releasing those must not count as bad.
    for (void* block : blocks)
      memory.Release(block);
    EXPECT_EQ(memory.OutstandingBlocks(), 0);
    EXPECT_EQ(memory.BadReleases(), 0);
  }
}

TEST(CountingMemory, RefusesNegativeSizesAndGivesDistinctEmptyBlocks) {
  CountingMemory memory;
  // A negative size counts both as a request and as a refusal, hence three requests and one
  // refusal below.
  EXPECT_EQ(memory.Allocate(-1), nullptr);
  void* first = memory.Allocate(0);
  void* second = memory.Allocate(0);
  // Null would read as a refusal, so even an empty block needs an address of its own.
  EXPECT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(memory.Requests(), 3);
  EXPECT_EQ(memory.Refusals(), 1);
  EXPECT_EQ(memory.OutstandingBlocks(), 2);
  EXPECT_EQ(memory.OutstandingBytes(), 0);
  memory.Release(first);
  memory.Release(second);
}

TEST(CountingMemory, CountsBadReleasesWithoutFreeing) {
  CountingMemory memory;
  void* block = memory.Allocate(8);
  int notABlock = 0;
  // Releasing null is accepted and counted neither as a release nor as a bad one.
  memory.Release(nullptr);
  EXPECT_EQ(memory.Releases(), 0);
  EXPECT_EQ(memory.BadReleases(), 0);
  memory.Release(block);
  // The second release of the block and the address of a local variable are just counted. Passing
  // either on to the real allocator would be undefined behaviour.
  memory.Release(block);
  memory.Release(&notABlock);
  EXPECT_EQ(memory.Releases(), 1);
  EXPECT_EQ(memory.BadReleases(), 2);
  EXPECT_EQ(memory.OutstandingBlocks(), 0);
}

TEST(RecordingProgress, CancelsFromTheChosenPoll) {
  struct Case {
    // The first poll that answers cancelled, counted from 1; later polls keep that answer. 0 never
    // cancels, and 6 lies beyond the five polls made here.
    int64_t cancelFrom;
    const char* answers;  // per poll, 'y' cancelled
  };
  for (const Case& c :
       {Case{0, "nnnnn"}, Case{1, "yyyyy"}, Case{3, "nnyyy"}, Case{5, "nnnny"}, Case{6, "nnnnn"}}) {
    SCOPED_TRACE(c.answers);
    RecordingProgress progress(c.cancelFrom);
    std::string answers;
    for (int i = 0; i < 5; ++i)
      answers += progress.IsCancelled() ? 'y' : 'n';
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(progress.Polls(), 5);
  }
}

TEST(RecordingProgress, RecordsReportsAndPollsInOrder) {
  RecordingProgress progress;
  progress.CancelFromPoll(2);
  progress.Report(0, 4);
  EXPECT_FALSE(progress.IsCancelled());
  progress.Report(1, 4);
  EXPECT_TRUE(progress.IsCancelled());
  EXPECT_EQ(progress.Reports(), (std::vector<ProgressReport>{{0, 4}, {1, 4}}));
  std::string kinds;
  // One letter per event: r for a report, p for a poll answered no, Y for a poll answered yes.
  for (const ProgressEvent& event : progress.Events())
    kinds += event.kind == ProgressEvent::Kind::kPoll ? (event.answer ? 'Y' : 'p') : 'r';
  EXPECT_EQ(kinds, "rprY");
  progress.Reset();
  EXPECT_TRUE(progress.Reports().empty());
  EXPECT_FALSE(progress.IsCancelled()) << "poll numbering restarts";
}

TEST(InkColorConverter, PureInksGetTheirHues) {
  struct Case {
    const char* name;
    uint8_t c, m, y, k;
    InkHsv hsv;
  };
  // Hue maps the full circle to 255 and rounds: yellow at 60 degrees is 42.5, so 43, and cyan at
  // 180 degrees is 127.5, so 128. Half cyan keeps the hue of cyan, while its saturation drops to
  // 255 - 128 = 127.
  const Case cases[] = {
      {"paper", 255, 255, 255, 255, {0, 0, 255}},         {"black", 255, 255, 255, 0, {0, 0, 0}},
      {"cyan", 0, 255, 255, 255, {128, 255, 255}},        {"magenta", 255, 0, 255, 255, {213, 255, 255}},
      {"yellow", 255, 255, 0, 255, {43, 255, 255}},       {"red", 255, 0, 0, 255, {0, 255, 255}},
      {"green", 0, 255, 0, 255, {85, 255, 255}},          {"blue", 0, 0, 255, 255, {170, 255, 255}},
      {"half cyan", 128, 255, 255, 255, {128, 127, 255}},
  };
  InkColorConverter converter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t inks[4] = {c.c, c.m, c.y, c.k};
    // Starting at 1 shows that expected zeros, such as the hue of paper, are really written.
    uint8_t hue = 1, saturation = 1, value = 1;
    converter.ConvertColor(1, 5, &inks[0], &inks[1], &inks[2], &inks[3], &hue, &saturation, &value, 0, 1);
    EXPECT_EQ(hue, c.hsv.hue);
    EXPECT_EQ(saturation, c.hsv.saturation);
    EXPECT_EQ(value, c.hsv.value);
  }
}

TEST(InkColorConverter, ValueGrowsAsTheColourLightens) {
  EXPECT_GT(InkColorConverter::InkToHsv(255, 255, 255, 255).value,
            InkColorConverter::InkToHsv(255, 255, 255, 128).value);
  EXPECT_GT(InkColorConverter::InkToHsv(255, 255, 255, 128).value,
            InkColorConverter::InkToHsv(255, 255, 255, 0).value);
  // The counter is an int because a uint8_t could never reach 256 and the loop would not end. It
  // starts at 1 so that the darker neighbour exists.
  for (int ink = 1; ink < 256; ++ink) {
    const auto lighter = static_cast<uint8_t>(ink);
    const auto darker = static_cast<uint8_t>(ink - 1);
    // Equal values are allowed for the three coloured inks together, while each step of black must
    // change the value.
    EXPECT_GE(InkColorConverter::InkToHsv(lighter, lighter, lighter, 255).value,
              InkColorConverter::InkToHsv(darker, darker, darker, 255).value);
    EXPECT_GT(InkColorConverter::InkToHsv(255, 255, 255, lighter).value,
              InkColorConverter::InkToHsv(255, 255, 255, darker).value);
  }
}

TEST(InkColorConverter, RecordsCallsAndHonoursFixedResult) {
  InkColorConverter converter;
  const uint8_t inks[4] = {0, 255, 255, 255};
  // The inks sit at the even places with other bytes between them, so the four pointers are not
  // adjacent. A converter reading four bytes in a row from the first would pick up the zeros.
  const uint8_t apart[7] = {255, 0, 255, 0, 255, 0, 255};
  uint8_t hue = 0, saturation = 0, value = 0;
  converter.ConvertColor(1, 5, &inks[0], &inks[1], &inks[2], &inks[3], &hue, &saturation, &value, 0, 1);
  EXPECT_EQ(converter.CallCount(), 1);
  const ConvertColorCall& call = converter.LastCall();
  // The first two and the last two arguments are logged as they were passed.
  EXPECT_EQ((std::array{call.a, call.b, call.c, call.d}), (std::array{1, 5, 0, 1}));
  EXPECT_EQ(call.inks, (std::array<uint8_t, 4>{0, 255, 255, 255}));
  EXPECT_TRUE(call.inksConsecutive);

  // The inks of the next call are all 255, which converts to 0, 0, 255, so 10, 20, 30 can only
  // come from the fixed result.
  converter.SetFixedResult(InkHsv{10, 20, 30});
  converter.ConvertColor(1, 5, &apart[0], &apart[2], &apart[4], &apart[6], &hue, &saturation, &value, 0, 1);
  EXPECT_EQ(converter.CallCount(), 2);
  EXPECT_FALSE(converter.LastCall().inksConsecutive);
  EXPECT_EQ((std::array{hue, saturation, value}), (std::array<uint8_t, 3>{10, 20, 30}));
}

class RecordingHandles : public ::testing::Test {
 protected:
  // The log is static and outlives a test, so it is cleared on both sides to keep events and
  // container addresses from leaking into the next one.
  void SetUp() override { HandleLog::Clear(); }
  void TearDown() override { HandleLog::Clear(); }
};

// What the library does with a handle it was lent: copy the source, change the copy, commit.
template <typename Container>
void LendAndCommit(ContainerHandle handle, void (*release)(ContainerHandle*), void (*change)(Container&)) {
  // The source is an untyped pointer, so Container must be the type the handle was made for;
  // nothing checks the cast.
  auto* copy = new Container(*static_cast<Container*>(handle.source));
  change(*copy);
  handle.privateCopy = copy;
  // The release routine has to be in place before the commit, which hands the heap copy to it and
  // leaves the pointer null.
  handle.release = release;
  handle.commit(&handle);
  EXPECT_EQ(handle.privateCopy, nullptr);
}

TEST_F(RecordingHandles, LogsCommitsInCallOrderAndDelegates) {
  // Static, so that the lambda can take its address without a capture; only a lambda without
  // captures converts to the function pointer LendAndCommit expects.
  static Edge edge;
  EdgeList first, second;
  EdgeGridMap grid;
  const auto addEdge = [](EdgeList& list) { list.push_back(&edge); };
  const auto setCells = [](EdgeGridMap& map) {
    map.rows.resize(2);
    map.cellWidth = 1000;
  };
  // Committed in a different order from the declarations, so the log must follow the calls.
  LendAndCommit<EdgeGridMap>(RecordingHandle(grid), ReleaseGridMapCopy, setCells);
  LendAndCommit<EdgeList>(RecordingHandle(second), ReleaseEdgeListCopy, addEdge);
  LendAndCommit<EdgeList>(RecordingHandle(first), ReleaseEdgeListCopy, addEdge);

  EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&grid, &second, &first}));
  EXPECT_EQ(HandleLog::Events()[0].kind, ContainerKind::kGridMap);
  // The library's own release routines are not logged, so the second event is already the next
  // commit.
  EXPECT_EQ(HandleLog::Events()[1].kind, ContainerKind::kEdgeList);
  EXPECT_EQ(first, EdgeList{&edge});
  EXPECT_EQ(second, EdgeList{&edge});
  EXPECT_EQ(grid.rows.size(), 2u);
  EXPECT_EQ(grid.cellWidth, 1000);
}

TEST_F(RecordingHandles, PresetCopyIsCommittedThenReleasedByRecordingRoutine) {
  Edge edge;
  EdgeList source, copy{&edge};
  // Here the copy is a local of the test, so the handle's release routine must log the call
  // without deleting it.
  ContainerHandle list = PresetCopyHandle(source, copy);
  list.commit(&list);
  EXPECT_EQ(source, EdgeList{&edge});
  EXPECT_EQ(copy, EdgeList{&edge}) << "the copy belongs to the test";
  EXPECT_EQ(list.privateCopy, nullptr);

  EdgeGridMap gridSource, gridCopy;
  gridCopy.rows.resize(3);
  gridCopy.height = 40;
  ContainerHandle grid = PresetCopyHandle(gridSource, gridCopy);
  grid.commit(&grid);
  EXPECT_EQ(gridSource.rows.size(), 3u);
  EXPECT_EQ(gridSource.height, 40);

  const auto& events = HandleLog::Events();
  // A commit and a release for each of the two handles, in that order, so the grid's release is
  // event 3.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].routine, HandleEvent::Routine::kCommit);
  EXPECT_EQ(events[0].privateCopy, &copy);
  EXPECT_EQ(events[1].routine, HandleEvent::Routine::kRelease);
  EXPECT_EQ(events[1].handle, &list);
  EXPECT_EQ(events[3].source, &gridSource);
  EXPECT_EQ(HandleLog::CommitCount(&source), 1);
  EXPECT_EQ(HandleLog::ReleaseCount(&gridSource), 1);
}

TEST_F(RecordingHandles, LibraryCommitsEachHandleOnce) {
  Edge stored;
  stored.AppendPoint({1, 2});
  stored.AppendPoint({3, 4});
  const std::vector<uint8_t> stream = WriteEdgeStream({&stored});
  EdgeList edges;
  // The stream holds one edge with two points, and the library must deliver it by way of the
  // handle's commit.
  ASSERT_TRUE(BuildEdgeVector(stream.data(), static_cast<int32_t>(stream.size()), RecordingHandle(edges)));
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(HandleLog::CommitCount(&edges), 1);
  // A fresh handle on the same list: emptying it is a second commit for the same source, so its
  // address appears twice in the log.
  ReleaseEdges(0, RecordingHandle(edges));
  EXPECT_TRUE(edges.empty());
  EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&edges, &edges}));
}

}  // namespace
}  // namespace inktrap::host
