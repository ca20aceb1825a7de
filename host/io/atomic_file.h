// Output that appears whole or not at all: data goes to a temporary file beside the target, which is
// renamed over the target only once everything is written.
#pragma once

#include <filesystem>
#include <span>

namespace inktrap::host {

class AtomicFile {
 public:
  // Creates the empty temporary file. Throws ImageIoError when the target is the same file as one of
  // `inputs` (by filesystem identity, so other spellings and hard links count) or when the folder
  // cannot take a new file.
  explicit AtomicFile(std::filesystem::path target, std::span<const std::filesystem::path> inputs = {});
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Open for reading and writing; it stays owned by this object.
  int Descriptor() const { return descriptor_; }
  const std::filesystem::path& Target() const { return target_; }

  // Flushes the data to disk and renames the temporary file over the target. Throws ImageIoError, and
  // leaves the target as it was, when either step fails.
  void Commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int descriptor_ = -1;
  bool committed_ = false;
};

}  // namespace inktrap::host
