// A small host: stores two edges as an edge stream, reads them back through the library and releases
// them, the way a host round-trips the edges it keeps with a document.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "edge_stream_writer.h"
#include "inktrap/inktrap.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s STREAM-FILE\n", argv[0]);
    return 2;
  }
  inktrap::Edge square;
  // The first corner is repeated at the end to close the outline, so the square holds five points.
  for (auto [x, y] : {std::pair{10.0, 10.0}, {90.0, 10.0}, {90.0, 90.0}, {10.0, 90.0}, {10.0, 10.0}})
    square.AppendPoint({x, y});
  square.trapSpec.trapMode = 1;
  square.trapSpec.trapWidth = 2;
  inktrap::Edge rule;
  rule.AppendPoint({0.0, 50.0});
  rule.AppendPoint({100.0, 50.0});
  const std::vector<uint8_t> stream = inktrap::host::WriteEdgeStream({&square, &rule});
  {
    // The inner scope ends the stream's life, which flushes and closes the file before it is
    // opened again for reading below.
    std::ofstream file(argv[1], std::ios::binary);
    file.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    if (!file) {
      std::fprintf(stderr, "%s: cannot write the edge stream\n", argv[1]);
      return 1;
    }
  }

  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<uint8_t> stored{std::istreambuf_iterator<char>(file), {}};
  inktrap::EdgeList edges;
  // The handle points at the local list, so `edges` has to outlive both library calls that take
  // it.
  inktrap::ContainerHandle handle{&edges, nullptr, inktrap::CommitEdgeList, nullptr};
  const bool exact = BuildEdgeVector(stored.data(), static_cast<int32_t>(stored.size()), handle);
  std::printf("%s: %zu bytes, %s, %zu edges\n", argv[1], stored.size(), exact ? "exact" : "malformed",
              edges.size());
  // After a faithful round trip the square shows 5 points, trap mode 1 and width 2, and the rule
  // shows 2 points.
  for (const inktrap::Edge* edge : edges)
    std::printf("  %zu points, trap mode %d, width %d\n", edge->points.size(), edge->trapSpec.trapMode,
                edge->trapSpec.trapWidth);
  ReleaseEdges(0, handle);
  std::printf("released, %zu edges left\n", edges.size());
  // Success needs both an exact read and a list that ReleaseEdges left empty.
  return exact && edges.empty() ? 0 : 1;
}
