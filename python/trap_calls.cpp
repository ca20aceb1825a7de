/*
 * Carries Python calls on numpy planes to the trapping library and turns what comes back into
 * arrays, edge objects or Python exceptions. The three calls follow the same path: check and
 * convert the arguments while the GIL is held, build a CallHost on raw pixel pointers, release the
 * GIL for the work, then take it back to raise errors or build the result. Whatever reads or
 * creates a Python object therefore has to stay outside the released blocks, and the arrays behind
 * the pointers have to stay in scope until the work ends. Automatic trapping writes its target
 * only after success, while manual trapping works in the target itself.
 */
#include "trap_calls.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "array_page_host.h"
#include "call_host.h"
#include "call_settings.h"
#include "cli_error.h"
#include "edge_list_owner.h"
#include "edge_objects.h"
#include "errors.h"
#include "io/parallel_work.h"
#include "no_trap_areas.h"
#include "numpy_planes.h"
#include "page_trap.h"
#include "separations.h"

namespace inktrap::python {

namespace {

// The defaults named in this text are fixed words, while BindTrapCalls takes those of
// process_level and image_placement from cli::TrapSettings. A change there has to be carried over
// here by hand.
constexpr const char* kAutoTrapDoc =
    R"(Traps the planes as `inktrap auto` traps a page; returns the trapped planes.

planes        (inks, height, width) uint8 ink amounts, or a Separations.
trap_width    pixels (3) or a physical width ("0.25pt", "0.1mm", "0.004in") at the resolution; default
              0.25pt, or 2 px without a resolution. Below one pixel nothing is trapped.
second_width  the second trap width, in the same units; the wider of the two sets how far ink spreads.
process_trap  trap the process inks against each other, where they differ by process_level percent.
process_level the smallest difference of a process ink that is trapped, in percent; default 5, the
              tool's, so that light tints spread into black beside them.
rules         ink rules "A>B" (A spreads into B), "A<B", "A<>B"; inks by ink name (ignoring case),
              channel index, cyan/magenta/yellow/black, "process" or "spots". By default, of every pair
              of inks that meet, the lighter (by neutral density) spreads into the darker, both ways
              when the two are close; a rule overrides that for the pairs it names.
extra_rules   rules between one spot ink and "process" in place of the default, overridden by a rule
              that pairs the same ink with "process".
inks          what the spot inks are, as the tool's --ink takes them: "NAME=cmyk:C,M,Y,K" (percent),
              "NAME=lab:L,a,b" or "NAME=nd:D" for the colour and neutral density,
              "NAME=normal|transparent|opaque|opaque-ignore" for the type. Names with varnish, die or
              cut are transparent, with white or metallic opaque, unless an entry says otherwise.
ink_equivalents  one entry per ink: None, or the amounts (cyan, magenta, yellow, black) from 0 to 1 that
              look like the ink, as a renderer reports spot inks; they give its density where inks gives
              none. An ink without either is taken for a strong colour (density 1.0).
no_trap_mask  uint8 (height, width): pixels of 128 or more are never changed.
image_detection  find photographs and vignettes and leave their inside untrapped (default True).
image_placement  the trap on their border: "spread" (their colours spread into the art around them;
              the default), "choke" (the art spreads into them), "neutral-density" (both, as the rules
              decide), "none".
bounds        (left, top, right, bottom): trap only there.
threads       the threads that trap the page's horizontal bands, with the same bytes for any number;
              None (the default) uses every core.
ink_names, resolution, icc_profile: the page's, unless planes is a Separations that gives them.
out           an array of the planes' shape to trap into (the planes themselves to trap in place).

Raises ValueError for a rule or inks entry that names an ink the planes lack or can trap nothing,
TrapError when the rules select nothing, MemoryError when the library is refused memory.)";

constexpr const char* kManualTrapDoc =
    R"(Traps along chosen edges, as `inktrap manual` does; returns (trapped planes, edges).

The edges are the outline of the mask's selection (uint8 (height, width), 128 and above selected), cut
at the frame, at the markers (above 20 marks a break) and at break_point (x, y); or, with edges, those
edges (Edge objects or (n, 2) arrays of points; a mask still steers the selection-side rules). The
library decides per edge which inks spread to which side; a rich colour next to near-white gets a
hold-back instead. The returned edges are every edge afterwards, each with the trap it received (what
`--edges-out` writes).

trap_width, holdback_width  widths as for auto_trap; default 0.25pt (2 px without a resolution), or,
              when untrapping, the widest trap of the edges.
normal_trap, holdback       lay ordinary traps; hold back the supporting inks of rich colours.
direction     the side that receives an ordinary trap: "darker-side" (0), "selected-side" (1),
              "unselected-side" (2), "centred" (3), "flip-previous" (4), "keep-previous" (5).
ink_threshold the smallest difference of an ink between the sides (0 to 255) that is trapped.
normal_tag, holdback_tag    stored in the edges that get an ordinary trap or a hold-back.
untrap, original  take the traps of `edges` away, restoring the planes near them from `original`, the
              planes before trapping.
bounds, ink_names, resolution, icc_profile, out: as for auto_trap.

Raises TrapError when the selection has no edge, or the trap failed without saying why.)";

