// SPDX-License-Identifier: BSD-3-Clause
// A cipher written in Python, as the analysis sees every cipher: an object with
// encrypt(image, key) and decrypt(image, key) that take and return uint8 arrays of the image's
// shape, bound to a key. Key sensitivity flips the bits of a bytes key, or asks the object's
// perturb_key(key, i) for its i-th change of any other key.

#include "python_cipher.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace chaosmix::python {

namespace {

// Python objects kept by a cipher that the analysis may copy and drop on threads that do not
// hold the interpreter lock: the lock is taken to release them.
struct PythonObjects {
  // Held through a shared_ptr by every PythonCipher made from one call, including those that
  // withKeyChange derives.
  py::object cipher;
  py::object key;
  py::object perturbKey;  // None when the cipher has no perturb_key
  // The last owner may be dropped on an analysis thread that does not hold the lock, and dropping
  // a Python reference needs it. Each reference is therefore released here under the lock, and the
  // members are left empty for their own destructors.
  ~PythonObjects() {
    const py::gil_scoped_acquire gil;
    cipher = py::object();
    key = py::object();
    perturbKey = py::object();
  }
};

// The repr of a shape tuple or dtype, such as "(4, 5, 3)", for error messages.
std::string tupleText(const py::handle& shape) { return py::repr(shape).cast<std::string>(); }

// Presents a Python object as an ImageCipher. Every encrypt or decrypt goes through call, which
// takes the lock, so the analysis threads take turns on the lock for each Python call. It reports
// 0 rounds.
class PythonCipher final : public ImageCipher {
 public:
  PythonCipher(std::shared_ptr<const PythonObjects> objects, ImageShape shape, int ndim,
               std::string name, std::size_t changes, bool perturbed, std::size_t keyOctets)
      : objects_(std::move(objects)),
        shape_(shape),
        ndim_(ndim),
        name_(std::move(name)),
        changes_(changes),
        perturbed_(perturbed),
        keyOctets_(keyOctets) {}

  std::string name() const override { return name_; }
  std::int32_t rounds() const override { return 0; }
  ImageShape shape() const override { return shape_; }

  void encrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override {
    call("encrypt", image, imageLayout, out, outLayout);
  }
  void decrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override {
    call("decrypt", image, imageLayout, out, outLayout);
  }

  std::size_t keyChanges() const override { return changes_; }
  // For a bytes key, the index is mapped to the bit it flips and described by the base class. For
  // perturb_key, the text names the call with its index.
  std::string keyChangeText(std::size_t index) const override {
    if (!perturbed_) return ImageCipher::keyChangeText(flippedKeyBit(index, keyOctets_));
    return "perturb_key(key, " + std::to_string(index) + ")";
  }

  // A new cipher that shares the Python cipher object but holds a changed key. The index is
  // checked first. It keeps the same change count and key length, so a further change applies to
  // the changed key.
  std::shared_ptr<const ImageCipher> withKeyChange(std::size_t index) const override {
    if (index >= changes_) throw std::out_of_range("no such key change");
    const py::gil_scoped_acquire gil;
    auto changed = std::make_shared<PythonObjects>();
    changed->cipher = objects_->cipher;
    changed->perturbKey = objects_->perturbKey;
    // perturb_key's result is used as the key, whatever type it is.
    if (!objects_->perturbKey.is_none()) {
      changed->key = objects_->perturbKey(objects_->key, index);
    } else {
      // Only bytes keys reach this branch, because pythonCipher refuses any other key when there
      // is no perturb_key.
      const std::string octets = objects_->key.cast<py::bytes>();
      const std::vector<std::uint8_t> flipped = withFlippedKeyBit(
          {reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size()}, index);
      changed->key = py::bytes(reinterpret_cast<const char*>(flipped.data()), flipped.size());
    }
    return std::make_shared<PythonCipher>(std::move(changed), shape_, ndim_, name_, changes_,
                                          perturbed_, keyOctets_);
  }

 private:
  // The array the Python cipher is given: (rows, columns) for a gray image given so, else
  // (rows, columns, planes), C-ordered.
  std::vector<py::ssize_t> arrayShape() const {
    // Rows and columns, plus planes only when the caller's array was 3-D. A gray image given as
    // (rows, columns, 1) is therefore passed back in that shape.
    std::vector<py::ssize_t> extents{static_cast<py::ssize_t>(shape_.rows),
                                     static_cast<py::ssize_t>(shape_.columns)};
    if (ndim_ == 3) extents.push_back(static_cast<py::ssize_t>(shape_.planes));
    return extents;
  }

