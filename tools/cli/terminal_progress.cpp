#include "terminal_progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "interruption.h"

namespace inktrap::cli {

namespace {

constexpr int kBarWidth = 40;

}  // namespace

TerminalProgress::TerminalProgress(std::string label, bool quiet)
    : label_(std::move(label)), visible_(!quiet && ::isatty(STDERR_FILENO) == 1) {}

TerminalProgress::~TerminalProgress() {
  Erase();
}

void TerminalProgress::Begin(std::string label) {
  const std::lock_guard lock(mutex_);
  label_ = std::move(label);
  lastPercent_ = -1;
  if (!visible_) return;
  std::fprintf(stderr, "\r\033[K%s", label_.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void TerminalProgress::Clear() {
  const std::lock_guard lock(mutex_);
  Erase();
  // The next report draws the whole bar again.
  lastPercent_ = -1;
}

bool TerminalProgress::IsCancelled() {
  return InterruptRequested();
}

void TerminalProgress::Report(int32_t done, int32_t total) {
  if (!visible_ || total <= 0) return;
  const int percent = static_cast<int>(std::clamp<int64_t>(int64_t{done} * 100 / total, 0, 100));
  const std::lock_guard lock(mutex_);
  // Redraw only when the figure changes; the library may report far more often than a terminal needs.
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  const int filled = percent * kBarWidth / 100;
  const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, ' ');
  std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar.c_str(), percent);
  std::fflush(stderr);
  drawn_ = true;
}

void TerminalProgress::Erase() {
  // Clear to the end of the line rather than print a newline: the bar is transient.
  if (drawn_) std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace inktrap::cli
