#include "io/tiff_plane_decoder.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "io/image_io_error.h"
#include "io/parallel_work.h"
#include "io/pixel_image.h"

namespace inktrap::host {

namespace {

// A row or tile this large is no real layout, only a way to make the reader allocate before any data is
// seen.
constexpr uint64_t kLargestChunkBytes = uint64_t{256} << 20;
// Strips up to this size are decoded whole, several at a time; larger ones, and a page in one strip, row by
// row on one thread, so that no buffer of a page's size is taken beside the planes.
constexpr uint64_t kLargestWholeStripBytes = uint64_t{16} << 20;
// What the threads' chunk buffers may take together.
constexpr uint64_t kChunkBufferBudget = uint64_t{256} << 20;

// The strips or tiles of a directory as a grid, numbered as libtiff numbers them: plane after plane, row
// after row, left to right.
struct ChunkGrid {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t across = 1;
  uint32_t down = 0;
  size_t planes = 1;
};

// Planes grow with the data actually decoded, a band of chunk rows at a time, so that a file that claims
// more than it holds fails before the memory for its claim is used. The chunks of a band are decoded on
// several threads, each with a libtiff handle of its own on the same file and directory.
class PlaneDecoder {
 public:
  PlaneDecoder(TiffHandle& tiff, const TiffLayout& layout, bool complement)
      : tiff_(tiff), layout_(layout), complement_(complement), planes_(layout.samples) {}

  std::vector<std::vector<uint8_t>> Decode() {
    CheckEveryChunkStored();
    // Address space only: pages are used as the bands are decoded, and the planes are never moved.
    for (std::vector<uint8_t>& plane : planes_)
      plane.reserve(size_t{layout_.width} * layout_.height);
    TIFF* tif = tiff_.get();
    if (TIFFIsTiled(tif)) {
      uint32_t tileWidth = 0, tileHeight = 0;
      TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
      TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
      const uint64_t tileBytes = uint64_t{tileWidth} * tileHeight * SamplesPerChunk();
      if (tileWidth == 0 || tileHeight == 0 || tileBytes > kLargestChunkBytes)
        tiff_.Fail("tiles of " + std::to_string(tileWidth) + " x " + std::to_string(tileHeight) +
                   " pixels are not supported");
      if (static_cast<uint64_t>(TIFFTileSize64(tif)) != tileBytes) tiff_.Fail("unexpected tile size");
      DecodeChunks({.width = tileWidth,
                    .height = tileHeight,
                    .across = (layout_.width + tileWidth - 1) / tileWidth,
                    .down = (layout_.height + tileHeight - 1) / tileHeight,
                    .planes = PlaneCount()},
                   true);
      return std::move(planes_);
    }
    const size_t rowBytes = layout_.width * SamplesPerChunk();
    if (rowBytes > kLargestChunkBytes)
      tiff_.Fail("rows of " + std::to_string(rowBytes) + " bytes are not supported");
    if (TIFFScanlineSize64(tif) != rowBytes) tiff_.Fail("unexpected scanline size");
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, layout_.height);
    const uint32_t down = (layout_.height + rowsPerStrip - 1) / rowsPerStrip;
    if (down == 1 || uint64_t{rowsPerStrip} * rowBytes > kLargestWholeStripBytes ||
        TIFFIsCODECConfigured(Compression()) != 1 || TIFFNumberOfStrips(tif) != down * PlaneCount())
      DecodeScanlines();
    else
      DecodeChunks({.width = layout_.width, .height = rowsPerStrip, .down = down, .planes = PlaneCount()},
                   false);
    return std::move(planes_);
  }

 private:
  // A thread's own view of the file: the caller's handle for the first, one opened on the same directory
  // for each of the others.
  struct Worker {
    std::unique_ptr<TiffHandle> own;
    TiffHandle* tiff = nullptr;
    std::vector<uint8_t> chunk;
  };

  size_t SamplesPerChunk() const { return layout_.planar ? 1 : layout_.samples; }
  size_t PlaneCount() const { return layout_.planar ? layout_.samples : 1; }

  uint16_t Compression() const {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_COMPRESSION, &compression);
    return compression;
  }

