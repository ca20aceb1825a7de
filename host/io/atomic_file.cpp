#include "io/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "io/image_io_error.h"

namespace inktrap::host {

namespace {

std::string RandomSuffix() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device device;
  std::uniform_int_distribution<int> pick(0, sizeof(kDigits) - 2);
  std::string suffix(12, '0');
  for (char& c : suffix)
    c = kDigits[pick(device)];
  return suffix;
}

std::string ErrnoText(int error = errno) {
  return std::strerror(error);
}

// Temporary names must stay within the 255 bytes a file name may have, whatever the target's length.
constexpr size_t kKeptNameBytes = 200;

// Temporary files kept where a signal handler can find them without allocating or locking, so that a
// process ending on a signal leaves none behind. A path too long for a slot, or one past the last free
// slot, goes unlisted.
struct TemporarySlot {
  static constexpr int kFree = 0;
  static constexpr int kFilling = 1;
  static constexpr int kListed = 2;
  std::atomic<int> state{kFree};
  char path[1024];
};
static_assert(std::atomic<int>::is_always_lock_free);
std::array<TemporarySlot, 2048> temporarySlots;

int ListTemporary(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.size() >= sizeof(TemporarySlot::path)) return -1;
  for (size_t i = 0; i < temporarySlots.size(); ++i) {
    int expected = TemporarySlot::kFree;
    if (!temporarySlots[i].state.compare_exchange_strong(expected, TemporarySlot::kFilling)) continue;
    std::memcpy(temporarySlots[i].path, text.c_str(), text.size() + 1);
    temporarySlots[i].state.store(TemporarySlot::kListed);
    return static_cast<int>(i);
  }
  return -1;
}

void UnlistTemporary(int slot) {
  if (slot >= 0) temporarySlots[static_cast<size_t>(slot)].state.store(TemporarySlot::kFree);
}

// A symbolic link is written through, as editors do, so that a link into a shared folder stays one.
std::filesystem::path Destination(const std::filesystem::path& target) {
  std::error_code error;
  if (!std::filesystem::is_symlink(target, error)) return target;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, error);
  return error ? target : resolved;
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target, std::span<const std::filesystem::path> inputs)
    : target_(std::move(target)), destination_(Destination(target_)) {
  for (const std::filesystem::path& input : inputs) {
    std::error_code error;
    if (std::filesystem::equivalent(target_, input, error))
      ThrowImageIoError(target_, "refusing to overwrite the input file " + input.string());
  }
  const std::filesystem::path folder = destination_.has_parent_path() ? destination_.parent_path() : ".";
  // Not mkstemp: its files are mode 0600, and an output file should get the usual mode under the umask.
  int openError = EEXIST;
  for (int attempt = 0; attempt < 100 && openError == EEXIST; ++attempt) {
    std::string name = destination_.filename().string().substr(0, kKeptNameBytes);
    name.insert(name.begin(), '.');
    name.append(".").append(RandomSuffix()).append(".tmp");
    temporary_ = folder / name;
    descriptor_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor_ >= 0) {
      slot_ = ListTemporary(temporary_);
      return;
    }
    openError = errno;
  }
  ThrowImageIoError(target_,
                    "cannot create a temporary file in " + folder.string() + ": " + ErrnoText(openError));
}

AtomicFile::~AtomicFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
  if (!committed_) ::unlink(temporary_.c_str());
  UnlistTemporary(slot_);
}

void AtomicFile::RemoveTemporaries() {
  for (TemporarySlot& slot : temporarySlots)
    if (slot.state.load() == TemporarySlot::kListed) ::unlink(slot.path);
}

void AtomicFile::Sync() {
  if (descriptor_ < 0) return;
  // Without the sync a crash soon after the rename could leave an empty file under the target's name.
  if (::fsync(descriptor_) != 0) ThrowImageIoError(target_, "cannot write the file: " + ErrnoText());
  const int closed = ::close(descriptor_);
  descriptor_ = -1;
  if (closed != 0) ThrowImageIoError(target_, "cannot write the file: " + ErrnoText());
}

void AtomicFile::Commit() {
  Sync();
  struct stat old {};
  if (::stat(destination_.c_str(), &old) == 0 && ::chmod(temporary_.c_str(), old.st_mode & 07777) != 0)
    ThrowImageIoError(target_, "cannot keep the file's permissions: " + ErrnoText());
  if (std::rename(temporary_.c_str(), destination_.c_str()) != 0)
    ThrowImageIoError(target_, "cannot replace the file: " + ErrnoText());
  committed_ = true;
  UnlistTemporary(slot_);
  slot_ = -1;
}

}  // namespace inktrap::host
