/*
 * Moves pages of separated inks between TIFF files, Python arrays and the Separations class.
 * Pixels live in a numpy array as ink amounts, while the header keeps the remaining page facts
 * without pixels; Complement converts between the two ink conventions on reading and writing.
 * ReadPageArgument is the common entry for planes coming from Python: it accepts an array or a
 * Separations, applies explicit overrides and checks the result. File work and pixel conversion
 * run with the GIL released, and Python objects are created or inspected outside those stretches.
 */
#include "separations.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "document_outputs.h"
#include "inktrap/inktrap.h"
#include "io/image_io_error.h"
#include "io/tiff_reader.h"
#include "io/tiff_writer.h"
#include "length.h"

namespace inktrap::python {

namespace {

constexpr const char* kSeparationsDoc =
    R"(One page of separated inks, as read_separations reads it from a TIFF.

planes      numpy.ndarray of uint8, shape (inks, height, width), ink amounts (0 no ink, 255 full ink);
            inks 0 to 3 are cyan, magenta, yellow and black, later ones spot inks.
ink_names   list of str: one name per ink, or empty when the file names none.
resolution  (x, y) in pixels per inch, or None when the file gives none.
icc_profile bytes: the embedded ICC profile, or b"".

The file's descriptive tags (DateTime, Artist, Copyright, DocumentName, PageName, ImageDescription,
XMP) ride along unseen, so that write_separations keeps them. A Separations may stand for the planes
of auto_trap, manual_trap, break_edges and write_separations, which then take its ink names,
resolution and profile.)";

std::vector<std::string> InkNames(const py::handle& names, const std::string& origin) {
  // A str is a sequence of its own characters, so without this test "cyan" would be read as four
  // names.
  if (py::isinstance<py::str>(names) || !py::isinstance<py::sequence>(names))
    throw py::type_error(origin + ": expected a list of ink names");
  std::vector<std::string> result;
  for (const py::handle name : names) {
    if (!py::isinstance<py::str>(name)) throw py::type_error(origin + ": every ink name must be a str");
    result.push_back(name.cast<std::string>());
  }
  return result;
}

double PixelsPerInch(const py::handle& value, const std::string& origin) {
  // Accepts Python's int and float and their subclasses, which include numpy.float64; a numeric
  // string is refused instead of parsed.
  if (!py::isinstance<py::int_>(value) && !py::isinstance<py::float_>(value))
    throw py::type_error(origin + ": expected a number of pixels per inch, or a pair (x, y) of them");
  const double ppi = value.cast<double>();
  if (!std::isfinite(ppi) || ppi <= 0)
    throw py::value_error(origin + ": " + std::string(py::str(value)) +
                          " is not a resolution in pixels per inch");
  return ppi;
}

// None for no resolution; one number for both directions, or a pair (x, y); stored per inch.
void SetResolution(host::SeparatedImage& page, const py::handle& resolution, const std::string& origin) {
  // The unit is set even when there is no resolution, and zero in both directions then stands for
  // none.
  page.resolutionUnit = host::ResolutionUnit::kInch;
  if (resolution.is_none()) {
    page.xResolution = page.yResolution = 0;
  } else if (py::isinstance<py::sequence>(resolution) && !py::isinstance<py::str>(resolution)) {
    const auto pair = py::reinterpret_borrow<py::sequence>(resolution);
    if (pair.size() != 2) throw py::value_error(origin + ": expected (x, y) in pixels per inch");
    page.xResolution = PixelsPerInch(pair[0], origin);
    page.yResolution = PixelsPerInch(pair[1], origin);
  } else {
    page.xResolution = page.yResolution = PixelsPerInch(resolution, origin);
  }
}

py::object Resolution(const host::SeparatedImage& page) {
  const std::optional<double> x = cli::PixelsPerInch(page);
  if (!x) return py::none();
  // The factor that brought x to inches is applied to y as well: if a stored x of 100 comes back
  // as 254, a stored y of 200 becomes 508. Without a y value, x serves for both directions.
  const double y = page.yResolution > 0 ? page.yResolution * (*x / page.xResolution) : *x;
  return py::make_tuple(*x, y);
}

std::vector<uint8_t> Bytes(const py::handle& bytes, const std::string& origin) {
  if (!py::isinstance<py::bytes>(bytes)) throw py::type_error(origin + ": expected bytes");
  // The string is built with the object's length, so zero bytes inside a profile survive.
  const std::string text = bytes.cast<std::string>();
  return {text.begin(), text.end()};
}

