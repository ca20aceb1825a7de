#include "params_file.h"

#include <fstream>

#include "cli_error.h"

namespace inktrap::cli {

using Json = nlohmann::json;

Json ReadParamsObject(const std::filesystem::path& file) {
  std::ifstream stream(file);
  if (!stream) throw CliError(kExitFileError, file.string() + ": cannot open the file");
  Json document;
  try {
    document = Json::parse(stream);
  } catch (const Json::parse_error& error) {
    // nlohmann's message opens with its own tag in brackets, which says nothing to a user.
    const std::string what = error.what();
    const size_t tagEnd = what.find("] ");
    throw CliError(kExitFileError, file.string() + ": not valid JSON: " +
                                       (tagEnd == std::string::npos ? what : what.substr(tagEnd + 2)));
  }
  if (!document.is_object()) ThrowUsageError(file.string() + ": the parameters must be one JSON object");
  return document;
}

double ParamsNumber(const std::filesystem::path& file, const std::string& key, const Json& value) {
  if (!value.is_number()) RefuseParamsValue(file, key, "a number");
  return value.get<double>();
}

int ParamsInteger(const std::filesystem::path& file, const std::string& key, const Json& value) {
  if (!value.is_number_integer()) RefuseParamsValue(file, key, "an integer");
  return value.get<int>();
}

bool ParamsBoolean(const std::filesystem::path& file, const std::string& key, const Json& value) {
  if (!value.is_boolean()) RefuseParamsValue(file, key, "true or false");
  return value.get<bool>();
}

void RefuseParamsValue(const std::filesystem::path& file, const std::string& key, const char* wanted) {
  ThrowUsageError(file.string() + ": \"" + key + "\" must be " + wanted);
}

void RefuseParamsKey(const std::filesystem::path& file, const std::string& key,
                     std::initializer_list<const char*> known) {
  std::string names;
  for (const char* name : known)
    names += (names.empty() ? "" : ", ") + std::string(name);
  ThrowUsageError(file.string() + ": unknown setting \"" + key + "\" (known: " + names + ")");
}

}  // namespace inktrap::cli
