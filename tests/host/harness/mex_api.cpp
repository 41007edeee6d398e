// SPDX-License-Identifier: BSD-3-Clause
// The MEX API functions of the in-process host.

#include "tests/host/harness/array.h"
#include "tests/host/harness/host.h"

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <numeric>
#include <string>

namespace {

// Multiplies the extents from index from onward; from must not exceed dims.size(). With from 1
// this gives mxGetN, so a 20 x 30 x 3 array has N = 90.
std::size_t productOf(const std::vector<mwSize>& dims, std::size_t from) {
  return std::accumulate(dims.begin() + static_cast<std::ptrdiff_t>(from), dims.end(),
                         std::size_t{1}, std::multiplies<>());
}

// The first vsnprintf runs on a copy because measuring consumes a va_list. The second writes into
// a buffer one byte longer to hold the NUL, which pop_back then drops. A length of zero or a
// negative error result gives an empty string.
std::string formatted(const char* format, std::va_list args) {
  std::va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.pop_back();
  return text;
}

}  // namespace

extern "C" {

mwSize mxGetNumberOfDimensions(const mxArray* array) { return array->dims.size(); }

const mwSize* mxGetDimensions(const mxArray* array) { return array->dims.data(); }

std::size_t mxGetM(const mxArray* array) { return array->dims[0]; }

std::size_t mxGetN(const mxArray* array) { return productOf(array->dims, 1); }

std::size_t mxGetNumberOfElements(const mxArray* array) { return productOf(array->dims, 0); }

bool mxIsDouble(const mxArray* array) { return array->classId == mxDOUBLE_CLASS; }

bool mxIsSparse(const mxArray* array) { return array->sparse; }

// For a sparse array the pointer covers only the stored non-zero values, not m*n elements.
double* mxGetPr(const mxArray* array) {
  if (array->classId != mxDOUBLE_CLASS || !array->hasData) return nullptr;
  // The host hands out its storage for writing; the API's const only marks read access.
  return const_cast<double*>(array->real.data());
}

// A single extent {5} is padded to 5 x 1, and {4, 5, 1, 1} is trimmed to 4 x 5. Only the double
// class gets zero-filled storage, so mxGetPr gives null for the other classes.
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classId,
                              mxComplexity complexity) {
  auto array = std::make_unique<mxArray>();
  array->classId = classId;
  array->dims.assign(dims, dims + ndim);
  while (array->dims.size() < 2) array->dims.push_back(1);
  // Like the hosts, keep no trailing singleton dimension beyond the second.
  while (array->dims.size() > 2 && array->dims.back() == 1) array->dims.pop_back();
  array->complex = complexity == mxCOMPLEX;
  if (classId == mxDOUBLE_CLASS) {
    const std::size_t count = productOf(array->dims, 0);
    array->real.assign(count, 0.0);
    if (array->complex) array->imag.assign(count, 0.0);
  }
  // Ownership passes to the caller; callMex frees it through ArrayDeleter.
  return array.release();
}

// MexError derives from no std::exception, so a deliverable's catch (const std::exception&)
// handlers let it pass through to callMex.
void mexErrMsgTxt(const char* message) { throw chaosmix::host::MexError(message); }

// The text is formatted before va_end. The warning then goes to the calling thread's innermost
// log, or to stderr as "warning (id): text" when no log is active.
void mexWarnMsgIdAndTxt(const char* id, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  chaosmix::host::Warning warning{id, formatted(format, args)};
  va_end(args);
  if (chaosmix::host::WarningLog* log = chaosmix::host::activeWarningLog())
    log->add(std::move(warning));
  else
    std::fprintf(stderr, "warning (%s): %s\n", warning.id.c_str(), warning.text.c_str());
}

// Not part of mex.h: MATLAB's libut exports it, and the deliverables declare it themselves
// (mex/host_interruption.h).
bool utIsInterruptPending(void) { return chaosmix::host::interruptPending(); }

}  // extern "C"
