// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The plain fold pass, kept with the tests as an oracle of the library's fused rounds: it draws
// the keystream value by value and moves and diffuses in separate steps. One pass is one round of
// the fold cipher over the whole cell buffer. Encrypting, it reorders the cells of the box in the
// fold order the round's stripes define (a three-dimensional baker map) and diffuses them with a
// logistic keystream chained through the previous output cell; decrypting, it undoes the
// diffusion and moves every cell back.

#include "fold/box_shape.h"
#include "fold/fold_order.h"
#include "fold/round_key.h"

#include <chaosmix/fold.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace chaosmix::fold {

enum class PassDirection { encrypt, decrypt };

// The pass's keystream: from the guarded logisticSeed, each value is the next chain value in
// [0.2, 0.8] scaled to 0..255 (gray, * 425) or 0..16777215 (colour, * 27962025).
class PassKeystream {
 public:
  PassKeystream(double logisticSeed, CellKind kind);
  std::int32_t next();

 private:
  double x_;
  double scale_;
};

// One fold pass in place over cells (P*Q*R of them) with the round key's stripes, keystream and
// chain start. scratch is working storage of the same size; its content is overwritten.
void foldPass(std::span<std::int32_t> cells, const BoxShape& box, const FoldRoundKey& roundKey,
              CellKind kind, PassDirection direction, std::span<std::int32_t> scratch);

}  // namespace chaosmix::fold
