#include "row_trap.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "no_trap_areas.h"
#include "page_bands.h"
#include "second_spreads.h"

namespace inktrap::cli {

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One slice of the first pass as rows done of the area's.
class SliceProgress final : public HostProgress {
 public:
  SliceProgress(HostProgress& page, int32_t rowsBefore, int32_t areaRows)
      : page_(page), rowsBefore_(rowsBefore), areaRows_(areaRows) {}
  bool IsCancelled() override { return page_.IsCancelled(); }
  void Report(int32_t done, int32_t) override { page_.Report(rowsBefore_ + done, areaRows_); }

 private:
  HostProgress& page_;
  int32_t rowsBefore_;
  int32_t areaRows_;
};

// The second spreads move no bar of their own: they follow the first pass a band behind.
class StopOnly final : public HostProgress {
 public:
  explicit StopOnly(HostProgress& page) : page_(page) {}
  bool IsCancelled() override { return page_.IsCancelled(); }
  void Report(int32_t, int32_t) override {}

 private:
  HostProgress& page_;
};

class RowTrapper {
 public:
  RowTrapper(const RowTrapJob& job, RowStore& source, RowStore& result, TrappedRows* sink,
             HostProgress& progress, HostColorConverter* converter, PageReport& report)
      : job_(job),
        source_(source),
        result_(result),
        sink_(sink),
        progress_(progress),
        converter_(converter),
        report_(report),
        bands_(std::clamp(job.bands, 1, std::max(job.area.bottom - job.area.top, 1))),
        split_(SplitRows(job.area.top, job.area.bottom, bands_)),
        margin_(BandMargin(job.params)),
        seconds_(job.trap ? job.secondSpreads.size() : 0, 0) {}

  int32_t Run() {
    const int32_t height = source_.Height();
    const int32_t atOnce = std::max(job_.bandsAtOnce, 1);
    int32_t worst = 0;
    // From the top, whatever an earlier pass over the page left in the stores.
    source_.Restart();
    result_.Restart();
    while (finalRows_ < height) {
      const int32_t until = std::min(trapped_ + atOnce, bands_);
      // The last bands take the rows below the area with them.
      const int32_t need = until < bands_ ? split_[static_cast<size_t>(until) - 1].second + margin_ : height;
      source_.ReachDown(need);
      result_.ReachDown(need);
      if (job_.trap && trapped_ < until) {
        SliceProgress slice(progress_, BandTop(trapped_) - job_.area.top,
                            std::max(job_.area.bottom - job_.area.top, 1));
        const Clock::time_point start = Clock::now();
        worst = WorseResult(worst, TrapInBands(Planes(), job_.area, job_.params, bands_, job_.threads, slice,
                                               converter_, {trapped_, until}));
        report_.trapSeconds += Seconds(start);
        if (worst >= 2) return worst;
      }
      trapped_ = until;
      const int32_t secondsDone = LaySeconds(worst);
      if (worst >= 2) return worst;
      // Rows a second spread may still read as its band's margin stay unrestored until it has.
      const bool allLaid = std::min(trapped_, secondsDone) == bands_;
      const int32_t readAgain = seconds_.empty() ? 0 : margin_;
      Finish(allLaid ? height : std::min(BandTop(trapped_), BandTop(secondsDone) - readAgain));
      // What the bands still to trap, and the second spreads still to lay, read of the rows above them.
      int32_t keep = finalRows_;
      for (const int32_t band : {trapped_, secondsDone})
        if (band < bands_) keep = std::min(keep, BandTop(band) - margin_);
      source_.Forget(keep);
      result_.Forget(keep);
    }
    return worst;
  }

 private:
  // The first row of band `band`; the area's bottom past the last.
  int32_t BandTop(int32_t band) const {
    return band < bands_ ? split_[static_cast<size_t>(band)].first : job_.area.bottom;
  }

  BandPlanes Planes() {
    BandPlanes planes{source_.Width(), source_.Height(), source_.Top(), {}, {}};
    for (size_t channel = 0; channel < source_.Channels(); ++channel) {
      planes.source.push_back(source_.Row(channel, source_.Top()));
      planes.destination.push_back(result_.Row(channel, result_.Top()));
    }
    return planes;
  }

  // Each second spread follows the first pass, and each the one before it, by a band, since a band reads
  // its neighbours' rows; the bands every pass has finished.
  int32_t LaySeconds(int32_t& worst) {
    int32_t ahead = trapped_;
    // Rules that select nothing select no second spread either.
    if (worst != 0) return ahead;
    for (size_t k = 0; k < seconds_.size(); ++k) {
      const int32_t until = ahead == bands_ ? bands_ : std::max(ahead - 1, seconds_[k]);
      if (seconds_[k] < until) {
        StopOnly quiet(progress_);
        const Clock::time_point start = Clock::now();
        worst = WorseResult(
            worst, LaySecondSpread(source_, result_, job_.params, job_.area, bands_, {seconds_[k], until},
                                   job_.secondSpreads[k], job_.threads, quiet, converter_));
        report_.trapSeconds += Seconds(start);
        if (worst >= 2) return 0;
        seconds_[k] = until;
      }
      ahead = seconds_[k];
    }
    return ahead;
  }

  // Rows [finalRows_, end) are done: their kept areas go back to the rows as read, and on.
  void Finish(int32_t end) {
    if (end <= finalRows_) return;
    host::RowWindow before = source_.View();
    host::RowWindow after = result_.View();
    const auto skip = static_cast<size_t>(finalRows_ - before.top) * static_cast<size_t>(before.width);
    for (size_t channel = 0; channel < before.planes.size(); ++channel) {
      before.planes[channel] += skip;
      after.planes[channel] += skip;
    }
    before.top = after.top = finalRows_;
    before.bottom = after.bottom = end;
    PageMask kept;
    if (job_.keptRows) {
      kept = job_.keptRows(finalRows_, end);
      report_.noTrap.pixels += std::count(kept.begin(), kept.end(), 1);
      std::vector<uint8_t*> planes;
      for (size_t channel = 0; channel < result_.Channels(); ++channel)
        planes.push_back(result_.Row(channel, finalRows_));
      report_.noTrap.restoredPixels += RestoreUntrappedRows(before, planes, kept.data());
    }
    CountChangedRows(before, after, report_);
    if (sink_ != nullptr) sink_->Add(before, after, kept.empty() ? nullptr : kept.data());
    finalRows_ = end;
  }

  const RowTrapJob& job_;
  RowStore& source_;
  RowStore& result_;
  TrappedRows* sink_;
  HostProgress& progress_;
  HostColorConverter* converter_;
  PageReport& report_;
  int32_t bands_;
  std::vector<std::pair<int32_t, int32_t>> split_;
  int32_t margin_;
  // Bands the first pass, and each second spread, has laid.
  int32_t trapped_ = 0;
  std::vector<int32_t> seconds_;
  int32_t finalRows_ = 0;
};

}  // namespace

int32_t TrapRows(const RowTrapJob& job, RowStore& source, RowStore& result, TrappedRows* sink,
                 HostProgress& progress, HostColorConverter* converter, PageReport& report) {
  return RowTrapper(job, source, result, sink, progress, converter, report).Run();
}

}  // namespace inktrap::cli
