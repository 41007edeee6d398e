#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The tool and chaosmix-reference on the same small PGM/PPM files must write the same octets.
# Usage: reference_tool_equality.sh TOOL REFERENCE DATA_DIR WORK_DIR
set -euo pipefail
tool=$1 reference=$2 data=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
key=3a915c07e24fb816d36e29a471c50b59

# Plain images from the bundled PNGs, in PGM/PPM (fold round trip through the tool), then
# small crops of them: the first rows of pixel data under a new header.
"$tool" encrypt --cipher fold --rounds 1 --key "$key" "$data/camera.png" "$work/c.pgm"
"$tool" decrypt --cipher fold --rounds 1 --key "$key" "$work/c.pgm" "$work/camera.pgm"
"$tool" encrypt --cipher fold --rounds 1 --key "$key" "$data/astronaut.png" "$work/a.ppm"
"$tool" decrypt --cipher fold --rounds 1 --key "$key" "$work/a.ppm" "$work/astronaut.ppm"
crop() {  # crop SOURCE MAGIC WIDTH HEIGHT PLANES OUT: WIDTH x HEIGHT samples from the data
  local header count=$(($3 * $4 * $5))
  header=$(head -n 3 "$1" | wc -c)  # the tool writes "P5\nW H\n255\n"
  { printf '%s\n%s %s\n255\n' "$2" "$3" "$4"; head -c "$((header + count))" "$1" | tail -c "$count"; } >"$6"
}
crop "$work/camera.pgm" P5 37 23 1 "$work/gray-37x23.pgm"
crop "$work/camera.pgm" P5 16 64 1 "$work/gray-16x64.pgm"
crop "$work/astronaut.ppm" P6 29 41 3 "$work/rgb-29x41.ppm"
crop "$work/astronaut.ppm" P6 64 1 3 "$work/rgb-64x1.ppm"

# direction cipher rounds image
cases=(
  "encrypt cube 2 gray-37x23.pgm"
  "decrypt cube 2 gray-37x23.pgm"
  "encrypt cube 1 gray-16x64.pgm"
  "encrypt fold 3 gray-37x23.pgm"
  "decrypt fold 3 gray-16x64.pgm"
  "encrypt fold 2 rgb-29x41.ppm"
  "decrypt fold 2 rgb-29x41.ppm"
  "encrypt fold 1 rgb-64x1.ppm"
)
failed=0
for c in "${cases[@]}"; do
  read -r direction cipher rounds image <<<"$c"
  extra=()
  [ "$direction/$cipher" = encrypt/cube ] && extra=(--allow-lossy)
  out="${direction}-${cipher}-${rounds}-${image}"
  "$tool" "$direction" --cipher "$cipher" --rounds "$rounds" --key "$key" "${extra[@]}" \
    "$work/$image" "$work/tool-$out" 2>/dev/null
  "$reference" "$direction" --cipher "$cipher" --rounds "$rounds" --key "$key" \
    "$work/$image" "$work/reference-$out"
  if cmp -s "$work/$image" "$work/tool-$out"; then
    echo "FAIL $c: the output equals the input"; failed=1
  elif ! cmp "$work/tool-$out" "$work/reference-$out"; then
    echo "FAIL $c: the tool and the reference differ"; failed=1
  else
    echo "ok   $c"
  fi
done
exit "$failed"