void CheckNameCount(const host::SeparatedImage& page, int32_t inks, const std::string& origin) {
  // An empty list means that no names are known and always passes; otherwise five names for four
  // inks are refused.
  if (!page.inkNames.empty() && page.inkNames.size() != static_cast<size_t>(inks))
    throw py::value_error(origin + ": " + std::to_string(page.inkNames.size()) + " ink names for " +
                          std::to_string(inks) + " inks");
}

Separations ReadSeparations(const std::filesystem::path& file, int32_t page) {
  // Python counts pages from 1 and ReadPage from 0, hence the subtraction below. This test needs
  // no file, so it comes before the file is opened.
  if (page < 1)
    throw py::value_error("read_separations: page " + std::to_string(page) + "; pages count from 1");
  host::SeparatedImage image;
  {
    // If the reader throws, unwinding this scope takes the GIL back before the exception is
    // translated for Python.
    const py::gil_scoped_release released;
    host::SeparatedTiffReader reader(file);
    if (page > reader.PageCount())
      host::ThrowImageIoError(
          file, "has " + std::to_string(reader.PageCount()) + " pages; no page " + std::to_string(page));
    image = reader.ReadPage(page - 1);
  }
  // Allocating a numpy array needs the GIL, so this stands between the two released blocks. The
  // array starts uninitialised, and the loop below fills every plane.
  PlanesArray planes(static_cast<int32_t>(image.planes.size()), image.height, image.width);
  {
    const py::gil_scoped_release released;
    for (size_t ink = 0; ink < image.planes.size(); ++ink)
      Complement(image.planes[ink].data(), planes.MutableData() + ink * planes.PlaneBytes(),
                 planes.PlaneBytes());
    // The pixels now live in the array. Clearing the planes frees the second copy and leaves the
    // header without pixels.
    image.planes.clear();
  }
  return {planes.Array(), std::move(image)};
}

int32_t PageCount(const std::filesystem::path& file) {
  const py::gil_scoped_release released;
  return host::SeparatedTiffReader(file).PageCount();
}

void WriteSeparations(const std::filesystem::path& file, const py::handle& planes, const py::handle& inkNames,
                      const py::handle& resolution, const py::handle& iccProfile,
                      const std::string& compression, bool trapped) {
  // Completes all the checking and reading of Python arguments before the GIL is released further
  // down.
  PageArgument page = ReadPageArgument(planes, inkNames, resolution, iccProfile, "write_separations");
  const std::vector<std::string> names = cli::TiffCompressionNames();
  // The name is looked up before it is converted, so that the error can list the accepted ones.
  if (std::find(names.begin(), names.end(), compression) == names.end()) {
    std::string known;
    for (const std::string& name : names)
      known += (known.empty() ? "" : ", ") + name;
    throw py::value_error("write_separations: compression \"" + compression + "\" is not one of " + known);
  }
  host::TiffWriteOptions options;
  options.compression = cli::TiffCompressionNamed(compression);
  // As the tool names itself in what it writes.
  options.software = std::string("inktrap ") + INKTRAP_VERSION;
  options.markTrapped = trapped;
  // Declared after `page`, and therefore destroyed before it: `page` holds a reference to a Python
  // array, which may only be dropped once the GIL is back.
  const py::gil_scoped_release released;
  host::SeparatedImage& image = page.facts;
  // ReadPageArgument left one empty vector per ink, which sets the number of rounds. The pixels
  // are complemented into these vectors, so the caller's array is not changed.
  for (size_t ink = 0; ink < image.planes.size(); ++ink) {
    image.planes[ink].resize(page.planes.PlaneBytes());
    Complement(page.planes.Data() + ink * page.planes.PlaneBytes(), image.planes[ink].data(),
               page.planes.PlaneBytes());
  }
  host::WriteSeparatedTiff(image, file, options);
}

}  // namespace

PageArgument ReadPageArgument(const py::handle& planes, const py::handle& inkNames,
                              const py::handle& resolution, const py::handle& iccProfile,
                              const std::string& function) {
  // Starts without names, resolution or profile, which is what a bare array brings. For a
  // Separations the header is copied, so the overrides below do not alter the caller's object.
  host::SeparatedImage facts;
  py::handle array = planes;
  if (py::isinstance<Separations>(planes)) {
    const auto& page = planes.cast<const Separations&>();
    facts = page.header;
    array = page.planes;
  }
  // The planes of a Separations are checked again too: they are an ordinary numpy array, which
  // Python code can reshape in place after the object was made. PlanesArray also takes its own
  // reference here, whereas `array` is only borrowed.
  PlanesArray checked(array, function + ": planes", false);
  // The size comes from the array and not from the header, because assigning new planes to a
  // Separations leaves its header as it was.
  facts.width = checked.Width();
  facts.height = checked.Height();
  if (!inkNames.is_none()) facts.inkNames = InkNames(inkNames, function + ": ink_names");
  // Counted after any override, so it also covers names carried by a Separations: five stored
  // names with planes of four inks end here.
  CheckNameCount(facts, checked.Inks(), function + ": ink_names");
  // None keeps what the Separations carries, unlike the resolution property, where assigning None
  // clears it.
  if (!resolution.is_none()) SetResolution(facts, resolution, function + ": resolution");
  if (!iccProfile.is_none()) facts.iccProfile = Bytes(iccProfile, function + ": icc_profile");
  // Records the number of inks with empty planes; WriteSeparations sizes and fills them when it
  // needs pixels.
  facts.planes.assign(static_cast<size_t>(checked.Inks()), {});
  return {std::move(checked), std::move(facts)};
}

