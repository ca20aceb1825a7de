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
#include "document_outputs.h"
#include "edge_list_owner.h"
#include "edge_stream_writer.h"
#include "host_session.h"
#include "inktrap/inktrap.h"
#include "interruption.h"
#include "io/image_io_error.h"
#include "manual_settings.h"
#include "output_set.h"
#include "page_source.h"
#include "preview_scale_options.h"
#include "trap_report.h"

namespace inktrap::cli {

namespace {

// What the command line gave. An empty string stands for an option that was not given, and the
// checks and RunManual test for just that.
struct ManualOptions {
  std::string input;
  std::string mask;
  std::string markers;
  std::string breakPoint;
  std::string edgesIn;
  std::string edgesOut;
  std::string original;
  std::string paramsFile;
  std::string output;
  std::string plates;
  std::string preview;
  PreviewScale previewScale;
  std::string trapMap;
  std::string compression = "lzw";
  // 0 until --page is given; RunManual then counts the page as 1 for the output name.
  int32_t page = 0;
  double resolution = render::RenderSettings{}.resolution;
  bool untrap = false;
  bool quiet = false;
  bool verbose = false;
  SettingTable<ManualSettings> settings = ManualSettingTable();
};

// The combinations that cannot work, refused before any file is read.
void CheckCombinations(const ManualOptions& options) {
  // Untrapping needs both the original and an edge file. Past these checks a run without
  // --edges-in is known to have a mask, which ReportFailure relies on when it names the mask in
  // its message.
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
  if (options.page < 0) ThrowUsageError("--page: pages count from 1");
  // The negated comparison also refuses NaN, which would pass a plain test for zero or less.
  if (!(options.resolution > 0) || options.resolution > 100000)
    ThrowUsageError("--resolution: " + std::to_string(options.resolution) + " is not a resolution in dpi");
}

// Appends the edges of an edge stream file to `edges` and indexes them for the image's size.
void ReadEdges(const std::filesystem::path& file, const host::SeparatedImage& image, EdgeListOwner& edges) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) host::ThrowImageIoError(file, "cannot open the file");
  const std::vector<char> bytes{std::istreambuf_iterator<char>(stream), {}};
  if (stream.bad()) host::ThrowImageIoError(file, "cannot read the file");
  // BuildEdgeVector takes the byte count as an int32_t, so a larger file has to be refused before
  // the cast below.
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
  // A stream that parses but holds no edges is not a damaged file: it ends with the "nothing to
  // do" code instead of the file error.
  if (edges.Edges().empty()) throw CliError(kExitNothingToDo, file.string() + ": the file holds no edges");
  // The grid is built for this image's width and height, from the list just read, so it has to
  // come after the edges and be given the image that will be trapped.
  BuildGridMap(edges.ListHandle(), image.width, image.height, edges.GridHandle());
}

// What the library writes to the debug channel while this is attached: its timing line, as UTF-8, and the
// cause of a failed ManualTrap.
class DebugLines {
 public:
  // The channel keeps a bare pointer to this object as its context. That is why the class cannot
  // be copied, and why the destructor detaches before the members are gone.
  DebugLines() { DebugChannelAttach(&DebugLines::Receive, this); }
  ~DebugLines() { DebugChannelAttach(nullptr, nullptr); }
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;

  const std::string& Timing() const { return timing_; }
  ManualTrapCause Cause() const { return cause_; }

 private:
  // Static so that it can serve as a plain callback; the object comes back through context. A
  // message that names a cause replaces the cause held so far, while any other is appended to the
  // timing text, so a line sent in pieces is still joined up.
  static void Receive(const char* bytes, size_t count, void* context) {
    auto& self = *static_cast<DebugLines*>(context);
    const ManualTrapCause cause = ManualTrapCauseOf(bytes, count);
    if (cause != ManualTrapCause::kNone) {
      self.cause_ = cause;
    } else {
      self.timing_ += ToUtf8(bytes, count);
    }
  }

