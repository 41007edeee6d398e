#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Times the whole `chaosmix encrypt` process writing a cipher image as PNG and as PGM, and
# prints the medians (wall-clock and CPU time), their ratios (the cost of the PNG writer over
# writing the bare samples) and the file sizes.
# Usage: bench/png_vs_pgm.sh [path/to/chaosmix] [image]
#        (defaults: build/cli/chaosmix, data/camera.png; fold cipher, 1 round)
#        RUNS=n runs of each (default 21), alternated so that both see the same machine;
#        TMPDIR=DIR puts the outputs in DIR (for instance /dev/shm to leave the disk's syncs out).
# On a machine busy with other work, the CPU time (user + system) is the steadier figure.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
tool="${1:-$root/build/cli/chaosmix}"
image="${2:-$root/data/camera.png}"
runs="${RUNS:-21}"
[ -x "$tool" ] || { echo "png_vs_pgm: $tool not found; build the chaosmix_cli target" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
key=000102030405060708090a0b0c0d0e0f

# Appends one whole process's wall-clock and CPU time, in milliseconds, to $work/EXTENSION.ms.
encrypt() {  # encrypt EXTENSION
  local TIMEFORMAT='%3R %3U %3S' times
  times=$({ time "$tool" encrypt --cipher fold --rounds 1 --key "$key" --force "$image" \
    "$work/out.$1" >/dev/null 2>&1; } 2>&1)
  awk '{ printf "%.3f %.3f\n", $1 * 1000, ($2 + $3) * 1000 }' <<<"$times" >>"$work/$1.ms"
}

median() {  # median COLUMN FILE
  awk -v c="$1" '{ print $c }' "$2" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

encrypt png  # warm-up: the page cache, the tool's pages
encrypt pgm
: >"$work/png.ms"
: >"$work/pgm.ms"
for _ in $(seq "$runs"); do
  encrypt png
  encrypt pgm
done

printf '%s, fold cipher, 1 round, median of %s runs each, outputs in %s\n' \
  "$(basename "$image")" "$runs" "$(dirname "$work")"
printf '%-9s %10s %10s %10s\n' "" "wall ms" "CPU ms" "octets"
for format in png pgm; do
  printf '%-9s %10.1f %10.1f %10d\n' "to ${format^^}" "$(median 1 "$work/$format.ms")" \
    "$(median 2 "$work/$format.ms")" "$(stat -c %s "$work/out.$format")"
done
printf 'PNG / PGM: %.2f x wall-clock, %.2f x CPU\n' \
  "$(awk -v a="$(median 1 "$work/png.ms")" -v b="$(median 1 "$work/pgm.ms")" 'BEGIN { print a / b }')" \
  "$(awk -v a="$(median 2 "$work/png.ms")" -v b="$(median 2 "$work/pgm.ms")" 'BEGIN { print a / b }')"
