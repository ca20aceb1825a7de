// The files one job writes. Each is written to a temporary file beside its target, and all of them are
// put in place together once every one is complete, so that a job that fails, at any step, leaves every
// file that was there before exactly as it was. None may replace an input or be named twice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "io/atomic_file.h"

namespace inktrap::cli {

class OutputSet {
 public:
  explicit OutputSet(std::vector<std::filesystem::path> inputs) : inputs_(std::move(inputs)) {}

  const std::vector<std::filesystem::path>& Inputs() const { return inputs_; }

  // Checks `target` before any work is done, so that a job does not fail only at its end: it must not be
  // an input or another output, and its folder must take a new file. Throws ImageIoError naming it.
  void Reserve(const std::filesystem::path& target);

  // A temporary file for `target`, to be written through its descriptor. Throws ImageIoError when it is an
  // input, was staged before, or its folder cannot take a new file.
  host::AtomicFile& Stage(const std::filesystem::path& target);
  // Stages `target` with `bytes` as its content.
  void StageBytes(const std::filesystem::path& target, std::span<const uint8_t> bytes);

  // Puts every staged file in place. Throws ImageIoError when one cannot be; the files already put in
  // place stay (their targets held older versions that are gone either way), the others are removed.
  void CommitAll();

 private:
  std::vector<std::filesystem::path> inputs_;
  std::vector<std::filesystem::path> reserved_;
  std::vector<std::unique_ptr<host::AtomicFile>> staged_;
};

}  // namespace inktrap::cli