constexpr const char* kBreakEdgesDoc =
    R"(The edges of a selection, as `inktrap edges` extracts them; returns a list of Edge.

mask (uint8 (height, width), 128 and above selected) is traced inside bounds, cut at the frame, at the
markers (above 20 marks a break) and at break_point (x, y). With planes, break points snap to the ink
corners near them, as in the tool. With edges (a list the host keeps), the new edges come first
(is_new 1) and of the old ones only those that carry a trap stay.

Raises TrapError when the selection has no edge inside the planes.)";

// The array a call traps: `out`, checked against the planes, or a new one. The planes are copied in
// later, with the GIL released.
PlanesArray TargetOf(const PlanesArray& planes, const py::handle& out, const std::string& function) {
  // Without `out` the call gets an array of the planes' shape, whose pixels mean nothing until the
  // caller has written them.
  if (out.is_none()) return PlanesArray(planes.Inks(), planes.Height(), planes.Width());
  // The flag is true for this array, which will be written, and false for `original` in
  // ManualTrapCall, which is only read.
  PlanesArray target(out, function + ": out", true);
  planes.CheckSameShape(target, function + ": out");
  // Equal start and equal shape mean trapping in place, which is allowed. Any other overlap is
  // refused because writing one array would change the other: in a five-plane array `a`, planes
  // a[0:4] and out a[1:5] share three planes.
  if (target.Data() != planes.Data() && target.Overlaps(planes))
    throw py::value_error(function + ": out shares memory with the planes without being them");
  return target;
}

// Does nothing when trapping in place. Otherwise memcpy needs two areas that do not overlap and
// have the same size, and TargetOf has already refused everything else.
void CopyInto(const PlanesArray& planes, const PlanesArray& target) {
  if (target.Data() != planes.Data()) std::memcpy(target.MutableData(), planes.Data(), planes.Bytes());
}

// Rebuilds the map from the channel read to the channel written. With 4 inks, offset 0 sends each
// channel to itself, and offset 4 gives 0 to 4, 1 to 5, 2 to 6 and 3 to 7. With no inks the map is
// left empty.
void MapChannels(TrapParams& params, int32_t inks, int32_t offset) {
  params.channelMap.clear();
  for (int32_t channel = 0; channel < inks; ++channel)
    params.channelMap.emplace(channel, offset + channel);
}

// The pointer is borrowed from the array, so the optional has to outlive every use of it. A plane
// that was not given becomes a null pointer.
const uint8_t* GreyData(const std::optional<py::array>& plane) {
  return plane ? static_cast<const uint8_t*>(plane->data()) : nullptr;
}

// None gives an empty optional; anything else is checked against the page's height and width. The
// caller keeps the result for the whole call, since the library sees only a pointer into it.
std::optional<py::array> OptionalGreyPlane(const py::handle& value, const std::string& origin,
                                           const host::SeparatedImage& page) {
  if (value.is_none()) return std::nullopt;
  return CheckGreyPlane(value, origin, page.height, page.width);
}

// BindTrapCalls fills this by position from a braced list. All members have the same type, so
// reordering them here without changing that list would still compile and would swap the keywords.
struct AutoArguments {
  py::object noTrapMask;
  py::object inkEquivalents;
  py::object bounds;
  py::object threads;
};

// The most bands a page is trapped in at once: None for the machine's cores.
unsigned ThreadsArgument(const py::handle& value, const std::string& origin) {
  if (value.is_none()) return inktrap::host::WorkerCount();
  // In Python bool is a subclass of int, so without the second test threads=True would count as 1.
  if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value))
    throw py::type_error(origin + ": expected a number of threads or None");
  // The value stays in 64 bits until the range is checked. 4294967297, which would wrap to 1 in a
  // 32-bit unsigned, is thus refused and shown as given.
  const auto threads = value.cast<int64_t>();
  if (threads < 1 || threads > 4096)
    throw py::value_error(origin + ": " + std::to_string(threads) +
                          " is not a number of threads from 1 to 4096");
  return static_cast<unsigned>(threads);
}

