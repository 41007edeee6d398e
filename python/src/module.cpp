// SPDX-License-Identifier: BSD-3-Clause
// The compiled part of the Python package: chaosmix._chaosmix. The public, documented API is the
// pure-Python layer in chaosmix/; this module holds what must run without the interpreter lock.

#include "bindings.h"

#include <chaosmix/fold.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace chaosmix::python {

namespace {

// Maps a numpy dtype to an element type by its kind letter and item size. For example, int16 is
// kind 'i' with size 2, so it gives i16. Bool, float16 and complex arrays match no case and raise
// TypeError.
ElementType elementType(const py::dtype& dtype) {
  const char kind = dtype.kind();
  const auto size = dtype.itemsize();
  if (kind == 'u' && size == 1) return ElementType::u8;
  if (kind == 'i' && size == 1) return ElementType::i8;
  if (kind == 'u' && size == 2) return ElementType::u16;
  if (kind == 'i' && size == 2) return ElementType::i16;
  if (kind == 'u' && size == 4) return ElementType::u32;
  if (kind == 'i' && size == 4) return ElementType::i32;
  if (kind == 'u' && size == 8) return ElementType::u64;
  if (kind == 'i' && size == 8) return ElementType::i64;
  if (kind == 'f' && size == 4) return ElementType::f32;
  if (kind == 'f' && size == 8) return ElementType::f64;
  const std::string name = py::str(static_cast<const py::handle&>(dtype)).cast<std::string>();
  throw py::type_error("image elements of type " + name +
                       " are not supported here");
}

}  // namespace

StridedImage describeArray(const py::array& image) {
  if (image.ndim() != 2 && image.ndim() != 3)
    throw py::value_error("an image has 2 or 3 dimensions");
  // Elements are read in place through the strides, so a byte-swapped dtype is refused instead of
  // being misread.
  if (!image.dtype().attr("isnative").cast<bool>())
    throw py::type_error("image elements must be in the machine's byte order");
  StridedImage view;
  // Borrowed from the array, not copied: the view is valid only while the array is alive and
  // unchanged.
  view.data = static_cast<const std::byte*>(image.data());
  view.type = elementType(image.dtype());
  view.rows = static_cast<std::size_t>(image.shape(0));
  view.columns = static_cast<std::size_t>(image.shape(1));
  // A 2-D array is one plane with plane stride 0, so the same stride arithmetic serves both ranks.
  view.planes = image.ndim() == 3 ? static_cast<std::size_t>(image.shape(2)) : 1;
  // Numpy strides are in bytes and may be negative, as in a reversed slice. Callers such as
  // runOnArray check the sign before using them directly.
  view.rowStride = image.strides(0);
  view.columnStride = image.strides(1);
  view.planeStride = image.ndim() == 3 ? image.strides(2) : 0;
  // A zero-cell image is refused, and so is any plane count other than 1 or 3, such as 2 or 4 (an
  // alpha channel).
  if (view.cells() == 0 || (view.planes != 1 && view.planes != 3))
    throw py::value_error("an image has at least one cell and 1 or 3 planes");
  // The largest image any door takes, refused before anything is copied or allocated for it.
  if (view.cells() > kFoldMaxCells) throw py::value_error(kFoldTooLargeMessage);
  return view;
}

// Names the first element that is not an integer in 0..255. For example, row 2, column 5, plane 1
// of a 3-D array gives "image element [2, 5, 1] is …", and a 2-D array omits the plane.
[[noreturn]] void throwBadElement(const BadElement& bad, int ndim) {
  std::string where = "[" + std::to_string(bad.row) + ", " + std::to_string(bad.column);
  if (ndim == 3) where += ", " + std::to_string(bad.plane);
  throw py::value_error("image element " + where + "] is " + bad.value +
                        "; the ciphers take integers 0..255");
}

