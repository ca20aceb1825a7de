// The pixel data of a TIFF directory decoded into one byte plane per sample, whole or a window of rows at a
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "io/tiff_handle.h"

namespace inktrap::host {

// The current directory's layout, checked to be 8-bit unsigned samples, top-left, at a size we can hold.
struct TiffLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t samples = 0;
  uint16_t photometric = 0;
  bool planar = false;
};

// Fail for any other layout and, before any pixel is decoded, for pixel data (width × height × samples
// bytes) beyond `byteLimit`.
TiffLayout ReadTiffLayout(TiffHandle& tiff, uint64_t byteLimit);

// Decodes the samples of the current directory into planes of their own, complemented (255 - v) when
// `complement` is set. The strips or tiles of a window's rows are decoded on several threads, each with a
// libtiff handle of its own on the same file and directory; `tiff` must stay on that directory meanwhile.
class TiffRowDecoder {
 public:
  // Fail, before anything is decoded, for strips or tiles that are missing from the file or of a size we
  // do not decode.
  TiffRowDecoder(TiffHandle& tiff, const TiffLayout& layout, bool complement);
  ~TiffRowDecoder();
  TiffRowDecoder(const TiffRowDecoder&) = delete;
  TiffRowDecoder& operator=(const TiffRowDecoder&) = delete;

  const TiffLayout& Layout() const { return layout_; }

  // Decodes rows [top, bottom), 0 <= top <= bottom <= height, into planes[s], one per sample, width bytes a
  // row. The strip or row of tiles that the window ends inside is kept for the next call, which windows
  // read downwards with some overlap start in; strips wholly inside the overlap are decoded again, so that
  // memory stays a window and one strip or row of tiles. Fail for data that cannot be decoded.
  void DecodeRows(uint32_t top, uint32_t bottom, std::span<uint8_t* const> planes);
  // Every row. The planes grow with the data actually decoded, a band of strips or tiles at a time, so that
  // a file that claims more than it holds fails before the memory for its claim is used.
  std::vector<std::vector<uint8_t>> DecodePage();

 private:
  // The strips or tiles as a grid, numbered as libtiff numbers them: plane after plane, row after row,
  // left to right. Strips too large to decode whole are read as scanlines, in bands of `height` rows.
  struct ChunkGrid {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t across = 1;
    uint32_t down = 0;
    size_t planes = 1;
  };
  enum class Mode { kTiles, kStrips, kScanlines };
  // A thread's own view of the file: the caller's handle for the first, one opened on the same directory
  // for each of the others. Scanline reading takes one per plane, since a strip is read from its start.
  struct Worker {
    std::unique_ptr<TiffHandle> own;
    TiffHandle* tiff = nullptr;
    std::vector<uint8_t> chunk;
    // The row the handle reads next without going back to its strip's start.
    uint32_t nextRow = 0;
  };
  // Where row `row` of the grid goes: planes[s] is the place of image row `top`, rows width bytes apart.
  struct RowTarget {
    uint32_t row = 0;
    uint8_t* const* planes = nullptr;
    uint32_t top = 0;
  };

  size_t SamplesPerChunk() const { return layout_.planar ? 1 : layout_.samples; }
  size_t PlaneCount() const { return layout_.planar ? layout_.samples : 1; }
  uint32_t RowTop(uint32_t row) const { return row * grid_.height; }
  uint32_t RowBottom(uint32_t row) const;
  uint16_t Compression() const;
  void CheckEveryChunkStored() const;
  [[noreturn]] void FailForMemory() const;
  TiffHandle& WorkerTiff(Worker& worker, unsigned index);
  void Scatter(const uint8_t* chunk, size_t count, size_t firstSample, uint8_t* const* planes,
               size_t offset) const;
  void Decode(std::span<const RowTarget> rows);
  void DecodeChunks(std::span<const RowTarget> rows);
  void DecodeScanlines(std::span<const RowTarget> rows);
  void ReadScanline(Worker& worker, uint32_t y, uint16_t pass);
  // The kept row's planes, to be filled; no row is kept until they are.
  uint8_t* const* ForgetKept();
  // Makes grid row `row` the one kept.
  void Keep(uint32_t row);
  void CopyKept(uint32_t top, uint32_t bottom, std::span<uint8_t* const> planes, uint32_t planesTop) const;

  TiffHandle& tiff_;
  const TiffLayout layout_;
  const bool complement_;
  Mode mode_ = Mode::kStrips;
  ChunkGrid grid_;
  uint32_t rowsPerStrip_ = 1;
  unsigned threads_ = 1;
  std::vector<Worker> workers_;
  // One grid row of every plane, the last one a window ended inside.
  std::vector<std::vector<uint8_t>> kept_;
  std::vector<uint8_t*> keptPlanes_;
  uint32_t keptRow_ = UINT32_MAX;
};

}  // namespace inktrap::host
