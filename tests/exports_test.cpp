// The exports as a host meets them: through libinktrap.so's C symbols.
#include <gtest/gtest.h>

#include "edge_stream_writer.h"
#include "inktrap/inktrap.h"
#include "recording_handles.h"

namespace inktrap {
namespace {

using host::HandleLog;
using host::RecordingHandle;

// Holds the host's edge list. The handle log is shared between tests, so it is cleared before and
// after each one.
class Exports : public ::testing::Test {
 protected:
  void SetUp() override { HandleLog::Clear(); }
  void TearDown() override {
    // Whatever a test leaves in the list is released through the library's own export, so tests
    // may put heap edges there but not the address of a local one.
    ContainerHandle handle{&edges, nullptr, CommitEdgeList, nullptr};
    ReleaseEdges(0, handle);
    HandleLog::Clear();
  }
  EdgeList edges;
};

// The edges have one and two points and different trap modes, so a test can tell which is which.
// Only bytes leave this function, so the edges can be locals.
std::vector<uint8_t> TwoEdgeStream() {
  Edge a;
  a.AppendPoint({1, 2});
  Edge b;
  b.AppendPoint({3, 4});
  b.AppendPoint({5, 6});
  b.trapSpec.trapMode = 1;
  return host::WriteEdgeStream({&a, &b});
}

TEST_F(Exports, BuildEdgeVectorAppendsAfterExistingEdgesAndCommitsOnce) {
  auto* existing = new Edge;
  // From here the list holds the only lasting pointer to this edge, and TearDown releases it.
  edges.push_back(existing);
  const std::vector<uint8_t> stream = TwoEdgeStream();
  ContainerHandle handle = RecordingHandle(edges);
  EXPECT_TRUE(BuildEdgeVector(stream.data(), static_cast<int32_t>(stream.size()), handle));
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_EQ(edges[0], existing);
  // The second edge of the stream lands at index 2, behind the existing edge and the first one
  // read.
  EXPECT_EQ(edges[2]->points.size(), 2u);
  EXPECT_EQ(edges[2]->trapSpec.trapMode, 1);
  EXPECT_EQ(HandleLog::CommitCount(&edges), 1);
  // The caller's handle is passed by value: its own words are untouched.
  EXPECT_EQ(handle.privateCopy, nullptr);
}

TEST_F(Exports, BuildEdgeVectorResultFollowsTheByteCount) {
  const uint8_t empty[8] = {};
  struct Case {
    int32_t byteCount;
    bool exact;
  };
  // Four zero bytes are a complete stream without edges. Eight leave bytes over and two are too
  // few, so both give false, yet each of the three calls commits.
  for (const Case& c : {Case{4, true}, Case{8, false}, Case{2, false}}) {
    ContainerHandle handle = RecordingHandle(edges);
    EXPECT_EQ(BuildEdgeVector(empty, c.byteCount, handle), c.exact) << c.byteCount;
  }
  EXPECT_TRUE(edges.empty());
  EXPECT_EQ(HandleLog::CommitCount(&edges), 3);
}

TEST_F(Exports, MalformedStreamStillCommitsTheRecordsRead) {
  std::vector<uint8_t> stream = TwoEdgeStream();
  // The stream now announces three edges but holds two, so the result is false while both complete
  // records are kept.
  stream[0] = 3;
  ContainerHandle handle = RecordingHandle(edges);
  EXPECT_FALSE(BuildEdgeVector(stream.data(), static_cast<int32_t>(stream.size()), handle));
  EXPECT_EQ(edges.size(), 2u);
  EXPECT_EQ(HandleLog::CommitCount(&edges), 1);
}

// After the call both the host's list and the preset copy hold two edges. TearDown releases
// through the host's list only.
TEST_F(Exports, PresetCopyReceivesTheEdges) {
  EdgeList preset;
  const std::vector<uint8_t> stream = TwoEdgeStream();
  ContainerHandle handle = host::PresetCopyHandle(edges, preset);
  EXPECT_TRUE(BuildEdgeVector(stream.data(), static_cast<int32_t>(stream.size()), handle));
  EXPECT_EQ(edges.size(), 2u);
  EXPECT_EQ(preset.size(), 2u);
}

// The first argument is an arbitrary number here and 0 in the other calls; the list is emptied
// either way.
TEST_F(Exports, ReleaseEdgesSkipsNullsAndEmptiesTheList) {
  edges = {new Edge, nullptr, new Edge, nullptr};
  ContainerHandle handle = RecordingHandle(edges);
  ReleaseEdges(12345, handle);
  EXPECT_TRUE(edges.empty());
  EXPECT_EQ(HandleLog::CommitCount(&edges), 1);
}

TEST_F(Exports, ReleaseEdgesOnEmptyListOnlyCommits) {
  ContainerHandle handle = RecordingHandle(edges);
  ReleaseEdges(0, handle);
  EXPECT_TRUE(edges.empty());
  // A single event means that no other routine of the handle was logged before the commit.
  ASSERT_EQ(HandleLog::Events().size(), 1u);
  EXPECT_EQ(HandleLog::Events()[0].routine, host::HandleEvent::Routine::kCommit);
}

}  // namespace
}  // namespace inktrap