// Copies any supported array into a new buffer of rows × columns × planes octets in host layout,
// converting and range-checking each element. The gather runs without the lock, and its failure is
// raised only once the lock is held again.
std::vector<std::uint8_t> hostOctets(const py::array& image) {
  const StridedImage view = describeArray(image);
  std::vector<std::uint8_t> host(view.cells() * view.planes);
  std::optional<BadElement> bad;
  {
    py::gil_scoped_release release;
    bad = gatherToHost(view, host);
  }
  if (bad) throwBadElement(*bad, static_cast<int>(image.ndim()));
  return host;
}

// The inverse of hostOctets, into a new C-contiguous uint8 array. `shape` needs at least 2
// entries, since at() throws otherwise. Its product must equal the octet count: (4, 5, 3) needs 60
// octets. The data pointer is taken before the lock is released.
py::array_t<std::uint8_t> arrayFromHost(const std::vector<std::uint8_t>& host,
                                        const std::vector<py::ssize_t>& shape) {
  py::array_t<std::uint8_t> out(shape);
  const std::size_t rows = static_cast<std::size_t>(shape.at(0));
  const std::size_t columns = static_cast<std::size_t>(shape.at(1));
  const std::size_t planes = shape.size() == 3 ? static_cast<std::size_t>(shape[2]) : 1;
  if (host.size() != rows * columns * planes)
    throw py::value_error("octet count does not match the shape");
  std::uint8_t* data = out.mutable_data();
  {
    py::gil_scoped_release release;
    scatterFromHost(host, rows, columns, planes, data);
  }
  return out;
}

// Only the main thread gets a live check, because Python runs signal handlers only there. Any
// other thread gets a default Interruption. The state is shared, so every copy of the returned
// callback shares one throttle and one raised flag.
Interruption signalInterruption() {
  const py::module_ threading = py::module_::import("threading");
  if (!threading.attr("current_thread")().is(threading.attr("main_thread")())) return {};
  using Clock = std::chrono::steady_clock;
  // A Ctrl-C is seen within this time (plus a round); the lock, which other threads may hold for
  // up to their switch interval, is taken no more often.
  static constexpr Clock::rep kInterval = Clock::duration(std::chrono::milliseconds(50)).count();
  struct State {
    std::atomic<Clock::rep> next{0};  // the time of the next check
    std::atomic<bool> raised{false};  // a handler raised: every later check says stop too
  };
  auto state = std::make_shared<State>();
  return Interruption([state] {
    if (state->raised.load()) return true;
    // Steady-clock ticks. A call before `next` returns at once without taking the lock. For
    // example, a check at t sets the next check to t + 50 ms.
    const Clock::rep now = Clock::now().time_since_epoch().count();
    if (now < state->next.load()) return false;
    state->next.store(now + kInterval);
    py::gil_scoped_acquire lock;
    // Runs any pending Python signal handlers. A nonzero result means a handler raised, and its
    // exception stays set for the Interrupted translator to report.
    if (PyErr_CheckSignals() == 0) return false;
    // Sticky: once a handler has raised, every later check stops at once, without the lock.
    state->raised.store(true);
    return true;
  });
}

// Copies the bytes in order into a fixed-size key. Any length other than kKeyOctets raises
// ValueError.
CipherKey keyFromBytes(const py::bytes& key) {
  const std::string octets = key;
  if (octets.size() != kKeyOctets) throw py::value_error("a key has 16 octets");
  CipherKey k{};
  for (std::size_t i = 0; i < kKeyOctets; ++i) k[i] = static_cast<std::uint8_t>(octets[i]);
  return k;
}

}  // namespace chaosmix::python

// Each bind function registers its own functions, types and exception translators. max_cells and
// too_large_message let the Python layer refuse an oversized image with the same limit and text
// that describeArray uses.
PYBIND11_MODULE(_chaosmix, m) {
  m.doc() = "chaosmix's compiled core; use the functions of the chaosmix package instead.";
  chaosmix::python::bindCiphers(m);
  chaosmix::python::bindFiles(m);
  chaosmix::python::bindAnalysis(m);
  chaosmix::python::bindCipherMeasurements(m);
  chaosmix::python::bindAttack(m);
  chaosmix::python::bindRandomness(m);
  m.attr("max_cells") = chaosmix::kFoldMaxCells;
  m.attr("too_large_message") = chaosmix::kFoldTooLargeMessage;
}
