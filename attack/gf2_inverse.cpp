// SPDX-License-Identifier: BSD-3-Clause
// Gauss-Jordan elimination over GF(2); gf2_inverse.h says what it gives.
#include "attack/gf2_inverse.h"

#include <bit>
#include <stdexcept>
#include <utility>

namespace chaosmix::attack {

Gf2Inverse::Gf2Inverse(std::size_t n, const std::vector<std::uint64_t>& columns)
    : n_(n), words_((n + 63) / 64) {
  if (columns.size() != n * words_)
    throw std::invalid_argument("a GF(2) matrix's columns do not fit its size");
  // A row-major (row i = output cell i, bit s = input cell s) beside E = I, one row of E after
  // the row of A so that a row operation touches one stretch of memory.
  const std::size_t stride = 2 * words_;
  std::vector<std::uint64_t> rows(n * stride, 0);
  for (std::size_t s = 0; s < n; ++s)
    for (std::size_t i = 0; i < n; ++i)
      if (columns[s * words_ + i / 64] >> (i % 64) & 1u)
        rows[i * stride + s / 64] |= 1ull << (s % 64);
  for (std::size_t i = 0; i < n; ++i) rows[i * stride + words_ + i / 64] |= 1ull << (i % 64);

  // Gauss-Jordan: column by column, a pivot row cleared from every other row.
  std::vector<std::size_t> pivotColumn;  // pivotColumn[r]: the column row r is pivot of
  for (std::size_t s = 0; s < n && rank_ < n; ++s) {
    const std::size_t word = s / 64;
    const std::uint64_t bit = 1ull << (s % 64);
    std::size_t pivot = rank_;
    while (pivot < n && !(rows[pivot * stride + word] & bit)) ++pivot;
    if (pivot == n) continue;  // no pivot: this cell's bit is not fixed by the image
    if (pivot != rank_)
      for (std::size_t w = 0; w < stride; ++w)
        std::swap(rows[pivot * stride + w], rows[rank_ * stride + w]);
    const std::uint64_t* pivotRow = &rows[rank_ * stride];
    for (std::size_t r = 0; r < n; ++r) {
      if (r == rank_ || !(rows[r * stride + word] & bit)) continue;
      std::uint64_t* row = &rows[r * stride];
      // The pivot row came from the rows not yet used, which hold no bit left of column s.
      for (std::size_t w = word; w < stride; ++w) row[w] ^= pivotRow[w];
    }
    pivotColumn.push_back(s);
    ++rank_;
  }

  // Cell s is determined when it is a pivot column whose reduced row is e_s alone.
  rowOfCell_.assign(n, kUndetermined);
  for (std::size_t r = 0; r < rank_; ++r) {
    const std::size_t s = pivotColumn[r];
    bool alone = true;
    for (std::size_t w = 0; w < words_ && alone; ++w) {
      const std::uint64_t expected = w == s / 64 ? 1ull << (s % 64) : 0;
      alone = rows[r * stride + w] == expected;
    }
    if (alone) rowOfCell_[s] = static_cast<std::uint32_t>(r);
  }
  for (const std::uint32_t r : rowOfCell_) undetermined_ += r == kUndetermined ? 1 : 0;

  transform_.assign(n * words_, 0);
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t w = 0; w < words_; ++w)
      transform_[r * words_ + w] = rows[r * stride + words_ + w];
}


std::uint32_t Gf2Inverse::applied(std::size_t row, const std::vector<std::uint32_t>& z) const {
  std::uint32_t value = 0;
  for (std::size_t w = 0; w < words_; ++w)
    for (std::uint64_t bits = transform_[row * words_ + w]; bits != 0; bits &= bits - 1)
      value ^= z[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
  return value;
}

bool Gf2Inverse::solve(const std::vector<std::uint32_t>& z, std::vector<std::uint32_t>& x) const {
  if (z.size() != n_) throw std::invalid_argument("a GF(2) right-hand side of the wrong size");
  // Zero rows of the reduced form: E z must vanish there, or no x gives z.
  for (std::size_t r = rank_; r < n_; ++r)
    if (applied(r, z) != 0) return false;
  x.assign(n_, 0);
  for (std::size_t s = 0; s < n_; ++s)
    if (rowOfCell_[s] != kUndetermined) x[s] = applied(rowOfCell_[s], z);
  return true;
}

}  // namespace chaosmix::attack
