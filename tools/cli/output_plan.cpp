/*
 * Keeps the outputs of one run together. Reserve is meant to be called for each target before the
 * work starts, and Write then runs each writer and remembers the target once it has succeeded.
 * Write does not check that a target was reserved.
 */
#include "output_plan.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/atomic_file.h"
#include "io/image_io_error.h"

namespace inktrap::cli {

namespace {

// Two spellings of one file compare equal; the file need not exist yet.
std::filesystem::path Canonical(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(file), error);
  // If the path cannot be resolved, it is compared as it was spelled.
  return error ? file : canonical;
}

}  // namespace

void OutputPlan::Reserve(const std::filesystem::path& target) {
  for (const std::filesystem::path& other : reserved_)
    if (Canonical(other) == Canonical(target))
      host::ThrowImageIoError(target, "named for two outputs of the same run");
  // A trial AtomicFile does both checks the real write will do, and removes its temporary file again.
  host::AtomicFile trial(target, inputs_);
  reserved_.push_back(target);
}

void OutputPlan::Write(const std::filesystem::path& target, const std::function<void()>& write) {
  try {
    write();
  } catch (...) {
    // The failing target is not in this list; its own atomic write has to leave nothing behind.
    for (const std::filesystem::path& file : written_) {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    }
    written_.clear();
    throw;
  }
  written_.push_back(target);
}

void WriteFileAtomically(std::span<const uint8_t> bytes, const std::filesystem::path& target,
                         std::span<const std::filesystem::path> inputs) {
  host::AtomicFile file(target, inputs);
  // A write may take only part of the bytes: after 4 of 10, the loop goes on with the other 6.
  // Only Commit puts the file in place, so a throw in here leaves the target as it was.
  while (!bytes.empty()) {
    const ssize_t written = ::write(file.Descriptor(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0)
      host::ThrowImageIoError(target, std::string("cannot write the file: ") + std::strerror(errno));
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  file.Commit();
}

}  // namespace inktrap::cli