  // The library writes GBK. Without glibc's GBK module the line stays as it came; its number still reads.
  static std::string ToUtf8(const char* bytes, size_t count) {
    const iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1)) return {bytes, count};
    // Twice the input is always enough room: an ASCII byte stays one byte, and a two-byte GBK
    // character becomes at most three bytes of UTF-8 where four are set aside.
    std::string utf8(count * 2, '\0');
    char* in = const_cast<char*>(bytes);
    char* out = utf8.data();
    size_t inLeft = count;
    size_t outLeft = utf8.size();
    // iconv moves the in and out pointers and counts both remainders down as it goes, hence the
    // separate variables. When it fails partway, the untouched input is returned whole, not the
    // part converted so far.
    const bool converted = iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
    iconv_close(converter);
    if (!converted) return {bytes, count};
    // Cuts off the unused tail. Ten bytes made of four ASCII letters and three two-byte characters
    // reserve 20, fill 4 + 9 = 13 and leave outLeft at 7, so the size becomes 13.
    utf8.resize(utf8.size() - outLeft);
    return utf8;
  }

  std::string timing_;
  // Stays kNone when the library names no cause, which ReportFailure words as "no cause given".
  ManualTrapCause cause_ = ManualTrapCause::kNone;
};

// The exit that follows the cause ManualTrap named. Only a selection without edges and memory can fail a
// call of this tool; the other causes would be faults of its own host.
[[noreturn]] void ReportFailure(ManualTrapCause cause, const HostSession& session,
                                const ManualOptions& options) {
  // A requested stop comes before any cause: the exit code must then be 128 plus the signal,
  // whatever the library reported when it gave up.
  ThrowIfInterrupted();
  const std::string file = session.File().string();
  const std::string doing = options.untrap ? "untrap" : "trap";
  switch (cause) {
    case ManualTrapCause::kNothingToTrap:
      if (options.edgesIn.empty()) throw CliError(kExitNothingToDo, options.mask + kNoEdgeInSelection);
      throw CliError(kExitNothingToDo, file + ": nothing to " + doing);
    case ManualTrapCause::kOutOfMemory:
      throw CliError(kExitOutOfMemory, file + ": not enough memory to " + doing + " the image");
    case ManualTrapCause::kCancelled:
      throw CliError(kExitInterrupted, file + ": the " + doing + " was cancelled");
    // These have no exit code of their own. They leave the switch and share the file error at the
    // end, which carries the cause's name.
    case ManualTrapCause::kChannelFailed:
    case ManualTrapCause::kHostException:
    case ManualTrapCause::kInvalidCall:
    case ManualTrapCause::kNone:
      break;
  }
  // kNone is handled apart from the name table; for the others the enum's value is the index into
  // it.
  const std::string name =
      cause == ManualTrapCause::kNone ? "no cause given" : kManualTrapCauseNames[static_cast<int32_t>(cause)];
  throw CliError(kExitFileError, file + ": the library could not " + doing + " the image (" + name + ")");
}

