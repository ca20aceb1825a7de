// ManualTrap's one result for every failure, told apart by the cause line it writes to the debug channel:
// each way to fail on a small raster, through the exported symbol, and the parser hosts read it with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cause_listener.h"
#include "counting_memory.h"
#include "debug_channel.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"
#include "recording_progress.h"
#include "resizing_image.h"

namespace inktrap {
namespace {

using host::RasterOp;

// File-scope because the listener is a plain function given no state of its own. Each call to it
// adds one element, so the tests can count writes by counting elements; the tests that run a scene
// empty it right before the call they measure.
std::vector<std::string> debugLines;

// Builds the string from the pointer and the count, so the bytes need no terminator and a trailing
// newline is kept, which the parser requires of a cause line.
void Capture(const char* bytes, size_t count, void*) {
  debugLines.emplace_back(bytes, count);
}

// The reference raster, throwing from one of its operations after passing the call on.
class ThrowingImage final : public HostImage {
 public:
  // Borrows `inner`, which must outlive this object. In a Scene that holds because `lent` is
  // declared after `raster` and so is destroyed before it.
  ThrowingImage(host::MemoryRaster& inner, RasterOp throwing) : inner_(inner), throwing_(throwing) {}
  int32_t Width() override { return inner_.Width(); }
  int32_t Height() override { return inner_.Height(); }
  void GetBounds(Rect* bounds) override { inner_.GetBounds(bounds); }
  void Prepare(int32_t a, int32_t b) override { inner_.Prepare(a, b); }
  bool ReadChannel(uint8_t* buffer, int32_t channel, const Rect* rect, int32_t mode) override {
    // The inner call is an argument, so it has finished before Throw decides: the raster has done
    // the read when the exception leaves.
    return Throw(RasterOp::kReadChannel, inner_.ReadChannel(buffer, channel, rect, mode));
  }
  bool WriteChannel(const uint8_t* buffer, int32_t channel, const Rect* rect) override {
    return Throw(RasterOp::kWriteChannel, inner_.WriteChannel(buffer, channel, rect));
  }
  void ReadMask(uint8_t* buffer, const Rect* rect) override {
    inner_.ReadMask(buffer, rect);
    // A mask read has no result to report, so the value passed and returned here is irrelevant;
    // only the possible exception counts.
    Throw(RasterOp::kReadMask, true);
  }
  void ReadMarkers(uint8_t* buffer, const Rect* rect, int32_t mode) override {
    inner_.ReadMarkers(buffer, rect, mode);
  }

 private:
  bool Throw(RasterOp op, bool result) const {
    if (op == throwing_) throw std::runtime_error("the host's raster failed");
    return result;
  }

  host::MemoryRaster& inner_;
  RasterOp throwing_;
};

class ThrowingProgress final : public HostProgress {
 public:
  // Only a poll throws. Report stays silent, so a failure in a case using this class comes from
  // asking whether to cancel.
  bool IsCancelled() override { throw std::runtime_error("the host's progress failed"); }
  void Report(int32_t, int32_t) override {}
};

class ThrowingConverter final : public HostColorConverter {
 public:
  void ConvertColor(int32_t, int32_t, const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                    uint8_t*, uint8_t*, uint8_t*, int32_t, int32_t) override {
    throw std::runtime_error("the host's colours failed");
  }
};

// Rich black (key full, the other process inks at 100) left of x = 100 beside paper, where a hold-back
// asks the converter; or cyan beside magenta. The host keeps its separations in channels 0 to 3 and
// receives the trapped ones in 4 to 7. The edge between them is given unless a case empties the list.
struct Scene {
  explicit Scene(bool richBlack = false) : raster(200, 120, 8) {
    raster.SetBounds({0, 0, 200, 120});
    // Fills the separations and their trapped copies alike, so both start from the same picture:
    // cyan goes to channels 0 and 4, magenta to 1 and 5. A byte of 0 is full ink.
    for (int32_t copy : {0, 4}) {
      if (richBlack) {
        for (int32_t channel = 0; channel < 3; ++channel)
          raster.Fill(copy + channel, {0, 0, 100, 120}, 100);
        raster.Fill(copy + 3, {0, 0, 100, 120}, 0);
      } else {
        raster.Fill(copy, {0, 0, 100, 120}, 0);
        raster.Fill(copy + 1, {100, 0, 200, 120}, 0);
      }
    }
    params.trapWidthParam = 3;
    params.holdbackWidthParam = 3;
    // Sends the result for channel 0 to 4, 1 to 5 and so on. The failure cases depend on this
    // split: one fails reads of source channel 1, another writes of receiving channel 4.
    for (int32_t channel = 0; channel < 4; ++channel)
      params.channelMap[channel] = channel + 4;
    auto* edge = new Edge;
    for (int32_t y = 10; y <= 110; ++y)
      edge->AppendPoint({100, static_cast<double>(y)});
    // Both lists hold the same pointer. `allEdges` owns the edge and `trapEdges` only selects from
    // it, so the destructor releases the first list alone; releasing both would delete the edge
    // twice.
    allEdges = {edge};
    trapEdges = {edge};
  }
  ~Scene() { ReleaseEdges(0, {&allEdges, nullptr, CommitEdgeList, nullptr}); }
  // A copy would keep pointers to the first scene's raster, host objects and list, and both
  // destructors would release the same edges.
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // An empty list of edges to trap over a selection of the left half: the call extracts its edges.
  void Extract() {
    // Clearing the list alone leaves nothing to trap, as the first failure case expects; the mask
    // below is what gives the extraction something to find. The edge itself stays in `allEdges`
    // and is still released.
    trapEdges.clear();
    raster.FillMask({0, 0, 100, 120}, 255);
  }

