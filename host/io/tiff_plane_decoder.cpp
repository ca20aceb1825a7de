#include "io/tiff_plane_decoder.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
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
// row, so that no buffer of a page's size is taken beside the planes.
constexpr uint64_t kLargestWholeStripBytes = uint64_t{16} << 20;
// What the threads' chunk buffers may take together.
constexpr uint64_t kChunkBufferBudget = uint64_t{256} << 20;
// The rows of a band that scanlines are read in, of every plane together.
constexpr uint64_t kScanlineBandBytes = uint64_t{4} << 20;
// A handle whose position is not known, after a failed read, is read again from its strip's start.
constexpr uint32_t kUnknownRow = UINT32_MAX;

}  // namespace

TiffRowDecoder::TiffRowDecoder(TiffHandle& tiff, const TiffLayout& layout, bool complement)
    : tiff_(tiff), layout_(layout), complement_(complement) {
  CheckEveryChunkStored();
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
    mode_ = Mode::kTiles;
    grid_ = {.width = tileWidth,
             .height = tileHeight,
             .across = (layout_.width + tileWidth - 1) / tileWidth,
             .down = (layout_.height + tileHeight - 1) / tileHeight,
             .planes = PlaneCount()};
  } else {
    const size_t rowBytes = layout_.width * SamplesPerChunk();
    if (rowBytes > kLargestChunkBytes)
      tiff_.Fail("rows of " + std::to_string(rowBytes) + " bytes are not supported");
    if (TIFFScanlineSize64(tif) != rowBytes) tiff_.Fail("unexpected scanline size");
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip_);
    rowsPerStrip_ = std::clamp<uint32_t>(rowsPerStrip_, 1, layout_.height);
    const uint32_t down = (layout_.height + rowsPerStrip_ - 1) / rowsPerStrip_;
    if (down == 1 || uint64_t{rowsPerStrip_} * rowBytes > kLargestWholeStripBytes ||
        TIFFIsCODECConfigured(Compression()) != 1 || TIFFNumberOfStrips(tif) != down * PlaneCount()) {
      mode_ = Mode::kScanlines;
      const auto band = static_cast<uint32_t>(std::clamp<uint64_t>(
          kScanlineBandBytes / (uint64_t{layout_.width} * layout_.samples), 1, layout_.height));
      grid_ = {.width = layout_.width,
               .height = band,
               .down = (layout_.height + band - 1) / band,
               .planes = PlaneCount()};
    } else {
      grid_ = {.width = layout_.width, .height = rowsPerStrip_, .down = down, .planes = PlaneCount()};
    }
  }
  if (mode_ == Mode::kScanlines) {
    threads_ = static_cast<unsigned>(std::min<size_t>(PlaneCount(), WorkerCount()));
    workers_.resize(PlaneCount());
  } else {
    const size_t chunkBytes = size_t{grid_.width} * SamplesPerChunk() * grid_.height;
    threads_ = static_cast<unsigned>(std::clamp<uint64_t>(kChunkBufferBudget / chunkBytes, 1, WorkerCount()));
    workers_.resize(threads_);
  }
}

TiffRowDecoder::~TiffRowDecoder() = default;

uint32_t TiffRowDecoder::RowBottom(uint32_t row) const {
  return std::min(layout_.height, (row + 1) * grid_.height);
}

uint16_t TiffRowDecoder::Compression() const {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_COMPRESSION, &compression);
  return compression;
}

// An offset of 0 would have the file's header decoded as pixels, a byte count of 0 leaves the chunk
// unread: libtiff leaves both to the caller, and they mean the file lost part of its tables.
void TiffRowDecoder::CheckEveryChunkStored() const {
  TIFF* tif = tiff_.get();
  const bool tiled = TIFFIsTiled(tif);
  const uint32_t chunks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  for (uint32_t i = 0; i < chunks; ++i) {
    if (TIFFGetStrileOffset(tif, i) == 0 || TIFFGetStrileByteCount(tif, i) == 0)
      tiff_.Fail(std::string(tiled ? "tile " : "strip ") + std::to_string(i) +
                 " is missing: the file is damaged");
  }
}

void TiffRowDecoder::FailForMemory() const {
  tiff_.Fail("not enough memory for an image of " + std::to_string(layout_.width) + " x " +
             std::to_string(layout_.height) + " x " + std::to_string(layout_.samples) + " samples");
}

TiffHandle& TiffRowDecoder::WorkerTiff(Worker& worker, unsigned index) {
  if (worker.tiff != nullptr) return *worker.tiff;
  if (index == 0) return *(worker.tiff = &tiff_);
  worker.own = std::make_unique<TiffHandle>(tiff_.File());
  worker.own->SetContext(tiff_.Context());
  if (TIFFSetDirectory(worker.own->get(), TIFFCurrentDirectory(tiff_.get())) != 1)
    worker.own->Fail("cannot read the directory");
  return *(worker.tiff = worker.own.get());
}

