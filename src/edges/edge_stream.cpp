#include "edges/edge_stream.h"

#include <bit>
#include <cstring>
#include <memory>

#include "edges/edge_points.h"

namespace inktrap {

static_assert(std::endian::native == std::endian::little,
              "the edge stream is read in place as little-endian");

namespace {

constexpr int64_t kCountBytes = 4;

class StreamCursor {
 public:
  StreamCursor(const uint8_t* bytes, int64_t size) : bytes_(bytes), size_(size) {}

  int64_t Remaining() const { return size_ - position_; }
  int64_t Position() const { return position_; }

  // Callers check Remaining() first; reads never pass the end.
  template <typename T>
  T Read() {
    T value;
    std::memcpy(&value, bytes_ + position_, sizeof(T));
    position_ += sizeof(T);
    return value;
  }

  void ReadBlock(void* target, size_t count) {
    std::memcpy(target, bytes_ + position_, count);
    position_ += static_cast<int64_t>(count);
  }

 private:
  const uint8_t* bytes_;
  int64_t size_;
  int64_t position_ = 0;
};

// Reads one complete record whose size has already been checked; false when a point is unusable.
bool ReadRecord(StreamCursor& cursor, int32_t pointCount, Edge& edge) {
  edge.ResizePoints(static_cast<size_t>(pointCount), EdgePoint{0.0, 0.0});
  for (EdgePoint& point : edge.points) {
    point.x = cursor.Read<double>();
    point.y = cursor.Read<double>();
    if (!UsablePoint(point)) return false;
  }
  edge.left = cursor.Read<int32_t>();
  edge.top = cursor.Read<int32_t>();
  edge.right = cursor.Read<int32_t>();
  edge.bottom = cursor.Read<int32_t>();
  edge.isNew = cursor.Read<int32_t>();
  cursor.ReadBlock(&edge.trapSpec, sizeof(TrapSpec));
  edge.visitMark = cursor.Read<int32_t>();
  edge.startNode = cursor.Read<int32_t>();
  edge.endNode = cursor.Read<int32_t>();
  return true;
}

}  // namespace

bool ReadEdgeStream(const uint8_t* bytes, int32_t byteCount, EdgeList& list) {
  if (bytes == nullptr || byteCount < kCountBytes) return false;
  StreamCursor cursor(bytes, byteCount);
  const int32_t edgeCount = cursor.Read<int32_t>();
  for (int32_t e = 0; e < edgeCount; ++e) {
    if (cursor.Remaining() < kCountBytes) return false;
    const int32_t pointCount = cursor.Read<int32_t>();
    // 64-bit arithmetic: a 31-bit count times 16 cannot overflow, and a record larger than what is left
    // is refused before anything is allocated for it.
    if (pointCount < 0 || EdgeRecordSize(pointCount) - kCountBytes > cursor.Remaining()) return false;
    auto edge = std::make_unique<Edge>();
    if (!ReadRecord(cursor, pointCount, *edge)) return false;
    list.push_back(edge.get());
    edge.release();
  }
  return cursor.Position() == byteCount;
}

}  // namespace inktrap
