// How the tool ends: every failure becomes one line on stderr and one of these exit codes.
#pragma once

#include <stdexcept>
#include <string>

namespace inktrap::cli {

enum ExitCode : int {
  kExitSuccess = 0,
  // An input could not be read or an output could not be written: missing, damaged or unsupported files,
  // sizes that disagree, an output that would replace an input. Also an unforeseen failure of the tool.
  kExitFileError = 1,
  // The command line or the parameters file asks for something invalid.
  kExitUsageError = 2,
  // The library found nothing to do (no edge in the selection, no edge in an edge file, trap rules that
  // select nothing).
  kExitNothingToDo = 3,
  // The library or the tool could not get the memory it needed.
  kExitOutOfMemory = 4,
  // Stopped by Ctrl-C (128 + SIGINT, as a shell reports it); SIGTERM and SIGHUP give 128 + theirs.
  kExitInterrupted = 130,
};

// A failure with its one-line message, by convention "WHAT: REASON" where WHAT names the file or option.
class CliError : public std::runtime_error {
 public:
  CliError(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

// Why BreakEdge, or ManualTrap on a selection, found no edge.
inline constexpr const char* kNoEdgeInSelection =
    ": the selection has no edge inside the image (an empty selection, or one whose outline runs only along "
    "the image frame)";

[[noreturn]] inline void ThrowUsageError(const std::string& message) {
  throw CliError(kExitUsageError, message);
}

}  // namespace inktrap::cli
