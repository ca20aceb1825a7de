/*
 * Checks how a container handle lends a private copy and how CommitFrame writes the changes back
 * when its scope ends. Obtaining a copy leaves the source alone; the end of the frame commits the
 * handles in the order given and clears the private copy. RecordingHandle notes commits in
 * HandleLog, which the tests share, so the fixture clears it around each test.
 */
#include "interface/call_frame.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "recording_handles.h"

namespace inktrap {
namespace {

using host::HandleLog;
using host::RecordingHandle;

class CallFrame : public ::testing::Test {
 protected:
  void SetUp() override { HandleLog::Clear(); }
  void TearDown() override { HandleLog::Clear(); }
  // The containers store the addresses of these members, which outlive the containers local to a
  // test.
  Edge a, b;
};

TEST_F(CallFrame, ListCopySharesEdgesAndLeavesSourceUntilCommit) {
  EdgeList source{&a};
  ContainerHandle handle = RecordingHandle(source);
  {
    CommitFrame frame{&handle};
    EdgeList& copy = ObtainListCopy(handle);
    EXPECT_NE(&copy, &source);
    EXPECT_EQ(copy, source);
    EXPECT_EQ(handle.release, &ReleaseEdgeListCopy);
    copy.push_back(&b);
    EXPECT_EQ(source.size(), 1u);
  }
  EXPECT_EQ(source, (EdgeList{&a, &b}));
  EXPECT_EQ(handle.privateCopy, nullptr);
  EXPECT_EQ(HandleLog::CommitCount(&source), 1);
}

TEST_F(CallFrame, PresetCopyIsUsedUnchanged) {
  EdgeList source;
  EdgeList preset{&a};
  ContainerHandle handle = host::PresetCopyHandle(source, preset);
  const auto release = handle.release;
  EXPECT_EQ(&ObtainListCopy(handle), &preset);
  EXPECT_EQ(handle.release, release);
}

TEST_F(CallFrame, GridCopyDuplicatesCellsAndSizes) {
  EdgeGridMap source;
  source.rows = {{GridCell{GridCellEntry{&a, {{0, 3}}}}}};
  source.cellWidth = source.cellHeight = 1000;
  source.width = 17;
  source.height = 9;
  ContainerHandle handle = RecordingHandle(source);
  {
    CommitFrame frame{&handle};
    EdgeGridMap& copy = ObtainGridCopy(handle);
    ASSERT_EQ(copy.rows.size(), 1u);
    EXPECT_EQ(copy.rows[0][0][0].edge, &a);
    EXPECT_EQ(copy.width, 17);
    // Cells and runs are duplicated while the edge pointer is shared: the source's run keeps its 3
    // until the frame commits the 5.
    copy.rows[0][0][0].runs[0].last = 5;
    copy.height = 10;
    EXPECT_EQ(source.rows[0][0][0].runs[0].last, 3);
  }
  EXPECT_EQ(source.rows[0][0][0].runs[0].last, 5);
  EXPECT_EQ(source.height, 10);
  EXPECT_EQ(source.cellWidth, 1000);
}

TEST_F(CallFrame, CommitsRunInOrderWhenTheBodyThrows) {
  EdgeList first;
  EdgeGridMap second;
  EdgeList third;
  ContainerHandle h1 = RecordingHandle(first);
  ContainerHandle h2 = RecordingHandle(second);
  ContainerHandle h3 = RecordingHandle(third);
  try {
    // The frame names h2 first although h1 is obtained first, so the expected order follows the
    // frame. h3 never gets a copy and is committed all the same.
    CommitFrame frame{&h2, &h1, &h3};
    ObtainListCopy(h1).push_back(&a);
    ObtainGridCopy(h2);
    throw std::runtime_error("stage failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&second, &first, &third}));
  EXPECT_EQ(first, EdgeList{&a});
}

void ThrowingCommit(ContainerHandle*) {
  throw std::runtime_error("host commit failed");
}

TEST_F(CallFrame, ThrowingCommitDoesNotStopTheNext) {
  EdgeList first;
  EdgeList second;
  ContainerHandle h1{&first, nullptr, ThrowingCommit, nullptr};
  ContainerHandle h2 = RecordingHandle(second);
  // A destructor is noexcept by default, so an exception escaping the frame's would end the
  // process; it has to be caught inside for h2 to be committed.
  EXPECT_NO_THROW({ CommitFrame frame({&h1, &h2}); });
  EXPECT_EQ(HandleLog::CommitCount(&second), 1);
}

// Without a copy, a handle must have a source to copy and a commit to take the copy back.
TEST_F(CallFrame, AHandleThatCannotLendItsContainerIsRefusedBeforeACopyIsMade) {
  EdgeList list;
  EdgeGridMap map;
  const ContainerHandle lists[] = {{nullptr, nullptr, CommitEdgeList, nullptr},
                                   {&list, nullptr, nullptr, nullptr}};
  // Taken by value, since obtaining a copy may write to the handle and the table is const.
  for (ContainerHandle handle : lists) {
    EXPECT_THROW(ObtainListCopy(handle), std::invalid_argument);
    EXPECT_EQ(handle.privateCopy, nullptr);
  }
  const ContainerHandle maps[] = {{nullptr, nullptr, CommitGridMap, nullptr},
                                  {&map, nullptr, nullptr, nullptr}};
  for (ContainerHandle handle : maps) {
    EXPECT_THROW(ObtainGridCopy(handle), std::invalid_argument);
    EXPECT_EQ(handle.privateCopy, nullptr);
  }
  // A copy the caller set needs neither.
  EdgeList preset{&a};
  ContainerHandle handle{nullptr, &preset, nullptr, nullptr};
  EXPECT_EQ(&ObtainListCopy(handle), &preset);
}

TEST_F(CallFrame, CommitWithoutCopyLeavesSource) {
  EdgeList source{&a};
  ContainerHandle handle{&source, nullptr, CommitEdgeList, ReleaseEdgeListCopy};
  // With privateCopy null there is nothing to take back; the source must not be replaced by an
  // empty list.
  CommitEdgeList(&handle);
  EXPECT_EQ(source, EdgeList{&a});
}

}  // namespace
}  // namespace inktrap
