// Ctrl-C as a request to stop: the first SIGINT only sets a flag that the library polls through
// HostProgress and that the tool checks between its stages; a second one ends the process at once, for
// a stage that never polls.
#pragma once

namespace inktrap::cli {

void InstallInterruptHandler();
bool InterruptRequested();
// Throws CliError(kExitInterrupted) once Ctrl-C was pressed, so that nothing is written after it.
void ThrowIfInterrupted();

}  // namespace inktrap::cli
