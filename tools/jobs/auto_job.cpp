/*
 * Takes one document from its pages to its committed files and turns whatever goes wrong on the
 * way into an exit code and a message. RunAutoJob wraps TrapDocument, which feeds the pages one by
 * one to a single PageTrapper and a single DocumentOutputs, both kept for the whole document. For
 * a page, rows flow from the stream through a store of source rows into a store of trapped rows,
 * and from there to the page's outputs. Files are only staged meanwhile: CommitAll comes after the
 * last page, the checks over all pages and a last look for an interruption.
 */
#include "auto_job.h"

#include <algorithm>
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
#include "row_store.h"
#include "stream_budget.h"
#include "terminal_progress.h"

namespace inktrap::cli {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

uint64_t StreamBudget() {
  return StreamedPageBudget(kStreamedPageBytes);
}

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

// With image detection on and a mask "m.png", the two parts are joined by ", and "; with only one
// of them the joint is left out, and with neither the text is "none".
std::string NoTrapMeaning(const TrapSettings& settings) {
  std::string meaning;
  if (settings.imageDetection)
    meaning = "photographs and vignettes found on the page, their borders placed as '" +
              std::string(ImagePlacementName(settings.imagePlacement)) + "'";
  if (!settings.noTrapMask.empty())
    meaning += (meaning.empty() ? "" : ", and ") + ("the pixels of " + settings.noTrapMask);
  return meaning.empty() ? "none" : meaning;
}

// Keeps references to the job, settings and options, which must outlive it. Trap adds to the
// counts of skipped rules and of pages with nothing to trap, so CheckRulesApplied and
// NothingTrapped give their answer for the document only after Trap has run once for each page.
class PageTrapper {
 public:
  PageTrapper(const AutoJob& job, const TrapSettings& settings, const JobOptions& options, int32_t pageCount)
      : job_(job), settings_(settings), options_(options), pageCount_(pageCount) {
    inputs_.inks = ParseInkOptions(settings.inks);
    // Without a mask the reader stays empty. The file name is captured by value, and the reading
    // waits until a page's width and height are known.
    if (!settings.noTrapMask.empty())
      inputs_.readNoTrapMask = [file = settings.noTrapMask](int32_t width, int32_t height) {
        return ReadNoTrapMask(file, width, height, ImageByteLimit());
      };
  }

  // Traps `stream`'s page into `outputs` as its rows are trapped; the page's report.
  PageReport Trap(PageStream& stream, int32_t number, const std::string& platePage, DocumentOutputs& outputs,
                  TerminalProgress& progress) {
    const Clock::time_point start = Clock::now();
    const std::filesystem::path& file = job_.input.Name();
    const std::string origin =
        pageCount_ > 1 ? file.string() + ": page " + std::to_string(number) : file.string();
    const host::SeparatedImage& header = stream.Header();
    CheckChannelCount(file, header);
    const auto read = [&stream](int32_t top, int32_t bottom, std::span<uint8_t* const> planes) {
      stream.ReadRows(top, bottom, planes);
    };
    // Pulls its rows through `read`, which refers to `stream`, so the store must not be used after
    // the stream is gone.
    RowStore source(header.width, header.height, header.planes.size(), read);
    progress.Begin(PhaseLabel("planning", number, pageCount_));
    const PagePlan plan =
        PlanPage(header, source, PlanningWindowRows(header, StreamBudget()), settings_, inputs_, origin);
    // A stop during planning ends the job here, before any output of this page is begun.
    ThrowIfInterrupted();

    progress.Begin(PhaseLabel("trapping", number, pageCount_));
    // A warning about the profile goes to the same terminal as the bar, so the bar is erased
    // first.
    PageColors colors(file, header.iccProfile, options_.quiet, [&progress] { progress.Clear(); });
    // The result's rows start as the rows as read: what the calls leave alone stays as it came.
    RowStore trapped(header.width, header.height, header.planes.size(),
                     [&source](int32_t top, int32_t bottom, std::span<uint8_t* const> planes) {
                       source.CopyRows(top, bottom, planes);
                     });
    // Begun after planning, because the pictures take their colours from the plan, and before the
    // bands are counted, because HeldBytes depends on the pictures that were set up.
    const std::unique_ptr<PageOutputs> page = outputs.BeginPage(number, platePage, header, &plan.preview);
    // The user's mask is held whole.
    const uint64_t maskBytes =
        settings_.noTrapMask.empty() ? 0 : uint64_t{static_cast<uint32_t>(header.width)} * header.height;
    // What the page holds besides its bands goes in as well: the pictures, plus a byte per pixel
    // of the user's mask, so 80,000,000 bytes for a mask of 10000 x 8000.
    const int32_t bandsAtOnce =
        StreamedBandsAtOnce(header, plan.area, plan.params, options_.threads, page->HeldBytes() + maskBytes,
                            StreamBudget(), PageMemoryLimit(), origin);
    PageReport report = plan.report;
    const int32_t result = TrapPageRows(plan, source, trapped, page.get(), progress, colors.Converter(),
                                        options_.threads, bandsAtOnce, report);
    // Results of 2 and above throw before Finish, so a page that failed is never completed. A
    // result of 1 is no failure: the page had nothing to trap, but its files are still written,
    // since other pages of the document may have been trapped.
    if (result == 2) throw CliError(kExitOutOfMemory, origin + ": not enough memory to trap the image");
    if (result == 3) ThrowInterrupted();
    if (result > 3)
      throw CliError(kExitFileError, origin + ": the host refused to read or write a channel of the page");
    nothingToTrap_ += result == 1;

    progress.Begin(PhaseLabel("writing", number, pageCount_));
    report.trapMapLegend = page->Finish({report.noTrap.pixels, NoTrapMeaning(settings_)}).string();
    report.number = number;
    report.seconds = SecondsSince(start);
    // A new map entry starts at a count of 0, which is how the first page to skip a rule is
    // recognised and its reason kept. A rule skipped on the first and third pages ends with a
    // count of 2 and the first page's reason.
    for (const SkippedRule& rule : report.skippedRules) {
      auto& [pages, reason] = skippedOnPages_[rule.rule];
      if (pages++ == 0) reason = rule.reason;
    }
    return report;
  }

