/*
 * Logs polls and reports in one shared sequence as they arrive, and answers each poll from its
 * running number.
 */
#include "recording_progress.h"

namespace inktrap::host {

bool RecordingProgress::IsCancelled() {
  ++polls_;
  // With cancelFromPoll_ at 3, polls 1 and 2 answer false, 3 and later true.
  const bool answer = cancelFromPoll_ > 0 && polls_ >= cancelFromPoll_;
  events_.push_back({ProgressEvent::Kind::kPoll, 0, 0, answer});
  return answer;
}

void RecordingProgress::Report(int32_t done, int32_t total) {
  reports_.push_back({done, total});
  events_.push_back({ProgressEvent::Kind::kReport, done, total, false});
}

void RecordingProgress::Reset() {
  polls_ = 0;
  reports_.clear();
  events_.clear();
}

}  // namespace inktrap::host
