/*
 * Plans the trapping of one separated page and then carries the plan out. PlanPage resolves widths
 * and inks, scans the pixels for contacts and photographs, and turns both into the parameters,
 * kept rows and report of a PagePlan. TrapPage runs such a plan on a page held whole, through
 * TrapPageRows, which also takes stores that stream. A plan must come from the same page it is run
 * on, since its area, ink channels and kept rows refer to that page's size and planes.
 */
#include "page_trap.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "host_session.h"
#include "image_area_detector.h"
#include "ink_contacts.h"
#include "ink_densities.h"
#include "no_trap_areas.h"
#include "page_bands.h"
#include "page_inks.h"
#include "second_spreads.h"
#include "trap_plan.h"

namespace inktrap::cli {

namespace {

// The two group codes are tested before the cast, because any other code is used as a channel
// index.
std::string RuleInk(const host::SeparatedImage& page, int32_t code) {
  if (code == kProcessGroup) return "process";
  if (code == kAllSpots) return "spots";
  return InkName(page, static_cast<size_t>(code));
}

// The mode indexes the operator table when it lies in 1 to 3, and anything else prints "?" rather
// than reading past the table. Mode 3 between the two groups reads "process<>spots".
std::string DescribeRule(const host::SeparatedImage& page, const InkRule& rule) {
  static constexpr const char* kOperators[] = {"?", ">", "<", "<>"};
  const char* op = rule.mode >= 1 && rule.mode <= 3 ? kOperators[rule.mode] : kOperators[0];
  return RuleInk(page, rule.first) + op + RuleInk(page, rule.second);
}

std::vector<std::string> DescribeRules(const TrapParams& params, const host::SeparatedImage& page) {
  std::vector<std::string> rules;
  if (params.autoProcessTrapOn != 0)
    rules.push_back("process inks into each other where they differ by " +
                    std::to_string(params.autoLevelPercent) + "% or more");
  for (int32_t i = 0; i < params.trapRuleCount; ++i)
    rules.push_back(DescribeRule(page, params.trapRules[i]));
  if (params.inkCount > 1) rules.push_back("any other two spot inks: the lower channel into the higher");
  for (int32_t i = 0; i < params.extraRuleCount; ++i)
    rules.push_back(DescribeRule(page, params.extraRules[i]) + " (unless a rule pairs the ink with process)");
  return rules;
}

// Keeps the width as requested beside the pixels it resolved to; the points are worked out from
// those pixels, so they describe the resolved width and not the request.
WidthReport ReportWidth(const Length& requested, const PixelWidth& width, std::optional<double> ppi) {
  return {FormatLength(requested), width.pixels, width.exactPixels, ToPoints(width.pixels, ppi)};
}

// Report lines and inks share the channel number as index, so the report is resized to the ink
// count before it is filled.
void DescribeInks(const PageInks& inks, PageReport& report) {
  report.inks.resize(inks.inks.size());
  for (size_t channel = 0; channel < inks.inks.size(); ++channel) {
    const PageInk& ink = inks.inks[channel];
    InkReport& line = report.inks[channel];
    line.density = ink.density;
    line.densitySource = ink.densitySource;
    line.type = InkTypeName(ink.type);
    line.typeSource = ink.typeSource;
  }
}

// What planning reads of the pixels: the contacts between inks and the photographs, a window of rows at a
// time.
struct PageEvidence {
  InkContacts contacts;
  // Null without detection.
  std::shared_ptr<const ImageAreas> images;
};

// Walks the page from the top in windows of `windowRows`, which must be above zero for the loop to
// advance. Each visit sees `context` rows beyond its own on both sides, as far as the page has
// them. With 250 rows, windows of 100 and a context of 3, the second visit works on [100, 200)
// while the store holds [97, 203).
template <typename Visit>
void ScanRows(RowStore& rows, int32_t windowRows, int32_t context, const Visit& visit) {
  rows.Restart();
  for (int32_t first = 0; first < rows.Height(); first += windowRows) {
    const int32_t last = std::min(rows.Height(), first + windowRows);
    // Forgetting before reading on keeps a streamed window to about windowRows + 2 × context rows.
    // The store clamps both calls, so a negative top or a bottom past the page does no harm.
    rows.Forget(first - context);
    rows.ReachDown(last + context);
    visit(rows.View(), first, last);
  }
}

// Contacts and photograph detection share the first pass, so a streamed page is read once unless
// the detector asks for more.
PageEvidence ReadEvidence(RowStore& rows, int32_t windowRows, const ContactChannels& channels, int32_t reach,
                          bool detect) {
  InkContactCounter contacts(rows.Width(), rows.Height(), channels.spots, channels.hiding, reach);
  std::optional<ImageAreaDetector> detector;
  if (detect) detector.emplace(rows.Width(), rows.Height());
  // One window serves both consumers, so it carries the larger of their two contexts.
  const int32_t context = std::max(contacts.ContextRows(), ImageAreaDetector::kContextRows);
  ScanRows(rows, windowRows, context, [&](const host::RowWindow& window, int32_t first, int32_t last) {
    contacts.Add(window, first, last);
    if (detector) detector->Classify(window, first, last);
  });
  PageEvidence evidence{contacts.Finish(), {}};
  if (!detector) return evidence;
  // The second pass restarts the store, so a streaming reader must be able to deliver the page
  // from row 0 again.
  if (detector->NeedsSecondPass())
    ScanRows(rows, windowRows, ImageAreaDetector::kContextRows,
             [&](const host::RowWindow& window, int32_t first, int32_t last) {
               detector->Mark(window, first, last);
             });
  evidence.images = std::make_shared<const ImageAreas>(detector->Finish());
  return evidence;
}

// The rows the plan keeps from trapping, or unset when it keeps none.
std::function<PageMask(int32_t, int32_t)> KeptRows(std::shared_ptr<const ImageAreas> images,
                                                   std::shared_ptr<const PageMask> mask, int32_t width,
                                                   int32_t height, ImagePlacement placement, int32_t reach) {
  // Detection that found nothing counts as no images. Without a mask the result is then an unset
  // function, which the row trapper tests to skip restoring altogether.
  if (images && images->Empty()) images.reset();
  if (!images && !mask) return {};
  // Captured by value: the shared pointers keep the images and the mask alive inside the plan
  // after PlanPage has returned.
  return [=](int32_t top, int32_t bottom) {
    const size_t w = static_cast<size_t>(width);
    PageMask rows = images ? PlaceImageBorderRows(*images, width, height, placement, reach, top, bottom)
                           : PageMask(w * static_cast<size_t>(bottom - top), 0);
    if (mask) {
      // The mask covers the whole page while `rows` starts at `top`. For a width of 100 and rows
      // [20, 30), reading starts at byte 2000 and takes 1000 bytes.
      const uint8_t* user = mask->data() + static_cast<size_t>(top) * w;
      for (size_t i = 0; i < rows.size(); ++i)
        rows[i] |= user[i];
    }
    return rows;
  };
}

bool Cancelled(PageHost& host) {
  return host.Progress().IsCancelled();
}

}  // namespace

PagePlan PlanPage(const host::SeparatedImage& page, const TrapSettings& settings, const PlanInputs& inputs,
                  const std::string& origin) {
  // A page held whole is planned as a single window of all its rows; the minimum of 1 keeps the
  // window size positive for a page of no height.
  RowStore rows = StoreOf(page);
  return PlanPage(page, rows, std::max(page.height, 1), settings, inputs, origin);
}

PagePlan PlanPage(const host::SeparatedImage& page, RowStore& rows, int32_t windowRows,
                  const TrapSettings& settings, const PlanInputs& inputs, const std::string& origin) {
  PagePlan plan;
  plan.area = {0, 0, page.width, page.height};
  if (settings.bounds) {
    CheckBounds(*settings.bounds, page.width, page.height);
    plan.area = *settings.bounds;
  }
  PageReport& report = plan.report;
  report.width = page.width;
  report.height = page.height;
  report.resolution = PixelsPerInch(page);
  const PageWidths widths = ResolveWidths(settings, page, origin);
  report.trapWidth = ReportWidth(widths.trapRequested, widths.trap, report.resolution);
  report.secondWidth = ReportWidth(widths.secondRequested, widths.second, report.resolution);
  if (widths.fellBack)
    report.notes.push_back("the page gives no resolution, so the trap width is " +
                           FormatLength(kUnresolvedTrapWidth));

  const DensityMeter meter(page.iccProfile);
  const PageInks inks = DescribePageInks(page, inputs.inks, meter, inputs.names.inks);
  report.notes.insert(report.notes.end(), inks.notes.begin(), inks.notes.end());
  report.skippedRules = inks.skipped;
  // Whole pixels of the wider of the two widths, at least 1: widths of 2.7 and 3.2 give 3, and 0.4
  // and 0.6 give 1.
  const int32_t reach = std::max({static_cast<int32_t>(std::trunc(widths.trap.pixels)),
                                  static_cast<int32_t>(std::trunc(widths.second.pixels)), 1});
  // The user's mask is read first: a mask of another size stops the page before its pixels are read.
  std::shared_ptr<const PageMask> mask;
  NoTrapReport& noTrap = report.noTrap;
  noTrap.detection = settings.imageDetection;
  noTrap.placement = ImagePlacementName(settings.imagePlacement);
  if (inputs.readNoTrapMask) {
    mask = std::make_shared<const PageMask>(inputs.readNoTrapMask(page.width, page.height));
    noTrap.maskPixels = std::count(mask->begin(), mask->end(), 1);
  }
  const ContactChannels channels = ChannelsThatMeet(inks);
  const PageEvidence evidence =
      ReadEvidence(rows, windowRows, channels, ContactReach(widths.trap.pixels), settings.imageDetection);
  if (evidence.images) noTrap.imagePixels = evidence.images->PixelCount();
  plan.keptRows = KeptRows(evidence.images, mask, page.width, page.height, settings.imagePlacement, reach);

  const TrapPlan traps =
      PlanTraps(page, inks, meter, evidence.contacts, settings.spotRules, settings.extraRules, inputs.names);
  report.skippedRules.insert(report.skippedRules.end(), traps.skippedRules.begin(), traps.skippedRules.end());
  // Ink options were added to the list before the planned rules, so when both were skipped the
  // message is about the ink option.
  if (inputs.refuseSkippedRules && !report.skippedRules.empty())
    ThrowUsageError(report.skippedRules.front().reason);
  report.pairs = traps.pairs;
  plan.preview = PreviewOptionsOf(inks);
  DescribeInks(inks, report);
  NameInks(page, report);

  plan.params = MakeTrapParams(settings, widths);
  ApplyTrapPlan(traps, plan.params);
  // Follows ApplyTrapPlan, so that the mapping is made on parameters that already hold the planned
  // rules. The rules are described from the finished parameters further down.
  MapIntoDestination(plan.params, static_cast<int32_t>(page.planes.size()));
  plan.secondSpreads = traps.secondSpreads;
  report.rules = DescribeRules(plan.params, page);
  return plan;
}

TrappedPage TrapPage(const PagePlan& plan, PageHost& host) {
  TrappedPage trapped;
  trapped.report = plan.report;
  // Tested before the page is copied, so a job cancelled early returns 3 with an empty `after`.
  if (Cancelled(host)) {
    trapped.result = 3;
    return trapped;
  }
  const host::SeparatedImage& page = host.Image();
  // What the calls leave alone, outside the area and in channels no rule traps, stays as it came.
  trapped.after = page;
  // Both stores point into planes owned elsewhere, so the copy into `after` has to come first.
  // Source and result then start out equal, as TrapRows requires.
  RowStore source = StoreOf(page);
  RowStore result = StoreOf(trapped.after);
  // No sink is needed because the result store writes straight into `after`; 0 asks for all bands
  // at once.
  trapped.result = TrapPageRows(plan, source, result, nullptr, host.Progress(), host.Converter(),
                                host.Threads(), 0, trapped.report);
  return trapped;
}

// The job refers to the plan's second spreads through a span, so the plan must outlive the call.
// `report` comes in as the plan's copy, and the counts are added to it.
int32_t TrapPageRows(const PagePlan& plan, RowStore& source, RowStore& result, TrappedRows* sink,
                     HostProgress& progress, HostColorConverter* converter, unsigned threads,
                     int32_t bandsAtOnce, PageReport& report) {
  if (progress.IsCancelled()) return 3;
  RowTrapJob job;
  job.params = plan.params;
  job.area = plan.area;
  job.secondSpreads = plan.secondSpreads;
  job.keptRows = plan.keptRows;
  job.threads = threads;
  // The library truncates widths; below one pixel it would still lay process traps.
  job.trap = std::trunc(plan.params.autoTrapWidth) >= 1;
  // Untrapped rows go through the same bands, so that a page streamed holds as few of them.
  job.bands = BandCount(plan.area.top, plan.area.bottom, plan.params);
  report.bands = job.trap ? job.bands : 0;
  job.bandsAtOnce = bandsAtOnce > 0 ? bandsAtOnce : job.bands;
  const int32_t outcome = TrapRows(job, source, result, sink, progress, converter, report);
  // 2 a refused buffer, 3 cancelled, 4 a read or write the host refused: the page is not the trap asked
  // for.
  if (outcome >= 2) return outcome;
  // Tested ahead of the outcome, because an untrapped run also ends with 0 and would otherwise be
  // reported as trapped.
  if (!job.trap) {
    report.outcome = "not trapped: the trap width is 0 px";
    report.rules.clear();
    report.pairs.clear();
  } else if (outcome == 0) {
    report.outcome = "trapped";
  } else {
    report.outcome =
        "nothing to trap: the trap rules select nothing (black paired with black or with the process inks, "
        "process with process, or every spot ink one way into every other)";
    report.rules.clear();
    report.pairs.clear();
  }
  // A cancellation seen after the last band still turns the result into 3, although the report is
  // filled in by then and rows may already have gone to the sink.
  return progress.IsCancelled() ? 3 : outcome;
}

}  // namespace inktrap::cli