// `chunk` holds `count` pixels of SamplesPerChunk() samples starting with sample `firstSample`.
void TiffRowDecoder::Scatter(const uint8_t* chunk, size_t count, size_t firstSample, uint8_t* const* planes,
                             size_t offset) const {
  const size_t step = SamplesPerChunk();
  const uint8_t flip = complement_ ? 255 : 0;
  for (size_t s = 0; s < step; ++s) {
    uint8_t* out = planes[firstSample + s] + offset;
    const uint8_t* in = chunk + s;
    for (size_t x = 0; x < count; ++x)
      out[x] = static_cast<uint8_t>(in[x * step] ^ flip);
  }
}

void TiffRowDecoder::DecodeRows(uint32_t top, uint32_t bottom, std::span<uint8_t* const> planes) {
  if (top >= bottom) return;
  try {
    const uint32_t first = top / grid_.height;
    const uint32_t last = (bottom - 1) / grid_.height;
    const auto partial = [&](uint32_t row) { return RowTop(row) < top || RowBottom(row) > bottom; };
    uint32_t row = first;
    if (partial(first)) {
      Keep(first);
      CopyKept(top, std::min(bottom, RowBottom(first)), planes, top);
      ++row;
    }
    // The rows inside the window are decoded where they belong, together with a last one the window ends
    // inside, which is kept.
    const bool keepLast = last >= row && partial(last);
    std::vector<RowTarget> targets;
    for (const uint32_t inside = keepLast ? last : last + 1; row < inside; ++row)
      targets.push_back({.row = row, .planes = planes.data(), .top = top});
    if (keepLast) targets.push_back({.row = last, .planes = ForgetKept(), .top = RowTop(last)});
    Decode(targets);
    if (keepLast) {
      keptRow_ = last;
      CopyKept(RowTop(last), bottom, planes, top);
    }
  } catch (const std::bad_alloc&) {
    FailForMemory();
  }
}

uint8_t* const* TiffRowDecoder::ForgetKept() {
  keptRow_ = UINT32_MAX;
  if (kept_.empty()) {
    std::vector<std::vector<uint8_t>> kept(layout_.samples,
                                           std::vector<uint8_t>(size_t{layout_.width} * grid_.height));
    std::vector<uint8_t*> planes;
    for (std::vector<uint8_t>& plane : kept)
      planes.push_back(plane.data());
    keptPlanes_ = std::move(planes);
    kept_ = std::move(kept);
  }
  return keptPlanes_.data();
}

void TiffRowDecoder::Keep(uint32_t row) {
  if (keptRow_ == row) return;
  const RowTarget target{.row = row, .planes = ForgetKept(), .top = RowTop(row)};
  Decode({&target, 1});
  keptRow_ = row;
}

void TiffRowDecoder::CopyKept(uint32_t top, uint32_t bottom, std::span<uint8_t* const> planes,
                              uint32_t planesTop) const {
  const size_t width = layout_.width;
  for (size_t s = 0; s < planes.size(); ++s)
    std::copy_n(kept_[s].data() + (top - RowTop(keptRow_)) * width, (bottom - top) * width,
                planes[s] + (top - planesTop) * width);
}

void TiffRowDecoder::Decode(std::span<const RowTarget> rows) {
  if (mode_ == Mode::kScanlines)
    DecodeScanlines(rows);
  else
    DecodeChunks(rows);
}

