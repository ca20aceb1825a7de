// inktrap auto INPUT... -o OUT: traps every page of separated TIFFs, PDF or PostScript documents, or sets
// of plates, by ink rules, several files at a time.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auto_job.h"
#include "cli_error.h"
#include "commands.h"
#include "host_session.h"
#include "inktrap/inktrap.h"
#include "io/image_io_error.h"
#include "io/parallel_work.h"
#include "output_set.h"
#include "preview_scale_options.h"
#include "trap_settings.h"

namespace inktrap::cli {

namespace {

namespace fs = std::filesystem;

// hardware_concurrency may return 0 when the number is unknown; the floor of 1 keeps the default
// for -j valid and gives ThreadsPerPage something to divide.
unsigned Cores() {
  return std::max(1u, std::thread::hardware_concurrency());
}

// Filled in by the command line parser through references to these fields, so the initial values
// here are the defaults the help prints and the ones that stand when an option is absent.
struct AutoOptions {
  std::vector<std::string> inputs;
  std::vector<std::string> platesIn;
  std::string output;
  std::string plates;
  std::string preview;
  std::string trapMap;
  PreviewScale previewScale;
  std::string report;
  std::string paramsFile;
  std::string compression = "lzw";
  // Taken from the renderer's own settings, so that the default has one source.
  double resolution = render::RenderSettings{}.resolution;
  int32_t firstPage = 1;
  int32_t lastPage = 0;
  std::string overprint = "enable";
  unsigned jobs = Cores();
  // 0 until --threads is given.
  unsigned threads = 0;
  bool quiet = false;
  SettingTable<TrapSettings> settings = AutoSettingTable();
};

// The keys have to match the names --overprint accepts: RunAuto looks the mode up with at(), which
// throws for a name that is not here.
const std::map<std::string, render::OverprintMode> kOverprintModes{
    {"enable", render::OverprintMode::kEnable},
    {"disable", render::OverprintMode::kDisable},
    {"simulate", render::OverprintMode::kSimulate}};

// A folder as an output: one that exists, or a name ending in '/', made here.
bool IsFolderOutput(const std::string& path) {
  // The test for an empty path comes first because back() on an empty string is undefined.
  return !path.empty() && (path.back() == '/' || fs::is_directory(path));
}

// Makes one level only: for "a/b/" the folder a must exist already, or the run ends with a file
// error that names the option. A folder that exists is accepted as it is.
fs::path PrepareFolder(const std::string& path, const char* option) {
  std::error_code error;
  if (!fs::is_directory(path) && !fs::create_directory(path, error))
    throw CliError(kExitFileError, std::string(option) + ": cannot make the folder " + path +
                                       (error ? ": " + error.message() : ""));
  return path;
}

// Every file the run reads, folders of plates opened up, so that no output can replace one of them.
std::vector<fs::path> RunInputs(const AutoOptions& options) {
  std::vector<fs::path> inputs(options.inputs.begin(), options.inputs.end());
  for (const std::string& path : options.platesIn) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
      // Lists the folder itself, not the folders below it. A folder that cannot be opened yields
      // an end iterator and so adds nothing here.
      for (const fs::directory_entry& entry : fs::directory_iterator(path, error))
        inputs.push_back(entry.path());
    } else {
      inputs.emplace_back(path);
    }
  }
  // The parameters file is read too, so it is protected like the images; RunAuto adds the no-trap
  // mask, which is known only once the settings are applied.
  if (!options.paramsFile.empty()) inputs.emplace_back(options.paramsFile);
  return inputs;
}

// The outputs of one job: named as given for a single job, after the input's stem in folders otherwise.
OutputRequest OutputsFor(const AutoOptions& options, const JobInput& input, bool folders,
                         const host::TiffWriteOptions& tiff) {
  OutputRequest request;
  request.tiff = tiff;
  const std::string stem = input.Stem();
  // With the stem "cover", -o out/ gives out/cover.tif, while -o trapped.tif for a single job
  // gives trapped.tif unchanged. With several jobs even a name without a final '/' is taken as a
  // folder.
  const auto place = [&](const std::string& given, const std::string& name) -> fs::path {
    // An option that was not given stays an empty path, instead of becoming a bare file name in
    // the current folder.
    if (given.empty()) return {};
    return folders || IsFolderOutput(given) ? fs::path(given) / name : fs::path(given);
  };
  request.image = place(options.output, stem + ".tif");
  request.preview = place(options.preview, stem + ".png");
  request.trapMap = place(options.trapMap, stem + "-trap-map.png");
  request.previewScale = options.previewScale;
  // Always a folder, whatever the number of jobs, so it does not go through place.
  if (!options.plates.empty()) request.platesFolder = options.plates;
  return request;
}

