// The library's progress reports as a bar on stderr, and Ctrl-C as its cancellation answer.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "inktrap/inktrap.h"

namespace inktrap::cli {

// Safe to use from several threads at once: each line is drawn whole.
class TerminalProgress final : public HostProgress {
 public:
  // The bar is drawn only when stderr is a terminal and `quiet` is false, so that logs and pipes stay
  // clean; cancellation works either way. `label` names the first phase.
  TerminalProgress(std::string label, bool quiet);
  // Erases the bar, so that a message that follows starts on a clean line.
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  // Starts a phase of the work under `label`, shown alone until a report gives it a figure: reading and
  // writing report nothing, trapping reports as the library works.
  void Begin(std::string label);
  // Erases the bar until the next phase or report draws it again. Anything printed to stderr while the
  // bar is up must come after this, or it lands on the bar's line.
  void Clear();

  bool IsCancelled() override;
  void Report(int32_t done, int32_t total) override;

 private:
  void Erase();

  std::mutex mutex_;
  std::string label_;
  bool visible_;
  bool drawn_ = false;
  int lastPercent_ = -1;
};

}  // namespace inktrap::cli
