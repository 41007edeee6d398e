// SPDX-License-Identifier: BSD-3-Clause
#include "tests/host/harness/host.h"

#include "tests/host/harness/array.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace chaosmix::host {

namespace {

// The innermost WarningLog of this thread: the host's per-thread session state.
thread_local WarningLog* innermostLog = nullptr;

// Allocates with std::make_unique and passes the raw pointer to ArrayPtr. Its deleter frees the
// array through a unique_ptr, so arrays made here and arrays from mxCreateNumericArray are freed
// the same way.
ArrayPtr newArray() { return ArrayPtr(std::make_unique<mxArray>().release()); }

// An empty vector gives 1, and any zero extent gives 0. For example, {20, 30, 3} gives 1800.
std::size_t elementCount(const std::vector<mwSize>& dims) {
  std::size_t count = 1;
  for (mwSize d : dims) count *= d;
  return count;
}

// The PendingInterrupt objects of this thread.
thread_local int pendingInterrupts = 0;

}  // namespace

// Each log pushes itself onto a per-thread stack linked through outer_, and its destructor pops
// it. Logs must end in the reverse order of their creation, which nested scopes give, or
// innermostLog would point at a destroyed log.
WarningLog::WarningLog() : outer_(innermostLog) { innermostLog = this; }
WarningLog::~WarningLog() { innermostLog = outer_; }
WarningLog* activeWarningLog() { return innermostLog; }

// Keeping a count rather than a flag lets objects nest: the interrupt stays pending until the last
// PendingInterrupt on the thread is destroyed.
PendingInterrupt::PendingInterrupt() { ++pendingInterrupts; }
PendingInterrupt::~PendingInterrupt() { --pendingInterrupts; }
bool interruptPending() { return pendingInterrupts > 0; }

// The unique_ptr that ends at once deletes the array, and a null pointer does nothing.
void ArrayDeleter::operator()(mxArray* array) const { std::unique_ptr<mxArray> owned(array); }

// There must be exactly as many values as the product of the extents, so {2, 3} needs 6. Fewer
// than two extents are refused because mxGetM and mxGetN read dims[0] and the entries after it.
ArrayPtr makeDouble(std::vector<mwSize> dims, std::vector<double> values) {
  if (dims.size() < 2) throw std::invalid_argument("makeDouble: at least two dimensions");
  if (values.size() != elementCount(dims))
    throw std::invalid_argument("makeDouble: the values do not fill the dimensions");
  ArrayPtr array = newArray();
  array->dims = std::move(dims);
  array->real = std::move(values);
  return array;
}

ArrayPtr makeRow(std::vector<double> values) {
  const mwSize n = values.size();
  return makeDouble({1, n}, std::move(values));
}

ArrayPtr makeScalar(double value) { return makeDouble({1, 1}, {value}); }

// The double class goes through makeDouble, so it gets count zeros and passes its checks. Other
// classes keep an empty real, and mxGetPr returns null for them.
ArrayPtr makeOfClass(mxClassID classId, std::vector<mwSize> dims) {
  if (classId == mxDOUBLE_CLASS) {
    const std::size_t count = elementCount(dims);
    return makeDouble(std::move(dims), std::vector<double>(count, 0.0));
  }
  ArrayPtr array = newArray();
  array->classId = classId;
  array->dims = std::move(dims);
  return array;
}

// This checks only that the imaginary part matches the real part in length; makeDouble then checks
// the real part against dims.
ArrayPtr makeComplex(std::vector<mwSize> dims, std::vector<double> real,
                     std::vector<double> imag) {
  if (imag.size() != real.size()) throw std::invalid_argument("makeComplex: part sizes differ");
  ArrayPtr array = makeDouble(std::move(dims), std::move(real));
  array->complex = true;
  array->imag = std::move(imag);
  return array;
}

// Nothing ties the number of nonZeros to m*n; real holds just the values given.
ArrayPtr makeSparse(mwSize m, mwSize n, std::vector<double> nonZeros) {
  ArrayPtr array = newArray();
  array->dims = {m, n};
  array->sparse = true;
  array->real = std::move(nonZeros);
  return array;
}

// With hasData false, mxGetPr returns null even though the class is double.
ArrayPtr makeShapeOnly(std::vector<mwSize> dims) {
  ArrayPtr array = newArray();
  array->dims = std::move(dims);
  array->hasData = false;
  return array;
}

std::vector<mwSize> dimensionsOf(const mxArray& array) { return array.dims; }

std::span<const double> valuesOf(const mxArray& array) { return array.real; }

// If function throws, every slot it filled is freed before the rethrow. On return, plhs[0] is
// moved into the result and the other slots are freed, so only the first output survives.
ArrayPtr callMex(MexFunction function, int nlhs, std::span<const mxArray* const> args) {
  std::vector<mxArray*> plhs(static_cast<std::size_t>(std::max(nlhs, 1)), nullptr);
  std::vector<const mxArray*> prhs(args.begin(), args.end());
  auto freeResults = [&] {
    for (mxArray*& slot : plhs) ArrayDeleter()(std::exchange(slot, nullptr));
  };
  try {
    function(nlhs, plhs.data(), static_cast<int>(prhs.size()), prhs.data());
  } catch (...) {
    freeResults();
    throw;
  }
  ArrayPtr result(std::exchange(plhs[0], nullptr));
  freeResults();
  return result;
}

}  // namespace chaosmix::host
