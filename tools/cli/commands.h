// Each subcommand registers itself on the application; the one the user chose leaves its work in `run`,
// which main calls once parsing has succeeded.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

namespace inktrap::cli {

using CommandRun = std::function<int()>;

void AddSampleCommand(CLI::App& app, CommandRun& run);
void AddEdgesCommand(CLI::App& app, CommandRun& run);
void AddAutoCommand(CLI::App& app, CommandRun& run);
void AddManualCommand(CLI::App& app, CommandRun& run);
void AddProofCommand(CLI::App& app, CommandRun& run);

}  // namespace inktrap::cli
