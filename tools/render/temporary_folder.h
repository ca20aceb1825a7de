// A private folder under the system's temporary directory, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

namespace inktrap::render {

class TemporaryFolder {
 public:
  // Creates PREFIX-XXXXXX (mode 0700) under std::filesystem::temp_directory_path, made absolute so that a
  // relative TMPDIR still names the same folder after a change of directory. Throws ImageIoError.
  explicit TemporaryFolder(const std::string& prefix);
  // Removes the folder and its contents; errors are ignored, as nothing can be done about them here.
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace inktrap::render
