/*
 * Turns byte planes into the strips or tiles of an open TIFF. AddRows cuts incoming rows into
 * whole grid rows and holds back an unfinished one in partial_; Write splits the whole ones into
 * chunks. Run hands these to worker threads, which Encode into a ring of slots, while the calling
 * thread empties the slots into the file in order. The layout members are set in the constructor
 * and only read afterwards, so workers use them without a lock. Rows must come from top to bottom,
 * with Finish called after the last.
 */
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

// Wording for CheckCompressionAvailable's message, hence "no", which is followed there by
// "compression".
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

// The constructor picks the predictor by comparing against these tag values, so a change of tag
// here has to be matched there.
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

}  // namespace

// Where one strip or tile lies: `columns` × `rows` pixels of the image at (left, top), stored as chunk
// `index` of `storedWidth` × `storedRows` pixels of samples [pass, pass + step). planes[c] points at image
// row `top` of channel c.
struct TiffPlaneEncoder::Chunk {
  uint32_t index = 0;
  // First sample of the chunk: the channel itself when planar, 0 when contiguous.
  size_t pass = 0;
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t columns = 0;
  uint32_t rows = 0;
  uint32_t storedWidth = 0;
  uint32_t storedRows = 0;
  const uint8_t* const* planes = nullptr;
};

// One chunk's bytes as they go into the file: `size` bytes at `offset` of `bytes`.
struct TiffPlaneEncoder::EncodedChunk {
  std::vector<uint8_t> bytes;
  size_t offset = 0;
  size_t size = 0;
  // Guarded by Run's lock: a worker sets it once the bytes are complete, and the writing thread
  // clears it before giving the slot back.
  bool ready = false;
};

// A worker's scratch, kept from chunk to chunk.
struct TiffPlaneEncoder::Scratch {
  std::vector<uint8_t> raw;
  MemoryStream stream;
};

TiffPlaneEncoder::TiffPlaneEncoder(TiffHandle& tiff, int32_t width, int32_t height, size_t channels,
                                   bool complement, const TiffWriteOptions& options)
    : tiff_(tiff),
      width_(static_cast<uint32_t>(width)),
      height_(static_cast<uint32_t>(height)),
      channels_(channels),
      complement_(complement) {
  TIFF* tif = tiff.get();
  compression_ = CompressionTag(options.compression);
  // With a single channel both layouts hold the same bytes, so planar is dropped. Four channels
  // give step_ 1 and passes_ 4 when planar, step_ 4 and passes_ 1 when contiguous.
  const bool planar = options.planar && channels > 1;
  step_ = planar ? 1 : channels;
  passes_ = planar ? channels : 1;
  bool ok =
      TIFFSetField(tif, TIFFTAG_COMPRESSION, compression_) == 1 &&
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG) == 1;
  // Differencing neighbours first lets the dictionary coders find the runs of flat ink areas.
  predictor_ = compression_ == COMPRESSION_LZW || compression_ == COMPRESSION_ADOBE_DEFLATE ||
               compression_ == COMPRESSION_ZSTD;
  // The predictor tag belongs to the codec, so libtiff accepts it only after the compression has
  // been set.
  if (ok && predictor_) ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1;
  if (!ok) tiff.Fail("cannot set the compression tags");
  tiled_ = options.tileSize > 0;
  if (tiled_) {
    if (TIFFSetField(tif, TIFFTAG_TILEWIDTH, options.tileSize) != 1 ||
        TIFFSetField(tif, TIFFTAG_TILELENGTH, options.tileSize) != 1)
      tiff.Fail("cannot set the tile size");
    chunkWidth_ = chunkRows_ = options.tileSize;
    // Rounded up, so a cut tile at the right edge counts: 1000 pixels in tiles of 256 make 4
    // across, the last with 232 pixels of image.
    across_ = (width_ + chunkWidth_ - 1) / chunkWidth_;
  } else {
    const size_t rowBytes = width_ * step_;
    chunkWidth_ = width_;
    // Without a requested height a strip gets as many rows as fit in kStripBytes: 4000 pixels of 4
    // contiguous samples are 16000 bytes a row, so 65 rows. The clamp keeps one row for very wide
    // images and no more rows than the image has.
    chunkRows_ = static_cast<uint32_t>(std::clamp<size_t>(
        options.stripRows > 0 ? options.stripRows : kStripBytes / rowBytes, 1, static_cast<size_t>(height_)));
    if (TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, chunkRows_) != 1) tiff.Fail("cannot set the strip size");
  }
  perPass_ = across_ * ((height_ + chunkRows_ - 1) / chunkRows_);
  // Write computes chunk numbers itself, so its grid has to agree with libtiff's count, which for
  // planar files covers all the planes.
  const uint32_t stored = tiled_ ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (stored != size_t{perPass_} * passes_) tiff.Fail("unexpected number of strips or tiles");
}

