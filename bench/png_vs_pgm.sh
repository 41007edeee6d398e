#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Times the whole `chaosmix encrypt` process writing a cipher image as PNG, as TIFF and as PGM,
# and prints the medians (wall-clock and CPU time), the ratios PNG / PGM and TIFF / PGM (the cost
# of each writer over writing the bare samples) and the file sizes.
# Usage: bench/png_vs_pgm.sh [path/to/chaosmix] [image]
#        (defaults: build/cli/chaosmix, data/camera.png; fold cipher, 1 round)
#        RUNS=n runs of each (default 21), alternated so that all see the same machine;
#        FORMATS="png pgm" leaves TIFF out (for a tool without it); PGM must stay;
#        TMPDIR=DIR puts the outputs in DIR (for instance /dev/shm to leave the disk's syncs out).
# On a machine busy with other work, the CPU time (user + system) is the steadier figure; bash
# gives it in whole milliseconds, so its mean is printed too.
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

mean() {  # mean COLUMN FILE
  awk -v c="$1" '{ s += $c } END { print s / NR }' "$2"
}

median() {  # median COLUMN FILE
  awk -v c="$1" '{ print $c }' "$2" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

read -r -a formats <<<"${FORMATS:-png tif pgm}"
for format in "${formats[@]}"; do encrypt "$format"; done  # warm-up: page cache, the tool
for format in "${formats[@]}"; do : >"$work/$format.ms"; done
for _ in $(seq "$runs"); do
  for format in "${formats[@]}"; do encrypt "$format"; done
done

printf '%s, fold cipher, 1 round, median of %s runs each, outputs in %s\n' \
  "$(basename "$image")" "$runs" "$(dirname "$work")"
printf '%-9s %10s %10s %12s %10s\n' "" "wall ms" "CPU ms" "CPU ms mean" "octets"
for format in "${formats[@]}"; do
  printf '%-9s %10.1f %10.1f %12.2f %10d\n' "to ${format^^}" "$(median 1 "$work/$format.ms")" \
    "$(median 2 "$work/$format.ms")" "$(mean 2 "$work/$format.ms")" \
    "$(stat -c %s "$work/out.$format")"
done
ratio() {  # ratio STATISTIC COLUMN FORMAT: the format's figure over PGM's
  awk -v a="$("$1" "$2" "$work/$3.ms")" -v b="$("$1" "$2" "$work/pgm.ms")" 'BEGIN { print a / b }'
}
for format in "${formats[@]}"; do
  [ "$format" = pgm ] && continue
  printf '%s / PGM: %.2f x wall-clock (median), %.2f x CPU (median), %.2f x CPU (mean)\n' \
    "${format^^}" "$(ratio median 1 "$format")" "$(ratio median 2 "$format")" \
    "$(ratio mean 2 "$format")"
done