// Runs in stages: check the options, reserve the outputs, load the page and its companions, call
// ManualTrap, stage the results and commit them. Failures are thrown for main to turn into a
// message and exit code. Outputs are put in place only by CommitAll near the end, so an error or a
// stop before it must leave by exception.
int RunManual(const ManualOptions& options) {
  CheckCombinations(options);
  ManualSettings settings;
  options.settings.Apply(settings, options.paramsFile);
  // Collects each file the run reads, so that the output set knows which paths an output must not
  // replace. Options that were not given are skipped, since an empty path names no file.
  std::vector<std::filesystem::path> inputs{options.input};
  for (const std::string* file :
       {&options.mask, &options.markers, &options.edgesIn, &options.original, &options.paramsFile})
    if (!file->empty()) inputs.emplace_back(*file);
  OutputSet outputs(inputs);
  OutputRequest request;
  request.image = options.output;
  request.platesFolder = options.plates;
  request.preview = options.preview;
  request.trapMap = options.trapMap;
  request.previewScale = options.previewScale;
  request.tiff.compression = TiffCompressionNamed(options.compression);
  request.tiff.software = std::string("inktrap ") + INKTRAP_VERSION;
  // The result of untrapping no longer carries the traps, so its TIFF is not marked as trapped.
  request.tiff.markTrapped = !options.untrap;
  // Every output path, including the edge file below, is reserved before the page is read, ahead
  // of the slow work.
  ReserveOutputs(outputs, request);
  if (!options.edgesOut.empty()) outputs.Reserve(options.edgesOut);
  // Untrapping also holds the original while it is stacked beneath the image, in a raster of twice the
  // channels.
  SetPagePeak(
      (options.untrap ? 6 : 3.5) + (options.preview.empty() ? 0 : 0.75) + (options.trapMap.empty() ? 0 : 1.5),
      1);

  host::SeparatedImage page = ReadOnePage(options.input, options.page, options.resolution, ImageByteLimit());
  const std::string origin = options.input;
  // Has to be worked out here, while page still holds the image: it is moved into the session
  // below, and later code must use session.Image().
  const double defaultWidth = DefaultManualTrapWidth(page, origin);
  const int32_t pageNumber = std::max(options.page, 1);
  HostSession session(options.input, std::move(page), options.quiet, false,
                      options.untrap ? "untrapping" : "trapping");
  if (!options.mask.empty()) session.LoadMask(options.mask);
  if (!options.markers.empty()) session.LoadMarkers(options.markers);
  // The original is read with the same page number and resolution as the input, so that a page
  // rendered from a PDF is rendered alike both times.
  if (options.untrap)
    session.PlaceOriginalBeneath(
        options.original, ReadOnePage(options.original, options.page, options.resolution, ImageByteLimit()));
  // Stays empty when the edges are to come from the selection. It must outlive the ManualTrap
  // call, which works on its list and grid, and is still needed afterwards for --edges-out.
  EdgeListOwner edges;
  if (!options.edgesIn.empty()) ReadEdges(options.edgesIn, session.Image(), edges);

  // The edges to trap share the owner's edges, which the library may destroy and drop from both lists;
  // only the owner releases what is left.
  EdgeList trapEdges = edges.Edges();
  // A width given in the settings wins. Otherwise untrapping takes the widest trap found on the
  // edges read, so that it reaches as far as the trapping did, and trapping takes the page's
  // default.
  const double trapWidth =
      settings.trapWidth ? ManualTrapWidth(*settings.trapWidth, session.Image(), origin + ": --trap-width")
                         : (options.untrap ? WidestTrap(trapEdges) : defaultWidth);
  TrapParams params = MakeManualTrapParams(settings, trapWidth, session.Image(), origin);
  params.manualMode = options.untrap ? 1 : 0;
  // When untrapping, the raster holds the original's channels beneath the image's, and the mapping
  // pairs the two sets. When trapping, each channel is its own source and target.
  if (options.untrap)
    session.MapOriginalOntoImage(params);
  else
    session.MapChannelsToThemselves(params);
  if (!options.breakPoint.empty()) session.SetBreakPoint(options.breakPoint, params);
  ThrowIfInterrupted();

  // Declared outside the block because the text must survive the DebugLines object that collects
  // it.
  std::string timing;
  {
    // Attached before the call and kept until the result is checked: ManualTrap's return value
    // only tells that it failed, and the cause arrives through the debug channel.
    const DebugLines lines;
    const int32_t result =
        ManualTrap(&session.Context(), &params, {&trapEdges, nullptr, CommitEdgeList, nullptr},
                   edges.GridHandle(), edges.ListHandle());
    if (result != 0) ReportFailure(lines.Cause(), session, options);
    if (options.verbose) timing = lines.Timing();
  }
  // Catches a stop that came too late for the library to answer, before time goes into building
  // the outputs.
  ThrowIfInterrupted();

  // Kept apart from session.Image(), because the document's page and the change count below each
  // need both the image and the result.
  const host::SeparatedImage result = session.Result();
  DocumentOutputs document(outputs, request, 1, uint64_t{0});
  document.AddPage(pageNumber,
                   std::filesystem::path(options.input).stem().string() + "-" + std::to_string(pageNumber),
                   session.Image(), result);
  document.Finish();
  // Written from the owner's list as ManualTrap left it, so this cannot move ahead of the call.
  // The bytes are only staged, to be put in place together with the other outputs.
  if (!options.edgesOut.empty()) outputs.StageBytes(options.edgesOut, host::WriteEdgeStream(edges.Edges()));
  // The last point at which a stop can still prevent output: nothing checks for one after the
  // commit.
  ThrowIfInterrupted();
  outputs.CommitAll();
  // The count compares the image with the result, work that is skipped when nothing would be
  // printed.
  if (!options.quiet) {
    PageReport report;
    CountChanges(session.Image(), result, report);
    std::printf("%s: %lld pixels changed by %s\n", options.output.c_str(),
                static_cast<long long>(report.changedPixels), options.untrap ? "untrapping" : "trapping");
  }
  // Depends on --verbose alone, so the line is printed even together with --quiet.
  if (!timing.empty()) std::printf("library debug output: %s", timing.c_str());
  return kExitSuccess;
}

}  // namespace

