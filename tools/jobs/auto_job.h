// One job of `inktrap auto`: every page of one document trapped by the same settings into one set of
// outputs, which appear together once the whole document is done, or not at all.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "document_outputs.h"
#include "page_source.h"
#include "render/ghostscript_renderer.h"
#include "trap_report.h"
#include "trap_settings.h"

namespace inktrap::cli {

struct AutoJob {
  JobInput input;
  OutputRequest outputs;
};

struct JobOptions {
  // Files that no output may replace: every input of the run.
  std::vector<std::filesystem::path> runInputs;
  render::RenderSettings render;
  // No warnings and no summary lines.
  bool quiet = false;
  // A progress bar for the pages, when stderr is a terminal.
  bool progressBar = true;
  // The most bands a page is trapped in at once, one thread each; 1 traps a page in one call.
  unsigned threads = 1;
  // Takes each line meant for the person at the terminal (summaries, warnings); called from the job's
  // thread.
  std::function<void(const std::string&)> say;
};

// Never throws: a failure ends the job with nothing written, and the report's exitCode and error say why.
// A page trapped in bands fails as the worst of its bands' results (WorseResult) would fail one call: a
// refused buffer is out of memory, a refused channel a file error, a cancellation an interruption.
FileReport RunAutoJob(const AutoJob& job, const TrapSettings& settings, const JobOptions& options);

}  // namespace inktrap::cli
