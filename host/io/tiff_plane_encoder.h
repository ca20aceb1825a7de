// The pixel data of a TIFF directory being written, encoded from byte planes in the options' compression
// and layout (strips or tiles, contiguous or planar), a few rows at a time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "io/tiff_handle.h"
#include "io/tiff_writer.h"

namespace inktrap::host {

// Fail unless this libtiff can write `compression`.
void CheckCompressionAvailable(const std::filesystem::path& file, TiffCompression compression);

// Each strip, or row of tiles, is compressed on worker threads as soon as its rows are in, and written in
// order by the calling thread, which is the one libtiff's handle belongs to. Each is compressed by libtiff
// itself, as the only strip of a TIFF in memory that has the file's compression, predictor and chunk size,
// so that its bytes are those libtiff would have written, and the file takes them raw. Memory is the rows
// of one unfinished strip or row of tiles and a few compressed chunks per worker.
class TiffPlaneEncoder {
 public:
  // Sets the compression, predictor and layout tags for `channels` planes of `width` × `height` pixels; the
  // caller has set the image's size, samples and photometric interpretation. `complement` stores 255 - v:
  // separated TIFFs count ink where our planes count paper. Fail on error.
  TiffPlaneEncoder(TiffHandle& tiff, int32_t width, int32_t height, size_t channels, bool complement,
                   const TiffWriteOptions& options);
  ~TiffPlaneEncoder();
  TiffPlaneEncoder(const TiffPlaneEncoder&) = delete;
  TiffPlaneEncoder& operator=(const TiffPlaneEncoder&) = delete;

  // Takes the image's next `rows` rows, planes[c] pointing at the first of channel c's, rows width bytes
  // apart. The strips or rows of tiles they complete are written before this returns, those of one call
  // in libtiff's order (a planar image's plane after plane); the rows of an unfinished one are copied. Fail
  // on error, for rows past the bottom and for a count of planes other than the channels'.
  void AddRows(std::span<const uint8_t* const> planes, int32_t rows);
  // Fail unless every row was added.
  void Finish() const;

 private:
  struct Chunk;
  struct EncodedChunk;
  struct Scratch;

  uint32_t RowBottom(uint32_t row) const;
  // The chunks of grid rows that start at `tops`, with their planes, in libtiff's numbering.
  void Write(std::span<const uint32_t> tops, std::span<const uint8_t* const* const> planes);
  void Run(std::span<const Chunk> chunks);
  void Encode(const Chunk& chunk, Scratch& scratch, EncodedChunk& out) const;
  void Gather(const Chunk& chunk, uint32_t y, uint8_t* out) const;

  TiffHandle& tiff_;
  const uint32_t width_;
  const uint32_t height_;
  const size_t channels_;
  const bool complement_;
  // Samples per pixel in one chunk, and how many times the image is walked: once contiguous, once per
  // sample planar.
  size_t step_ = 1;
  size_t passes_ = 1;
  uint16_t compression_ = 0;
  bool predictor_ = false;
  bool tiled_ = false;
  // A strip is a chunk as wide as the image; chunks are stored `chunkWidth_` × `chunkRows_`, `across_` of
  // them in a grid row.
  uint32_t chunkWidth_ = 0;
  uint32_t chunkRows_ = 0;
  uint32_t across_ = 1;
  uint32_t perPass_ = 0;
  uint32_t added_ = 0;
  // The rows of the grid row that is not yet complete, `partialRows_` of them.
  std::vector<std::vector<uint8_t>> partial_;
  std::vector<const uint8_t*> partialPlanes_;
  uint32_t partialRows_ = 0;
};

}  // namespace inktrap::host
