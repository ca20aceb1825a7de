#include "page_bands.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "heap_memory.h"
#include "raster_rect.h"

namespace inktrap::cli {

namespace {

constexpr uint8_t kPaper = 255;
constexpr int32_t kSmallestMargin = 20;
constexpr int32_t kMaxSpotInks = 64;
constexpr int64_t kMostBands = 4096;
// How often the calling thread, once its own band is done, looks at cancellation and redraws progress.
constexpr std::chrono::milliseconds kPollInterval{20};

int32_t WholePixels(double width) {
  return width > 0 ? static_cast<int32_t>(std::min(width, 1e6)) : 0;
}

bool Contains(const Rect& outer, const Rect& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Rows [top, bottom) of the page as a raster of their own, whose bounds are the band's rows.
class BandView final : public HostImage {
 public:
  BandView(const BandPlanes& planes, int32_t top, int32_t bottom, const Rect& band)
      : planes_(planes),
        offset_(static_cast<size_t>(top - planes.firstRow) * static_cast<size_t>(planes.width)),
        height_(bottom - top),
        bounds_{band.left, band.top - top, band.right, band.bottom - top},
        writable_{0, band.top - top, planes.width, band.bottom - top} {}

  int32_t Width() override { return planes_.width; }
  int32_t Height() override { return height_; }
  void GetBounds(Rect* bounds) override {
    if (bounds != nullptr) *bounds = bounds_;
  }
  void Prepare(int32_t, int32_t) override {}

  bool ReadChannel(uint8_t* buffer, int32_t channel, const Rect* rect, int32_t) override {
    if (buffer == nullptr || rect == nullptr || host::IsEmpty(*rect)) return false;
    const bool known = channel >= 0 && static_cast<size_t>(channel) < planes_.source.size();
    const bool inside = Contains({0, 0, planes_.width, height_}, *rect);
    if (!known || !inside) std::memset(buffer, kPaper, host::RectArea(*rect));
    if (!known) return false;
    const uint8_t* plane = planes_.source[static_cast<size_t>(channel)] + offset_;
    host::ForEachRowSpan(*rect, planes_.width, height_, [&](int32_t y, int32_t x0, int32_t x1, size_t at) {
      std::memcpy(buffer + at, plane + Index(x0, y), static_cast<size_t>(x1 - x0));
    });
    return inside;
  }

  bool WriteChannel(const uint8_t* buffer, int32_t channel, const Rect* rect) override {
    if (buffer == nullptr || rect == nullptr || host::IsEmpty(*rect)) return false;
    // The channel of a source the parameters send nowhere.
    if (channel == -1) return true;
    const int32_t plane = channel - kDestinationChannels;
    if (plane < 0 || static_cast<size_t>(plane) >= planes_.destination.size()) return false;
    // Rows outside the band belong to another band, which another thread may be writing.
    if (!Contains(writable_, *rect)) return false;
    uint8_t* target = planes_.destination[static_cast<size_t>(plane)];
    if (target == nullptr) return true;
    target += offset_;
    host::ForEachRowSpan(*rect, planes_.width, height_, [&](int32_t y, int32_t x0, int32_t x1, size_t at) {
      std::memcpy(target + Index(x0, y), buffer + at, static_cast<size_t>(x1 - x0));
    });
    return true;
  }

  // The page has no selection and no break marks: AutoTrap reads neither.
  void ReadMask(uint8_t* buffer, const Rect* rect) override { Clear(buffer, rect); }
  void ReadMarkers(uint8_t* buffer, const Rect* rect, int32_t) override { Clear(buffer, rect); }

 private:
  static void Clear(uint8_t* buffer, const Rect* rect) {
    if (buffer != nullptr && rect != nullptr && !host::IsEmpty(*rect))
      std::memset(buffer, 0, host::RectArea(*rect));
  }
  size_t Index(int32_t x, int32_t y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(planes_.width) + static_cast<size_t>(x);
  }

  const BandPlanes& planes_;
  size_t offset_;
  int32_t height_;
  Rect bounds_;
  Rect writable_;
};

// What the bands of one page share: the stop that reaches all of them and the rows each has done.
struct BandGroup {
  explicit BandGroup(int32_t bands) : rowsDone(new std::atomic<int64_t>[static_cast<size_t>(bands)]()) {}

  void Stop() { stop.store(true, std::memory_order_relaxed); }
  bool Stopped() const { return stop.load(std::memory_order_relaxed); }
  int64_t RowsDone(int32_t bands) const {
    int64_t rows = 0;
    for (int32_t band = 0; band < bands; ++band)
      rows += rowsDone[static_cast<size_t>(band)].load(std::memory_order_relaxed);
    return rows;
  }

  std::atomic<bool> stop{false};
  std::unique_ptr<std::atomic<int64_t>[]> rowsDone;
};

// A band's reports as rows of the band. Only on the calling thread does it ask the page and report to it.
class BandProgress final : public HostProgress {
 public:
  BandProgress(BandGroup& group, int32_t band, int32_t bands, int32_t rows, int32_t pageRows,
               HostProgress& page)
      : group_(group),
        band_(band),
        bands_(bands),
        rows_(rows),
        pageRows_(pageRows),
        page_(page),
        caller_(std::this_thread::get_id()) {}

  bool IsCancelled() override {
    if (OnCaller() && page_.IsCancelled()) group_.Stop();
    return group_.Stopped();
  }
  void Report(int32_t done, int32_t total) override {
    if (total <= 0) return;
    const int64_t rows = int64_t{rows_} * std::clamp(done, 0, total) / total;
    group_.rowsDone[static_cast<size_t>(band_)].store(rows, std::memory_order_relaxed);
    if (OnCaller()) page_.Report(static_cast<int32_t>(group_.RowsDone(bands_)), pageRows_);
  }

 private:
  bool OnCaller() const { return std::this_thread::get_id() == caller_; }

  BandGroup& group_;
  int32_t band_;
  int32_t bands_;
  int32_t rows_;
  int32_t pageRows_;
  HostProgress& page_;
  std::thread::id caller_;
};

// The page's converter for every band at once. AutoTrap never converts a colour, but a converter may
// keep state between conversions (lcms2 caches the last colour in its transform), so bands take turns.
class SharedConverter final : public HostColorConverter {
 public:
  explicit SharedConverter(HostColorConverter& converter) : converter_(converter) {}

  void ConvertColor(int32_t a, int32_t b, const uint8_t* ink0, const uint8_t* ink1, const uint8_t* ink2,
                    const uint8_t* ink3, uint8_t* hue, uint8_t* saturation, uint8_t* value, int32_t c,
                    int32_t d) override {
    const std::lock_guard lock(mutex_);
    converter_.ConvertColor(a, b, ink0, ink1, ink2, ink3, hue, saturation, value, c, d);
  }

 private:
  HostColorConverter& converter_;
  std::mutex mutex_;
};

struct Band {
  Band(const BandPlanes& planes, int32_t top, int32_t bottom, const Rect& band, BandProgress progressOf,
       HostColorConverter* converter)
      : rows(band.bottom - band.top),
        view(planes, top, bottom, band),
        progress(progressOf),
        context{&view, &memory, &progress, converter} {}

  int32_t rows;
  BandView view;
  host::HeapMemory memory;
  BandProgress progress;
  HostContext context;
};

}  // namespace

BandPlanes PlanesOf(const host::SeparatedImage& source, host::SeparatedImage& destination) {
  BandPlanes planes{source.width, source.height, 0, {}, {}};
  for (size_t channel = 0; channel < source.planes.size(); ++channel) {
    planes.source.push_back(source.planes[channel].data());
    planes.destination.push_back(destination.planes[channel].data());
  }
  return planes;
}

void MapIntoDestination(TrapParams& params, int32_t channels) {
  params.channelMap.clear();
  for (int32_t channel = 0; channel < channels; ++channel)
    params.channelMap.emplace(channel, DestinationChannel(channel));
}

int32_t BandMargin(const TrapParams& params) {
  // The reach M the library states for AutoTrap: p + d (n + w + 2 W + 24). d, the longest chain of inks
  // each spreading into one decided before it, is bounded here rather than traced through the rules: a
  // chain takes each decision once, and the process inks are one decision, each spot ink of the list one.
  const int32_t w = WholePixels(params.autoTrapWidth);
  const int32_t widest = std::max(w, WholePixels(params.autoSecondWidth));
  const int32_t n = std::max(widest, kSmallestMargin);
  const int32_t p = params.autoProcessTrapOn != 0 ? std::max(w, 1) : 0;
  const int32_t d = 1 + std::clamp(params.inkCount, 0, kMaxSpotInks);
  return p + d * (n + w + 2 * widest + 24);
}

int32_t BandCount(int32_t top, int32_t bottom, const TrapParams& params) {
  const int64_t fitting = (int64_t{bottom} - top) / (4 * int64_t{BandMargin(params)});
  return static_cast<int32_t>(std::clamp<int64_t>(fitting, 1, kMostBands));
}

std::vector<std::pair<int32_t, int32_t>> SplitRows(int32_t top, int32_t bottom, int32_t bands) {
  const int64_t rows = int64_t{bottom} - top;
  std::vector<std::pair<int32_t, int32_t>> split;
  for (int64_t band = 0; band < bands; ++band)
    split.emplace_back(static_cast<int32_t>(top + rows * band / bands),
                       static_cast<int32_t>(top + rows * (band + 1) / bands));
  return split;
}

int32_t WorseResult(int32_t a, int32_t b) {
  const auto rank = [](int32_t result) {
    static constexpr int32_t kRanks[] = {0, 1, 4, 2, 3};
    return result >= 0 && result <= 4 ? kRanks[result] : 5;
  };
  return rank(a) >= rank(b) ? a : b;
}

int32_t TrapInBands(const BandPlanes& planes, const Rect& area, const TrapParams& params, int32_t bands,
                    unsigned threads, HostProgress& page, HostColorConverter* converter, BandSlice slice) {
  bands = std::clamp(bands, 1, std::max(area.bottom - area.top, 1));
  const std::vector<std::pair<int32_t, int32_t>> split = SplitRows(area.top, area.bottom, bands);
  slice.first = std::clamp(slice.first, 0, bands);
  slice.last = std::clamp(slice.last, slice.first, bands);
  const int32_t count = slice.last - slice.first;
  if (count == 0) return 0;
  const int32_t rows = std::max(
      split[static_cast<size_t>(slice.last) - 1].second - split[static_cast<size_t>(slice.first)].first, 1);
  const int32_t margin = BandMargin(params);
  std::unique_ptr<SharedConverter> shared;
  if (converter != nullptr) shared = std::make_unique<SharedConverter>(*converter);

  BandGroup group(count);
  // A stop asked for already reaches every band at its first poll, before any writes a row.
  if (page.IsCancelled()) group.Stop();
  std::vector<std::unique_ptr<Band>> hosts;
  for (int32_t index = 0; index < count; ++index) {
    const auto& [first, end] = split[static_cast<size_t>(slice.first + index)];
    const int32_t top = std::max(first - margin, 0);
    const int32_t bottom = std::min(end + margin, planes.height);
    const BandProgress progress(group, index, count, end - first, rows, page);
    hosts.push_back(std::make_unique<Band>(planes, top, bottom, Rect{area.left, first, area.right, end},
                                           progress, shared.get()));
  }

  std::vector<int32_t> results(static_cast<size_t>(count), 0);
  std::atomic<int32_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  int32_t running = 0;
  // Each thread takes the next band until none is left, so that a thread whose bands are light takes more.
  const auto trap = [&] {
    for (int32_t band = next++; band < count; band = next++) {
      Band& host = *hosts[static_cast<size_t>(band)];
      const int32_t result = AutoTrap(&host.context, &params);
      results[static_cast<size_t>(band)] = result;
      // The library's last report may stop short of its total.
      if (result <= 1) group.rowsDone[static_cast<size_t>(band)].store(host.rows);
      // Once one band fails, the page fails: the others need not finish.
      if (result >= 2 && result != 3) group.Stop();
    }
  };
  {
    // Declared last, so that the threads are joined before anything they use goes.
    std::vector<std::jthread> workers;
    const int32_t helpers = std::min<int32_t>(static_cast<int32_t>(std::max(threads, 1u)), count) - 1;
    for (int32_t worker = 0; worker < helpers; ++worker) {
      {
        const std::lock_guard lock(mutex);
        ++running;
      }
      try {
        workers.emplace_back([&] {
          trap();
          const std::lock_guard lock(mutex);
          --running;
          finished.notify_one();
        });
      } catch (...) {
        group.Stop();
        throw;
      }
    }
    trap();
    std::unique_lock lock(mutex);
    while (running > 0) {
      finished.wait_for(lock, kPollInterval);
      lock.unlock();
      if (page.IsCancelled()) group.Stop();
      page.Report(static_cast<int32_t>(group.RowsDone(count)), rows);
      lock.lock();
    }
  }
  page.Report(static_cast<int32_t>(group.RowsDone(count)), rows);
  int32_t worst = 0;
  for (const int32_t result : results)
    worst = WorseResult(worst, result);
  return worst;
}

}  // namespace inktrap::cli
