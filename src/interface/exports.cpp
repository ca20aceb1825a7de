// The six C-linkage entry points. Each runs inside a CommitFrame and catches everything, so no C++
// exception ever reaches the host.
#include "edges/edge_stream.h"
#include "interface/call_frame.h"

using namespace inktrap;

extern "C" {

bool BuildEdgeVector(const uint8_t* bytes, int32_t byteCount, ContainerHandle edges) {
  bool exact = false;
  try {
    CommitFrame frame{&edges};
    exact = ReadEdgeStream(bytes, byteCount, ObtainListCopy(edges));
  } catch (...) {
    exact = false;
  }
  return exact;
}

void ReleaseEdges(int32_t, ContainerHandle edges) {
  try {
    CommitFrame frame{&edges};
    EdgeList& list = ObtainListCopy(edges);
    for (Edge* edge : list) delete edge;
    list.clear();
  } catch (...) {
  }
}

}  // extern "C"
