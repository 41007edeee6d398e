#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The README's installation as a new user runs it: scripts/install-python from a copy of the
# sources into a new virtual environment; then the copy is deleted, and the installed package
# must still import and give the tool's octets and a frozen vector's.
#   install_test.sh SOURCE_DIR TOOL
set -euo pipefail
source_dir=$1
tool=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
# The sources as they are in the working tree (tracked and new files, nothing ignored).
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
  tar --null -T - -cf -) | tar -xf - -C "$work/src"
cp "$source_dir/data/astronaut.png" "$work/"
"$tool" encrypt --cipher fold --rounds 2 --key 000102030405060708090a0b0c0d0e0f \
  "$work/astronaut.png" "$work/expected.ppm"

"$work/src/scripts/install-python" "$work/venv"
rm -rf "$work/src"

cd "$work"
venv/bin/python - <<'PY'
import hashlib
import numpy as np
import chaosmix

assert "/venv/" in chaosmix.__file__, chaosmix.__file__
image = chaosmix.read_image("astronaut.png")
result = chaosmix.fold_encrypt(image, 2, "000102030405060708090a0b0c0d0e0f")
assert np.array_equal(result, chaosmix.read_image("expected.ppm")), "differs from the tool"
vector = chaosmix.fold_encrypt(image, 3, "0fd281449872c090ebfb881401b4eb5c")
digest = hashlib.sha256(np.ascontiguousarray(vector.transpose(2, 1, 0)).tobytes()).hexdigest()
assert digest == "ebe16ecf7b2e87d2503a1b3cc1bda2d41edc116047d5ee344907a4d2862cce4a", digest
import chaosmix.dask  # noqa: F401  (Debian's dask.distributed is seen from the environment)
# The attack and the randomness tests, which link libraries of their own.
oracle = lambda im: chaosmix.fold_encrypt(im, 1, "000102030405060708090a0b0c0d0e0f")
recovered = chaosmix.chosen_plaintext_attack("fold", 1, oracle, image.shape)
assert np.array_equal(recovered.decrypt(oracle(image)).image, image), "attack"
assert chaosmix.randomness.run(vector).test("frequency").passed is not None
print("installed package: 1 passed, 0 failed")
PY
