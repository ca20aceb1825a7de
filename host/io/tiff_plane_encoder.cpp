#include "io/tiff_plane_encoder.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/image_io_error.h"
#include "io/parallel_work.h"

namespace inktrap::host {

namespace {

constexpr size_t kStripBytes = size_t{1} << 20;

const char* CompressionName(TiffCompression compression) {
  switch (compression) {
    case TiffCompression::kNone:
      return "no";
    case TiffCompression::kPackBits:
      return "PackBits";
    case TiffCompression::kLzw:
      return "LZW";
    case TiffCompression::kDeflate:
      return "Deflate";
    case TiffCompression::kZstd:
      return "zstd";
  }
  return "unknown";
}

uint16_t CompressionTag(TiffCompression compression) {
  switch (compression) {
    case TiffCompression::kNone:
      return COMPRESSION_NONE;
    case TiffCompression::kPackBits:
      return COMPRESSION_PACKBITS;
    case TiffCompression::kLzw:
      return COMPRESSION_LZW;
    case TiffCompression::kDeflate:
      return COMPRESSION_ADOBE_DEFLATE;
    case TiffCompression::kZstd:
      return COMPRESSION_ZSTD;
  }
  return COMPRESSION_NONE;
}

// Where one strip or tile lies: `columns` × `rows` pixels of the image at (left, top), stored as a chunk of
// `storedWidth` × `storedRows` pixels of samples [pass, pass + step).
struct Chunk {
  size_t pass = 0;
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t columns = 0;
  uint32_t rows = 0;
  uint32_t storedWidth = 0;
  uint32_t storedRows = 0;
};

// One chunk's bytes as they go into the file: `size` bytes at `offset` of `bytes`.
struct EncodedChunk {
  std::vector<uint8_t> bytes;
  size_t offset = 0;
  size_t size = 0;
  bool ready = false;
};

// A worker's scratch, kept from chunk to chunk.
struct EncoderScratch {
  std::vector<uint8_t> raw;
  MemoryStream stream;
};

// Strips and tiles are compressed on worker threads and written in order by the calling thread, which is
// the one libtiff's handle belongs to. Each is compressed by libtiff itself, as the only strip of a TIFF in
// memory that has the file's compression, predictor and chunk size, so that its bytes are those libtiff
// would have written, and the file takes them raw. At most a few chunks per worker wait to be written.
class PlaneEncoder {
 public:
  PlaneEncoder(TiffHandle& tiff, const PlaneSource& source, bool planar, uint16_t compression, bool predictor)
      : tiff_(tiff),
        source_(source),
        width_(static_cast<uint32_t>(source.width)),
        height_(static_cast<uint32_t>(source.height)),
        step_(planar ? 1 : source.planes.size()),
        passes_(planar ? source.planes.size() : 1),
        compression_(compression),
        predictor_(predictor) {}

  void WriteStrips(uint32_t stripRows) {
    const size_t rowBytes = width_ * step_;
    const auto rowsPerStrip = static_cast<uint32_t>(std::clamp<size_t>(
        stripRows > 0 ? stripRows : kStripBytes / rowBytes, 1, static_cast<size_t>(height_)));
    if (TIFFSetField(tiff_.get(), TIFFTAG_ROWSPERSTRIP, rowsPerStrip) != 1)
      tiff_.Fail("cannot set the strip size");
    const uint32_t perPass = (height_ + rowsPerStrip - 1) / rowsPerStrip;
    Run(perPass, false, [&](size_t i) {
      Chunk chunk{.pass = i / perPass, .top = static_cast<uint32_t>(i % perPass) * rowsPerStrip};
      chunk.columns = chunk.storedWidth = width_;
      chunk.rows = chunk.storedRows = std::min(rowsPerStrip, height_ - chunk.top);
      return chunk;
    });
  }