// The steps that need the page's facts (equivalents, settings, mask, bounds, ICC profile) come
// first, because the facts are moved into the ArrayPageHost and must not be read after that.
py::object AutoTrapCall(const py::handle& planes, const AutoKeywords& keywords,
                        const AutoArguments& arguments, const py::handle& inkNames,
                        const py::handle& resolution, const py::handle& iccProfile, const py::handle& out) {
  const std::string function = "auto_trap";
  PageArgument page = ReadPageArgument(planes, inkNames, resolution, iccProfile, function);
  // This changes the facts, so it has to run before AutoTrapSettings is given them.
  SetInkEquivalents(arguments.inkEquivalents, page.facts, function + ": ink_equivalents");
  AutoCall call = AutoTrapSettings(keywords, page.facts, function);
  // Kept in scope to the end of the call, as the callback below holds only a pointer to its
  // pixels.
  const std::optional<py::array> mask =
      OptionalGreyPlane(arguments.noTrapMask, function + ": no_trap_mask", page.facts);
  if (mask) {
    const auto* grey = static_cast<const uint8_t*>(mask->data());
    // The callback is handed over for work done without the GIL, so it captures a raw pointer;
    // copying a py::array would touch its reference count. The factors are widened before
    // multiplying because 50000 x 50000 is 2,500,000,000, more than an int32_t holds.
    call.inputs.readNoTrapMask = [grey](int32_t width, int32_t height) {
      return cli::NoTrapMaskOf({grey, static_cast<size_t>(width) * static_cast<size_t>(height)});
    };
  }
  call.settings.bounds = BoundsArgument(arguments.bounds, page.facts, function + ": bounds");
  const unsigned threads = ThreadsArgument(arguments.threads, function + ": threads");
  // Comes after the argument checks, so a call with a bad keyword does not allocate a page first.
  const PlanesArray target = TargetOf(page.planes, out, function);
  CallHost host(target.Planes(), target.Height(), target.Width(), page.facts.iccProfile);
  cli::TrappedPage trapped;
  {
    const py::gil_scoped_release released;
    // The page is read from the caller's planes, not from the target, which still has undefined or
    // old contents at this point.
    ArrayPageHost lent(host, page.planes.Data(), std::move(page.facts), threads);
    // The target is written only once the page is trapped, so that a refused setting or a failure leaves
    // it as it was.
    const cli::PagePlan plan = cli::PlanPage(lent.Image(), call.settings, call.inputs, function);
    trapped = cli::TrapPage(plan, lent);
    if (trapped.result == 0) lent.Store(trapped.after, target.MutableData());
  }
  // Runs with the GIL held again and before the result codes are looked at, so that an
  // interruption kept by the host is raised as itself and not as the error its early end left
  // behind.
  host.RethrowInterruption();
  // As in AutoTrapEngine, 2 is refused memory, 3 a cancelled run and 4 a channel that failed. 1 is
  // reported as rules that select nothing, and any other non-zero value ends in the channel
  // message.
  if (trapped.result == 2) ThrowMemoryError(function + ": not enough memory to trap the planes");
  if (trapped.result == 1)
    throw TrapError(function +
                    ": nothing to trap: the trap rules select nothing (black paired with black or with the "
                    "process inks, process with process, or every spot ink one way into every other)");
  if (trapped.result == 3) throw TrapError(function + ": the trap was cancelled");
  if (trapped.result != 0)
    throw TrapError(function + ": a channel of the planes could not be read or written");
  return target.Array();
}

// Filled by position in BindTrapCalls. An object left out of that list would be a null handle, for
// which is_none() is false, so a keyword that was not given has to arrive as Python's None.
struct ManualArguments {
  py::object mask;
  py::object markers;
  py::object edges;
  py::object breakPoint;
  py::object bounds;
  bool untrap = false;
  py::object original;
};

