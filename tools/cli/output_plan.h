// The files one run writes. Each appears whole or not at all (AtomicFile), none may replace an input,
// and a run leaves all of them or none: a failed write removes the ones written before it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

namespace inktrap::cli {

class OutputPlan {
 public:
  explicit OutputPlan(std::vector<std::filesystem::path> inputs) : inputs_(std::move(inputs)) {}

  // Checks `target` before any work is done, so that a run does not fail only at its end: it must not be
  // an input or another output, and its folder must take a new file. Throws ImageIoError naming it.
  void Reserve(const std::filesystem::path& target);

  const std::vector<std::filesystem::path>& Inputs() const { return inputs_; }

  // Runs `write`, which writes `target` atomically; when it throws, the outputs written before are
  // removed and the exception goes on.
  void Write(const std::filesystem::path& target, const std::function<void()>& write);

 private:
  std::vector<std::filesystem::path> inputs_;
  std::vector<std::filesystem::path> reserved_;
  std::vector<std::filesystem::path> written_;
};

// Writes `bytes` to `target` atomically, refusing to replace any of `inputs`. Throws ImageIoError.
void WriteFileAtomically(std::span<const uint8_t> bytes, const std::filesystem::path& target,
                         std::span<const std::filesystem::path> inputs);

}  // namespace inktrap::cli
