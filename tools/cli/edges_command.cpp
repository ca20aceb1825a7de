// inktrap edges IN.tif --mask MASK.png --edges-out FILE: the selection's edges as an edge stream.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "cli_error.h"
#include "commands.h"
#include "edge_list_owner.h"
#include "edge_stream_writer.h"
#include "host_session.h"
#include "interruption.h"
#include "output_set.h"
#include "page_source.h"

namespace inktrap::cli {

namespace {

// Page 0 stands for no --page, as pages count from 1. Empty strings mark optional files and values
// that were not given, and RunEdges skips their steps.
struct EdgesOptions {
  std::string input;
  int32_t page = 0;
  double resolution = render::RenderSettings{}.resolution;
  std::string mask;
  std::string markers;
  std::string breakPoint;
  std::string bounds;
  std::string edgesOut;
  bool quiet = false;
};

// Loads the page and the selection into a session, lets BreakEdge trace and cut the edges, and
// writes them as one stream. Failures leave as exceptions, so the return value is the success code
// alone.
int RunEdges(const EdgesOptions& options) {
  std::vector<std::filesystem::path> inputs{options.input, options.mask};
  if (!options.markers.empty()) inputs.emplace_back(options.markers);
  // The output is reserved before the page is read, against the files this run reads, so that an
  // unusable path is not found out only after the work.
  OutputSet outputs(inputs);
  outputs.Reserve(options.edgesOut);
  // The page and the raster's copy with its mask and marker planes.
  SetPagePeak(2.5, 1);

  HostSession session(options.input,
                      ReadOnePage(options.input, options.page, options.resolution, ImageByteLimit()),
                      options.quiet, false, "edges");
  session.LoadMask(options.mask);
  if (!options.markers.empty()) session.LoadMarkers(options.markers);
  if (!options.bounds.empty()) session.SetBounds(ParseRect(options.bounds, "--bounds"));
  // Both the channel mapping and the break point are written into `params`, which BreakEdge then
  // reads together with the session's context.
  TrapParams params;
  session.MapChannelsToThemselves(params);
  if (!options.breakPoint.empty()) session.SetBreakPoint(options.breakPoint, params);
  ThrowIfInterrupted();

  // Declared before the call so that the edges are released on each way out, including the
  // exceptions below. The stream is built while this owner is still alive.
  EdgeListOwner edges;
  const int32_t result = BreakEdge(&session.Context(), &params, edges.GridHandle(), edges.ListHandle());
  // Asked before `result` is looked at, so that a run stopped by the user ends as interrupted and
  // not as a selection without edges.
  ThrowIfInterrupted();
  if (result != 0) throw CliError(kExitNothingToDo, options.mask + kNoEdgeInSelection);
  const std::vector<uint8_t> stream = host::WriteEdgeStream(edges.Edges());
  outputs.StageBytes(options.edgesOut, stream);
  outputs.CommitAll();
  // The summary comes after CommitAll, so it is printed only once committing has not thrown.
  if (!options.quiet) {
    size_t points = 0;
    for (const Edge* edge : edges.Edges())
      points += edge->points.size();
    std::printf("%s: %zu edges, %zu points, %zu bytes\n", options.edgesOut.c_str(), edges.Edges().size(),
                points, stream.size());
  }
  return kExitSuccess;
}

}  // namespace

void AddEdgesCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<EdgesOptions>();
  CLI::App* command = app.add_subcommand(
      "edges", "Extract the edges of a selection, cut at break points, and store them as an edge stream.");
  command
      ->add_option("INPUT", options->input,
                   "Separated TIFF (8 bits per channel), or a PDF, PostScript or EPS page rendered by "
                   "Ghostscript")
      ->required();
  command->add_option("--page", options->page,
                      "The page, from 1; needed for a file or document of several pages");
  command
      ->add_option("--resolution", options->resolution,
                   "Resolution to render a PDF or PostScript page at, in dpi")
      ->capture_default_str();
  command
      ->add_option("--mask", options->mask,
                   "Selection as a grey PNG or TIFF of the image's size; 128 and above is selected")
      ->required();
  command->add_option("--markers", options->markers,
                      "Break marks as a grey PNG or TIFF of the image's size; a pixel above 20 is marked");
  command->add_option("--break-point", options->breakPoint, "One more break point X,Y in pixels");
  command->add_option(
      "--bounds", options->bounds,
      "Trace the selection only inside LEFT,TOP,RIGHT,BOTTOM (pixels, right and bottom exclusive)");
  command->add_option("--edges-out", options->edgesOut, "The edge stream file to write")->required();
  command->add_flag("-q,--quiet", options->quiet, "Print nothing on success");
  // The copied shared_ptr keeps the options alive until main calls `run`, after this function has
  // returned.
  command->callback([options, &run] { run = [options] { return RunEdges(*options); }; });
}

}  // namespace inktrap::cli
