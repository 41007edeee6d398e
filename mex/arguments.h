// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// What the front ends of the four deliverables share: reading the host's arguments, the texts
// of the checks both ciphers add, and the mapping of library failures to host error texts.
// Written against the MEX C API only (mex.h), so it builds with every host.

#include "mex.h"

#include <chaosmix/interruption.h>
#include <chaosmix/key.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

namespace chaosmix::frontend {

inline constexpr const char* kTooFewArgumentsMessage =
    "At least three input arguments is required.";
inline constexpr const char* kTooManyOutputsMessage = "Too many output arguments.";
inline constexpr const char* kSparseMessage =
    "Sparse arguments are not supported: convert them with full() first.";
inline constexpr const char* kEmptyRoundCountMessage = "Round count should not be empty.";
inline constexpr const char* kNoElementsMessage = "The image has no elements.";
inline constexpr const char* kOutOfMemoryMessage = "Out of memory.";
// A call stopped by Ctrl-C, where the host does not end it by its own means (see
// mex/host_interruption.h).
inline constexpr const char* kInterruptedMessage = "Interrupted by Ctrl-C.";

// a * b, or the largest std::size_t when the product does not fit.
std::size_t saturatingProduct(std::size_t a, std::size_t b);

// The image's first two extents (rows, columns) and, when it has exactly three dimensions, its
// third (otherwise 1). Further dimensions are not part of the shape. Kept unsigned whatever
// the host's mwSize is (signed in some hosts, unsigned in others).
struct ImageShape {
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::size_t planes = 1;
  std::size_t cells() const { return saturatingProduct(rows, columns); }
};
ImageShape readImageShape(const mxArray* image);

bool anySparse(const mxArray* image, const mxArray* rounds, const mxArray* key);

// Whether the key holds exactly 16 elements, its extents multiplied without wrapping.
bool holdsSixteenElements(const mxArray* key);

// The low 32 bits of the truncated first element. The argument must not be empty.
std::int32_t readRoundCount(const mxArray* rounds);

// The key octets read row by row (see mex/key_reading.h).
CipherKey readKey(const mxArray* key);

// The first `count` elements of a double array as octets: each truncated toward zero, its low 8
// bits kept (300 -> 44, -1 -> 255, 3.7 -> 3, NaN -> 0).
std::vector<std::uint8_t> readOctets(const mxArray* image, std::size_t count);

// Stores the octets as the doubles of a result array that holds at least octets.size() elements.
void writeOctets(std::span<const std::uint8_t> octets, mxArray* result);

// A host error text held in the caller's frame (no heap), so that it can be raised after every
// buffer of the call has been freed: when the host ends the call from inside mexErrMsgTxt, no
// destructor has to run. An empty text means success. A call stopped by Ctrl-C carries the text
// kInterruptedMessage and says so: its front end ends it the host's way
// (HostInterruption::endCall in mex/host_interruption.h).
class HostMessage {
 public:
  HostMessage() = default;
  explicit HostMessage(const char* text);
  static HostMessage ofInterruption();
  bool empty() const { return text_[0] == '\0'; }
  const char* text() const { return text_.data(); }
  bool interrupted() const { return interrupted_; }

 private:
  std::array<char, 1024> text_{};
  bool interrupted_ = false;
};

// Runs body() and turns the library's exceptions into host error texts: Interrupted into the
// interruption, std::bad_alloc into "Out of memory.", every other std::exception into its own
// message. Anything else (a host exception) passes through untouched.
template <class Body>
HostMessage failureOf(Body&& body) {
  try {
    body();
    return HostMessage();
  } catch (const Interrupted&) {
    return HostMessage::ofInterruption();
  } catch (const std::bad_alloc&) {
    return HostMessage(kOutOfMemoryMessage);
  } catch (const std::exception& e) {
    return HostMessage(e.what());
  }
}

}  // namespace chaosmix::frontend
