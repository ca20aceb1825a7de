// Ctrl-C (SIGINT), SIGTERM and SIGHUP as a request to stop: the first only sets a flag that the library
// polls through HostProgress and that the tool checks between its stages, before anything is put in
// place; a second one removes every temporary file and ends the process at once, for a stage that never
// polls.
#pragma once

namespace inktrap::cli {

void InstallInterruptHandler();
bool InterruptRequested();
// Throws CliError (128 + the signal: 130 for Ctrl-C) once a stop was requested, so that nothing is written
// after it.
void ThrowIfInterrupted();
// For the library's cancellation, which the tool answers only once a stop was requested: throws that
// CliError, or Ctrl-C's.
[[noreturn]] void ThrowInterrupted();

}  // namespace inktrap::cli
