// The frame every export runs in: private copies of the lent containers, and one commit per handle on
// every return path.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>

#include "inktrap/inktrap.h"

namespace inktrap {

// The handle's working copy: the one the caller set, or a new copy of the source with the library's
// release routine installed. Throws std::invalid_argument, so that the export fails before it works, when
// the handle has no copy and either no source to copy or no commit to take the copy back: the host would
// lose the edges made in the copy and keep pointers to those destroyed in it.
EdgeList& ObtainListCopy(ContainerHandle& handle);
EdgeGridMap& ObtainGridCopy(ContainerHandle& handle);

// Calls each handle's commit once, in the given order, when the frame ends, normally or by an exception;
// a handle without one is skipped. A commit that throws does not keep the later ones from running.
class CommitFrame {
 public:
  CommitFrame(std::initializer_list<ContainerHandle*> handles);
  ~CommitFrame();
  CommitFrame(const CommitFrame&) = delete;
  CommitFrame& operator=(const CommitFrame&) = delete;

 private:
  std::array<ContainerHandle*, 3> handles_{};
  size_t count_ = 0;
};

}  // namespace inktrap