void TiffRowDecoder::DecodeChunks(std::span<const RowTarget> rows) {
  const bool tiled = mode_ == Mode::kTiles;
  const size_t chunkRowBytes = size_t{grid_.width} * SamplesPerChunk();
  const size_t chunkBytes = chunkRowBytes * grid_.height;
  const size_t perRow = size_t{grid_.across} * grid_.planes;
  // Block i is the chunk of plane (i % perRow) / across in grid row rows[i / perRow].
  ParallelBlocks(rows.size() * perRow, 1, threads_, [&](size_t i, size_t, unsigned w) {
    Worker& worker = workers_[w];
    TiffHandle& tiff = WorkerTiff(worker, w);
    const RowTarget& target = rows[i / perRow];
    const size_t plane = i % perRow / grid_.across;
    const uint32_t left = static_cast<uint32_t>(i % grid_.across) * grid_.width;
    const uint32_t top = RowTop(target.row);
    const uint32_t chunkRows = RowBottom(target.row) - top;
    const uint32_t columns = std::min(grid_.width, layout_.width - left);
    const auto index =
        static_cast<uint32_t>((plane * grid_.down + target.row) * grid_.across + left / grid_.width);
    const size_t offset = size_t{top - target.top} * layout_.width;
    // A strip of a planar file is a run of its plane's rows, decoded where it belongs.
    const bool inPlace = !tiled && layout_.planar;
    const size_t expected = tiled ? chunkBytes : chunkRowBytes * chunkRows;
    uint8_t* chunk = nullptr;
    if (inPlace) {
      chunk = target.planes[plane] + offset;
    } else {
      worker.chunk.resize(chunkBytes);
      chunk = worker.chunk.data();
    }
    tiff.ForgetErrors();
    const tmsize_t decoded =
        tiled ? TIFFReadEncodedTile(tiff.get(), index, chunk, static_cast<tmsize_t>(chunkBytes))
              : TIFFReadEncodedStrip(tiff.get(), index, chunk, static_cast<tmsize_t>(expected));
    if (decoded != static_cast<tmsize_t>(expected))
      tiff.Fail(std::string("cannot read ") + (tiled ? "tile " : "strip ") + std::to_string(index));
    if (inPlace) {
      if (complement_)
        for (size_t k = 0; k < expected; ++k)
          chunk[k] = static_cast<uint8_t>(255 - chunk[k]);
      return;
    }
    for (uint32_t y = 0; y < chunkRows; ++y)
      Scatter(chunk + size_t{y} * chunkRowBytes, columns, layout_.planar ? plane : 0, target.planes,
              offset + size_t{y} * layout_.width + left);
  });
}

void TiffRowDecoder::DecodeScanlines(std::span<const RowTarget> rows) {
  // Each plane's scanlines on a handle of its own, read downwards.
  ParallelBlocks(PlaneCount(), 1, threads_, [&](size_t pass, size_t, unsigned) {
    Worker& worker = workers_[pass];
    WorkerTiff(worker, static_cast<unsigned>(pass));
    worker.chunk.resize(layout_.width * SamplesPerChunk());
    const size_t firstSample = layout_.planar ? pass : 0;
    for (const RowTarget& target : rows) {
      for (uint32_t y = RowTop(target.row); y < RowBottom(target.row); ++y) {
        ReadScanline(worker, y, static_cast<uint16_t>(pass));
        Scatter(worker.chunk.data(), layout_.width, firstSample, target.planes,
                size_t{y - target.top} * layout_.width);
      }
    }
  });
}

// libtiff decodes a compressed strip only from its start, so a row before or past the one the handle is at
// is reached by reading the strip's rows from its start or from there.
void TiffRowDecoder::ReadScanline(Worker& worker, uint32_t y, uint16_t pass) {
  const uint32_t strip = y / rowsPerStrip_;
  uint32_t from =
      worker.nextRow <= y && worker.nextRow / rowsPerStrip_ == strip ? worker.nextRow : strip * rowsPerStrip_;
  for (; from <= y; ++from) {
    worker.nextRow = kUnknownRow;
    worker.tiff->ForgetErrors();
    if (TIFFReadScanline(worker.tiff->get(), worker.chunk.data(), from, pass) != 1)
      worker.tiff->Fail("cannot read row " + std::to_string(from));
    worker.nextRow = from + 1;
  }
}

std::vector<std::vector<uint8_t>> TiffRowDecoder::DecodePage() {
  try {
    std::vector<std::vector<uint8_t>> planes(layout_.samples);
    // Address space only: pages are used as the bands are decoded, and the planes are never moved.
    for (std::vector<uint8_t>& plane : planes)
      plane.reserve(size_t{layout_.width} * layout_.height);
    const size_t perRow = size_t{grid_.across} * grid_.planes;
    // Enough chunks per band to keep every thread busy, and at most 16 bands, each a start of threads.
    const auto bandRows = static_cast<uint32_t>(
        std::max<size_t>({1, (size_t{threads_} * 4 + perRow - 1) / perRow, (grid_.down + 15) / 16}));
    std::vector<uint8_t*> targets(planes.size());
    for (uint32_t firstRow = 0; firstRow < grid_.down; firstRow += bandRows) {
      const uint32_t top = RowTop(firstRow);
      const uint32_t bottom = RowBottom(std::min(grid_.down, firstRow + bandRows) - 1);
      // Each plane on a thread of its own: growing a plane takes its memory from the system page by page.
      ParallelBlocks(planes.size(), 1, static_cast<unsigned>(planes.size()), [&](size_t s, size_t, unsigned) {
        planes[s].resize(size_t{bottom} * layout_.width);
        targets[s] = planes[s].data() + size_t{top} * layout_.width;
      });
      DecodeRows(top, bottom, targets);
    }
    return planes;
  } catch (const std::bad_alloc&) {
    FailForMemory();
  }
}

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

}  // namespace inktrap::host
