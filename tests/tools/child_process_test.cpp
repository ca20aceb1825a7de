/*
 * Runs real programs, mostly scripts given to sh, and compares the ChildOutcome that comes back
 * with what the child wrote and how it ended. The cases cover full pipes, the capture limit,
 * signals, argument passing, inherited descriptors and a program that cannot be started. Each test
 * starts its own children and shares no state with the others.
 */
#include "render/child_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace inktrap::render {
namespace {

struct ChildCase {
  const char* what;
  std::string script;
  // A child that a signal ends is expected with -1 here and the signal's number in the next field;
  // one that exits by itself has signal 0.
  int exitCode;
  int signal;
  // Counts the bytes kept, not the bytes written: a script that writes kMaxCapturedBytes + 100000
  // still expects kMaxCapturedBytes.
  size_t outputBytes;
  size_t errorBytes;
};

TEST(ChildProcess, CollectsBothStreamsAndHowTheChildEnded) {
  const ChildCase cases[] = {
      {"a few bytes each", "printf out; printf error >&2; exit 3", 3, 0, 3, 5},
      // Read one stream to its end before the other and the child blocks on the full pipe of the second.
      {"more than a pipe holds on both, errors first",
       "head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero", 0, 0, 2000000, 3000000},
      {"past the capture limit, still read to the end",
       "head -c " + std::to_string(kMaxCapturedBytes + 100000) + " /dev/zero; echo done >&2", 0, 0,
       kMaxCapturedBytes, 5},
      {"ended by a signal", "printf partial; kill -TERM $$", -1, SIGTERM, 7, 0},
      {"standard input is empty", "cat", 0, 0, 0, 0},
  };
  for (const ChildCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildOutcome outcome = RunChildProcess({"sh", "-c", c.script});
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.signal, c.signal);
    EXPECT_EQ(outcome.output.size(), c.outputBytes);
    EXPECT_EQ(outcome.errors.size(), c.errorBytes);
  }
  // The table compares lengths alone, so this checks the content of a stream once.
  EXPECT_EQ(RunChildProcess({"sh", "-c", "printf out; printf error >&2"}).errors, "error");
}

TEST(ChildProcess, ArgumentsPassAsTheyAreWithoutAShell) {
  const std::vector<std::string> arguments{"printf", "%s|", "$HOME", "a b", "'q'", ";", "-n", "*"};
  // printf repeats its format for each remaining argument, so six arguments give six fields. A
  // shell would have expanded $HOME and * and ended the command at the semicolon.
  EXPECT_EQ(RunChildProcess(arguments).output, "$HOME|a b|'q'|;|-n|*|");
}

TEST(ChildProcess, KeepsOurDescriptorsFromTheChild) {
  // Opened without O_CLOEXEC, so the descriptor would survive an exec unless RunChildProcess keeps
  // it back.
  const int inheritable = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(inheritable, 0);
  const std::string descriptor = "/proc/self/fd/" + std::to_string(inheritable);
  const ChildOutcome outcome = RunChildProcess({"sh", "-c", "test -e " + descriptor});
  ::close(inheritable);
  // test exits with 1 when the path does not exist; 0 would mean that the descriptor is open in
  // the child.
  EXPECT_EQ(outcome.exitCode, 1) << "the child holds " << descriptor;
}

TEST(ChildProcess, MissingProgramIsNoSuchFile) {
  try {
    RunChildProcess({"inktrap-no-such-program"});
    ADD_FAILURE() << "a missing program ran";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
  }
}

}  // namespace
}  // namespace inktrap::render