// Tests only which arguments are present, before any array is read. Once it returns, untrapping
// has both `original` and `edges`, and trapping has a mask or edges; ManualTrapCall relies on this
// and does not test again.
void CheckCombinations(const ManualArguments& arguments, const std::string& function) {
  if (arguments.untrap && arguments.original.is_none())
    throw py::value_error(
        function +
        ": untrap needs original, the planes before trapping: trapping overwrote the values "
        "it restores");
  if (arguments.untrap && arguments.edges.is_none())
    throw py::value_error(function + ": untrap needs edges, the edges that trapping returned");
  if (!arguments.untrap && !arguments.original.is_none())
    throw py::value_error(function + ": original is used only with untrap");
  // With edges the mask is optional, so only the lack of both is an error.
  if (arguments.edges.is_none() && arguments.mask.is_none())
    throw py::value_error(function + ": give the edges to trap: a selection as mask, or edges");
  if (!arguments.edges.is_none() && (!arguments.markers.is_none() || !arguments.breakPoint.is_none()))
    throw py::value_error(
        function + ": markers and break_point cut the edges of the selection; they do nothing with edges");
}

// Takes its edges either from the caller or, when none are given, from the outline of the mask.
// Trapping and untrapping share the same library call and differ in the parameters, the channel
// map and the list of channels.
py::tuple ManualTrapCall(const py::handle& planes, const ManualArguments& arguments,
                         const ManualKeywords& keywords, const py::handle& inkNames,
                         const py::handle& resolution, const py::handle& iccProfile, const py::handle& out) {
  const std::string function = "manual_trap";
  CheckCombinations(arguments, function);
  const PageArgument page = ReadPageArgument(planes, inkNames, resolution, iccProfile, function);
  const std::optional<py::array> mask = OptionalGreyPlane(arguments.mask, function + ": mask", page.facts);
  const std::optional<py::array> markers =
      OptionalGreyPlane(arguments.markers, function + ": markers", page.facts);
  // The shapes have to agree because each plane of the original is paired by index with the plane
  // it restores.
  std::optional<PlanesArray> original;
  if (arguments.untrap) {
    original.emplace(arguments.original, function + ": original", false);
    page.planes.CheckSameShape(*original, function + ": original");
  }
  // Left empty when the caller gives no edges; the list then receives the outline traced from the
  // mask.
  cli::EdgeListOwner edges;
  if (!arguments.edges.is_none()) {
    LendEdges(arguments.edges, function + ": edges", page.facts.width, page.facts.height, edges);
    // To the library an empty list would look the same as a call without edges, so it is refused
    // here.
    if (edges.Edges().empty()) throw py::value_error(function + ": edges: the list is empty");
  }
  // The edges to trap share the owner's edges, which the library may destroy and drop from both lists;
  // only the owner releases what is left.
  EdgeList trapEdges = edges.Edges();
  // The edges are passed along because, when untrapping, the default width is the widest trap
  // found on them.
  TrapParams params = ManualTrapParams(keywords, page.facts, trapEdges, arguments.untrap, function);
  const int32_t inks = page.planes.Inks();
  // Untrapping reads the original as channels 0 to N-1 and writes the planes as N to 2N-1.
  MapChannels(params, inks, arguments.untrap ? inks : 0);
  // CheckCombinations lets a break point through only without edges, so it can only cut the mask's
  // outline.
  if (!arguments.breakPoint.is_none())
    SetBreakPoint(arguments.breakPoint, page.facts, params, function + ": break_point");
  const std::optional<Rect> area = BoundsArgument(arguments.bounds, page.facts, function + ": bounds");
  const PlanesArray target = TargetOf(page.planes, out, function);
  std::vector<uint8_t*> channels = target.Planes();
  if (original) {
    // The original is only read: the channel map sends every write to the planes above it.
    std::vector<uint8_t*> below = original->Planes();
    // Inserting at the front gives the original the low numbers that the channel map expects. With
    // 4 inks, channels 0 to 3 are the original and 4 to 7 the target; appending instead would
    // direct the writes at the original.
    channels.insert(channels.begin(), below.begin(), below.end());
  }
  CallHost host(std::move(channels), target.Height(), target.Width(), page.facts.iccProfile);
  host.Raster().SetMask(GreyData(mask));
  host.Raster().SetMarkers(GreyData(markers));
  // Called only when bounds were given; otherwise the raster keeps the bounds it was built with.
  if (area) host.Raster().SetBounds(*area);
  int32_t result = 0;
  {
    const py::gil_scoped_release released;
    // The library works on the target's own pixels, so they have to hold the planes first. An
    // `out` array that is not the planes has therefore been overwritten even if the call then
    // raises an error.
    CopyInto(page.planes, target);
    result = ManualTrap(&host.Context(), &params, {&trapEdges, nullptr, CommitEdgeList, nullptr},
                        edges.GridHandle(), edges.ListHandle());
  }
  host.RethrowInterruption();
  if (result != 0) {
    // A non-zero result does not say what went wrong, so the causes are told apart from what the
    // host and the edge list show, with refused memory first.
    if (host.MemoryRefused()) ThrowMemoryError(function + ": not enough memory to trap the planes");
    // An empty list points to the mask only if no edges were passed in, because the library may
    // also destroy edges it was lent.
    if (arguments.edges.is_none() && edges.Edges().empty())
      throw TrapError(function + ": mask" + cli::kNoEdgeInSelection);
    throw TrapError(function + (arguments.untrap ? ": the traps could not be taken away"
                                                 : ": nothing to trap, or the trap failed"));
  }
  // The list is copied into Python objects because the owner releases its edges when this function
  // returns.
  return py::make_tuple(target.Array(), EdgeCopies(edges.Edges()));
}

