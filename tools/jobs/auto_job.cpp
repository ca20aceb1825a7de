/*
 * Traps every page of a document and turns the outcome into a FileReport. RunAutoJob wraps
 * TrapDocument, which reads a page, has PageTrapper plan and trap it, stages its outputs and files
 * its report, then goes on to the next. PageTrapper keeps tallies across pages that are judged
 * only after the last one. Outputs stay staged in an OutputSet until CommitAll, which comes after
 * those verdicts.
 */
#include "auto_job.h"

#include <chrono>
#include <map>
#include <memory>
#include <new>

#include "cli_error.h"
#include "host_session.h"
#include "interruption.h"
#include "io/image_io_error.h"
#include "no_trap_areas.h"
#include "page_trap.h"
#include "terminal_progress.h"

namespace inktrap::cli {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What Trap hands back to the page loop. `before` is the page as taken back from its session,
// since the loop's own copy was moved into Trap.
struct FinishedPage {
  PageReport report;
  host::SeparatedImage before;
  host::SeparatedImage after;
  PageLook look;
};

std::vector<InkOption> ParseInkOptions(const std::vector<std::string>& texts) {
  std::vector<InkOption> options;
  for (const std::string& text : texts)
    options.push_back(ParseInkOption(text, "--ink"));
  return options;
}

// "trapping", or "trapping page 2/5" in a document of several pages.
std::string PhaseLabel(const std::string& phase, int32_t number, int32_t pageCount) {
  return pageCount > 1 ? phase + " page " + std::to_string(number) + "/" + std::to_string(pageCount) : phase;
}

// With detection on, placement kSpread and a mask m.png, this ends in "placed as 'spread', and the
// pixels of m.png"; with neither source it is "none".
std::string NoTrapMeaning(const TrapSettings& settings) {
  std::string meaning;
  if (settings.imageDetection)
    meaning = "photographs and vignettes found on the page, their borders placed as '" +
              std::string(ImagePlacementName(settings.imagePlacement)) + "'";
  if (!settings.noTrapMask.empty())
    meaning += (meaning.empty() ? "" : ", and ") + ("the pixels of " + settings.noTrapMask);
  return meaning.empty() ? "none" : meaning;
}

// Keeps references to the job, settings and options, so these must outlive it. Trap has to run for
// all pages before CheckRulesApplied and NothingTrapped mean anything, as both compare a tally
// with pageCount_.
class PageTrapper {
 public:
  PageTrapper(const AutoJob& job, const TrapSettings& settings, const JobOptions& options, int32_t pageCount)
      : job_(job), settings_(settings), options_(options), pageCount_(pageCount) {
    // Parsed once for all pages, before the first one is read.
    inputs_.inks = ParseInkOptions(settings.inks);
    // The reader stays unset without a mask. It takes the page's size as arguments, so one closure
    // serves pages of different sizes, and it holds its own copy of the file name.
    if (!settings.noTrapMask.empty())
      inputs_.readNoTrapMask = [file = settings.noTrapMask](int32_t width, int32_t height) {
        return ReadNoTrapMask(file, width, height, ImageByteLimit());
      };
  }

  FinishedPage Trap(host::SeparatedImage page, int32_t number, TerminalProgress& progress) {
    const Clock::time_point start = Clock::now();
    const std::string name = job_.input.Name().string();
    const std::string origin = pageCount_ > 1 ? name + ": page " + std::to_string(number) : name;
    progress.Begin(PhaseLabel("planning", number, pageCount_));
    // Planning needs the page's pixels, so it comes before the page is moved into the session.
    PagePlan plan = PlanPage(page, settings_, inputs_, origin);
    ThrowIfInterrupted();

    progress.Begin(PhaseLabel("trapping", number, pageCount_));
    PageSession session(job_.input.Name(), std::move(page), progress, options_.quiet, options_.threads);
    TrappedPage trapped = TrapPage(plan, session);
    // Of the results, 0 and 1 go on to a finished page, 1 being counted as nothing to trap; 2 is
    // memory, 3 an interruption, and higher ones a refused channel.
    if (trapped.result == 2)
      throw CliError(kExitOutOfMemory, origin + ": not enough memory to trap the image");
    if (trapped.result == 3) ThrowInterrupted();
    if (trapped.result > 3)
      throw CliError(kExitFileError, origin + ": the host refused to read or write a channel of the page");
    nothingToTrap_ += trapped.result == 1;

    FinishedPage finished{std::move(trapped.report), session.TakeImage(), std::move(trapped.after), {}};
    // A reference into `finished`, so the fields set below reach the caller.
    PageReport& report = finished.report;
    report.number = number;
    finished.look.preview = std::move(plan.preview);
    finished.look.noTrap = {report.noTrap.pixels, NoTrapMeaning(settings_)};
    finished.look.noTrapAreas = std::move(plan.noTrapAreas);
    report.seconds = SecondsSince(start);
    for (const SkippedRule& rule : report.skippedRules) {
      // A rule's first skip inserts a count of 0 and an empty reason, so the test holds only then
      // and later pages cannot overwrite that reason.
      auto& [pages, reason] = skippedOnPages_[rule.rule];
      if (pages++ == 0) reason = rule.reason;
    }
    return finished;
  }

