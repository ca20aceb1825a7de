// Running a program as a child process with an argument vector, never through a shell, and collecting
// what it writes.
#pragma once

#include <string>
#include <vector>

namespace inktrap::render {

struct ChildOutcome {
  // The exit status, or -1 when a signal ended the child.
  int exitCode = -1;
  // The signal that ended the child; 0 when it exited.
  int signal = 0;
  // Its standard output and standard error, each cut off after kMaxCapturedBytes.
  std::string output;
  std::string errors;
};

// More than any honest child writes; past it the rest is read and dropped, so that a program that never
// stops printing costs no memory.
inline constexpr size_t kMaxCapturedBytes = size_t{16} << 20;

// Runs `arguments[0]`, looked up on PATH, with `arguments` as its argument vector, the environment of this
// process, standard input from /dev/null and no other descriptor of ours. Both output pipes are drained
// together, so that the child never blocks on a full one. Throws std::system_error when the child cannot
// be started (std::errc::no_such_file_or_directory: no such program on PATH).
ChildOutcome RunChildProcess(const std::vector<std::string>& arguments);

}  // namespace inktrap::render
