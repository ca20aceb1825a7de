#include "interruption.h"

#include <signal.h>

#include <csignal>

#include "cli_error.h"

namespace inktrap::cli {

namespace {

volatile std::sig_atomic_t interruptRequested = 0;

void OnInterrupt(int) {
  interruptRequested = 1;
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND: the second Ctrl-C gets the default action and ends the process.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  // A parent may have blocked SIGINT; Ctrl-C must still reach the tool.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
}

bool InterruptRequested() {
  return interruptRequested != 0;
}

void ThrowIfInterrupted() {
  if (InterruptRequested()) throw CliError(kExitInterrupted, "interrupted; nothing was written");
}

}  // namespace inktrap::cli