TiffPlaneEncoder::~TiffPlaneEncoder() = default;

// One past the last image row of grid row `row`, cut at the image's bottom: with 100-row chunks
// and a height of 250, grid row 2 ends at 250, not 300.
uint32_t TiffPlaneEncoder::RowBottom(uint32_t row) const {
  return std::min(height_, (row + 1) * chunkRows_);
}

void TiffPlaneEncoder::AddRows(std::span<const uint8_t* const> planes, int32_t rows) {
  if (planes.size() != channels_)
    tiff_.Fail(std::to_string(planes.size()) + " planes for an image of " + std::to_string(channels_) +
               " channels");
  // The sum is taken in 64 bits so that it cannot wrap past the height; the sign test comes first,
  // so the cast sees no negative count.
  if (rows < 0 || uint64_t{added_} + static_cast<uint64_t>(rows) > height_)
    tiff_.Fail(std::to_string(rows) + " rows more than the " + std::to_string(height_ - added_) + " left");
  const uint32_t end = added_ + static_cast<uint32_t>(rows);
  // Copies `count` rows starting at image row `from` to row `at` of the held-back grid row. The
  // buffers are allocated on first use, so a caller that passes whole grid rows never pays for
  // them, and keep their size afterwards, which keeps partialPlanes_ valid. Offsets into the
  // caller's planes count from added_, which therefore must not move before the end of AddRows.
  const auto copyRows = [&](uint32_t from, uint32_t count, uint32_t at) {
    if (partial_.empty()) {
      partial_.assign(channels_, std::vector<uint8_t>(size_t{width_} * chunkRows_));
      for (const std::vector<uint8_t>& plane : partial_)
        partialPlanes_.push_back(plane.data());
    }
    for (size_t c = 0; c < channels_; ++c)
      std::copy_n(planes[c] + size_t{from - added_} * width_, size_t{count} * width_,
                  partial_[c].data() + size_t{at} * width_);
  };
  // With 100-row chunks and a height of 250, a first call of 130 rows writes 0 to 100 and copies
  // 30. A second call of 120 copies 70 more to complete 100 to 200, then takes 200 to 250 straight
  // from the caller.
  uint32_t next = added_;
  std::vector<uint32_t> tops;
  std::vector<const uint8_t* const*> sources;
  bool partialDone = false;
  if (partialRows_ > 0) {
    const uint32_t top = next - partialRows_;
    const uint32_t bottom = RowBottom(top / chunkRows_);
    const uint32_t take = std::min(end, bottom) - next;
    copyRows(next, take, partialRows_);
    partialRows_ += take;
    next += take;
    if (next == bottom) {
      tops.push_back(top);
      sources.push_back(partialPlanes_.data());
      partialDone = true;
    }
  }
  // Whole grid rows are compressed from the caller's planes.
  std::vector<std::vector<const uint8_t*>> direct;
  // The last grid row counts as whole once the image's bottom is reached, because RowBottom is cut
  // there.
  for (uint32_t bottom = 0; next < end && (bottom = RowBottom(next / chunkRows_)) <= end; next = bottom) {
    tops.push_back(next);
    std::vector<const uint8_t*>& at = direct.emplace_back(channels_);
    for (size_t c = 0; c < channels_; ++c)
      at[c] = planes[c] + size_t{next - added_} * width_;
  }
  // The held-back grid row, if completed, was pushed first in both lists, so sources[k] still
  // belongs to tops[k].
  for (const std::vector<const uint8_t*>& at : direct)
    sources.push_back(at.data());
  // Returns only when the chunks are in the file, so neither the caller's planes nor partial_ are
  // read by a worker afterwards.
  if (!tops.empty()) Write(tops, sources);
  // partial_ may be refilled from row 0 only now, after Write has finished with it.
  if (partialDone) partialRows_ = 0;
  if (next < end) {
    copyRows(next, end - next, 0);
    partialRows_ = end - next;
  }
  added_ = end;
}

