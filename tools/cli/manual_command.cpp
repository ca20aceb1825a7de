// inktrap manual IN.tif -o OUT.tif: traps along the edges of a selection or of an edge file, or takes
// such traps away again.
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cli_error.h"
#include "commands.h"
#include "debug_channel.h"
#include "edge_list_owner.h"
#include "edge_stream_writer.h"
#include "host_session.h"
#include "interruption.h"
#include "io/image_io_error.h"
#include "manual_settings.h"
#include "output_plan.h"
#include "trapped_outputs.h"

namespace inktrap::cli {

namespace {

constexpr double kDefaultTrapWidth = 2;

struct ManualOptions {
  std::string input;
  std::string mask;
  std::string markers;
  std::string breakPoint;
  std::string edgesIn;
  std::string edgesOut;
  std::string original;
  std::string paramsFile;
  TrappedOutputs outputs;
  bool untrap = false;
  bool noHoldback = false;
  bool noNormalTrap = false;
  bool quiet = false;
  bool verbose = false;
  // What the command line says; a setting counts only when its option was given, so that the
  // parameters file is not overridden by defaults.
  ManualSettings flags;
  double trapWidth = kDefaultTrapWidth;
  std::string direction;
  CLI::Option* trapWidthOption = nullptr;
  CLI::Option* holdbackWidth = nullptr;
  CLI::Option* inkThreshold = nullptr;
  CLI::Option* normalTag = nullptr;
  CLI::Option* holdbackTag = nullptr;
};

ManualSettings GatherSettings(const ManualOptions& options) {
  ManualSettings settings;
  if (!options.paramsFile.empty()) ApplyManualParamsFile(options.paramsFile, settings);
  if (options.trapWidthOption->count() > 0) settings.trapWidth = options.trapWidth;
  if (options.holdbackWidth->count() > 0) settings.holdbackWidth = options.flags.holdbackWidth;
  if (options.noNormalTrap) settings.normalTrap = false;
  if (options.noHoldback) settings.holdback = false;
  if (!options.direction.empty()) settings.direction = ParseDirectionRule(options.direction, "--direction");
  if (options.inkThreshold->count() > 0) settings.inkThreshold = options.flags.inkThreshold;
  if (options.normalTag->count() > 0) settings.normalTag = options.flags.normalTag;
  if (options.holdbackTag->count() > 0) settings.holdbackTag = options.flags.holdbackTag;
  CheckManualSettings(settings);
  return settings;
}

// The combinations that cannot work, refused before any file is read.
void CheckCombinations(const ManualOptions& options) {
  if (options.untrap && options.original.empty())
    ThrowUsageError(
        "--untrap needs --original ORIG.tif, the image before trapping: trapping overwrote the values it "
        "restores");
  if (options.untrap && options.edgesIn.empty())
    ThrowUsageError("--untrap needs --edges-in FILE, the edges that the trapping run wrote with --edges-out");
  if (!options.untrap && !options.original.empty()) ThrowUsageError("--original is used only with --untrap");
  if (options.edgesIn.empty() && options.mask.empty())
    ThrowUsageError("give the edges to trap: a selection with --mask, or an edge file with --edges-in");
  if (!options.edgesIn.empty() && (!options.markers.empty() || !options.breakPoint.empty()))
    ThrowUsageError(
        "--markers and --break-point cut the edges of the selection; they do nothing with --edges-in");
}

// Appends the edges of an edge stream file to `edges` and indexes them for the image's size.
void ReadEdges(const std::filesystem::path& file, const host::SeparatedImage& image, EdgeListOwner& edges) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) host::ThrowImageIoError(file, "cannot open the file");
  const std::vector<char> bytes{std::istreambuf_iterator<char>(stream), {}};
  if (stream.bad()) host::ThrowImageIoError(file, "cannot read the file");
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    host::ThrowImageIoError(file, "too large for an edge stream");
  // Edges read before a malformed record stay in the list; its owner destroys them. The library also
  // refuses a record with a point that no raster has.
  if (!BuildEdgeVector(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                       edges.ListHandle()))
    host::ThrowImageIoError(file, "not an edge stream, or damaged after " +
                                      std::to_string(edges.Edges().size()) +
                                      " edges (a record cut short, or a point that is not a number, infinite "
                                      "or beyond any raster)");
  if (edges.Edges().empty()) throw CliError(kExitNothingToDo, file.string() + ": the file holds no edges");
  BuildGridMap(edges.ListHandle(), image.width, image.height, edges.GridHandle());
}