// Turns the options into jobs, each with its outputs decided. Folders are made and name clashes
// refused here, before any job starts, so such an error costs no trapping time.
std::vector<AutoJob> PlanJobs(const AutoOptions& options, const host::TiffWriteOptions& tiff) {
  std::vector<JobInput> inputs;
  for (const std::string& file : options.inputs)
    inputs.push_back({{file}, false});
  // All values of --plates-in together form one job, while every positional input is a job of its
  // own: two files and two plate folders make three jobs.
  if (!options.platesIn.empty()) inputs.push_back({{options.platesIn.begin(), options.platesIn.end()}, true});
  const bool folders = inputs.size() > 1;
  if (folders) {
    // Pairs each output with its option name for the error message. A plain file already at one of
    // these paths ends the run here, since no folder can be made in its place.
    for (const auto& [given, option] : {std::pair{&options.output, "-o"},
                                        {&options.preview, "--preview"},
                                        {&options.trapMap, "--trap-map"}})
      if (!given->empty()) PrepareFolder(*given, option);
  } else if (IsFolderOutput(options.output)) {
    PrepareFolder(options.output, "-o");
  }
  if (!options.plates.empty()) PrepareFolder(options.plates, "--plates");
  std::vector<AutoJob> jobs;
  std::map<std::string, std::string> stems;
  for (JobInput& input : inputs) {
    const std::string stem = input.Stem();
    // emplace leaves the first entry in place when the stem is taken, so stems[stem] still names
    // the earlier input for the message. Two inputs with the stem "cover" would both write
    // cover.tif. A single job has nothing to clash with and is not checked.
    if (folders && !stems.emplace(stem, input.Name().string()).second)
      ThrowUsageError(input.Name().string() + " and " + stems[stem] +
                      " would write outputs of the same name (" + stem + ")");
    // Has to come before the next line, which moves the input away: the outputs are named from its
    // stem.
    OutputRequest request = OutputsFor(options, input, folders, tiff);
    jobs.push_back({std::move(input), std::move(request)});
  }
  return jobs;
}

// Runs before anything is read or created, so a wrong command line leaves no new folder behind.
// PlanJobs relies on it for at least one input, and so for at least one job.
void CheckOptions(const AutoOptions& options) {
  if (options.inputs.empty() && options.platesIn.empty())
    ThrowUsageError("give the files to trap: separated TIFFs, PDF or PostScript files, or --plates-in");
  if (options.output.empty() && options.plates.empty())
    ThrowUsageError("give the outputs: -o for the trapped TIFF, --plates for a plate per ink, or both");
  // Written as a negation so that NaN, which fails every comparison, is refused too; infinity
  // falls to the upper limit.
  if (!(options.resolution > 0) || options.resolution > 100000)
    ThrowUsageError("--resolution: " + std::to_string(options.resolution) + " is not a resolution in dpi");
  if (options.firstPage < 1) ThrowUsageError("--first-page: pages count from 1");
  // 0 stands for the end of the document and is let through; otherwise the default would be
  // refused for any first page. A negative number is below the first page and fails here.
  if (options.lastPage != 0 && options.lastPage < options.firstPage)
    ThrowUsageError("--last-page: before --first-page");
  if (options.jobs < 1) ThrowUsageError("-j: at least one file at a time");
}

// The bands a page is trapped in at once: as given, or the cores shared among the files trapped at once.
unsigned ThreadsPerPage(const AutoOptions& options, size_t jobs) {
  // On 16 cores, ten files with -j 4 get 4 threads per page, two files with the default -j get 8,
  // and a single file gets all 16. With more files at once than cores the division gives 0, which
  // the outer max raises to 1.
  if (options.threads != 0) return options.threads;
  const unsigned atOnce = std::max(1u, std::min<unsigned>(options.jobs, static_cast<unsigned>(jobs)));
  return std::max(1u, Cores() / atOnce);
}

