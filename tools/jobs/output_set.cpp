#include "output_set.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "io/image_io_error.h"

namespace inktrap::cli {

namespace {

// Two spellings of one file compare equal; the file need not exist yet.
std::filesystem::path Canonical(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(file), error);
  return error ? file : canonical;
}

}  // namespace

void OutputSet::Reserve(const std::filesystem::path& target) {
  for (const std::filesystem::path& other : reserved_)
    if (Canonical(other) == Canonical(target))
      host::ThrowImageIoError(target, "named for two outputs of the same run");
  // A trial AtomicFile does both checks the real write will do, and removes its temporary file again.
  host::AtomicFile trial(target, inputs_);
  reserved_.push_back(target);
}

host::AtomicFile& OutputSet::Stage(const std::filesystem::path& target) {
  for (const std::unique_ptr<host::AtomicFile>& file : staged_)
    if (Canonical(file->Target()) == Canonical(target))
      host::ThrowImageIoError(target, "named for two outputs of the same run");
  staged_.push_back(std::make_unique<host::AtomicFile>(target, inputs_));
  return *staged_.back();
}

void OutputSet::StageBytes(const std::filesystem::path& target, std::span<const uint8_t> bytes) {
  host::AtomicFile& file = Stage(target);
  while (!bytes.empty()) {
    const ssize_t written = ::write(file.Descriptor(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0)
      host::ThrowImageIoError(target, std::string("cannot write the file: ") + std::strerror(errno));
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
}

void OutputSet::CommitAll() {
  // Data first, renames last: a full disk shows while every target still holds its old file.
  for (const std::unique_ptr<host::AtomicFile>& file : staged_)
    file->Sync();
  for (const std::unique_ptr<host::AtomicFile>& file : staged_)
    file->Commit();
  staged_.clear();
}

}  // namespace inktrap::cli