  void WriteTiles(uint32_t side) {
    if (TIFFSetField(tiff_.get(), TIFFTAG_TILEWIDTH, side) != 1 ||
        TIFFSetField(tiff_.get(), TIFFTAG_TILELENGTH, side) != 1)
      tiff_.Fail("cannot set the tile size");
    const uint32_t across = (width_ + side - 1) / side;
    const uint32_t perPass = across * ((height_ + side - 1) / side);
    Run(perPass, true, [&](size_t i) {
      const auto k = static_cast<uint32_t>(i % perPass);
      Chunk chunk{.pass = i / perPass, .left = k % across * side, .top = k / across * side};
      chunk.columns = std::min(side, width_ - chunk.left);
      chunk.rows = std::min(side, height_ - chunk.top);
      chunk.storedWidth = chunk.storedRows = side;
      return chunk;
    });
  }

 private:
  // Chunk i of the file is `chunkAt(i)`; chunks are numbered as libtiff numbers strips and tiles, pass
  // after pass.
  template <typename ChunkAt>
  void Run(uint32_t perPass, bool tiled, ChunkAt chunkAt) {
    const size_t count = size_t{perPass} * passes_;
    const uint32_t stored = tiled ? TIFFNumberOfTiles(tiff_.get()) : TIFFNumberOfStrips(tiff_.get());
    if (stored != count) tiff_.Fail("unexpected number of strips or tiles");
    const auto threads = static_cast<unsigned>(std::min<size_t>(WorkerCount(), count));
    std::vector<EncodedChunk> window(size_t{threads} * 2);
    std::mutex lock;
    std::condition_variable changed;
    size_t nextToEncode = 0;
    size_t nextToWrite = 0;
    bool stop = false;
    std::exception_ptr error;

    const auto work = [&] {
      EncoderScratch scratch;
      std::unique_lock guard(lock);
      for (;;) {
        // A chunk's slot is free once the chunk a window before it is written.
        changed.wait(guard, [&] {
          return stop || nextToEncode >= count || nextToEncode < nextToWrite + window.size();
        });
        if (stop || nextToEncode >= count) return;
        const size_t index = nextToEncode++;
        EncodedChunk& slot = window[index % window.size()];
        guard.unlock();
        try {
          Encode(chunkAt(index), scratch, slot);
        } catch (...) {
          guard.lock();
          if (!error) error = std::current_exception();
          stop = true;
          changed.notify_all();
          return;
        }
        guard.lock();
        slot.ready = true;
        changed.notify_all();
      }
    };
    std::vector<std::thread> workers;
    const auto finish = [&] {
      {
        const std::lock_guard guard(lock);
        stop = true;
      }
      changed.notify_all();
      for (std::thread& worker : workers)
        worker.join();
      workers.clear();
    };
    try {
      for (unsigned i = 0; i < threads; ++i)
        workers.emplace_back(work);
      for (size_t index = 0; index < count; ++index) {
        EncodedChunk& slot = window[index % window.size()];
        {
          std::unique_lock guard(lock);
          changed.wait(guard, [&] { return slot.ready || error; });
          if (error) break;
        }
        tiff_.ForgetErrors();
        const auto written =
            tiled ? TIFFWriteRawTile(tiff_.get(), static_cast<uint32_t>(index),
                                     slot.bytes.data() + slot.offset, static_cast<tmsize_t>(slot.size))
                  : TIFFWriteRawStrip(tiff_.get(), static_cast<uint32_t>(index),
                                      slot.bytes.data() + slot.offset, static_cast<tmsize_t>(slot.size));
        if (written != static_cast<tmsize_t>(slot.size))
          tiff_.Fail(std::string("cannot write ") + (tiled ? "tile " : "strip ") + std::to_string(index));
        {
          const std::lock_guard guard(lock);
          slot.ready = false;
          nextToWrite = index + 1;
        }
        changed.notify_all();
      }
    } catch (...) {
      finish();
      throw;
    }
    finish();
    if (error) std::rethrow_exception(error);
  }

