// The library's progress reports as a bar on stderr, and Ctrl-C as its cancellation answer.
#pragma once

#include <cstdint>
#include <string>

#include "inktrap/inktrap.h"

namespace inktrap::cli {

class TerminalProgress final : public HostProgress {
 public:
  // The bar is drawn only when stderr is a terminal and `quiet` is false, so that logs and pipes stay
  // clean; cancellation works either way.
  TerminalProgress(std::string label, bool quiet);
  // Erases the bar, so that a message that follows starts on a clean line.
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  bool IsCancelled() override;
  void Report(int32_t done, int32_t total) override;

 private:
  std::string label_;
  bool visible_;
  bool drawn_ = false;
  int lastPercent_ = -1;
};

}  // namespace inktrap::cli