void BindSeparations(py::module_& module) {
  py::class_<Separations>(module, "Separations", kSeparationsDoc)
      .def(py::init([](const py::handle& planes, const py::handle& inkNames, const py::handle& resolution,
                       const py::handle& iccProfile) {
             PageArgument page = ReadPageArgument(planes, inkNames, resolution, iccProfile, "Separations");
             // Drops the empty slots, so an object built in Python has a header without planes, as
             // one from ReadSeparations does.
             page.facts.planes.clear();
             return Separations{page.planes.Array(), std::move(page.facts)};
           }),
           py::arg("planes"), py::kw_only(), py::arg("ink_names") = py::none(),
           py::arg("resolution") = py::none(), py::arg("icc_profile") = py::none())
      .def_property(
          "planes", [](const Separations& page) { return page.planes; },
          [](Separations& page, const py::object& planes) {
            // Keeps the caller's array without copying it, so later writes to that array show in
            // the page. The names are not counted here, which lets planes and ink_names be
            // replaced one after the other; ReadPageArgument compares them when the page is used.
            page.planes = PlanesArray(planes, "Separations.planes", false).Array();
          })
      .def_property(
          "ink_names", [](const Separations& page) { return page.header.inkNames; },
          [](Separations& page, const py::handle& names) {
            // Reading the property gives a new list, so appending to it changes nothing; a change
            // has to be assigned as a whole list.
            page.header.inkNames = InkNames(names, "Separations.ink_names");
          })
      .def_property(
          "resolution", [](const Separations& page) { return Resolution(page.header); },
          [](Separations& page, const py::handle& resolution) {
            SetResolution(page.header, resolution, "Separations.resolution");
          })
      .def_property(
          "icc_profile",
          [](const Separations& page) {
            return py::bytes(reinterpret_cast<const char*>(page.header.iccProfile.data()),
                             page.header.iccProfile.size());
          },
          [](Separations& page, const py::handle& profile) {
            page.header.iccProfile = Bytes(profile, "Separations.icc_profile");
          })
      .def("__repr__", [](const Separations& page) {
        const py::object shape = page.planes.attr("shape");
        std::string names;
        for (const std::string& name : page.header.inkNames)
          names += (names.empty() ? "" : ", ") + name;
        // With five inks of 100 by 200 pixels and no names this gives <inktrap.Separations (5,
        // 100, 200)>.
        return "<inktrap.Separations " + std::string(py::str(py::handle(shape))) +
               (names.empty() ? std::string() : " inks: " + names) + ">";
      });

  // ReadSeparations and WriteSeparations also handle Python objects, so they release the GIL
  // themselves around the file work; a call guard here would release it for their whole bodies.
  module.def(
      "read_separations", &ReadSeparations, py::arg("path"), py::arg("page") = 1,
      R"(Reads page `page` (from 1) of an 8-bit separated TIFF, as the inktrap tool reads it: InkSet CMYK,
or multi-ink with InkNames, four inks or more, any strip or tile layout and compression libtiff decodes.
Returns a Separations. Raises OSError naming the file and the reason.)");
  module.def("page_count", &PageCount, py::arg("path"),
             "The number of pages of a separated TIFF (thumbnails not counted). Raises OSError.");
  module.def(
      "write_separations", &WriteSeparations, py::arg("path"), py::arg("planes"), py::kw_only(),
      py::arg("ink_names") = py::none(), py::arg("resolution") = py::none(),
      py::arg("icc_profile") = py::none(), py::arg("compression") = "lzw", py::arg("trapped") = false,
      R"(Writes `planes` (an array, or a Separations, whose names, resolution, profile and tags are kept) as
a one-page 8-bit separated TIFF, as the tool writes it: InkSet CMYK, inks past the fourth as extra
samples with their names. compression is none, packbits, lzw, deflate or zstd; trapped=True says in the
page's XMP packet that it is trapped (pdf:Trapped True). The file appears whole or not at all. Raises
OSError naming the file.)");
}

}  // namespace inktrap::python