  // A rule that names an ink no page has is a mistake, not a difference between pages.
  void CheckRulesApplied() const {
    // In a document of five pages a rule skipped on four passes and one skipped on all five is an
    // error. A rule counted on every page was also counted on the first one trapped, so the reason
    // kept is that page's.
    for (const auto& [rule, skipped] : skippedOnPages_)
      if (skipped.first == pageCount_)
        ThrowUsageError(pageCount_ > 1
                            ? job_.input.Name().string() + ": no page has the inks of the rule \"" + rule +
                                  "\" (page 1: " + skipped.second + ")"
                            : skipped.second);
  }

  // One trapped page is enough to make this false and have the whole document written. It also
  // holds for a page count of 0, where TrapDocument throws before it would use its `outputs`,
  // which are still null.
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

void TrapDocument(const AutoJob& job, const TrapSettings& settings, const JobOptions& options,
                  FileReport& report) {
  OutputSet set(options.runInputs);
  // Reserving comes before the document is opened, so a clash among the names known by now costs
  // no reading.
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
    const std::unique_ptr<PageStream> stream = pages->StreamPage(index);
    const host::SeparatedImage& header = stream->Header();
    // Created at the first page because the expected size needs its header. All pages are taken to
    // be as large as the first: 20000 x 20000 pixels in 4 channels are 1,600,000,000 bytes, and
    // three such pages 4,800,000,000, more than 32 bits hold, hence the casts before multiplying.
    if (!outputs) {
      const uint64_t pageBytes =
          static_cast<uint64_t>(header.width) * static_cast<uint64_t>(header.height) * header.planes.size();
      outputs = std::make_unique<DocumentOutputs>(set, job.outputs, pageCount, pageBytes * pageCount);
    }
    PageReport page = trapper.Trap(*stream, number, pages->PlatePageName(index), *outputs, progress);
    progress.Clear();
    if (!options.quiet && options.say) options.say(PageSummary(report, page));
    report.pages.push_back(std::move(page));
  }
  // Both checks need the counts of every page, and both must come before CommitAll, so that a
  // document that fails them puts no file in place.
  trapper.CheckRulesApplied();
  if (trapper.NothingTrapped())
    throw CliError(kExitNothingToDo, report.input + ": nothing to trap on any page; nothing was written");
  progress.Begin("writing");
  outputs->Finish();
  // The last point at which a stop still prevents the commit.
  ThrowIfInterrupted();
  set.CommitAll();
  report.outputs = outputs->Files();
}

}  // namespace

FileReport RunAutoJob(const AutoJob& job, const TrapSettings& settings, const JobOptions& options) {
  const Clock::time_point start = Clock::now();
  FileReport report;
  report.input = job.input.Name().string();
  // Pages already trapped stay in the report, but the list of outputs is emptied, as a failed job
  // has none to show.
  const auto fail = [&](int code, const std::string& message) {
    report.exitCode = code;
    report.error = message;
    report.outputs.clear();
  };
  try {
    // The inner block is needed because an exception thrown inside a handler is not caught by the
    // handlers beside it. An interruption thrown there reaches the outer handlers like any other
    // failure.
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
    fail(kExitOutOfMemory, report.input + ": out of memory");
  } catch (const std::exception& error) {
    // Stands last because std::bad_alloc is a std::exception too and would otherwise be reported
    // as a file error.
    fail(kExitFileError, report.input + ": " + error.what());
  }
  report.seconds = SecondsSince(start);
  return report;
}

}  // namespace inktrap::cli