// Every other argument is checked against the page size, so that is settled first: from the planes
// if given, otherwise from the mask's own shape.
py::list BreakEdgesCall(const py::handle& mask, const py::handle& planes, const py::handle& markers,
                        const py::handle& breakPoint, const py::handle& bounds, const py::handle& edgesKept) {
  const std::string function = "break_edges";
  host::SeparatedImage facts;
  std::optional<PlanesArray> image;
  if (!planes.is_none()) {
    // This call has no keywords for ink names, resolution or profile, so only what a Separations
    // itself carries is used.
    PageArgument page = ReadPageArgument(planes, py::none(), py::none(), py::none(), function);
    image.emplace(std::move(page.planes));
    facts = std::move(page.facts);
  } else if (py::isinstance<py::array>(mask)) {
    const auto array = py::reinterpret_borrow<py::array>(mask);
    // Sizes are held as int32_t, where a side of 2147483648 would turn negative. A mask of another
    // shape sets no size here and is left to CheckGreyPlane.
    if (array.ndim() == 2 && array.shape(0) <= INT32_MAX && array.shape(1) <= INT32_MAX) {
      facts.height = static_cast<int32_t>(array.shape(0));
      facts.width = static_cast<int32_t>(array.shape(1));
    }
  }
  const py::array selection = CheckGreyPlane(mask, function + ": mask", facts.height, facts.width);
  // Without planes the size came from the mask itself, so a (0, 100) mask matches it. Being empty
  // needs a test of its own.
  if (facts.width == 0 || facts.height == 0) throw py::value_error(function + ": mask: the mask is empty");
  const std::optional<py::array> marks = OptionalGreyPlane(markers, function + ": markers", facts);
  // Only the channel map and a given break point are set; the other parameters keep their
  // defaults.
  TrapParams params;
  // The channels a break point snaps to the corners of.
  MapChannels(params, image ? image->Inks() : 0, 0);
  if (!breakPoint.is_none()) SetBreakPoint(breakPoint, facts, params, function + ": break_point");
  const std::optional<Rect> area = BoundsArgument(bounds, facts, function + ": bounds");
  cli::EdgeListOwner edges;
  // Unlike in manual_trap, an empty list is accepted and acts like no list at all, since the edges
  // come from the mask in either case.
  if (!edgesKept.is_none()) LendEdges(edgesKept, function + ": edges", facts.width, facts.height, edges);
  // Read only: BreakEdge never writes a channel.
  CallHost host(image ? image->Planes() : std::vector<uint8_t*>{}, facts.height, facts.width, {});
  host.Raster().SetMask(static_cast<const uint8_t*>(selection.data()));
  host.Raster().SetMarkers(GreyData(marks));
  if (area) host.Raster().SetBounds(*area);
  int32_t result = 0;
  {
    const py::gil_scoped_release released;
    result = BreakEdge(&host.Context(), &params, edges.GridHandle(), edges.ListHandle());
  }
  if (result != 0) {
    // Asked first, because any other failure is reported as a selection without an edge.
    if (host.MemoryRefused()) ThrowMemoryError(function + ": not enough memory to trace the mask");
    throw TrapError(function + ": mask" + cli::kNoEdgeInSelection);
  }
  return EdgeCopies(edges.Edges());
}

}  // namespace

