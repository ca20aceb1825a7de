/*
 * Starts a program with its output and error streams tied to two pipes, reads both until they end,
 * then reaps the child and reports how it finished. Small owner types close the descriptors, free
 * the spawn actions and reap the child, so an exception at any step leaves nothing behind. The
 * order matters: the parent's write ends are closed before reading starts, and the normal wait
 * comes only after both pipes have ended.
 */
#include "render/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace inktrap::render {

namespace {

// The generic category lets callers compare the code with std::errc values, as is done to
// recognise a program that was not found.
[[noreturn]] void ThrowSystemError(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// The posix_spawn functions return their error number instead of setting errno, so it is passed in
// directly.
void Check(int error, const std::string& what) {
  if (error != 0) ThrowSystemError(error, what);
}

// Sole owner of one descriptor, with -1 for none. Copying is barred because two owners would close
// the same number twice.
class Descriptor {
 public:
  Descriptor() = default;
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return descriptor_; }
  void Reset(int descriptor) {
    Close();
    descriptor_ = descriptor;
  }
  // May be called repeatedly: after the first call there is nothing left to close.
  void Close() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_ = -1;
};

struct Pipe {
  Pipe() {
    std::array<int, 2> ends{};
    // Close-on-exec, so that a child started meanwhile by another thread does not hold our write end open.
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) ThrowSystemError(errno, "cannot create a pipe");
    read.Reset(ends[0]);
    write.Reset(ends[1]);
  }
  Descriptor read;
  Descriptor write;
};

class SpawnActions {
 public:
  SpawnActions() { Check(::posix_spawn_file_actions_init(&actions_), "cannot prepare a child process"); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Owns a started child until it is reaped. Leaving early (an exception while its output is read) kills
// it first: it might be blocked on a pipe that nobody reads any more.
class ChildReaper {
 public:
  explicit ChildReaper(pid_t child) : child_(child) {}
  ~ChildReaper() {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    Wait();
  }
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

  int Wait() {
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the process number may be given to another process, so it is forgotten here and
    // the destructor sends no signal.
    child_ = 0;
    return status;
  }

 private:
  pid_t child_;
};

// The sink never grows past the limit, so the subtraction cannot wrap; a full sink takes zero
// bytes.
void Append(std::string& sink, const char* data, size_t size) {
  sink.append(data, std::min(size, kMaxCapturedBytes - sink.size()));
}

}  // namespace

// Needs at least one argument, the program itself.
ChildOutcome RunChildProcess(const std::vector<std::string>& arguments) {
  // Holds pointers into the caller's strings, which outlive the call, and ends with the null
  // pointer that the spawn call requires.
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  Pipe output;
  Pipe errors;
  // The child carries these out in the order they are added, so the pipes must be duplicated
  // before the higher descriptors are closed.
  SpawnActions actions;
  Check(::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0),
        "cannot prepare a child process");
  Check(::posix_spawn_file_actions_adddup2(actions.get(), output.write.get(), STDOUT_FILENO),
        "cannot prepare a child process");
  Check(::posix_spawn_file_actions_adddup2(actions.get(), errors.write.get(), STDERR_FILENO),
        "cannot prepare a child process");
  // Descriptors that others opened without close-on-exec (an output file being written, say) stay ours.
  Check(::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1),
        "cannot prepare a child process");
  pid_t child = 0;
  Check(::posix_spawnp(&child, argv[0], actions.get(), nullptr, argv.data(), environ),
        "cannot run " + arguments[0]);
  ChildReaper reaper(child);
  // Our copies of the write ends must go, or the pipes would never report their end.
  output.write.Close();
  errors.write.Close();

  ChildOutcome outcome;
  std::array<pollfd, 2> polled{{{output.read.get(), POLLIN, 0}, {errors.read.get(), POLLIN, 0}}};
  const std::array<Descriptor*, 2> ends{&output.read, &errors.read};
  const std::array<std::string*, 2> sinks{&outcome.output, &outcome.errors};
  std::array<char, 1 << 16> buffer;
  // Counts the pipes that have not yet ended.
  for (size_t open = polled.size(); open > 0;) {
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      ThrowSystemError(errno, "cannot read from " + arguments[0]);
    }
    for (size_t i = 0; i < polled.size(); ++i) {
      // Any event counts, not just POLLIN: a closed pipe may report only a hang-up, and the read
      // below then returns 0.
      if (polled[i].fd < 0 || polled[i].revents == 0) continue;
      // One read per ready pipe and round, so a busy stream cannot starve the other.
      const ssize_t count = ::read(polled[i].fd, buffer.data(), buffer.size());
      if (count < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        ThrowSystemError(errno, "cannot read from " + arguments[0]);
      }
      if (count > 0) {
        Append(*sinks[i], buffer.data(), static_cast<size_t>(count));
        continue;
      }
      ends[i]->Close();
      // poll skips negative descriptors.
      polled[i].fd = -1;
      --open;
    }
  }

  // Waiting before the pipes are drained could hang, with the child blocked on a full pipe.
  const int status = reaper.Wait();
  if (WIFEXITED(status)) {
    outcome.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

}  // namespace inktrap::render