  void Encode(const Chunk& chunk, EncoderScratch& scratch, EncodedChunk& out) const {
    const size_t rowBytes = size_t{chunk.storedWidth} * step_;
    const size_t rawBytes = rowBytes * chunk.storedRows;
    // Uncompressed chunks are gathered where they are written from.
    std::vector<uint8_t>& raw = compression_ == COMPRESSION_NONE ? out.bytes : scratch.raw;
    raw.resize(rawBytes);
    // Past the image's right and bottom a tile holds paper.
    if (chunk.columns < chunk.storedWidth || chunk.rows < chunk.storedRows)
      std::fill(raw.begin(), raw.end(), source_.complement ? 0 : 255);
    for (uint32_t y = 0; y < chunk.rows; ++y)
      Gather(chunk.pass, size_t{chunk.top + y} * width_ + chunk.left, chunk.columns,
             raw.data() + y * rowBytes);
    if (compression_ == COMPRESSION_NONE) {
      out.offset = 0;
      out.size = rawBytes;
      return;
    }
    scratch.stream.bytes.clear();
    scratch.stream.position = 0;
    {
      TiffHandle memory(tiff_.File(), scratch.stream);
      TIFF* tif = memory.get();
      bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, chunk.storedWidth) == 1 &&
                TIFFSetField(tif, TIFFTAG_IMAGELENGTH, chunk.storedRows) == 1 &&
                TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, chunk.storedRows) == 1 &&
                TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) == 1 &&
                TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(step_)) == 1 &&
                TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
                TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                             step_ > 1 ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_MINISBLACK) == 1 &&
                TIFFSetField(tif, TIFFTAG_COMPRESSION, compression_) == 1;
      if (ok && predictor_) ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1;
      if (!ok) memory.Fail("cannot set up the compression");
      if (TIFFWriteEncodedStrip(tif, 0, raw.data(), static_cast<tmsize_t>(rawBytes)) < 0)
        memory.Fail("cannot compress a strip");
      out.offset = TIFFGetStrileOffset(tif, 0);
      out.size = TIFFGetStrileByteCount(tif, 0);
    }
    if (out.offset + out.size > scratch.stream.bytes.size()) tiff_.Fail("a compressed strip went missing");
    // The chunk takes the stream's buffer and leaves its own, grown by an earlier chunk, for the next.
    out.bytes.swap(scratch.stream.bytes);
  }

  // Fills `chunk` with `count` pixels of samples [first, first + step_) from `offset` on; `first` is the
  // pass, since a contiguous image is walked once.
  void Gather(size_t first, size_t offset, size_t count, uint8_t* chunk) const {
    const uint8_t flip = source_.complement ? 255 : 0;
    for (size_t s = 0; s < step_; ++s) {
      const uint8_t* in = source_.planes[first + s].data() + offset;
      uint8_t* out = chunk + s;
      for (size_t x = 0; x < count; ++x)
        out[x * step_] = static_cast<uint8_t>(in[x] ^ flip);
    }
  }

  TiffHandle& tiff_;
  const PlaneSource& source_;
  const uint32_t width_;
  const uint32_t height_;
  // Samples per pixel in one chunk, and how many times the image is walked: once contiguous, once per
  // sample planar.
  const size_t step_;
  const size_t passes_;
  const uint16_t compression_;
  const bool predictor_;
};

}  // namespace

void CheckCompressionAvailable(const std::filesystem::path& file, TiffCompression compression) {
  if (TIFFIsCODECConfigured(CompressionTag(compression)) != 1)
    ThrowImageIoError(file, std::string("the installed libtiff cannot write ") +
                                CompressionName(compression) + " compression");
}

void EncodeTiffPlanes(TiffHandle& tiff, const PlaneSource& source, const TiffWriteOptions& options) {
  TIFF* tif = tiff.get();
  const uint16_t compression = CompressionTag(options.compression);
  const bool planar = options.planar && source.planes.size() > 1;
  bool ok =
      TIFFSetField(tif, TIFFTAG_COMPRESSION, compression) == 1 &&
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG) == 1;
  // Differencing neighbours first lets the dictionary coders find the runs of flat ink areas.
  const bool predictor = compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
                         compression == COMPRESSION_ZSTD;
  if (ok && predictor) ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1;
  if (!ok) tiff.Fail("cannot set the compression tags");
  PlaneEncoder encoder(tiff, source, planar, compression, predictor);
  if (options.tileSize > 0)
    encoder.WriteTiles(options.tileSize);
  else
    encoder.WriteStrips(options.stripRows);
}

}  // namespace inktrap::host
