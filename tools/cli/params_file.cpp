/*
 * Reads a parameters file into one JSON object and sorts failures into file errors and usage
 * errors, leaving the keys for the caller to check.
 */
#include "params_file.h"

#include <fstream>

#include "cli_error.h"

namespace inktrap::cli {

using Json = nlohmann::json;

Json ReadParamsObject(const std::filesystem::path& file) {
  std::error_code error;
  // Tested first because on some systems a folder opens as a stream and fails only when read.
  if (std::filesystem::is_directory(file, error))
    throw CliError(kExitFileError, file.string() + ": a folder, not a parameters file");
  std::ifstream stream(file);
  if (!stream) throw CliError(kExitFileError, file.string() + ": cannot open the file");
  Json document;
  try {
    document = Json::parse(stream);
  } catch (const Json::exception& error) {
    // A read failure also surfaces as a parse exception; the stream's bad state tells it from
    // faulty JSON.
    if (stream.bad()) throw CliError(kExitFileError, file.string() + ": cannot read the file");
    // nlohmann's message opens with its own tag in brackets, which says nothing to a user.
    const std::string what = error.what();
    const size_t tagEnd = what.find("] ");
    ThrowUsageError(file.string() +
                    ": not valid JSON: " + (tagEnd == std::string::npos ? what : what.substr(tagEnd + 2)));
  }
  if (!document.is_object()) ThrowUsageError(file.string() + ": the parameters must be one JSON object");
  return document;
}

}  // namespace inktrap::cli