// Has nothing to flush: AddRows writes the last grid row as soon as the bottom row arrives.
void TiffPlaneEncoder::Finish() const {
  if (added_ != height_)
    tiff_.Fail("only " + std::to_string(added_) + " of the image's " + std::to_string(height_) +
               " rows were added");
}

void TiffPlaneEncoder::Write(std::span<const uint32_t> tops, std::span<const uint8_t* const* const> planes) {
  std::vector<Chunk> chunks;
  for (size_t pass = 0; pass < passes_; ++pass) {
    for (size_t k = 0; k < tops.size(); ++k) {
      const uint32_t row = tops[k] / chunkRows_;
      for (uint32_t a = 0; a < across_; ++a) {
        // For 1000 × 600 pixels in planar tiles of 256, across_ is 4 and perPass_ is 12, so pass
        // 1, grid row 2, column 3 is chunk 12 + 8 + 3 = 23.
        Chunk chunk{.index = static_cast<uint32_t>(pass * perPass_ + row * across_ + a),
                    .pass = pass,
                    .left = a * chunkWidth_,
                    .top = tops[k],
                    .planes = planes[k]};
        chunk.columns = std::min(chunkWidth_, width_ - chunk.left);
        chunk.rows = RowBottom(row) - chunk.top;
        chunk.storedWidth = chunkWidth_;
        // The last strip is stored short, while a tile keeps its full size and is padded by
        // Encode.
        chunk.storedRows = tiled_ ? chunkRows_ : chunk.rows;
        chunks.push_back(chunk);
      }
    }
  }
  Run(chunks);
}

