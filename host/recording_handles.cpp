/*
 * Builds container handles whose routines append an event to one shared list and then do the real
 * work, and answers questions about that list. Events pile up across calls until Clear, so a test
 * that counts them must clear first.
 */
#include "recording_handles.h"

#include <algorithm>

namespace inktrap::host {

namespace {

std::vector<HandleEvent>& MutableEvents() {
  // Events() hands out this same vector, so a later Record can invalidate iterators into it.
  static std::vector<HandleEvent> events;
  return events;
}

void Record(HandleEvent::Routine routine, ContainerKind kind, const ContainerHandle* handle) {
  // Source and copy are saved by value because the handle may be gone, or its privateCopy nulled,
  // by the time the log is read; the stored handle address serves only for comparison.
  MutableEvents().push_back({routine, kind, handle, handle->source, handle->privateCopy});
}

void CommitListLogged(ContainerHandle* handle) {
  // Logging comes first because CommitEdgeList calls release itself: a preset handle thus logs
  // commit, then release, and the commit event still shows the copy. With a null privateCopy the
  // commit is logged but no release follows.
  Record(HandleEvent::Routine::kCommit, ContainerKind::kEdgeList, handle);
  CommitEdgeList(handle);
}

void CommitGridLogged(ContainerHandle* handle) {
  Record(HandleEvent::Routine::kCommit, ContainerKind::kGridMap, handle);
  CommitGridMap(handle);
}

void ReleasePresetList(ContainerHandle* handle) {
  Record(HandleEvent::Routine::kRelease, ContainerKind::kEdgeList, handle);
  // With the pointer cleared, a second commit through this handle would assign nothing.
  handle->privateCopy = nullptr;
}

void ReleasePresetGrid(ContainerHandle* handle) {
  Record(HandleEvent::Routine::kRelease, ContainerKind::kGridMap, handle);
  handle->privateCopy = nullptr;
}

int64_t CountOf(HandleEvent::Routine routine, const void* source) {
  const auto& events = MutableEvents();
  return std::count_if(events.begin(), events.end(), [&](const HandleEvent& event) {
    return event.routine == routine && event.source == source;
  });
}

}  // namespace

const std::vector<HandleEvent>& HandleLog::Events() {
  return MutableEvents();
}

void HandleLog::Clear() {
  MutableEvents().clear();
}

std::vector<const void*> HandleLog::CommitOrder() {
  std::vector<const void*> order;
  // A source committed twice appears twice.
  for (const HandleEvent& event : MutableEvents())
    if (event.routine == HandleEvent::Routine::kCommit) order.push_back(event.source);
  return order;
}

int64_t HandleLog::CommitCount(const void* source) {
  return CountOf(HandleEvent::Routine::kCommit, source);
}

int64_t HandleLog::ReleaseCount(const void* source) {
  // Only preset handles add to this count, as the release routine the library installs in a
  // RecordingHandle does not log.
  return CountOf(HandleEvent::Routine::kRelease, source);
}

ContainerHandle RecordingHandle(EdgeList& source) {
  return {&source, nullptr, CommitListLogged, nullptr};
}

ContainerHandle RecordingHandle(EdgeGridMap& source) {
  return {&source, nullptr, CommitGridLogged, nullptr};
}

ContainerHandle PresetCopyHandle(EdgeList& source, EdgeList& copy) {
  return {&source, &copy, CommitListLogged, ReleasePresetList};
}

ContainerHandle PresetCopyHandle(EdgeGridMap& source, EdgeGridMap& copy) {
  return {&source, &copy, CommitGridLogged, ReleasePresetGrid};
}

}  // namespace inktrap::host
