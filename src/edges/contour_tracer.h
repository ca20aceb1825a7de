// Closed outlines of the labelled areas of a two-valued image, traced on a map of the pixel-boundary
// segments (cracks) between labelled and unlabelled pixels. The map is encoded row by row, so the image
// itself is only ever needed in strips.
//
// Lattice point (x, y), 0 <= x <= w and 0 <= y <= h, is the top-left corner of pixel (x, y). Its cell holds
// an up crack (bit value 1, to (x, y - 1)) and a right crack (bit value 2, to (x + 1, y)). Labelled areas
// are 8-connected: where two labelled pixels touch only at a corner, one contour passes that corner twice.
#pragma once

#include <cstdint>
#include <vector>

namespace inktrap {

struct CrackMap {
  int32_t mapWidth = 0;   // w + 2: a guard column, then lattice columns 0 to w
  int32_t mapHeight = 0;  // h + 2: lattice rows 0 to h, then a guard row
  // Two bits per cell; cell k is in byte k / 4 at bit 2 * (k % 4). The cell of (x, y) is
  // y * mapWidth + x + 1. Guard cells stay 0.
  std::vector<uint8_t> cells;
};

struct ContourPoint {
  int32_t x;
  int32_t y;
};

// One closed outline, consecutive points one unit apart; the first point is not repeated at the end.
using Contour = std::vector<ContourPoint>;

// A map for a width x height image (both at least 0) with every cell 0.
CrackMap MakeCrackMap(int32_t width, int32_t height);

// Encodes lattice rows firstRow to endRow - 1. `rows` holds endRow - firstRow + 1 image rows of width bytes,
// packed: row 0 is image row firstRow - 1 (no byte equal to `label` when firstRow is 0), row k is image row
// firstRow + k - 1. A pixel is labelled when its byte equals `label`. Every lattice row must be encoded
// exactly once, top to bottom, before CloseCrackMap.
void EncodeCrackRows(CrackMap& map, const uint8_t* rows, int32_t firstRow, int32_t endRow, uint8_t label);

// Encodes lattice row h, the bottom of the image, from its last row of width bytes.
void CloseCrackMap(CrackMap& map, const uint8_t* lastRow, uint8_t label);

// Appends every contour of the map to `contours`. Each starts at the next point, in row order, whose cell
// holds a right crack and no up crack, heads right, and turns left first wherever there is a choice. A chain
// that ends away from its start (which no encoded map holds) ends its contour there. Clears the cracks it
// follows, so a map is traced once.
void TraceContours(CrackMap& map, std::vector<Contour>& contours);

}  // namespace inktrap