// At most a few chunks per worker wait to be written.
void TiffPlaneEncoder::Run(std::span<const Chunk> chunks) {
  const size_t count = chunks.size();
  const auto threads = static_cast<unsigned>(std::min<size_t>(WorkerCount(), count));
  // Slots are reused in turn: with 8 threads there are 16, and chunk 16 takes slot 0 once chunk 0
  // is written.
  std::vector<EncodedChunk> window(size_t{threads} * 2);
  std::mutex lock;
  std::condition_variable changed;
  size_t nextToEncode = 0;
  size_t nextToWrite = 0;
  bool stop = false;
  // Holds the first failure of a worker; later ones are dropped.
  std::exception_ptr error;

  const auto work = [&] {
    Scratch scratch;
    std::unique_lock guard(lock);
    for (;;) {
      // A chunk's slot is free once the chunk a window before it is written.
      changed.wait(
          guard, [&] { return stop || nextToEncode >= count || nextToEncode < nextToWrite + window.size(); });
      if (stop || nextToEncode >= count) return;
      // Claimed under the lock, so no two workers get the same chunk; the encoding itself runs
      // unlocked.
      const size_t index = nextToEncode++;
      EncodedChunk& slot = window[index % window.size()];
      guard.unlock();
      // An exception leaving a thread's function would end the process, so it is stored here for
      // Run to rethrow on the calling thread.
      try {
        Encode(chunks[index], scratch, slot);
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
  // Has to run on every way out of Run: the workers use its locals by reference, and destroying a
  // thread that was not joined ends the process.
  const auto finish = [&] {
    {
      // Setting the flag under the lock keeps a worker from missing the wake-up between testing
      // its condition and going to sleep.
      const std::lock_guard guard(lock);
      stop = true;
    }
    changed.notify_all();
    for (std::thread& worker : workers)
      worker.join();
    workers.clear();
  };
  // Also covers a thread that cannot be started: those already running are stopped and joined
  // before the exception goes on.
  try {
    for (unsigned i = 0; i < threads; ++i)
      workers.emplace_back(work);
    for (size_t k = 0; k < count; ++k) {
      EncodedChunk& slot = window[k % window.size()];
      {
        std::unique_lock guard(lock);
        // After a failure some slots never become ready, so the error must end the wait too.
        changed.wait(guard, [&] { return slot.ready || error; });
        if (error) break;
      }
      const uint32_t index = chunks[k].index;
      tiff_.ForgetErrors();
      // No lock is needed for the slot's bytes here: workers leave the slot alone until
      // nextToWrite moves past this chunk.
      const auto written = tiled_ ? TIFFWriteRawTile(tiff_.get(), index, slot.bytes.data() + slot.offset,
                                                     static_cast<tmsize_t>(slot.size))
                                  : TIFFWriteRawStrip(tiff_.get(), index, slot.bytes.data() + slot.offset,
                                                      static_cast<tmsize_t>(slot.size));
      if (written != static_cast<tmsize_t>(slot.size))
        tiff_.Fail(std::string("cannot write ") + (tiled_ ? "tile " : "strip ") + std::to_string(index));
      {
        const std::lock_guard guard(lock);
        slot.ready = false;
        nextToWrite = k + 1;
      }
      changed.notify_all();
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  // Read without the lock, since the workers have been joined.
  if (error) std::rethrow_exception(error);
}

// Runs on several workers at once, each with its own scratch and slot.
void TiffPlaneEncoder::Encode(const Chunk& chunk, Scratch& scratch, EncodedChunk& out) const {
  const size_t rowBytes = size_t{chunk.storedWidth} * step_;
  const size_t rawBytes = rowBytes * chunk.storedRows;
  // Uncompressed chunks are gathered where they are written from.
  std::vector<uint8_t>& raw = compression_ == COMPRESSION_NONE ? out.bytes : scratch.raw;
  // Keeps bytes of an earlier chunk when the buffer is reused. Gather overwrites just the pixels
  // inside the image, so a cut tile needs the fill below or it would store those leftovers.
  raw.resize(rawBytes);
  // Past the image's right and bottom a tile holds paper.
  if (chunk.columns < chunk.storedWidth || chunk.rows < chunk.storedRows)
    std::fill(raw.begin(), raw.end(), complement_ ? 0 : 255);
  for (uint32_t y = 0; y < chunk.rows; ++y)
    Gather(chunk, y, raw.data() + y * rowBytes);
  if (compression_ == COMPRESSION_NONE) {
    out.offset = 0;
    out.size = rawBytes;
    return;
  }
  // Clearing the bytes and rewinding makes the offsets libtiff reports count from the start of
  // this chunk's own stream.
  scratch.stream.bytes.clear();
  scratch.stream.position = 0;
  {
    // The block ends this handle's life before the stream's buffer is swapped away.
    TiffHandle memory(tiff_.File(), scratch.stream);
    TIFF* tif = memory.get();
    // Contiguous even for a planar file, whose chunks hold one sample per pixel. As many rows per
    // strip as the chunk stores make the whole chunk strip 0.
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
    // The strip does not start at 0, since the TIFF header comes before it; Run adds this offset
    // when it writes.
    out.offset = TIFFGetStrileOffset(tif, 0);
    out.size = TIFFGetStrileByteCount(tif, 0);
  }
  if (out.offset + out.size > scratch.stream.bytes.size()) tiff_.Fail("a compressed strip went missing");
  // The chunk takes the stream's buffer and leaves its own, grown by an earlier chunk, for the next.
  out.bytes.swap(scratch.stream.bytes);
}

// Fills `out` with row `y` of the chunk: `columns` pixels of its samples from its left on.
void TiffPlaneEncoder::Gather(const Chunk& chunk, uint32_t y, uint8_t* out) const {
  // XOR with 255 is 255 - v for a byte, 200 becoming 55; XOR with 0 leaves it alone.
  const uint8_t flip = complement_ ? 255 : 0;
  // Each channel is spread over every step_-th byte: with 4 contiguous samples, pixel 5 of channel
  // 2 lands at 5 × 4 + 2 = 22.
  for (size_t s = 0; s < step_; ++s) {
    // The planes are as wide as the image even when the chunk is a narrower tile, so rows advance
    // by width_.
    const uint8_t* in = chunk.planes[chunk.pass + s] + size_t{y} * width_ + chunk.left;
    uint8_t* at = out + s;
    for (size_t x = 0; x < chunk.columns; ++x)
      at[x * step_] = static_cast<uint8_t>(in[x] ^ flip);
  }
}

// Needs no encoder or open TIFF; `file` serves the message alone.
void CheckCompressionAvailable(const std::filesystem::path& file, TiffCompression compression) {
  if (TIFFIsCODECConfigured(CompressionTag(compression)) != 1)
    ThrowImageIoError(file, std::string("the installed libtiff cannot write ") +
                                CompressionName(compression) + " compression");
}

}  // namespace inktrap::host
