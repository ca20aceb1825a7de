/*
 * Checks numpy arrays at the boundary so that callers can work with raw pointers and plain
 * offsets. CheckUint8Array settles type, dtype, layout and writeability for ink planes and grey
 * planes alike; PlanesArray then fixes the three dimensions on which its pointer arithmetic
 * depends. A PlanesArray made from a caller's array holds a reference and not a copy, so writes
 * through it reach that array.
 */
#include "numpy_planes.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace inktrap::python {

namespace {

// Why `object` is not a C-contiguous uint8 numpy array, raised as TypeError or ValueError.
py::array CheckUint8Array(const py::handle& object, const std::string& origin, bool writeable) {
  if (!py::isinstance<py::array>(object))
    throw py::type_error(origin + ": expected a numpy.ndarray of dtype uint8, got " +
                         std::string(py::str(py::type::of(object).attr("__name__"))));
  auto array = py::reinterpret_borrow<py::array>(object);
  const py::dtype dtype = array.dtype();
  // Kind and size together single out uint8: bool and int8 also take one byte but have other
  // kinds.
  if (dtype.kind() != 'u' || dtype.itemsize() != 1)
    throw py::type_error(origin + ": expected dtype uint8, got " + std::string(py::str(py::handle(dtype))));
  // The array is refused instead of converted, since a converted copy would receive the writes
  // meant for the caller's own array.
  if ((array.flags() & py::array::c_style) == 0)
    throw py::value_error(origin +
                          ": the array is not C-contiguous (a slice or a transposed view?); pass "
                          "numpy.ascontiguousarray(...) of it");
  if (writeable && !array.writeable()) throw py::value_error(origin + ": the array is read-only");
  return array;
}

int32_t Dimension(const py::array& array, py::ssize_t axis) {
  // Narrows without a test, so DimensionsFit must have passed first.
  return static_cast<int32_t>(array.shape(axis));
}

std::string Shape(const py::array& array) {
  std::string shape;
  for (py::ssize_t axis = 0; axis < array.ndim(); ++axis)
    shape += (axis == 0 ? "" : ", ") + std::to_string(array.shape(axis));
  // Follows Python's tuple notation, with the trailing comma for a single axis: (5,) but (4, 100,
  // 200).
  return "(" + shape + (array.ndim() == 1 ? ",)" : ")");
}

bool DimensionsFit(const py::array& array) {
  for (py::ssize_t axis = 0; axis < array.ndim(); ++axis)
    if (array.shape(axis) > std::numeric_limits<int32_t>::max()) return false;
  return true;
}

}  // namespace

PlanesArray::PlanesArray(const py::handle& object, const std::string& origin, bool writeable)
    : array_(CheckUint8Array(object, origin, writeable)) {
  if (array_.ndim() != 3)
    throw py::value_error(origin + ": expected shape (inks, height, width), got " + Shape(array_));
  // Must precede the narrowing below, where a height of 4294967297 would otherwise turn into 1.
  if (!DimensionsFit(array_)) throw py::value_error(origin + ": the planes are too large, " + Shape(array_));
  inks_ = Dimension(array_, 0);
  height_ = Dimension(array_, 1);
  width_ = Dimension(array_, 2);
  if (inks_ < 4 || inks_ > kMaxInks)
    throw py::value_error(origin + ": " + std::to_string(inks_) +
                          " inks; from 4 (cyan, magenta, yellow, black) to 64 are supported");
  if (height_ == 0 || width_ == 0) throw py::value_error(origin + ": the planes are empty, " + Shape(array_));
}

PlanesArray::PlanesArray(int32_t inks, int32_t height, int32_t width)
    : array_(py::array_t<uint8_t>({inks, height, width})), inks_(inks), height_(height), width_(width) {}

std::vector<uint8_t*> PlanesArray::Planes() const {
  std::vector<uint8_t*> planes;
  // Planes lie one after another: at 100 by 200 pixels they start at bytes 0, 20000, 40000 and so
  // on. The ink is widened to size_t before multiplying, so large pages do not overflow int32_t.
  for (int32_t ink = 0; ink < inks_; ++ink)
    planes.push_back(MutableData() + static_cast<size_t>(ink) * PlaneBytes());
  return planes;
}

void PlanesArray::CheckSameShape(const PlanesArray& other, const std::string& origin) const {
  if (other.inks_ != inks_ || other.height_ != height_ || other.width_ != width_)
    throw py::value_error(origin + ": expected shape " + Shape(array_) + ", got " + Shape(other.array_));
}

bool PlanesArray::Overlaps(const PlanesArray& other) const {
  // std::less gives a total order over pointers into unrelated buffers.
  const std::less<const uint8_t*> before;
  // Both ranges exclude their end, so arrays that merely touch, such as bytes 0 to 80000 and 80000
  // to 160000 of one buffer, do not overlap.
  return before(Data(), other.Data() + other.Bytes()) && before(other.Data(), Data() + Bytes());
}

py::array CheckGreyPlane(const py::handle& object, const std::string& origin, int32_t height, int32_t width) {
  py::array array = CheckUint8Array(object, origin, false);
  if (array.ndim() != 2 || array.shape(0) != height || array.shape(1) != width)
    throw py::value_error(origin + ": expected shape (" + std::to_string(height) + ", " +
                          std::to_string(width) + "), the planes' height and width, got " + Shape(array));
  return array;
}

void Complement(const uint8_t* from, uint8_t* to, size_t count) {
  // Inverting the bits gives 255 minus the byte, so 200 becomes 55 and a second pass restores 200.
  // `from` and `to` may be the same buffer.
  std::transform(from, from + count, to, [](uint8_t byte) { return static_cast<uint8_t>(~byte); });
}

}  // namespace inktrap::python
