// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// An n x n matrix A over GF(2), eliminated once so that A x = z can be solved for many z, with up
// to 32 independent bit positions per cell solved at once (bit j of every z[i] forms one vector).
//
// Gauss-Jordan elimination on A with 64 cells to a word records the row operations E (E A = the
// reduced form R). Then A x = z has a solution exactly when (E z) vanishes on R's zero rows, and
// cell s of x is fixed by z exactly when the unit vector e_s lies in A's row space, that is when
// s is a pivot column whose row of R is e_s itself; x[s] is then (E z) at that row. Cost: A and
// E take n^2 / 8 octets each, the elimination about n^3 / 32 word operations, a solve about
// n^2 / 2 operations.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace chaosmix::attack {

class Gf2Inverse {
 public:
  // `columns`: A's n columns, each n bits in words of 64 (bit i of column s in word i / 64 of
  // column s). Throws std::invalid_argument when `columns` does not hold n columns.
  Gf2Inverse(std::size_t n, const std::vector<std::uint64_t>& columns);

  std::size_t size() const { return n_; }
  std::size_t rank() const { return rank_; }
  // Whether z fixes cell s of x (always, when A is invertible).
  bool determined(std::size_t s) const { return rowOfCell_[s] != kUndetermined; }
  std::size_t undeterminedCells() const { return undetermined_; }

  // Solves A x = z bit position by bit position. Returns false (x untouched) when some bit
  // position has no solution; otherwise x[s] holds the solution at every determined cell and 0
  // elsewhere.
  bool solve(const std::vector<std::uint32_t>& z, std::vector<std::uint32_t>& x) const;

 private:
  static constexpr std::uint32_t kUndetermined = 0xFFFFFFFFu;

  std::uint32_t applied(std::size_t row, const std::vector<std::uint32_t>& z) const;

  std::size_t n_ = 0;
  std::size_t words_ = 0;                 // 64-bit words per row
  std::vector<std::uint64_t> transform_;  // E, row-major: n rows of words_ words
  std::vector<std::uint32_t> rowOfCell_;  // the row of E giving cell s, or kUndetermined
  std::size_t rank_ = 0;
  std::size_t undetermined_ = 0;
};

}  // namespace chaosmix::attack