  // `chunk` holds `count` pixels of SamplesPerChunk() samples starting with sample `firstSample`.
  void Scatter(const uint8_t* chunk, size_t count, size_t firstSample, size_t planeOffset) {
    const size_t step = SamplesPerChunk();
    const uint8_t flip = complement_ ? 255 : 0;
    for (size_t s = 0; s < step; ++s) {
      uint8_t* out = planes_[firstSample + s].data() + planeOffset;
      const uint8_t* in = chunk + s;
      for (size_t x = 0; x < count; ++x)
        out[x] = static_cast<uint8_t>(in[x * step] ^ flip);
    }
  }

  // An offset of 0 would have the file's header decoded as pixels, a byte count of 0 leaves the chunk
  // unread: libtiff leaves both to the caller, and they mean the file lost part of its tables.
  void CheckEveryChunkStored() const {
    TIFF* tif = tiff_.get();
    const bool tiled = TIFFIsTiled(tif);
    const uint32_t chunks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (uint32_t i = 0; i < chunks; ++i) {
      if (TIFFGetStrileOffset(tif, i) == 0 || TIFFGetStrileByteCount(tif, i) == 0)
        tiff_.Fail(std::string(tiled ? "tile " : "strip ") + std::to_string(i) +
                   " is missing: the file is damaged");
    }
  }

  void GrowPlanes(size_t first, size_t last, uint32_t rows) {
    for (size_t s = first; s < last; ++s)
      planes_[s].resize(static_cast<size_t>(rows) * layout_.width);
  }

  TiffHandle& WorkerTiff(Worker& worker, unsigned index) {
    if (worker.tiff != nullptr) return *worker.tiff;
    if (index == 0) return *(worker.tiff = &tiff_);
    worker.own = std::make_unique<TiffHandle>(tiff_.File());
    worker.own->SetContext(tiff_.Context());
    if (TIFFSetDirectory(worker.own->get(), TIFFCurrentDirectory(tiff_.get())) != 1)
      worker.own->Fail("cannot read the directory");
    return *(worker.tiff = worker.own.get());
  }

  void DecodeChunks(const ChunkGrid& grid, bool tiled) {
    const size_t chunkRowBytes = size_t{grid.width} * SamplesPerChunk();
    const size_t chunkBytes = chunkRowBytes * grid.height;
    const auto threads =
        static_cast<unsigned>(std::clamp<uint64_t>(kChunkBufferBudget / chunkBytes, 1, WorkerCount()));
    std::vector<Worker> workers(threads);
    const size_t perRow = size_t{grid.across} * grid.planes;
    // Enough chunks per band to keep every thread busy, and at most 16 bands, each a start of threads.
    const uint32_t bandRows = static_cast<uint32_t>(
        std::max<size_t>({1, (size_t{threads} * 4 + perRow - 1) / perRow, (grid.down + 15) / 16}));
    for (uint32_t firstRow = 0; firstRow < grid.down; firstRow += bandRows) {
      const uint32_t rows = std::min(bandRows, grid.down - firstRow);
      // Each plane on a thread of its own: growing a plane takes its memory from the system page by page.
      const uint32_t grown = std::min(layout_.height, (firstRow + rows) * grid.height);
      ParallelBlocks(planes_.size(), 1, static_cast<unsigned>(planes_.size()),
                     [&](size_t plane, size_t, unsigned) { GrowPlanes(plane, plane + 1, grown); });
      // Block i of the band is chunk row firstRow + i / perRow of plane (i % perRow) / across.
      ParallelBlocks(size_t{rows} * perRow, 1, threads, [&](size_t i, size_t, unsigned w) {
        Worker& worker = workers[w];
        TiffHandle& tiff = WorkerTiff(worker, w);
        const uint32_t row = firstRow + static_cast<uint32_t>(i / perRow);
        const size_t plane = i % perRow / grid.across;
        const uint32_t left = static_cast<uint32_t>(i % grid.across) * grid.width;
        const uint32_t top = row * grid.height;
        const uint32_t chunkRows = std::min(grid.height, layout_.height - top);
        const uint32_t columns = std::min(grid.width, layout_.width - left);
        const auto index = static_cast<uint32_t>((plane * grid.down + row) * grid.across + left / grid.width);
        // A strip of a planar file is a run of its plane's rows, decoded where it belongs.
        const bool inPlace = !tiled && layout_.planar;
        const size_t expected = tiled ? chunkBytes : chunkRowBytes * chunkRows;
        uint8_t* target = nullptr;
        if (inPlace) {
          target = planes_[plane].data() + size_t{top} * layout_.width;
        } else {
          worker.chunk.resize(chunkBytes);
          target = worker.chunk.data();
        }
        tiff.ForgetErrors();
        const tmsize_t decoded =
            tiled ? TIFFReadEncodedTile(tiff.get(), index, target, static_cast<tmsize_t>(chunkBytes))
                  : TIFFReadEncodedStrip(tiff.get(), index, target, static_cast<tmsize_t>(expected));
        if (decoded != static_cast<tmsize_t>(expected))
          tiff.Fail(std::string("cannot read ") + (tiled ? "tile " : "strip ") + std::to_string(index));
        if (inPlace) {
          if (complement_)
            for (size_t k = 0; k < expected; ++k)
              target[k] = static_cast<uint8_t>(255 - target[k]);
          return;
        }
        for (uint32_t y = 0; y < chunkRows; ++y)
          Scatter(target + size_t{y} * chunkRowBytes, columns, layout_.planar ? plane : 0,
                  (size_t{top} + y) * layout_.width + left);
      });
    }
  }

