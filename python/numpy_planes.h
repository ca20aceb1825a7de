// numpy arrays checked to be what the calls take: the ink planes of a page, and mask or marker planes.
#pragma once

#include <pybind11/numpy.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace inktrap::python {

namespace py = pybind11;

// The parameter block addresses channels below this.
inline constexpr int32_t kMaxInks = 64;

// A uint8 array of shape (inks, height, width), C-contiguous, holding ink amounts (0 no ink).
class PlanesArray {
 public:
  // Throws TypeError for anything but a numpy.ndarray of dtype uint8, and ValueError for another shape
  // (fewer than 4 or more than 64 inks, an empty plane), a layout that is not C-contiguous, or, when
  // `writeable`, a read-only array. Messages start with `origin` ("auto_trap: planes").
  PlanesArray(const py::handle& object, const std::string& origin, bool writeable);
  // A new array of that shape, uninitialised.
  PlanesArray(int32_t inks, int32_t height, int32_t width);

  const py::array& Array() const { return array_; }
  int32_t Inks() const { return inks_; }
  int32_t Height() const { return height_; }
  int32_t Width() const { return width_; }
  size_t PlaneBytes() const { return static_cast<size_t>(height_) * static_cast<size_t>(width_); }
  size_t Bytes() const { return PlaneBytes() * static_cast<size_t>(inks_); }
  const uint8_t* Data() const { return static_cast<const uint8_t*>(array_.data()); }
  // Only for an array checked writeable or made here.
  uint8_t* MutableData() const { return static_cast<uint8_t*>(const_cast<void*>(array_.data())); }
  // Each plane's first byte, for a raster over the array.
  std::vector<uint8_t*> Planes() const;
  // Throws ValueError starting with `origin` unless `other` has the same shape.
  void CheckSameShape(const PlanesArray& other, const std::string& origin) const;
  // True when the two share any byte.
  bool Overlaps(const PlanesArray& other) const;

 private:
  py::array array_;
  int32_t inks_ = 0;
  int32_t height_ = 0;
  int32_t width_ = 0;
};

// A uint8 array of shape (height, width), C-contiguous, or TypeError or ValueError starting with `origin`.
py::array CheckGreyPlane(const py::handle& object, const std::string& origin, int32_t height, int32_t width);

// Ink amounts and the library's convention are each other's complement: `count` bytes of one, as the
// other.
void Complement(const uint8_t* from, uint8_t* to, size_t count);

}  // namespace inktrap::python