// Runs the jobs `parallel` at a time; the reports keep the order of the jobs.
std::vector<FileReport> RunJobs(const std::vector<AutoJob>& jobs, const TrapSettings& settings,
                                const JobOptions& options, unsigned parallel) {
  // Sized before the threads start, so that each job writes its own element: no lock is needed and
  // nothing moves under another thread.
  std::vector<FileReport> reports(jobs.size());
  std::atomic<size_t> next{0};
  // Each worker claims the next unclaimed index, so a long file holds up only the worker that has
  // it. Failures have to come back inside the FileReport, because an exception that leaves a
  // thread's function ends the process.
  const auto work = [&] {
    for (size_t job = next++; job < jobs.size(); job = next++)
      reports[job] = RunAutoJob(jobs[job], settings, options);
  };
  std::vector<std::thread> workers;
  // Counts from 1 because the calling thread works as well: 4 at a time with two jobs starts one
  // extra thread, and a single job starts none.
  for (unsigned i = 1; i < std::min<size_t>(parallel, jobs.size()); ++i)
    workers.emplace_back(work);
  work();
  // The workers use next and reports by reference, so all of them must have ended before this
  // function returns.
  for (std::thread& worker : workers)
    worker.join();
  return reports;
}

// Settles everything that can be refused early, then runs the jobs, and only then prints errors
// and writes the report. Returns the exit code for main; errors thrown on the way are turned into
// codes there.
int RunAuto(const AutoOptions& options) {
  CheckOptions(options);
  TrapSettings settings;
  options.settings.Apply(settings, options.paramsFile);

  host::TiffWriteOptions tiff;
  tiff.compression = TiffCompressionNamed(options.compression);
  tiff.software = std::string("inktrap ") + INKTRAP_VERSION;
  tiff.markTrapped = true;
  const std::vector<AutoJob> jobs = PlanJobs(options, tiff);
  // Pages stream through windows of rows that their own budget bounds (StreamedBandsAtOnce); what is read
  // whole is the user's no-trap mask, whose pixel data are what it holds.
  SetPagePeak(1, std::min<unsigned>(options.jobs, static_cast<unsigned>(jobs.size())));

  JobOptions jobOptions;
  // Gathered before any job runs, so that plates written into a folder that is also read from do
  // not count as inputs.
  jobOptions.runInputs = RunInputs(options);
  // The mask may be named in the parameters file, so this needs the settings already applied. It
  // also has to precede reportOutput, which is built from this list.
  if (!settings.noTrapMask.empty()) jobOptions.runInputs.emplace_back(settings.noTrapMask);
  jobOptions.render.resolution = options.resolution;
  jobOptions.render.firstPage = options.firstPage;
  jobOptions.render.lastPage = options.lastPage;
  jobOptions.render.overprint = kOverprintModes.at(options.overprint);
  jobOptions.quiet = options.quiet;
  // Bars of several files running at once would overwrite one another on the terminal.
  jobOptions.progressBar = jobs.size() == 1;
  jobOptions.threads = ThreadsPerPage(options, jobs.size());
  // Reading, planning and writing a page take as many threads as trapping it.
  host::SetWorkerCount(jobOptions.threads);
  std::mutex terminal;
  // Called from several workers at once; the lock keeps their lines whole. The mutex is held by
  // reference, which is sound because RunJobs joins its threads before this scope ends.
  jobOptions.say = [&terminal](const std::string& line) {
    const std::lock_guard lock(terminal);
    std::fprintf(stderr, "%s\n", line.c_str());
  };

  OutputSet reportOutput(jobOptions.runInputs);
  // Done before the jobs, so that a report path that is refused ends the run before any time goes
  // into trapping.
  if (!options.report.empty()) reportOutput.Reserve(options.report);

  const std::vector<FileReport> reports = RunJobs(jobs, settings, jobOptions, options.jobs);
  int worst = kExitSuccess;
  // Errors are printed in the order of the inputs, after all jobs have ended, and also under
  // --quiet. The highest code wins: 0, 3 and 1 give 3.
  for (const FileReport& report : reports) {
    if (report.exitCode != kExitSuccess) std::fprintf(stderr, "inktrap: %s\n", report.error.c_str());
    worst = std::max(worst, report.exitCode);
  }
  // Written even when some jobs failed, so that their errors can be found in it; the exit code
  // still tells of the failure.
  if (!options.report.empty()) {
    const std::string text = ReportJson(reports).dump(2) + "\n";
    // Passes a view of the bytes of text, which lives until after CommitAll.
    reportOutput.StageBytes(options.report, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    reportOutput.CommitAll();
  }
  return worst;
}

}  // namespace