  // Copies the image from its layout into a new C-ordered array and calls method(array, key). The
  // result must be an ndarray of exactly the same shape tuple and of uint8 elements. It is then
  // copied out into `out` in outLayout. A Python exception raised by the method propagates out of
  // this call.
  void call(const char* method, std::span<const std::uint8_t> image,
            const ImageLayout& imageLayout, std::span<std::uint8_t> out,
            const ImageLayout& outLayout) const {
    // The layout of a C-ordered array of arrayShape(). With one plane it is the same for 2-D and
    // 3-D arrays.
    const ImageLayout rowMajor = ImageLayout::interleaved(shape_.columns, shape_.planes);
    const py::gil_scoped_acquire gil;
    const std::vector<py::ssize_t> extents = arrayShape();
    py::array_t<std::uint8_t, py::array::c_style> given(extents);
    copyImage(image, imageLayout, {given.mutable_data(), shape_.octets()}, rowMajor,
              shape_.rows, shape_.columns, shape_.planes);
    const py::tuple wanted = py::tuple(given.attr("shape"));
    const py::object result = objects_->cipher.attr(method)(given, objects_->key);
    const std::string call = name_ + "." + method;
    if (!py::isinstance<py::array>(result))
      throw std::invalid_argument(call + " returned " +
                                  py::type::of(result).attr("__name__").cast<std::string>() +
                                  ", not a numpy array");
    const py::array array = py::reinterpret_borrow<py::array>(result);
    const py::tuple got = py::tuple(array.attr("shape"));
    if (!got.equal(wanted))
      throw std::invalid_argument(call + " returned an array of shape " + tupleText(got) +
                                  " for an image of shape " + tupleText(wanted));
    // Any other element type is refused, even one whose values numpy could convert.
    if (!array.dtype().is(py::dtype::of<std::uint8_t>()))
      throw std::invalid_argument(call + " returned an array of " +
                                  tupleText(array.dtype()) +
                                  " elements; a cipher image is uint8");
    // A sliced or transposed result is copied into C order here, so the flat copy below reads it
    // correctly.
    const auto contiguous = py::array_t<std::uint8_t, py::array::c_style>::ensure(array);
    copyImage({contiguous.data(), shape_.octets()}, rowMajor, out, outLayout, shape_.rows,
              shape_.columns, shape_.planes);
  }

  std::shared_ptr<const PythonObjects> objects_;
  ImageShape shape_;
  int ndim_;
  std::string name_;
  std::size_t changes_;
  // When set, keyOctets_ is 0 and each change index is passed to perturb_key.
  bool perturbed_;        // the key changes come from perturb_key
  std::size_t keyOctets_;  // else: the octets of the bytes key
};

}  // namespace

// Checks that encrypt and decrypt exist and are callable. A perturb_key attribute decides where
// key changes come from: it gives `perturbations` changes. Without it, the key must be non-empty
// bytes, and the change count comes from octetKeyChanges of its length.
std::shared_ptr<const ImageCipher> pythonCipher(const py::object& cipher, const py::object& key,
                                                const ImageShape& shape, int ndim,
                                                std::size_t perturbations) {
  for (const char* method : {"encrypt", "decrypt"})
    if (!py::hasattr(cipher, method) || !PyCallable_Check(cipher.attr(method).ptr()))
      throw py::type_error(std::string("the cipher has no ") + method +
                           "(image, key) method; give \"cube\", \"fold\" or an object with "
                           "encrypt(image, key) and decrypt(image, key)");
  auto objects = std::make_shared<PythonObjects>();
  objects->cipher = cipher;
  objects->key = key;
  // An attribute set to None counts as no perturb_key.
  objects->perturbKey = py::getattr(cipher, "perturb_key", py::none());
  std::size_t changes = 0, octets = 0;
  const bool perturbed = !objects->perturbKey.is_none();
  if (perturbed) {
    changes = perturbations;
  } else if (py::isinstance<py::bytes>(key)) {
    octets = key.cast<std::string>().size();
    if (octets == 0) throw py::value_error("the key is empty: key sensitivity needs key bits");
    changes = octetKeyChanges(octets);
  } else {
    throw py::type_error("the key must be bytes (its bits are flipped), or the cipher must "
                         "give perturb_key(key, i) for a key of another kind");
  }
  // The object's `name` attribute if it has one, else its class name, passed through str().
  const std::string name =
      py::str(py::getattr(cipher, "name", py::type::of(cipher).attr("__name__")))
          .cast<std::string>();
  return std::make_shared<PythonCipher>(std::move(objects), shape, ndim, name, changes, perturbed,
                                        octets);
}

}  // namespace chaosmix::python
