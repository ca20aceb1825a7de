/*
 * Creates a uniquely named directory on construction and deletes its whole tree on destruction.
 */
#include "render/temporary_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>

#include "io/image_io_error.h"

namespace inktrap::render {

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
  std::filesystem::path parent;
  try {
    parent = std::filesystem::temp_directory_path();
  } catch (const std::filesystem::filesystem_error& error) {
    host::ThrowImageIoError(error.path1(), "no folder for temporary files: " + error.code().message());
  }
  // mkdtemp replaces the six X characters in place, so the pattern must be a writable string and
  // holds the real name afterwards.
  std::string pattern = (std::filesystem::absolute(parent) / prefix).string() + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    host::ThrowImageIoError(pattern, std::string("cannot create the folder: ") + std::strerror(errno));
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace inktrap::render
