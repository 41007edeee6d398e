// SPDX-License-Identifier: BSD-3-Clause
#include "mex/arguments.h"

#include "mex/key_reading.h"
#include "common/truncate.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace chaosmix::frontend {

// With 64-bit std::size_t, 2^32 x 2^32 returns the maximum. When a is 0 the result is 0 with no
// division.
std::size_t saturatingProduct(std::size_t a, std::size_t b) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  if (a != 0 && b > kMax / a) return kMax;
  return a * b;
}

// MEX arrays have at least two dimensions, so dims[1] exists. With four or more dimensions planes
// stays 1, and only the first M x N elements count.
ImageShape readImageShape(const mxArray* image) {
  const auto ndims = static_cast<std::size_t>(mxGetNumberOfDimensions(image));
  const mwSize* dims = mxGetDimensions(image);
  ImageShape shape;
  shape.rows = static_cast<std::size_t>(dims[0]);
  shape.columns = static_cast<std::size_t>(dims[1]);
  shape.planes = ndims == 3 ? static_cast<std::size_t>(dims[2]) : 1;
  return shape;
}

bool anySparse(const mxArray* image, const mxArray* rounds, const mxArray* key) {
  return mxIsSparse(image) || mxIsSparse(rounds) || mxIsSparse(key);
}

bool holdsSixteenElements(const mxArray* key) {
  // Every extent, not rows x columns: a host forms the column count as the product of the
  // extents after the first, and that product may wrap (16 x 2^64-1 x 2^64-1 would look like 16).
  const auto ndims = static_cast<std::size_t>(mxGetNumberOfDimensions(key));
  const mwSize* dims = mxGetDimensions(key);
  // Once saturated the product stays at the maximum unless a zero extent makes it 0, so neither
  // outcome can equal 16.
  std::size_t elements = 1;
  for (std::size_t d = 0; d < ndims; ++d)
    elements = saturatingProduct(elements, static_cast<std::size_t>(dims[d]));
  return elements == 16;
}

// Precondition: the argument is non-empty.
std::int32_t readRoundCount(const mxArray* rounds) { return truncateToInt32(mxGetPr(rounds)[0]); }

CipherKey readKey(const mxArray* key) {
  return readKeyRowByRow(mxGetPr(key), mxGetM(key), mxGetN(key));
}

// Precondition: the image holds at least `count` doubles.
std::vector<std::uint8_t> readOctets(const mxArray* image, std::size_t count) {
  const double* in = mxGetPr(image);
  std::vector<std::uint8_t> octets(count);
  for (std::size_t k = 0; k < count; ++k) octets[k] = truncateToOctet(in[k]);
  return octets;
}

void writeOctets(std::span<const std::uint8_t> octets, mxArray* result) {
  double* out = mxGetPr(result);
  for (std::size_t k = 0; k < octets.size(); ++k) out[k] = octets[k];
}

// Copies at most 1023 characters, cutting longer texts, and always terminates the text.
HostMessage::HostMessage(const char* text) {
  const std::size_t length = std::min(std::strlen(text), text_.size() - 1);
  std::memcpy(text_.data(), text, length);
  text_[length] = '\0';
}

// The flag makes the front end call HostInterruption::endCall before raising the text.
HostMessage HostMessage::ofInterruption() {
  HostMessage message(kInterruptedMessage);
  message.interrupted_ = true;
  return message;
}

}  // namespace chaosmix::frontend