// Registers the three functions. pybind11 pairs each py::arg with a parameter by position, so the
// names have to stand in the order of the parameters; two swapped names of the same type would
// compile and exchange their values. Everything after the first argument is keyword only.
void BindTrapCalls(py::module_& module) {
  module.def(
      "auto_trap",
      [](const py::handle& planes, const py::object& trapWidth, const py::object& secondWidth,
         bool processTrap, int32_t processLevel, const std::vector<std::string>& rules,
         const std::vector<std::string>& extraRules, const std::vector<std::string>& inks,
         const py::object& inkEquivalents, const py::object& noTrapMask, bool imageDetection,
         const std::string& imagePlacement, const py::object& bounds, const py::object& threads,
         const py::handle& inkNames, const py::handle& resolution, const py::handle& iccProfile,
         const py::handle& out) {
        // The braces fill AutoKeywords and AutoArguments member by member, in the order those
        // structs declare them, which is not the order of the Python keywords: the mask comes
        // before the ink equivalents here.
        return AutoTrapCall(planes,
                            {trapWidth, secondWidth, processTrap, processLevel, rules, extraRules, inks,
                             imageDetection, imagePlacement},
                            {noTrapMask, inkEquivalents, bounds, threads}, inkNames, resolution, iccProfile,
                            out);
      },
      kAutoTrapDoc, py::arg("planes"), py::kw_only(), py::arg("trap_width") = py::none(),
      py::arg("second_width") = 0, py::arg("process_trap") = true,
      py::arg("process_level") = cli::TrapSettings{}.processLevel,
      py::arg("rules") = std::vector<std::string>{}, py::arg("extra_rules") = std::vector<std::string>{},
      py::arg("inks") = std::vector<std::string>{}, py::arg("ink_equivalents") = py::none(),
      py::arg("no_trap_mask") = py::none(), py::arg("image_detection") = true,
      py::arg("image_placement") = std::string(cli::ImagePlacementName(cli::TrapSettings{}.imagePlacement)),
      py::arg("bounds") = py::none(), py::arg("threads") = py::none(), py::arg("ink_names") = py::none(),
      py::arg("resolution") = py::none(), py::arg("icc_profile") = py::none(), py::arg("out") = py::none());
  // Both widths default to None instead of a number, because the width used then depends on the
  // resolution and, when untrapping, on the edges. The direction is taken as an object since it
  // may be a name or a number.
  module.def(
      "manual_trap",
      [](const py::handle& planes, const py::object& mask, const py::object& markers, const py::object& edges,
         const py::object& breakPoint, const py::object& bounds, const py::object& trapWidth,
         const py::object& holdbackWidth, bool normalTrap, bool holdback, const py::object& direction,
         int32_t inkThreshold, int32_t normalTag, int32_t holdbackTag, bool untrap,
         const py::object& original, const py::handle& inkNames, const py::handle& resolution,
         const py::handle& iccProfile, const py::handle& out) {
        return ManualTrapCall(
            planes, {mask, markers, edges, breakPoint, bounds, untrap, original},
            {trapWidth, holdbackWidth, normalTrap, holdback, direction, inkThreshold, normalTag, holdbackTag},
            inkNames, resolution, iccProfile, out);
      },
      kManualTrapDoc, py::arg("planes"), py::kw_only(), py::arg("mask") = py::none(),
      py::arg("markers") = py::none(), py::arg("edges") = py::none(), py::arg("break_point") = py::none(),
      py::arg("bounds") = py::none(), py::arg("trap_width") = py::none(),
      py::arg("holdback_width") = py::none(), py::arg("normal_trap") = true, py::arg("holdback") = true,
      py::arg("direction") = "darker-side", py::arg("ink_threshold") = 20, py::arg("normal_tag") = 1,
      py::arg("holdback_tag") = 1, py::arg("untrap") = false, py::arg("original") = py::none(),
      py::arg("ink_names") = py::none(), py::arg("resolution") = py::none(),
      py::arg("icc_profile") = py::none(), py::arg("out") = py::none());
  // Bound without a lambda, as its parameters need no grouping. The order of the names here has to
  // follow the signature of BreakEdgesCall, where `edges` is last.
  module.def("break_edges", &BreakEdgesCall, kBreakEdgesDoc, py::arg("mask"), py::kw_only(),
             py::arg("planes") = py::none(), py::arg("markers") = py::none(),
             py::arg("break_point") = py::none(), py::arg("bounds") = py::none(),
             py::arg("edges") = py::none());
}

}  // namespace inktrap::python
