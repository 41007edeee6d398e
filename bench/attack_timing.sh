#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The chosen-plaintext attacks through the tool, the cases of the README's attack table: the
# cube cipher on the bundled camera.png at 1, 2, 3 and 10 rounds, and the fold cipher's colour
# form on random 16 x 16, 32 x 32 and 64 x 64 images at 1, 3 and 10 rounds. Prints per case the
# attack, the chosen images, the recovered octets, the tool's own time (chosen images encrypted,
# key recovered, unseen image decrypted) and the peak memory of the process.
#
# Usage: bench/attack_timing.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=${1:-build}
tool="$build/cli/chaosmix"
key=000102030405060708090a0b0c0d0e0f
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A random colour PPM of SIDE x SIDE cells, from a fixed seed.
random_ppm() {
  python3 - "$1" "$2" <<'PY'
import random, sys
side, path = int(sys.argv[1]), sys.argv[2]
random.seed(side)
with open(path, "wb") as out:
    out.write(b"P6\n%d %d\n255\n" % (side, side))
    out.write(bytes(random.getrandbits(8) for _ in range(side * side * 3)))
PY
}

run_case() {
  local json rss
  json=$(/usr/bin/time -f '%M' -o "$work/rss" "$tool" attack --key "$key" --json "$@")
  rss=$(cat "$work/rss")
  python3 -c '
import json, sys
j = json.loads(sys.argv[1])
size = "%d x %d" % (j["rows"], j["columns"])
print("%-4s %-6s %-11s %3d rounds  %-31s %4d images  %7d of %-7d %8.3f s  %6.1f MB" % (
    j["cipher"], j["kind"], size, j["rounds"], j["method"], j["chosen_images"],
    j["recovered_octets"], j["total_octets"], j["seconds"], int(sys.argv[2]) / 1024))
' "$json" "$rss"
}

for rounds in 1 2 3 10; do run_case --cipher cube --rounds "$rounds"; done
for side in 16 32 64; do
  random_ppm "$side" "$work/colour$side.ppm"
  for rounds in 1 3 10; do
    run_case --cipher fold --rounds "$rounds" --image "$work/colour$side.ppm"
  done
done
