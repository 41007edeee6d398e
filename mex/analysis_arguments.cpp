// SPDX-License-Identifier: BSD-3-Clause
#include "mex/analysis_arguments.h"

#include <cmath>

namespace chaosmix::frontend {

// Type comes first, then sparsity, emptiness and element count. The shape product saturates, so a
// shape whose rows x columns x planes would wrap cannot pass as small. For example, a 2 x 3 x 4
// array needs 24 elements.
const char* imageArgumentCheck(const mxArray* image, const char* notDouble, bool uint8Too) {
  if (!mxIsDouble(image) && !(uint8Too && mxIsUint8(image) && !mxIsComplex(image)))
    return notDouble;
  if (mxIsSparse(image)) return kSparseMessage;
  const ImageShape shape = readImageShape(image);
  const std::size_t cells = shape.cells();
  if (cells == 0 || shape.planes == 0) return kNoElementsMessage;
  if (mxGetNumberOfElements(image) < saturatingProduct(cells, shape.planes))
    return kNoElementsMessage;
  return nullptr;
}

// Assumes imageArgumentCheck passed, which keeps cells x planes within the element count. uint8
// elements are copied as they are; doubles go through readOctets' truncation.
AnalysisImage readAnalysisImage(const mxArray* image) {
  AnalysisImage result;
  result.shape = readImageShape(image);
  const std::size_t count = result.shape.cells() * result.shape.planes;
  if (mxIsUint8(image)) {
    const auto* octets = static_cast<const std::uint8_t*>(mxGetData(image));
    result.octets.assign(octets, octets + count);
  } else {
    result.octets = readOctets(image, count);
  }
  return result;
}

// Up to 2^53 every whole number is exact in a double, so readWholeNumber's cast is exact. NaN
// fails every comparison, and infinity exceeds the bound.
bool isWholeNumber(const mxArray* value) {
  if (!mxIsDouble(value) || mxIsSparse(value) || mxIsComplex(value) ||
      mxGetNumberOfElements(value) != 1)
    return false;
  const double v = mxGetPr(value)[0];
  return v >= 0 && v <= 9007199254740992.0 && v == std::floor(v);
}

// Precondition: isWholeNumber accepted the argument.
std::uint64_t readWholeNumber(const mxArray* value) {
  return static_cast<std::uint64_t>(mxGetPr(value)[0]);
}

// A row count of 0 lets the empty text '' pass as well as a 1 x N row.
bool isText(const mxArray* value) {
  return mxIsChar(value) && mxGetM(value) <= 1 && mxGetNumberOfDimensions(value) == 2;
}

// The buffer holds every element plus the terminator. When mxGetString fails, the result is the
// empty text, which directionOf rejects.
std::string readText(const mxArray* value) {
  std::vector<char> buffer(mxGetNumberOfElements(value) + 1);
  if (mxGetString(value, buffer.data(), buffer.size()) != 0) return {};
  return buffer.data();
}

// An empty vector gives a 1 x 0 row.
mxArray* rowOf(const std::vector<double>& values) {
  mxArray* row = mxCreateDoubleMatrix(1, values.size(), mxREAL);
  double* out = mxGetPr(row);
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = values[i];
  return row;
}

// Values are laid out column by column, index = row + rows x column, so values.size() must not
// exceed rows x columns.
mxArray* logicalMatrix(std::size_t rows, std::size_t columns, const std::vector<bool>& values) {
  mxArray* matrix = mxCreateLogicalMatrix(rows, columns);
  mxLogical* out = mxGetLogicals(matrix);
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = values[i];
  return matrix;
}

mxArray* significanceLevels() {
  return rowOf({analysis::kSignificanceLevels.begin(), analysis::kSignificanceLevels.end()});
}

// Column-major layout: out[i] is row i of the low column and out[i + 3] is row i of the high
// column.
mxArray* intervalsOf(const std::array<analysis::Interval, 3>& intervals) {
  mxArray* matrix = mxCreateDoubleMatrix(3, 2, mxREAL);
  double* out = mxGetPr(matrix);
  for (std::size_t i = 0; i < 3; ++i) {
    out[i] = intervals[i].low;
    out[i + 3] = intervals[i].high;
  }
  return matrix;
}

// Index p + size x level puts plane p in row p and level in column level, matching logicalMatrix's
// column-major order.
mxArray* passesOf(const std::vector<double>& values,
                  const std::array<analysis::Criterion, 3>& criteria) {
  std::vector<bool> passes(values.size() * 3);
  for (std::size_t level = 0; level < 3; ++level)
    for (std::size_t p = 0; p < values.size(); ++p)
      passes[p + values.size() * level] =
          analysis::judge(criteria[level], values[p]) == analysis::Verdict::pass;
  return logicalMatrix(values.size(), 3, passes);
}

// The names' order gives the field numbers, so field i receives fields[i].second, and the struct
// then holds those arrays.
mxArray* structOf(const std::vector<std::pair<const char*, mxArray*>>& fields) {
  std::vector<const char*> names;
  for (const auto& field : fields) names.push_back(field.first);
  mxArray* s = mxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data());
  for (std::size_t i = 0; i < fields.size(); ++i)
    mxSetFieldByNumber(s, 0, static_cast<int>(i), fields[i].second);
  return s;
}

// With nlhs 0 the first result is still handed over; results past the wanted count are destroyed
// so they do not leak.
void handOver(std::span<mxArray* const> results, int nlhs, mxArray* plhs[]) {
  const std::size_t wanted = nlhs < 1 ? 1 : static_cast<std::size_t>(nlhs);
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (i < wanted) plhs[i] = results[i];
    else mxDestroyArray(results[i]);
  }
}

}  // namespace chaosmix::frontend