  // Lends `other` in place of the raster.
  template <typename Image>
  void Lend(std::unique_ptr<Image> other) {
    // The raw pointer has to be taken first, since the move leaves `other` empty. Turning the
    // unique_ptr into a shared_ptr<void> keeps the deleter of the real type, so one member can own
    // any kind of image.
    image = other.get();
    lent = std::move(other);
  }

  // Assembles the context at the time of the call, so whatever a case changed in the members
  // beforehand takes effect.
  int32_t Run() {
    const HostContext own{image, &memory, progress, converter};
    return ManualTrap(context ? context : &own, &params, trapHandle, {&grid, nullptr, CommitGridMap, nullptr},
                      {&allEdges, nullptr, CommitEdgeList, nullptr});
  }

  host::MemoryRaster raster;
  host::CountingMemory memory;
  host::RecordingProgress recordingProgress;
  host::InkColorConverter inkConverter;
  HostImage* image = &raster;
  std::shared_ptr<void> lent;
  // Owns an edge that is deliberately absent from `allEdges`, which the destructor's release
  // therefore would not reach.
  std::unique_ptr<Edge> foreign;
  HostProgress* progress = &recordingProgress;
  HostColorConverter* converter = &inkConverter;
  const HostContext* context = nullptr;  // the own context of Run unless a case gives one
  TrapParams params;
  EdgeList trapEdges;
  EdgeList allEdges;
  EdgeGridMap grid;
  // A member, unlike the other two handles that Run builds itself, so that a case can replace it
  // with one that lends nothing.
  ContainerHandle trapHandle{&trapEdges, nullptr, CommitEdgeList, nullptr};
};

class ManualTrapCauses : public ::testing::Test {
 protected:
  void SetUp() override {
    debugLines.clear();
    DebugChannelAttach(Capture, nullptr);
  }
  // Undoes the attachment after each test, so writes made by later tests do not land in
  // `debugLines`.
  void TearDown() override { DebugChannelAttach(nullptr, nullptr); }
};

// Every case gets a fresh scene, breaks one thing in it and runs the call. The result is 1 each
// time, so only the last debug line can tell the cases apart.
TEST_F(ManualTrapCauses, EachFailureNamesItsCauseInTheLastLine) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> arrange;
    ManualTrapCause cause;
    // Part of the case because the Scene constructor needs it before `arrange` can run.
    bool richBlack = false;
  };
  // Declared outside the loop because the lambdas capture these objects by reference and the
  // scenes keep pointers to them.
  ThrowingProgress throwingProgress;
  ThrowingConverter throwingConverter;
  const HostContext noImage{nullptr, nullptr, nullptr, nullptr};
  const std::vector<Case> cases = {
      {"an empty selection", [](Scene& s) { s.trapEdges.clear(); }, ManualTrapCause::kNothingToTrap},
      {"a raster of no pixels",
       [](Scene& s) {
         // Reports a width of 0 with a height of 120: an empty raster counts as nothing to trap,
         // not as an invalid call.
         s.Lend(std::make_unique<test::ResizingImage>(s.raster, std::vector{0}, std::vector{120}));
       },
       ManualTrapCause::kNothingToTrap},
      {"no context", [&](Scene& s) { s.context = &noImage; }, ManualTrapCause::kInvalidCall},
      {"an edge to trap that all edges does not hold",
       [](Scene& s) {
         // The copy has equal points but another address, so this case shows that edges are
         // matched by pointer and not by content.
         s.foreign = std::make_unique<Edge>(*s.allEdges.front());
         s.trapEdges = {s.foreign.get()};
       },
       ManualTrapCause::kInvalidCall},
      {"a point that is not a number", [](Scene& s) { s.allEdges.front()->points[3].x = std::nan(""); },
       ManualTrapCause::kInvalidCall},
      {"a hold-back without a converter", [](Scene& s) { s.converter = nullptr; },
       ManualTrapCause::kInvalidCall},
      {"a handle that cannot lend",
       [](Scene& s) {
         s.trapHandle = {nullptr, nullptr, nullptr, nullptr};
       },
       ManualTrapCause::kInvalidCall},
      {"a raster too large to index",
       [](Scene& s) {
         constexpr int32_t kHuge = std::numeric_limits<int32_t>::max();
         s.Lend(std::make_unique<test::ResizingImage>(s.raster, std::vector{kHuge}, std::vector{kHuge}));
       },
       ManualTrapCause::kInvalidCall},
      {"every buffer refused", [](Scene& s) { s.memory.RefuseFromRequest(1); },
       ManualTrapCause::kOutOfMemory},
      {"the extraction's buffers refused",
       [](Scene& s) {
         // Empties the edge list and fills the mask, so the refused requests meet the extraction
         // rather than the trapping of a given edge, as in the case before.
         s.Extract();
         s.memory.RefuseFromRequest(1);
       },
       ManualTrapCause::kOutOfMemory},
      {"a failed read of an ink", [](Scene& s) { s.raster.FailReadsOfChannel(1); },
       ManualTrapCause::kChannelFailed},
      {"a failed write-back", [](Scene& s) { s.raster.FailWritesOfChannel(4); },
       ManualTrapCause::kChannelFailed},
      {"cancelled", [](Scene& s) { s.recordingProgress.CancelFromPoll(1); }, ManualTrapCause::kCancelled},
      {"the progress throws", [&](Scene& s) { s.progress = &throwingProgress; },
       ManualTrapCause::kHostException},
      {"a write throws",
       [](Scene& s) { s.Lend(std::make_unique<ThrowingImage>(s.raster, RasterOp::kWriteChannel)); },
       ManualTrapCause::kHostException},
      // The extraction turns the exception into finding no edge; the cause is still the host's.
      {"the mask read of the extraction throws",
       [](Scene& s) {
         s.Extract();
         s.Lend(std::make_unique<ThrowingImage>(s.raster, RasterOp::kReadMask));
       },
       ManualTrapCause::kHostException},
      {"the converter throws", [&](Scene& s) { s.converter = &throwingConverter; },
       ManualTrapCause::kHostException, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(c.richBlack);
    c.arrange(scene);
    // Drops what the previous scene's destructor or this case's set-up may have written, leaving
    // only the lines of the call under test.
    debugLines.clear();
    EXPECT_EQ(scene.Run(), 1);
    // Must stop the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(debugLines.empty());
    const std::string& last = debugLines.back();
    EXPECT_EQ(ManualTrapCauseOf(last.data(), last.size()), c.cause) << last;
    // Visits all lines but the last: with three lines it checks 0 and 1. A second cause line would
    // leave a host unsure which one to believe.
    for (size_t i = 0; i + 1 < debugLines.size(); ++i)
      EXPECT_EQ(ManualTrapCauseOf(debugLines[i].data(), debugLines[i].size()), ManualTrapCause::kNone)
          << "one cause line, the last: " << debugLines[i];
    // Checked while the scene is still alive, so the call itself must have returned its blocks,
    // even after a refusal or an exception.
    EXPECT_EQ(scene.memory.OutstandingBlocks(), 0);
  }
}

// Six runs, two pictures by three modes. Each must write exactly one line, and the parser must not
// take it for a cause.
TEST_F(ManualTrapCauses, ASuccessWritesOnlyTheTimingLine) {
  for (const bool richBlack : {false, true}) {
    for (const int32_t mode : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message()
                   << (richBlack ? "rich black" : "cyan and magenta") << ", mode " << mode);
      Scene scene(richBlack);
      scene.params.manualMode = mode;
      debugLines.clear();
      ASSERT_EQ(scene.Run(), 0);
      ASSERT_EQ(debugLines.size(), 1u);
      EXPECT_EQ(ManualTrapCauseOf(debugLines[0].data(), debugLines[0].size()), ManualTrapCause::kNone);
    }
  }
}

