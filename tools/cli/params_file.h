// The JSON parameters files of the subcommands: one object whose keys are settings.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

namespace inktrap::cli {

// The object in `file`. Throws CliError naming the file: a file error for a file that cannot be read, a
// usage error for one that is not a JSON object.
nlohmann::json ReadParamsObject(const std::filesystem::path& file);

}  // namespace inktrap::cli
