#include "edges/contour_tracer.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace inktrap {

namespace {

constexpr unsigned kUpCrack = 1;
constexpr unsigned kRightCrack = 2;

int64_t CellIndex(const CrackMap& map, int32_t x, int32_t y) {
  return static_cast<int64_t>(y) * map.mapWidth + x + 1;
}

unsigned CellAt(const uint8_t* cells, int64_t k) {
  return (cells[k >> 2] >> ((k & 3) * 2)) & 3u;
}

#if defined(__SSE2__)
__m128i Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Bit i of the low 16 bits moves to bit 2i.
uint32_t SpreadBits(uint32_t v) {
  v = (v | v << 8) & 0x00FF00FFu;
  v = (v | v << 4) & 0x0F0F0F0Fu;
  v = (v | v << 2) & 0x33333333u;
  return (v | v << 1) & 0x55555555u;
}
#endif

// One lattice row from the image rows above and below it. Pixels beyond the image are unlabelled, which is
// what the row below the image is when HasBelow is false. The map starts zeroed and every cell is written
// once, so cells that share a byte with the next or previous row are ORed in and the rest of the row is
// written four cells to a byte.
template <bool HasBelow>
void EncodeLatticeRow(CrackMap& map, int32_t y, const uint8_t* above, const uint8_t* below, uint8_t label) {
  const int32_t width = map.mapWidth - 2;
  uint8_t* const cells = map.cells.data();
  const int64_t rowStart = CellIndex(map, 0, y);
  // Lattice x in 1 .. width - 1, where both neighbouring pixels lie inside the row.
  auto inner = [=](int32_t x) -> unsigned {
    const bool up = above[x] == label;
    bool down = false;
    if constexpr (HasBelow) down = below[x] == label;
    return static_cast<unsigned>((above[x - 1] == label) != up) | static_cast<unsigned>(up != down) << 1;
  };
  auto any = [&](int32_t x) -> unsigned {
    if (x > 0 && x < width) return inner(x);
    if (width == 0) return 0;
    const bool up = x == 0 && above[0] == label;
    bool down = false;
    if constexpr (HasBelow) down = x == 0 && below[0] == label;
    const bool left = x == width && above[width - 1] == label;
    return static_cast<unsigned>(left != up) | static_cast<unsigned>(up != down) << 1;
  };
  auto orInto = [cells, rowStart](int32_t x, unsigned value) {
    const int64_t k = rowStart + x;
    cells[k >> 2] |= static_cast<uint8_t>(value << ((k & 3) * 2));
  };

  int32_t x = 0;
  do {
    orInto(x, any(x));
    ++x;
  } while (x <= width && ((rowStart + x) & 3) != 0);
#if defined(__SSE2__)
  // Sixteen cells to four bytes: one byte compare per pixel, then the up and right bits interleaved.
  const __m128i labels = _mm_set1_epi8(static_cast<char>(label));
  for (; x + 15 < width; x += 16) {
    const __m128i upPixels = _mm_cmpeq_epi8(Load16(above + x), labels);
    const __m128i leftPixels = _mm_cmpeq_epi8(Load16(above + x - 1), labels);
    __m128i downPixels = _mm_setzero_si128();
    if constexpr (HasBelow) downPixels = _mm_cmpeq_epi8(Load16(below + x), labels);
    const auto up = static_cast<uint32_t>(_mm_movemask_epi8(_mm_xor_si128(leftPixels, upPixels)));
    const auto right = static_cast<uint32_t>(_mm_movemask_epi8(_mm_xor_si128(upPixels, downPixels)));
    const uint32_t packed = SpreadBits(up) | SpreadBits(right) << 1;
    std::memcpy(cells + ((rowStart + x) >> 2), &packed, sizeof packed);
  }
#endif
  for (; x + 3 < width; x += 4) {
    cells[(rowStart + x) >> 2] =
        static_cast<uint8_t>(inner(x) | inner(x + 1) << 2 | inner(x + 2) << 4 | inner(x + 3) << 6);
  }
  for (; x <= width; ++x) {
    orInto(x, any(x));
  }
}

static_assert(std::endian::native == std::endian::little, "cells are scanned eight bytes to a word");

// Bit 2i + 1 is set where cell i of the word holds a right crack and no up crack. A bit shifted across a
// byte boundary lands on an even bit, which the mask drops.
constexpr uint64_t kOddBits = 0xAAAAAAAAAAAAAAAAull;
uint64_t RightOnlyCells(uint64_t word) {
  return word & ~(word << 1) & kOddBits;
}

// The first cell in [from, end) that holds exactly a right crack, or end. Most of a map is empty, so whole
// words of 32 cells are skipped at once.
int64_t FindStart(const uint8_t* cells, int64_t from, int64_t end) {
  int64_t k = from;
  while (k < end) {
    const int64_t byteIndex = k >> 2;
    uint64_t hits = 0;
    int64_t wordStart = 0;
    if ((k & 31) == 0 && k + 32 <= end) {
      uint64_t word;
      std::memcpy(&word, cells + byteIndex, sizeof word);
      hits = RightOnlyCells(word);
      wordStart = k;
      k += 32;
    } else {
      hits = RightOnlyCells(cells[byteIndex]) & (uint64_t{0xFF} << ((k & 3) * 2));
      wordStart = k & ~int64_t{3};
      k = wordStart + 4;
    }
    if (hits != 0) return std::min(wordStart + std::countr_zero(hits) / 2, end);
  }
  return end;
}

// Headings in clockwise order (y grows downwards), so heading - 1 is a left turn and heading + 1 a right one.
enum Heading { kRight, kDown, kLeft, kUp };

struct Move {
  int64_t crackOffset;  // from P to the cell that holds the crack the move crosses
  unsigned crackBit;
  int32_t dx;
  int32_t dy;
};

void TraceFrom(CrackMap& map, int64_t start, ContourPoint startPoint, std::vector<Contour>& contours) {
  uint8_t* cells = map.cells.data();
  const int64_t stride = map.mapWidth;
  const Move moves[4] = {
      {0, kRightCrack, 1, 0},    // right: right crack of P
      {stride, kUpCrack, 0, 1},  // down: up crack of the point below
      {-1, kRightCrack, -1, 0},  // left: right crack of the point to the left
      {0, kUpCrack, 0, -1},      // up: up crack of P
  };
  Contour contour{startPoint};
  ContourPoint point = startPoint;
  int64_t p = start;
  int heading = kRight;
  for (;;) {
    int next = -1;
    for (const int turn : {3, 0, 1}) {
      const int candidate = (heading + turn) & 3;
      if (CellAt(cells, p + moves[candidate].crackOffset) & moves[candidate].crackBit) {
        next = candidate;
        break;
      }
    }
    // Encoded maps give every point an even number of cracks, so this dead end means a foreign map; ending
    // the contour here keeps the trace from running forever.
    if (next < 0) break;
    const Move& move = moves[next];
    const int64_t crack = p + move.crackOffset;
    cells[crack >> 2] &= static_cast<uint8_t>(~(move.crackBit << ((crack & 3) * 2)));
    p += move.dy * stride + move.dx;
    point = ContourPoint{point.x + move.dx, point.y + move.dy};
    heading = next;
    if (p == start) break;
    contour.push_back(point);
  }
  contours.push_back(std::move(contour));
}

}  // namespace