  // A rule that names an ink no page has is a mistake, not a difference between pages.
  void CheckRulesApplied() const {
    // In a document of three pages, a rule left out of two passes and one left out of all three
    // throws.
    for (const auto& [rule, skipped] : skippedOnPages_)
      if (skipped.first == pageCount_)
        ThrowUsageError(pageCount_ > 1
                            ? job_.input.Name().string() + ": no page has the inks of the rule \"" + rule +
                                  "\" (page 1: " + skipped.second + ")"
                            : skipped.second);
  }

  bool NothingTrapped() const { return nothingToTrap_ == pageCount_; }

 private:
  const AutoJob& job_;
  const TrapSettings& settings_;
  const JobOptions& options_;
  int32_t pageCount_;
  PlanInputs inputs_;
  int32_t nothingToTrap_ = 0;
  // Per rule, the pages that left it out and why the first did.
  std::map<std::string, std::pair<int32_t, std::string>> skippedOnPages_;
};

// The order matters: known output names are reserved before the document is opened, and pages are
// only staged until the whole document has passed its checks.
void TrapDocument(const AutoJob& job, const TrapSettings& settings, const JobOptions& options,
                  FileReport& report) {
  OutputSet set(options.runInputs);
  ReserveOutputs(set, job.outputs);
  // One bar for the job, erased before any line is printed and when the job ends.
  TerminalProgress progress("reading", options.quiet || !options.progressBar);
  progress.Begin("reading");
  const std::unique_ptr<PageSource> pages = OpenPages(job.input, options.render, ImageByteLimit());
  const int32_t pageCount = pages->PageCount();
  PageTrapper trapper(job, settings, options, pageCount);
  std::unique_ptr<DocumentOutputs> outputs;
  for (int32_t index = 0; index < pageCount; ++index) {
    ThrowIfInterrupted();
    const int32_t number = pages->PageNumber(index);
    if (index > 0) progress.Begin(PhaseLabel("reading", number, pageCount));
    host::SeparatedImage page = pages->ReadPage(index);
    if (!outputs) {
      // The first page stands for all: 1000 x 800 pixels with 4 planes are 3,200,000 bytes, so
      // five pages are expected to take 16,000,000. The casts keep the product in 64 bits.
      const uint64_t pageBytes =
          static_cast<uint64_t>(page.width) * static_cast<uint64_t>(page.height) * page.planes.size();
      outputs = std::make_unique<DocumentOutputs>(set, job.outputs, pageCount, pageBytes * pageCount);
    }
    FinishedPage trapped = trapper.Trap(std::move(page), number, progress);
    progress.Begin(PhaseLabel("writing", number, pageCount));
    const std::filesystem::path legend =
        outputs->AddPage(number, pages->PlatePageName(index), trapped.before, trapped.after, &trapped.look);
    trapped.report.trapMapLegend = legend.string();
    progress.Clear();
    // Has to come before the page's report is moved into the list.
    if (!options.quiet && options.say) options.say(PageSummary(report, trapped.report));
    report.pages.push_back(std::move(trapped.report));
  }
  // Both verdicts throw ahead of CommitAll, so a mistaken rule or a document without traps leaves
  // its files uncommitted.
  trapper.CheckRulesApplied();
  if (trapper.NothingTrapped())
    throw CliError(kExitNothingToDo, report.input + ": nothing to trap on any page; nothing was written");
  progress.Begin("writing");
  // The TIFF must be complete before it is put in place.
  outputs->Finish();
  ThrowIfInterrupted();
  set.CommitAll();
  report.outputs = outputs->Files();
}

}  // namespace

FileReport RunAutoJob(const AutoJob& job, const TrapSettings& settings, const JobOptions& options) {
  const Clock::time_point start = Clock::now();
  FileReport report;
  report.input = job.input.Name().string();
  // Clears the outputs so that a failed job lists no files; reports of pages already done stay.
  const auto fail = [&](int code, const std::string& message) {
    report.exitCode = code;
    report.error = message;
    report.outputs.clear();
  };
  // Two levels are needed because an exception thrown inside a handler skips the handlers beside
  // it: what ThrowIfInterrupted raises in the inner one still reaches the outer ones.
  try {
    try {
      TrapDocument(job, settings, options, report);
    } catch (...) {
      // Ghostscript and other stages fail in their own words when a stop signal reached them too.
      ThrowIfInterrupted();
      throw;
    }
  } catch (const CliError& error) {
    fail(error.code(), error.what());
  } catch (const host::ImageIoError& error) {
    fail(kExitFileError, error.what());
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to stand before the general one to
    // give its own exit code.
    fail(kExitOutOfMemory, report.input + ": out of memory");
  } catch (const std::exception& error) {
    fail(kExitFileError, report.input + ": " + error.what());
  }
  report.seconds = SecondsSince(start);
  return report;
}

}  // namespace inktrap::cli