// A cause needs the full prefix, a known name and the closing newline. A line cut off before the
// newline, a shortened name such as "cancel" and an empty name all give kNone.
TEST(ManualTrapCauseOf, ReadsOnlyWholeCauseLines) {
  struct Case {
    std::string line;
    ManualTrapCause cause;
  };
  const std::vector<Case> cases = {
      {"ManualTrap returned 1: nothing-to-trap\n", ManualTrapCause::kNothingToTrap},
      {"ManualTrap returned 1: invalid-call\n", ManualTrapCause::kInvalidCall},
      {"ManualTrap returned 1: out-of-memory\n", ManualTrapCause::kOutOfMemory},
      {"ManualTrap returned 1: channel-failed\n", ManualTrapCause::kChannelFailed},
      {"ManualTrap returned 1: cancelled\n", ManualTrapCause::kCancelled},
      {"ManualTrap returned 1: host-exception\n", ManualTrapCause::kHostException},
      {"\xCF\xDD\xD3\xA1\xD6\xB4\xD0\xD0\xD3\xC3\xCA\xB1\xA3\xBA 12\n", ManualTrapCause::kNone},
      {"ManualTrap returned 1: cancelled", ManualTrapCause::kNone},
      {"ManualTrap returned 1: cancel\n", ManualTrapCause::kNone},
      {"ManualTrap returned 1: \n", ManualTrapCause::kNone},
      {"ManualTrap returned 1: ", ManualTrapCause::kNone},
      {"", ManualTrapCause::kNone},
  };
  // The length is passed explicitly and excludes the string's terminator, so the empty line
  // reaches the parser as zero bytes.
  for (const Case& c : cases)
    EXPECT_EQ(ManualTrapCauseOf(c.line.data(), c.line.size()), c.cause) << c.line;
}

}  // namespace
}  // namespace inktrap
