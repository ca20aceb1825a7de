/*
 * Writes edges to a byte stream with the host writer, reads them back with ReadEdgeStream and
 * compares the two. The stream is an edge count followed by one record per edge, made of a point
 * count, the points and a fixed tail. The read reports whether the bytes matched the count
 * exactly, and it also hands over the edges completed before any failure, so the tests check both
 * results. Damaged streams are made by changing bytes of a good one, which keeps a valid first
 * record in front of the bad part.
 */
#include "edges/edge_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "edge_stream_writer.h"

namespace inktrap {
namespace {

// Owns the edges a read appends, so every test frees them.
struct ReadResult {
  bool exact = false;
  EdgeList edges;
  ~ReadResult() {
    for (Edge* edge : edges)
      delete edge;
  }
};

std::unique_ptr<ReadResult> Read(const std::vector<uint8_t>& stream, int64_t byteCount = -1) {
  // The result stays on the heap with one owner, because a copied ReadResult would delete the same
  // edges twice.
  auto result = std::make_unique<ReadResult>();
  // A negative byteCount, the default, means the whole stream.
  const auto count = static_cast<int32_t>(byteCount < 0 ? static_cast<int64_t>(stream.size()) : byteCount);
  result->exact = ReadEdgeStream(stream.data(), count, result->edges);
  return result;
}

std::vector<uint8_t> Int32Bytes(int32_t value) {
  std::vector<uint8_t> bytes(4);
  // The value is copied in the machine's own byte order. The tests that patch stream[0] as the low
  // byte of the count rely on that order being little-endian.
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

Edge MakeEdge(std::initializer_list<EdgePoint> points) {
  Edge edge;
  edge.points = points;
  return edge;
}

std::vector<uint8_t> StreamOf(std::initializer_list<Edge*> edges) {
  return host::WriteEdgeStream(EdgeList(edges));
}

TEST(EdgeStream, RecordSizesFollowThePointCount) {
  Edge empty;
  Edge two = MakeEdge({{1, 2}, {3, 4}});
  // A record without points takes 303 bytes and each point adds 16, two doubles. The edge count in
  // front takes 4, so the empty edge gives 4 + 303 = 307 and two points give 303 + 32 = 335 for
  // the record.
  EXPECT_EQ(StreamOf({&empty}).size(), 307u);
  EXPECT_EQ(StreamOf({&two}).size(), 4u + 335u);
  EXPECT_EQ(EdgeRecordSize(0), 303);
  EXPECT_EQ(EdgeRecordSize(2), 335);
}

TEST(EdgeStream, EmptyCountsReadNoRecords) {
  struct Case {
    int32_t edgeCount;
    int32_t byteCount;
    bool exact;
  };
  // A negative edge count reads as no edges and still succeeds when the four count bytes are all
  // there is. With 8 bytes the second four are left over, so the read is not exact.
  for (const Case& c : {Case{0, 4, true}, Case{0, 8, false}, Case{-1, 4, true}, Case{INT32_MIN, 4, true}}) {
    std::vector<uint8_t> stream = Int32Bytes(c.edgeCount);
    stream.resize(8, 0);
    auto result = Read(stream, c.byteCount);
    EXPECT_EQ(result->exact, c.exact) << c.edgeCount << " " << c.byteCount;
    EXPECT_TRUE(result->edges.empty());
  }
}

TEST(EdgeStream, PointsKeepOrderAndExactBits) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  Edge edge = MakeEdge({{-0.0, 2147483647.75}, {tiny, -123.456789012345}, {0.1, 0.2}});
  auto result = Read(StreamOf({&edge}));
  ASSERT_TRUE(result->exact);
  ASSERT_EQ(result->edges.size(), 1u);
  ASSERT_EQ(result->edges[0]->points.size(), 3u);
  // Bytes are compared because == treats -0.0 and 0.0 as equal and would miss a lost sign.
  EXPECT_EQ(std::memcmp(result->edges[0]->points.data(), edge.points.data(), 3 * sizeof(EdgePoint)), 0);
  EXPECT_TRUE(std::signbit(result->edges[0]->points[0].x));
}

TEST(EdgeStream, TailFieldsLandInTheirFields) {
  Edge edge = MakeEdge({{5, 6}});
  edge.left = -7;
  edge.top = 8;
  edge.right = 900;
  edge.bottom = 1000;
  edge.isNew = 1;
  auto* bytes = reinterpret_cast<uint8_t*>(&edge.trapSpec);
  // Neighbouring bytes get different values, so a shifted or swapped byte shows up. The value
  // wraps at 256: byte 266 gets 1865 mod 256 = 73.
  for (size_t i = 0; i < sizeof(TrapSpec); ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  edge.visitMark = 11;
  edge.startNode = 12;
  edge.endNode = 13;
  // The link and the deep mark are set to something other than their defaults, so finding the
  // defaults after the read proves that the stream leaves them out.
  edge.scratchLink = &edge;
  edge.deepMark = 1;

  auto result = Read(StreamOf({&edge}));
  ASSERT_TRUE(result->exact);
  const Edge& read = *result->edges[0];
  EXPECT_EQ(read.left, -7);
  EXPECT_EQ(read.top, 8);
  EXPECT_EQ(read.right, 900);
  EXPECT_EQ(read.bottom, 1000);
  EXPECT_EQ(read.isNew, 1);
  EXPECT_EQ(std::memcmp(&read.trapSpec, &edge.trapSpec, sizeof(TrapSpec)), 0);
  // Comparing whole structs cannot show where a field sits. These two checks tie trapSource to
  // byte 0 and holdbackTagByte to byte 266.
  EXPECT_EQ(read.trapSpec.trapSource, 3);
  EXPECT_EQ(read.trapSpec.holdbackTagByte, static_cast<uint8_t>(266 * 7 + 3));
  EXPECT_EQ(read.visitMark, 11);
  EXPECT_EQ(read.startNode, 12);
  EXPECT_EQ(read.endNode, 13);
  // Not carried by the stream: a read edge starts with its initial values.
  EXPECT_EQ(read.scratchLink, nullptr);
  EXPECT_EQ(read.deepMark, 0);
}

TEST(EdgeStream, TrailingByteFailsButKeepsEveryRecord) {
  Edge a = MakeEdge({{1, 1}});
  Edge b = MakeEdge({{2, 2}, {3, 3}});
  std::vector<uint8_t> stream = StreamOf({&a, &b});
  stream.push_back(0);
  auto result = Read(stream);
  // Success requires the records to end exactly at the byte count, but a failed result does not
  // take back edges already read, and the caller still has to free them.
  EXPECT_FALSE(result->exact);
  ASSERT_EQ(result->edges.size(), 2u);
  EXPECT_EQ(result->edges[1]->points[1].x, 3.0);
}

// Malformed streams: the read stops at the bad record, never reads past the byte count, makes no edge
// from the bad record and keeps the complete ones before it.
TEST(EdgeStream, MalformedRecordsStopTheRead) {
  Edge good = MakeEdge({{1, 2}, {3, 4}});
  const std::vector<uint8_t> oneGood = StreamOf({&good});
  // Appends a second record holding only a point count and zero bytes, and raises the edge count
  // to 2 so that the read goes on into it.
  auto withSecondRecord = [&](int32_t pointCount, size_t bytesAfterCount) {
    std::vector<uint8_t> stream = oneGood;
    stream[0] = 2;
    std::vector<uint8_t> count = Int32Bytes(pointCount);
    stream.insert(stream.end(), count.begin(), count.end());
    stream.resize(stream.size() + bytesAfterCount, 0);
    return stream;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
  };
  // After its point count a record needs 299 bytes of tail plus 16 per point. Ten points need 459
  // and get 447, and the short tail has 298, one too few. For the largest count, 16 times
  // 2147483647 does not fit in 32 bits, so a size computed that way would wrap and could seem to
  // fit.
  const Case cases[] = {
      {"negative point count", withSecondRecord(-1, 400)},
      {"most negative point count", withSecondRecord(INT32_MIN, 400)},
      {"point count past the end", withSecondRecord(10, 303 + 16 * 9)},
      {"largest point count", withSecondRecord(INT32_MAX, 400)},
      {"tail cut short", withSecondRecord(0, 298)},
      {"point count cut short",
       [&] {
         std::vector<uint8_t> stream = oneGood;
         stream[0] = 2;
         stream.push_back(0);
         stream.push_back(0);
         return stream;
       }()},
      {"count larger than the records",
       [&] {
         std::vector<uint8_t> stream = oneGood;
         // The edge count becomes 0x7fffffff with a single record behind it, so the read has to
         // stop where the bytes run out and cannot rely on the count.
         stream[0] = 0xff;
         stream[1] = 0xff;
         stream[2] = 0xff;
         stream[3] = 0x7f;
         return stream;
       }()},
  };
  for (const Case& c : cases) {
    // A copy sized exactly to the byte count lets AddressSanitizer catch any read past it.
    auto exact = std::make_unique<uint8_t[]>(c.stream.size());
    std::memcpy(exact.get(), c.stream.data(), c.stream.size());
    EdgeList edges;
    EXPECT_FALSE(ReadEdgeStream(exact.get(), static_cast<int32_t>(c.stream.size()), edges)) << c.name;
    ASSERT_EQ(edges.size(), 1u) << c.name;
    EXPECT_EQ(edges[0]->points.size(), 2u) << c.name;
    for (Edge* edge : edges)
      delete edge;
  }
}

// A point the library could not turn into a pixel (not a number, infinite, or beyond int32) is refused
// where it enters: its record makes no edge and ends the read, like a malformed one.
TEST(EdgeStream, PointsOutsideTheInt32RangeStopTheRead) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    EdgePoint point;
    bool kept;
  };
  // The limits apply after truncation towards zero: 2147483647.9 becomes 2147483647 and is kept,
  // while 2147483648.0 is already one too large. At the low end -2147483648.9 is kept and
  // -2147483649.0 is not.
  const Case cases[] = {
      {"x not a number", {std::nan(""), 5}, false},
      {"y not a number", {5, -std::nan("")}, false},
      {"x infinite", {kInfinity, 5}, false},
      {"y minus infinity", {5, -kInfinity}, false},
      {"x past INT32_MAX", {2147483648.0, 5}, false},
      {"y below INT32_MIN", {5, -2147483649.0}, false},
      {"x huge", {1e300, 5}, false},
      {"largest x that truncates into int32", {2147483647.9, 5}, true},
      {"smallest y that truncates into int32", {5, -2147483648.9}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Edge first = MakeEdge({{1, 2}, {3, 4}});
    // The tested point sits in the middle of the middle edge. If it is refused, the good points
    // around it make no partial edge and the third edge is not read, which leaves one edge out of
    // three.
    Edge second = MakeEdge({{6, 7}, c.point, {8, 9}});
    Edge third = MakeEdge({{10, 11}});
    auto result = Read(StreamOf({&first, &second, &third}));
    EXPECT_EQ(result->exact, c.kept);
    ASSERT_EQ(result->edges.size(), c.kept ? 3u : 1u);
    EXPECT_EQ(result->edges[0]->points.size(), 2u);
  }
}

TEST(EdgeStream, ShortOrMissingInputReadsNothing) {
  // The bytes announce one edge, but each length tried here is too short to hold even the 4-byte
  // count.
  const uint8_t bytes[4] = {1, 0, 0, 0};
  for (int32_t byteCount : {-5, 0, 3}) {
    EdgeList edges;
    EXPECT_FALSE(ReadEdgeStream(bytes, byteCount, edges)) << byteCount;
    EXPECT_TRUE(edges.empty());
  }
  EdgeList edges;
  EXPECT_FALSE(ReadEdgeStream(nullptr, 4, edges));
}

TEST(EdgeStream, WriterSkipsNullEntries) {
  Edge a = MakeEdge({{1, 1}});
  auto result = Read(host::WriteEdgeStream(EdgeList{nullptr, &a, nullptr}));
  // An exact read shows that the written count leaves out the nulls too. A count of 3 would send
  // the reader looking for two more records.
  EXPECT_TRUE(result->exact);
  EXPECT_EQ(result->edges.size(), 1u);
}

}  // namespace
}  // namespace inktrap
