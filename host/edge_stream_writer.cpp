/*
 * Flattens the edges into one byte vector, a count followed by one record per edge, with the
 * fields packed end to end, so the order and types of the Put calls are the format itself.
 */
#include "edge_stream_writer.h"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace inktrap::host {

static_assert(std::endian::native == std::endian::little,
              "the edge stream is written in place as little-endian");

namespace {

template <typename T>
void Put(std::vector<uint8_t>& out, const T& value) {
  const size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &value, sizeof(T));
}

}  // namespace

std::vector<uint8_t> WriteEdgeStream(const EdgeList& edges) {
  std::vector<uint8_t> out;
  int32_t edgeCount = 0;
  // Nulls are left out so that the count matches the records written below: three entries with one
  // null give 2.
  for (const Edge* edge : edges)
    edgeCount += edge != nullptr;
  Put(out, edgeCount);
  for (const Edge* edge : edges) {
    if (edge == nullptr) continue;
    if (edge->points.size() > static_cast<size_t>(INT32_MAX))
      throw std::length_error("edge has too many points");
    Put(out, static_cast<int32_t>(edge->points.size()));
    for (const EdgePoint& point : edge->points) {
      Put(out, point.x);
      Put(out, point.y);
    }
    Put(out, edge->left);
    Put(out, edge->top);
    Put(out, edge->right);
    Put(out, edge->bottom);
    Put(out, edge->isNew);
    // Copied as raw bytes, so the struct's memory layout is part of the format.
    Put(out, edge->trapSpec);
    Put(out, edge->visitMark);
    Put(out, edge->startNode);
    Put(out, edge->endNode);
  }
  return out;
}

}  // namespace inktrap::host
