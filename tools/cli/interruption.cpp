#include "interruption.h"

#include <signal.h>

#include <csignal>

#include "cli_error.h"
#include "io/atomic_file.h"

namespace inktrap::cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t stopSignal = 0;

void OnStopSignal(int signal) {
  if (stopSignal == 0) {
    stopSignal = signal;
    return;
  }
  host::AtomicFile::RemoveTemporaries();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // One handler at a time: the second signal's cleanup must not run inside the first's.
  for (int signal : kStopSignals)
    sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  // A parent may have blocked these; they must still reach the tool.
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : kStopSignals) {
    sigaction(signal, &action, nullptr);
    sigaddset(&stops, signal);
  }
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

bool InterruptRequested() {
  return stopSignal != 0;
}

void ThrowIfInterrupted() {
  if (InterruptRequested()) ThrowInterrupted();
}

void ThrowInterrupted() {
  throw CliError(static_cast<ExitCode>(128 + (stopSignal != 0 ? stopSignal : SIGINT)),
                 "interrupted; nothing was written");
}

}  // namespace inktrap::cli
