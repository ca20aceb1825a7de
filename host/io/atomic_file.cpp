#include "io/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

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

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target, std::span<const std::filesystem::path> inputs)
    : target_(std::move(target)) {
  for (const std::filesystem::path& input : inputs) {
    std::error_code error;
    if (std::filesystem::equivalent(target_, input, error))
      ThrowImageIoError(target_, "refusing to overwrite the input file " + input.string());
  }
  const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : ".";
  // Not mkstemp: its files are mode 0600, and an output file should get the usual mode under the umask.
  int openError = EEXIST;
  for (int attempt = 0; attempt < 100 && openError == EEXIST; ++attempt) {
    std::string name = target_.filename().string();
    name.insert(name.begin(), '.');
    name.append(".").append(RandomSuffix()).append(".tmp");
    temporary_ = folder / name;
    descriptor_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor_ >= 0) return;
    openError = errno;
  }
  ThrowImageIoError(target_,
                    "cannot create a temporary file in " + folder.string() + ": " + ErrnoText(openError));
}

AtomicFile::~AtomicFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
  if (!committed_) ::unlink(temporary_.c_str());
}

void AtomicFile::Commit() {
  // Without the sync a crash soon after the rename could leave an empty file under the target's name.
  if (::fsync(descriptor_) != 0) ThrowImageIoError(target_, "cannot write the file: " + ErrnoText());
  const int closed = ::close(descriptor_);
  descriptor_ = -1;
  if (closed != 0) ThrowImageIoError(target_, "cannot write the file: " + ErrnoText());
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
    ThrowImageIoError(target_, "cannot replace the file: " + ErrnoText());
  committed_ = true;
}

}  // namespace inktrap::host
