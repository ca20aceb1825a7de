// The JSON parameters files of the subcommands: one object whose keys are settings, read with messages
// that name the file and the key.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include <nlohmann/json.hpp>

namespace inktrap::cli {

// The object in `file`. Throws CliError: a file error for a file that cannot be read or is not JSON, a
// usage error for JSON that is not one object.
nlohmann::json ReadParamsObject(const std::filesystem::path& file);

// The value of `key`, refused with a usage CliError naming the file and the key when it has the wrong type.
double ParamsNumber(const std::filesystem::path& file, const std::string& key, const nlohmann::json& value);
int ParamsInteger(const std::filesystem::path& file, const std::string& key, const nlohmann::json& value);
bool ParamsBoolean(const std::filesystem::path& file, const std::string& key, const nlohmann::json& value);

[[noreturn]] void RefuseParamsValue(const std::filesystem::path& file, const std::string& key,
                                    const char* wanted);
[[noreturn]] void RefuseParamsKey(const std::filesystem::path& file, const std::string& key,
                                  std::initializer_list<const char*> known);

}  // namespace inktrap::cli