  void DecodeScanlines() {
    TIFF* tif = tiff_.get();
    const size_t rowBytes = layout_.width * SamplesPerChunk();
    std::vector<uint8_t> row(rowBytes);
    // Scanlines of a planar file must be read one sample plane after the other.
    for (size_t pass = 0; pass < PlaneCount(); ++pass) {
      const size_t firstSample = layout_.planar ? pass : 0;
      for (uint32_t y = 0; y < layout_.height; ++y) {
        tiff_.ForgetErrors();
        if (TIFFReadScanline(tif, row.data(), y, static_cast<uint16_t>(pass)) != 1)
          tiff_.Fail("cannot read row " + std::to_string(y));
        GrowPlanes(firstSample, firstSample + SamplesPerChunk(), y + 1);
        Scatter(row.data(), layout_.width, firstSample, static_cast<size_t>(y) * layout_.width);
      }
    }
  }

  TiffHandle& tiff_;
  const TiffLayout& layout_;
  const bool complement_;
  std::vector<std::vector<uint8_t>> planes_;
};

}  // namespace

TiffLayout ReadTiffLayout(TiffHandle& tiff, uint64_t byteLimit) {
  TIFF* tif = tiff.get();
  TiffLayout layout;
  uint16_t bitsPerSample = 0, sampleFormat = 0, planarConfig = 0, orientation = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planarConfig);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &layout.photometric) != 1)
    tiff.Fail("no photometric interpretation");
  if (bitsPerSample != 8)
    tiff.Fail(std::to_string(bitsPerSample) + "-bit samples are not supported, only 8-bit");
  if (sampleFormat != SAMPLEFORMAT_UINT) tiff.Fail("samples are not unsigned integers");
  if (orientation != ORIENTATION_TOPLEFT)
    tiff.Fail("orientation " + std::to_string(orientation) + " is not supported, only top-left");
  if (layout.width == 0 || layout.height == 0) tiff.Fail("the image is empty");
  constexpr uint32_t kLargestSide = std::numeric_limits<int32_t>::max();
  if (layout.width > kLargestSide || layout.height > kLargestSide || layout.samples == 0 ||
      !ByteCount(layout.width, layout.height, layout.samples))
    tiff.Fail("image of " + std::to_string(layout.width) + " x " + std::to_string(layout.height) + " x " +
              std::to_string(layout.samples) + " samples is too large");
  if (const std::string excess =
          ByteLimitExcess(*ByteCount(layout.width, layout.height, layout.samples), byteLimit);
      !excess.empty())
    tiff.Fail(excess);
  layout.planar = planarConfig == PLANARCONFIG_SEPARATE;
  return layout;
}

std::vector<std::vector<uint8_t>> DecodeTiffPlanes(TiffHandle& tiff, const TiffLayout& layout,
                                                   bool complement) {
  try {
    return PlaneDecoder(tiff, layout, complement).Decode();
  } catch (const std::bad_alloc&) {
    tiff.Fail("not enough memory for an image of " + std::to_string(layout.width) + " x " +
              std::to_string(layout.height) + " x " + std::to_string(layout.samples) + " samples");
  }
}

}  // namespace inktrap::host