CrackMap MakeCrackMap(int32_t width, int32_t height) {
  CrackMap map;
  map.mapWidth = width + 2;
  map.mapHeight = height + 2;
  map.cells.assign(static_cast<size_t>(map.mapWidth) * static_cast<size_t>(map.mapHeight) / 4 + 1, 0);
  return map;
}

void EncodeCrackRows(CrackMap& map, const uint8_t* rows, int32_t firstRow, int32_t endRow, uint8_t label) {
  const auto width = static_cast<size_t>(map.mapWidth - 2);
  for (int32_t y = firstRow; y < endRow; ++y) {
    const uint8_t* above = rows + static_cast<size_t>(y - firstRow) * width;
    EncodeLatticeRow<true>(map, y, above, above + width, label);
  }
}

void CloseCrackMap(CrackMap& map, const uint8_t* lastRow, uint8_t label) {
  // The guard row below stays as MakeCrackMap zeroed it.
  EncodeLatticeRow<false>(map, map.mapHeight - 2, lastRow, nullptr, label);
}

void TraceContours(CrackMap& map, std::vector<Contour>& contours) {
  const int32_t width = map.mapWidth - 2;
  const int32_t height = map.mapHeight - 2;
  const int64_t end = CellIndex(map, width, height) + 1;
  // A trace clears only cracks of its own chain, so the scan resumes after each start and never goes back.
  for (int64_t k = FindStart(map.cells.data(), CellIndex(map, 0, 0), end); k < end;
       k = FindStart(map.cells.data(), k + 1, end)) {
    const auto y = static_cast<int32_t>(k / map.mapWidth);
    const auto x = static_cast<int32_t>(k % map.mapWidth) - 1;
    TraceFrom(map, k, ContourPoint{x, y}, contours);
  }
}

}  // namespace inktrap
