// ContainerHandles for tests whose commit and release routines log each call before doing what the
// library's own routines do. A routine receives nothing but the handle's address, and the library calls
// it on a handle it copied onto its own stack, so the log is process-wide and names each container by
// the handle's `source`.
#pragma once

#include <cstdint>
#include <vector>

#include "inktrap/inktrap.h"

namespace inktrap::host {

enum class ContainerKind : uint8_t { kEdgeList, kGridMap };

struct HandleEvent {
  enum class Routine : uint8_t { kCommit, kRelease };
  Routine routine;
  ContainerKind kind;
  const ContainerHandle* handle;  // the address the routine received
  const void* source;
  const void* privateCopy;  // as the routine found it
};

// Not thread-safe, like the library's calls themselves.
class HandleLog {
 public:
  static const std::vector<HandleEvent>& Events();
  static void Clear();
  // The sources committed, in commit order.
  static std::vector<const void*> CommitOrder();
  static int64_t CommitCount(const void* source);
  static int64_t ReleaseCount(const void* source);
};

// {&container, null, a logging CommitEdgeList / CommitGridMap, null}: the library makes the copy and
// installs its own release routine.
ContainerHandle RecordingHandle(EdgeList& source);
ContainerHandle RecordingHandle(EdgeGridMap& source);

// A handle whose private copy is already set, as a host that keeps its own working copy passes it; the
// library must use `copy` unchanged. Its release routine logs and clears `privateCopy` but leaves `copy`
// to its owner, so a test can still look at it after the call.
ContainerHandle PresetCopyHandle(EdgeList& source, EdgeList& copy);
ContainerHandle PresetCopyHandle(EdgeGridMap& source, EdgeGridMap& copy);

}  // namespace inktrap::host