// Registers the subcommand without running it. CLI11 keeps references to the option fields and
// fills them during parsing, after this function has returned, so the fields live in a shared
// object that the callback also holds.
void AddManualCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<ManualOptions>();
  CLI::App* command = app.add_subcommand(
      "manual",
      "Trap along chosen edges: the outline of a selection (cut at break marks) or the edges of an edge "
      "file. Every channel is trapped in place. With --untrap, take the traps of an edge file away again, "
      "restoring the image near those edges from the original before trapping.");
  command
      ->add_option("INPUT", options->input,
                   "Separated TIFF (8 bits per channel), or a PDF, PostScript or EPS page rendered by "
                   "Ghostscript")
      ->required();
  command->add_option("-o,--output", options->output, "The trapped TIFF to write")->required();
  command->add_option("--page", options->page,
                      "The page to trap, from 1; needed for a file or document of several pages");
  command
      ->add_option("--resolution", options->resolution,
                   "Resolution to render a PDF or PostScript page at, in dpi")
      ->capture_default_str();
  // Not marked as required, since --edges-in can take its place; CheckCombinations insists on one
  // of the two.
  command->add_option("--mask", options->mask,
                      "Selection as a grey PNG or TIFF of the image's size; 128 and above is selected. Its "
                      "outline is trapped unless --edges-in is given");
  command->add_option("--markers", options->markers,
                      "Break marks as a grey PNG or TIFF of the image's size; a pixel above 20 is marked");
  command->add_option("--break-point", options->breakPoint, "One more break point X,Y in pixels");
  command->add_option("--edges-in", options->edgesIn, "Trap (or untrap) the edges of this edge stream file");
  command->add_option("--edges-out", options->edgesOut,
                      "Also write every edge with its trap, as an edge stream, for a later --untrap");
  // The trap settings come from the table, not from fields here. RunManual later applies the
  // table, together with the --params file, to a ManualSettings.
  options->settings.RegisterOptions(*command);
  command->add_flag("--untrap", options->untrap, "Take the traps of --edges-in away; needs --original");
  command->add_option("--original", options->original,
                      "With --untrap: the image before trapping, of the same size and channels");
  command->add_option("--plates", options->plates,
                      "Also write one grey TIFF per ink into this folder, named PAGE(INK).tif");
  command->add_option("--preview", options->preview, "Also write an sRGB PNG of the result");
  command->add_option("--trap-map", options->trapMap, "Also write a PNG showing which pixels changed");
  AddPreviewScaleOptions(*command, options->previewScale);
  // The names accepted here come from the same source as the help, so TiffCompressionNamed later
  // gets either one of them or the default.
  command
      ->add_option("--compression", options->compression,
                   "Compression of the TIFFs written, on every core; none spends no time compressing but "
                   "writes every byte")
      ->check(CLI::IsMember(TiffCompressionNames()))
      ->capture_default_str();
  command->add_option(
      "--params", options->paramsFile,
      "JSON object of settings (" + options->settings.Keys() + "); options given on the command line win");
  command->add_flag("-q,--quiet", options->quiet, "No progress bar, nothing printed on success");
  command->add_flag("-v,--verbose", options->verbose, "Also print the library's timing line");
  // Parsing only stores the work in run; main calls it after setting the memory limit. The stored
  // function copies the shared pointer, which keeps the options alive until then, while run itself
  // is main's variable and is held by reference.
  command->callback([options, &run] { run = [options] { return RunManual(*options); }; });
}

}  // namespace inktrap::cli
