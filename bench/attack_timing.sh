#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The chosen-plaintext attacks through the tool, the cases of docs/attacks.md's table: the
# cube cipher on the bundled camera.png at 1, 2, 3 and 10 rounds, the fold cipher on camera.png
# and astronaut.png at 2 and 3 rounds (the fold orders), and on random colour and gray 16 x 16,
# 32 x 32 and 64 x 64 images at 1, 3 and 10 rounds. Prints per case the
# attack, the chosen images, the recovered octets, the tool's own time (chosen images encrypted,
# key recovered, unseen image decrypted) and the peak memory of the process.
# Then the known-plaintext search of the cube cipher's weak keys (attack --known-plaintext): a
# random 512 x 512 known image, camera.png unseen, a weak key at 1, 2, 3, 6 and 10 rounds and a key
# outside the class at 3 rounds; per case the candidates checked, the processor time per
# candidate, the search's wall time and the peak memory. With `known-plaintext` as the second
# argument only these run.
#
# Usage: bench/attack_timing.sh [BUILD_DIR] [known-plaintext]   (default: build)
set -euo pipefail
build=${1:-build}
only=${2:-}
tool="$build/cli/chaosmix"
key=000102030405060708090a0b0c0d0e0f
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A random image of SIDE x SIDE cells from a fixed seed: PLANES 3 writes a PPM, 1 a PGM.
random_image() {
  python3 - "$1" "$2" "$3" <<'PY'
import random, sys
side, planes, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
random.seed(side)
with open(path, "wb") as out:
    out.write(b"%s\n%d %d\n255\n" % (b"P6" if planes == 3 else b"P5", side, side))
    out.write(bytes(random.getrandbits(8) for _ in range(side * side * planes)))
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
print("%-4s %-6s %-11s %3d rounds  %-33s %4d images  %7d of %-7d %8.3f s  %6.1f MB" % (
    j["cipher"], j["kind"], size, j["rounds"], j["method"], j["chosen_images"],
    j["recovered_octets"], j["total_octets"], j["seconds"], int(sys.argv[2]) / 1024))
' "$json" "$rss"
}

known_case() {
  local json rss
  json=$(/usr/bin/time -f '%M' -o "$work/rss" "$tool" attack --json "$@")
  rss=$(cat "$work/rss")
  python3 -c '
import json, sys
j = json.loads(sys.argv[1])
print("cube known 512 x 512 %3d rounds  weak key %-5s found %-5s %5d of %d candidates  %7.1f us each  %7.3f s  %6.1f MB" % (
    j["rounds"], j["weak_key"], j["success"], j["candidates_checked"], j["candidates"],
    j["seconds_per_candidate"] * 1e6, j["search_seconds"], int(sys.argv[2]) / 1024))
' "$json" "$rss"
}

if [ "$only" = known-plaintext ]; then
  random_image 512 1 "$work/known512.pgm"
  # Even octets sum to 56 (e = 7), odd ones to 112 (o = 14): 7 * 14 + 1 = 99, a multiple of 11.
  for rounds in 1 2 3 6 10; do
    known_case --known-plaintext "$work/known512.pgm" --cipher cube --rounds "$rounds" \
      --key 000102030405060708090a0b0c0d0e3f
  done
  known_case --known-plaintext "$work/known512.pgm" --cipher cube --rounds 3 --key "$key"
  exit 0
fi

for rounds in 1 2 3 10; do run_case --cipher cube --rounds "$rounds"; done
# The fold orders at 2 and 3 rounds: camera.png (gray) and astronaut.png (colour), 512 x 512.
data="$(dirname "$0")/../data"
for rounds in 2 3; do
  run_case --cipher fold --rounds "$rounds" --image "$data/camera.png"
  run_case --cipher fold --rounds "$rounds" --image "$data/astronaut.png"
done
for image in colour:3:ppm gray:1:pgm; do
  IFS=: read -r kind planes extension <<<"$image"
  for side in 16 32 64; do
    random_image "$side" "$planes" "$work/$kind$side.$extension"
    for rounds in 1 3 10; do
      run_case --cipher fold --rounds "$rounds" --image "$work/$kind$side.$extension"
    done
  done
done
