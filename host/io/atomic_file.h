// Output that appears whole or not at all: data goes to a temporary file beside the target, which is
// renamed over the target only once everything is written.
#pragma once

#include <filesystem>
#include <span>

namespace inktrap::host {

class AtomicFile {
 public:
  // Creates the empty temporary file. A target that is a symbolic link is written through: the file it
  // points to is replaced and the link stays. Throws ImageIoError when the target is the same file as one
  // of `inputs` (by filesystem identity, so other spellings and hard links count) or when the folder
  // cannot take a new file.
  explicit AtomicFile(std::filesystem::path target, std::span<const std::filesystem::path> inputs = {});
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Open for reading and writing until Sync; it stays owned by this object.
  int Descriptor() const { return descriptor_; }
  // As the caller named it.
  const std::filesystem::path& Target() const { return target_; }

  // Flushes the data to disk and closes the file; the target is untouched. Throws ImageIoError.
  void Sync();
  // Syncs when not yet done and renames the temporary file over the target, which keeps the permission
  // bits of the file it replaces. Throws ImageIoError, and leaves the target as it was, when either
  // step fails.
  void Commit();

  // Removes the temporary file of every AtomicFile alive. Safe to call from a signal handler, for a process
  // about to end on a signal; the objects themselves are left as they are.
  static void RemoveTemporaries();

 private:
  std::filesystem::path target_;
  // What the rename replaces: the target, or the file a symbolic link target points to.
  std::filesystem::path destination_;
  std::filesystem::path temporary_;
  int descriptor_ = -1;
  // Where the temporary file is listed for RemoveTemporaries; -1 when it is not.
  int slot_ = -1;
  bool committed_ = false;
};

}  // namespace inktrap::host
