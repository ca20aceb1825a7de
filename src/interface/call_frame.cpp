/*
 * Gives each handle one working copy, made on first request and returned again on later ones, and
 * calls the handles' commits from a destructor.
 */
#include "interface/call_frame.h"

#include <stdexcept>

namespace inktrap {

namespace {

template <typename Container>
Container& ObtainCopy(ContainerHandle& handle, void (*releaseRoutine)(ContainerHandle*)) {
  if (handle.privateCopy == nullptr) {
    if (handle.source == nullptr || handle.commit == nullptr)
      throw std::invalid_argument("the handle cannot lend its container");
    // Copying comes before installing the release routine, so a failed allocation leaves the
    // handle as it was.
    handle.privateCopy = new Container(*static_cast<const Container*>(handle.source));
    handle.release = releaseRoutine;
  }
  return *static_cast<Container*>(handle.privateCopy);
}

}  // namespace

EdgeList& ObtainListCopy(ContainerHandle& handle) {
  return ObtainCopy<EdgeList>(handle, ReleaseEdgeListCopy);
}

EdgeGridMap& ObtainGridCopy(ContainerHandle& handle) {
  return ObtainCopy<EdgeGridMap>(handle, ReleaseGridMapCopy);
}

// Takes at most three handles, the size of handles_, and keeps only their addresses.
CommitFrame::CommitFrame(std::initializer_list<ContainerHandle*> handles) {
  for (ContainerHandle* handle : handles)
    handles_[count_++] = handle;
}

CommitFrame::~CommitFrame() {
  for (size_t i = 0; i < count_; ++i) {
    ContainerHandle* handle = handles_[i];
    // An exception leaving a destructor would end the program.
    try {
      if (handle->commit != nullptr) handle->commit(handle);
    } catch (...) {
      // The host's containers are as the commit left them; the remaining handles still get theirs.
    }
  }
}

}  // namespace inktrap
