// A HostProgress that remembers what it was told and asked, and cancels on cue.
#pragma once

#include <cstdint>
#include <vector>

#include "inktrap/inktrap.h"

namespace inktrap::host {

struct ProgressReport {
  int32_t done, total;
  friend bool operator==(const ProgressReport&, const ProgressReport&) = default;
};

// Polls and reports interleaved as they happened, to check that a caller polls at its report points.
struct ProgressEvent {
  enum class Kind : uint8_t { kPoll, kReport };
  Kind kind;
  int32_t done, total;  // kReport only
  bool answer;          // kPoll only: what IsCancelled returned
};

class RecordingProgress final : public HostProgress {
 public:
  // Polls are numbered from 1. The k-th poll and every later one answer true; k <= 0 never cancels.
  explicit RecordingProgress(int64_t cancelFromPoll = 0) : cancelFromPoll_(cancelFromPoll) {}

  bool IsCancelled() override;
  void Report(int32_t done, int32_t total) override;

  void CancelFromPoll(int64_t k) { cancelFromPoll_ = k; }

  int64_t Polls() const { return polls_; }
  const std::vector<ProgressReport>& Reports() const { return reports_; }
  const std::vector<ProgressEvent>& Events() const { return events_; }
  // Forgets what was recorded and restarts poll numbering; the cancel setting stays.
  void Reset();

 private:
  int64_t cancelFromPoll_;
  int64_t polls_ = 0;
  std::vector<ProgressReport> reports_;
  std::vector<ProgressEvent> events_;
};

}  // namespace inktrap::host