// Only registers options; the trapping itself happens when main calls run, after parsing has
// succeeded and the memory limit is set.
void AddAutoCommand(CLI::App& app, CommandRun& run) {
  // Shared, because the parser writes into the fields during parsing and the stored work reads
  // them after this function has returned.
  auto options = std::make_shared<AutoOptions>();
  CLI::App* command = app.add_subcommand(
      "auto",
      "Trap every page of separated TIFFs (InkSet CMYK or multi-ink; one or many pages), of PDF, PostScript "
      "or EPS documents (rendered to separations by Ghostscript, spot inks kept by name), or of a set of "
      "plates, by ink rules. Inks are named by their ink names (ignoring case), by channel index, as "
      "cyan/magenta/yellow/black, or as 'process' (the four process inks together) and 'spots' (every spot "
      "ink). Several inputs are trapped several at a time into folders.");
  command->add_option("INPUT", options->inputs,
                      "Separated TIFF (8 bits per channel), PDF, PostScript or EPS file; several are trapped "
                      "one job each, their outputs named after them in the folders given");
  // A list option would otherwise swallow the arguments that follow it. Here each --plates-in
  // takes one value, so in "--plates-in plates a.tif" the file a.tif is an INPUT; further folders
  // need the option again.
  command
      ->add_option("--plates-in", options->platesIn,
                   "Trap a set of plates instead: one 8-bit grey TIFF per ink and page, named "
                   "PAGE(INK).tif as Ghostscript's tiffsep device names them; folders or files")
      ->allow_extra_args(false);
  command->add_option("-o,--output", options->output,
                      "The trapped TIFF to write, one page per page; a folder (existing, or ending in '/') "
                      "takes INPUT.tif");
  command->add_option("--plates", options->plates,
                      "Also write one grey TIFF per ink and page into this folder, named PAGE(INK).tif");
  command->add_option("--preview", options->preview,
                      "Also write an sRGB PNG of the trapped page (NAME-N.png per page for several pages)");
  command->add_option("--trap-map", options->trapMap,
                      "Also write a PNG showing which pixels trapping changed (NAME-N.png per page)");
  AddPreviewScaleOptions(*command, options->previewScale);
  command->add_option(
      "--report", options->report,
      "Also write a JSON report: per file and page the inks, widths in px and pt, pixels changed "
      "per ink, the rules that applied and the time");
  command
      ->add_option("--compression", options->compression,
                   "Compression of the TIFFs written, on every core; none spends no time compressing but "
                   "writes every byte")
      ->check(CLI::IsMember(TiffCompressionNames()))
      ->capture_default_str();
  command
      ->add_option("--resolution", options->resolution,
                   "Resolution to render PDF and PostScript pages at, in dpi")
      ->capture_default_str();
  command
      ->add_option("--first-page", options->firstPage, "First page to render of a PDF or PostScript document")
      ->capture_default_str();
  command
      ->add_option("--last-page", options->lastPage,
                   "Last page to render of a PDF or PostScript document; 0 renders to the end")
      ->capture_default_str();
  command
      ->add_option("--overprint", options->overprint,
                   "Ghostscript's overprint handling when rendering: enable keeps overprinted objects on "
                   "their plates, simulate composites them, disable knocks them out")
      ->check(CLI::IsMember({"enable", "disable", "simulate"}))
      ->capture_default_str();
  command->add_option("-j,--jobs", options->jobs, "Files trapped at a time (default: the cores)");
  // An explicit 0 is refused, which leaves 0 free to mean that the option was not given.
  command
      ->add_option("--threads", options->threads,
                   "Threads that trap each page, in horizontal bands, with the same bytes as one thread; 1 "
                   "traps a page in one call. Default: the cores, shared among the files trapped at once "
                   "(the cores / -j, at least 1)")
      ->check(CLI::PositiveNumber);
  options->settings.RegisterOptions(*command);
  command->add_option(
      "--params", options->paramsFile,
      "JSON object of settings (" + options->settings.Keys() + "); options given on the command line win");
  command->add_flag("-q,--quiet", options->quiet, "No progress bar, nothing printed on success");
  // The outer lambda runs during parsing, while run is still alive in main; the inner one holds
  // its own share of the options and is what main calls later.
  command->callback([options, &run] { run = [options] { return RunAuto(*options); }; });
}

}  // namespace inktrap::cli