// Old traps are taken away only within the untrapping width of their edges.
double WidestTrap(const EdgeList& edges) {
  uint8_t widest = 0;
  for (const Edge* edge : edges)
    widest = std::max(widest, edge->trapSpec.trapWidth);
  return widest;
}

// Collects the library's timing line from the debug channel while it is attached, as UTF-8.
class TimingListener {
 public:
  TimingListener() { DebugChannelAttach(&TimingListener::Receive, this); }
  ~TimingListener() { DebugChannelAttach(nullptr, nullptr); }
  TimingListener(const TimingListener&) = delete;
  TimingListener& operator=(const TimingListener&) = delete;

  const std::string& Text() const { return text_; }

 private:
  static void Receive(const char* bytes, size_t count, void* context) {
    static_cast<TimingListener*>(context)->text_ += ToUtf8(bytes, count);
  }

  // The library writes GBK. Without glibc's GBK module the line stays as it came; its number still reads.
  static std::string ToUtf8(const char* bytes, size_t count) {
    const iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1)) return {bytes, count};
    std::string utf8(count * 2, '\0');
    char* in = const_cast<char*>(bytes);
    char* out = utf8.data();
    size_t inLeft = count;
    size_t outLeft = utf8.size();
    const bool converted = iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
    iconv_close(converter);
    if (!converted) return {bytes, count};
    utf8.resize(utf8.size() - outLeft);
    return utf8;
  }

  std::string text_;
};

void ReportFailure(const HostSession& session, const ManualOptions& options, const EdgeListOwner& edges) {
  if (InterruptRequested()) throw CliError(kExitInterrupted, "interrupted; nothing was written");
  if (session.Memory().Refusals() > 0)
    throw CliError(kExitOutOfMemory, session.File().string() + ": not enough memory to trap the image");
  if (options.edgesIn.empty() && edges.Edges().empty())
    throw CliError(kExitNothingToDo, options.mask + kNoEdgeInSelection);
  throw CliError(kExitNothingToDo,
                 session.File().string() + (options.untrap ? ": the traps could not be taken away"
                                                           : ": nothing to trap, or the trap failed"));
}

int RunManual(const ManualOptions& options) {
  CheckCombinations(options);
  const ManualSettings settings = GatherSettings(options);
  std::vector<std::filesystem::path> inputs{options.input};
  for (const std::string* file :
       {&options.mask, &options.markers, &options.edgesIn, &options.original, &options.paramsFile})
    if (!file->empty()) inputs.emplace_back(*file);
  OutputPlan plan(inputs);
  ReserveTrappedOutputs(plan, options.outputs);
  if (!options.edgesOut.empty()) plan.Reserve(options.edgesOut);

  HostSession session(options.input, options.quiet, options.untrap ? "untrapping" : "trapping");
  if (!options.mask.empty()) session.LoadMask(options.mask);
  if (!options.markers.empty()) session.LoadMarkers(options.markers);
  if (options.untrap) session.PlaceOriginalBeneath(options.original);
  EdgeListOwner edges;
  if (!options.edgesIn.empty()) ReadEdges(options.edgesIn, session.Image(), edges);

  // The edges to trap share the owner's edges, which the library may destroy and drop from both lists;
  // only the owner releases what is left.
  EdgeList trapEdges = edges.Edges();
  const double trapWidth =
      settings.trapWidth.value_or(options.untrap ? WidestTrap(trapEdges) : kDefaultTrapWidth);
  TrapParams params = MakeManualTrapParams(settings, trapWidth);
  params.manualMode = options.untrap ? 1 : 0;
  if (options.untrap)
    session.MapOriginalOntoImage(params);
  else
    session.MapChannelsToThemselves(params);
  if (!options.breakPoint.empty()) session.SetBreakPoint(options.breakPoint, params);
  ThrowIfInterrupted();

  std::string timing;
  {
    const std::unique_ptr<TimingListener> listener =
        options.verbose ? std::make_unique<TimingListener>() : nullptr;
    const int32_t result =
        ManualTrap(&session.Context(), &params, {&trapEdges, nullptr, CommitEdgeList, nullptr},
                   edges.GridHandle(), edges.ListHandle());
    if (listener) timing = listener->Text();
    if (result != 0) ReportFailure(session, options, edges);
  }
  ThrowIfInterrupted();

  const host::SeparatedImage result = session.Result();
  WriteTrappedOutputs(plan, options.outputs, options.input, session.Image(), result);
  if (!options.edgesOut.empty()) {
    const std::vector<uint8_t> stream = host::WriteEdgeStream(edges.Edges());
    plan.Write(options.edgesOut, [&] { WriteFileAtomically(stream, options.edgesOut, plan.Inputs()); });
  }
  if (!options.quiet)
    std::printf("%s: %lld pixels changed by %s\n", options.outputs.image.c_str(),
                static_cast<long long>(ChangedPixels(session.Image(), result)),
                options.untrap ? "untrapping" : "trapping");
  if (!timing.empty()) std::printf("library debug output: %s", timing.c_str());
  return kExitSuccess;
}

}  // namespace

void AddManualCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<ManualOptions>();
  CLI::App* command = app.add_subcommand(
      "manual",
      "Trap along chosen edges: the outline of a selection (cut at break marks) or the edges of an edge "
      "file. Every channel is trapped in place. With --untrap, take the traps of an edge file away again, "
      "restoring the image near those edges from the original before trapping.");
  command->add_option("IN.tif", options->input, "Separated CMYK TIFF, 8 bits per channel")->required();
  command->add_option("-o,--output", options->outputs.image, "The trapped TIFF to write")->required();
  command->add_option("--mask", options->mask,
                      "Selection as a grey PNG or TIFF of the image's size; 128 and above is selected. Its "
                      "outline is trapped unless --edges-in is given");
  command->add_option("--markers", options->markers,
                      "Break marks as a grey PNG or TIFF of the image's size; a pixel above 20 is marked");
  command->add_option("--break-point", options->breakPoint, "One more break point X,Y in pixels");
  command->add_option("--edges-in", options->edgesIn, "Trap (or untrap) the edges of this edge stream file");
  command->add_option("--edges-out", options->edgesOut,
                      "Also write every edge with its trap, as an edge stream, for a later --untrap");
  options->trapWidthOption =
      command
          ->add_option("--trap-width", options->trapWidth,
                       "Trap width in pixels; with --untrap, by default the widest trap of the edges")
          ->default_str(std::to_string(static_cast<int>(kDefaultTrapWidth)));
  options->holdbackWidth =
      command
          ->add_option("--holdback-width", options->flags.holdbackWidth,
                       "How far the supporting inks of a rich colour are held back from a near-white area")
          ->capture_default_str();
  command->add_flag("--no-holdback", options->noHoldback, "Do not hold back the inks of rich colours");
  command->add_flag("--no-normal-trap", options->noNormalTrap, "Lay no ordinary traps, only hold-backs");
  command
      ->add_option("--direction", options->direction,
                   "Side of the edge that receives the trap: darker-side (0), selected-side (1), "
                   "unselected-side (2), centred (3), flip-previous (4), keep-previous (5)")
      ->default_str("darker-side");
  options->inkThreshold =
      command
          ->add_option("--ink-threshold", options->flags.inkThreshold,
                       "Smallest difference of an ink between the two sides (0 to 255) that is trapped")
          ->capture_default_str();
  options->normalTag = command
                           ->add_option("--normal-tag", options->flags.normalTag,
                                        "Tag stored in the edges that get an ordinary trap (low byte)")
                           ->capture_default_str();
  options->holdbackTag = command
                             ->add_option("--holdback-tag", options->flags.holdbackTag,
                                          "Tag stored in the edges that get a hold-back (low byte)")
                             ->capture_default_str();
  command->add_flag("--untrap", options->untrap, "Take the traps of --edges-in away; needs --original");
  command->add_option("--original", options->original,
                      "With --untrap: the image before trapping, of the same size and channels");
  command->add_option("--preview", options->outputs.preview, "Also write an sRGB PNG of the result");
  command->add_option("--trap-map", options->outputs.trapMap,
                      "Also write a PNG showing which pixels changed");
  command->add_option("--params", options->paramsFile,
                      "JSON object of settings (trapWidth, holdbackWidth, normalTrap, holdback, direction, "
                      "inkThreshold, normalTag, holdbackTag); options given on the command line win");
  command->add_flag("-q,--quiet", options->quiet, "No progress bar, nothing printed on success");
  command->add_flag("-v,--verbose", options->verbose, "Also print the library's timing line");
  command->callback([options, &run] { run = [options] { return RunManual(*options); }; });
}

}  // namespace inktrap::cli
