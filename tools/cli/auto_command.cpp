// inktrap auto IN.tif -o OUT.tif: traps the whole image, or its bounds, by ink rules.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "cli_error.h"
#include "commands.h"
#include "host_session.h"
#include "interruption.h"
#include "output_plan.h"
#include "trap_settings.h"
#include "trapped_outputs.h"

namespace inktrap::cli {

namespace {

struct AutoOptions {
  std::string input;
  std::string output;
  std::string preview;
  std::string trapMap;
  std::string paramsFile;
  std::string bounds;
  bool noProcessTrap = false;
  bool quiet = false;
  // What the command line says; a setting counts only when its option was given, so that the
  // parameters file is not overridden by defaults.
  TrapSettings flags;
  CLI::Option* trapWidth = nullptr;
  CLI::Option* secondWidth = nullptr;
  CLI::Option* processLevel = nullptr;
  CLI::Option* spotRules = nullptr;
  CLI::Option* extraRules = nullptr;
};

TrapSettings GatherSettings(const AutoOptions& options) {
  TrapSettings settings;
  if (!options.paramsFile.empty()) ApplyParamsFile(options.paramsFile, settings);
  if (options.trapWidth->count() > 0) settings.trapWidth = options.flags.trapWidth;
  if (options.secondWidth->count() > 0) settings.secondWidth = options.flags.secondWidth;
  if (options.processLevel->count() > 0) settings.processLevel = options.flags.processLevel;
  if (options.noProcessTrap) settings.processTrap = false;
  if (options.spotRules->count() > 0) settings.spotRules = options.flags.spotRules;
  if (options.extraRules->count() > 0) settings.extraRules = options.flags.extraRules;
  if (!options.bounds.empty()) settings.bounds = ParseRect(options.bounds, "--bounds");
  CheckSettings(settings);
  return settings;
}

void RunAutoTrap(HostSession& session, const TrapParams& params) {
  const int32_t result = AutoTrap(&session.Context(), &params);
  if (result == 1)
    throw CliError(
        kExitNothingToDo,
        "nothing to trap: the trap rules select nothing (black paired with black or with the process "
        "inks, process with process, or every spot ink one way into every other), or the library "
        "could not set up its tables");
  if (result == 2)
    throw CliError(kExitOutOfMemory, session.File().string() + ": not enough memory to trap the image");
  if (result == 3) throw CliError(kExitInterrupted, "interrupted; nothing was written");
}

int RunAuto(const AutoOptions& options) {
  const TrapSettings settings = GatherSettings(options);
  std::vector<std::filesystem::path> inputs{options.input};
  if (!options.paramsFile.empty()) inputs.emplace_back(options.paramsFile);
  OutputPlan plan(inputs);
  const TrappedOutputs outputs{options.output, options.preview, options.trapMap};
  ReserveTrappedOutputs(plan, outputs);

  HostSession session(options.input, options.quiet, "trapping");
  if (settings.bounds) session.SetBounds(*settings.bounds);
  TrapParams params = MakeTrapParams(settings, session.Image());
  session.MapChannelsToThemselves(params);
  ThrowIfInterrupted();
  RunAutoTrap(session, params);
  ThrowIfInterrupted();

  const host::SeparatedImage trapped = session.Result();
  WriteTrappedOutputs(plan, outputs, options.input, session.Image(), trapped);
  if (!options.quiet)
    std::printf("%s: %lld pixels changed by trapping\n", options.output.c_str(),
                static_cast<long long>(ChangedPixels(session.Image(), trapped)));
  return kExitSuccess;
}

}  // namespace

void AddAutoCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<AutoOptions>();
  CLI::App* command = app.add_subcommand(
      "auto",
      "Trap a whole image, or its bounds, by ink rules. Inks are named by their TIFF ink names "
      "(ignoring case), by channel index, as cyan/magenta/yellow/black, or as 'process' (the four "
      "process inks together) and 'spots' (every spot ink). Every channel is trapped in place.");
  command->add_option("IN.tif", options->input, "Separated CMYK TIFF, 8 bits per channel")->required();
  command->add_option("-o,--output", options->output, "The trapped TIFF to write")->required();
  options->trapWidth = command->add_option("--trap-width", options->flags.trapWidth, "Trap width in pixels")
                           ->capture_default_str();
  options->secondWidth =
      command
          ->add_option("--second-width", options->flags.secondWidth,
                       "Second trap width in pixels; the wider of the two sets how far ink may spread")
          ->capture_default_str();
  command->add_flag("--no-process-trap", options->noProcessTrap,
                    "Do not trap the process inks against each other");
  options->processLevel = command
                              ->add_option("--process-level", options->flags.processLevel,
                                           "Smallest difference of a process ink that is trapped, in percent")
                              ->capture_default_str();
  command->add_option("--bounds", options->bounds,
                      "Trap only LEFT,TOP,RIGHT,BOTTOM (pixels, right and bottom exclusive)");
  options->spotRules =
      command
          ->add_option("--spot-rule", options->flags.spotRules,
                       "Ink rule 'A>B' (A spreads into B), 'A<B' (B into A) or 'A<>B' (both); "
                       "repeatable. Without rules, the lower spot channel spreads into the higher")
          ->allow_extra_args(false);
  options->extraRules = command
                            ->add_option("--extra-rule", options->flags.extraRules,
                                         "Default rule between one spot ink and 'process', overridden by any "
                                         "--spot-rule that pairs the same ink with 'process'; repeatable")
                            ->allow_extra_args(false);
  command->add_option("--preview", options->preview, "Also write an sRGB PNG of the trapped image");
  command->add_option("--trap-map", options->trapMap,
                      "Also write a PNG showing which pixels trapping changed");
  command->add_option(
      "--params", options->paramsFile,
      "JSON object of settings (trapWidth, secondWidth, processTrap, processLevel, spotRules, "
      "extraRules, bounds); options given on the command line win");
  command->add_flag("-q,--quiet", options->quiet, "No progress bar, nothing printed on success");
  command->callback([options, &run] { run = [options] { return RunAuto(*options); }; });
}

}  // namespace inktrap::cli
