#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Times `chaosmix encrypt` on sets of files, whole processes, and prints the median wall times,
# the mean CPU times (user + system) and their ratios:
#   - 32 gray 512 x 512 PGM files under one key, -j 1: one call over all 32 (--output-dir)
#     against 32 separate calls, for the cube cipher (1 round) and the fold cipher (3 rounds);
#   - 16 colour 1024 x 1024 PPM files, fold cipher, 10 rounds: -j 1 against -j 2.
# Usage: bench/batch.sh [path/to/chaosmix]   (default: build/cli/chaosmix)
#        RUNS=n timed runs per command (default 5); ROUNDS=n the fold rounds of the -j case
#        (default 10); TMPDIR=DIR puts the files in DIR (for instance TMPDIR=/dev/shm to leave
#        the disk's syncs out of the figures); NO_HYPERFINE=1 times with bash's clock even when
#        hyperfine is installed.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/cli_timing.sh"
tool="${1:-$root/build/cli/chaosmix}"
[ -x "$tool" ] || { echo "batch: $tool not found; build the chaosmix_cli target" >&2; exit 1; }
runs="${RUNS:-5}"
rounds="${ROUNDS:-10}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/gray" "$work/colour" "$work/out"
for i in $(seq -w 1 32); do  # random pixels: the ciphers' work does not depend on them
  { printf 'P5\n512 512\n255\n'; head -c $((512 * 512)) /dev/urandom; } >"$work/gray/img$i.pgm"
done
for i in $(seq -w 1 16); do
  { printf 'P6\n1024 1024\n255\n'; head -c $((1024 * 1024 * 3)) /dev/urandom; } \
    >"$work/colour/img$i.ppm"
done
key=3a915c07e24fb816d36e29a471c50b59

# The same files one call at a time, as a script (one bash start-up for 32 calls).
separate_calls() {  # separate_calls CIPHER ROUNDS SCRIPT
  {
    echo 'set -e'
    for f in "$work"/gray/*.pgm; do
      printf '%q encrypt --cipher %s --rounds %s --key %s --force %q %q\n' "$tool" "$1" "$2" \
        "$key" "$f" "$work/out/$(basename "$f")"
    done
  } >"$3"
}

row() {  # row NAME WALL_A CPU_A WALL_B CPU_B: one line of the table, ratios A / B
  printf '| %s | %s ms | %s ms | %s x | %s ms | %s ms | %s x |\n' "$1" "$(ms "$2")" "$(ms "$4")" \
    "$(ratio "$2" "$4")" "$(ms "$3")" "$(ms "$5")" "$(ratio "$3" "$5")"
}

printf 'whole processes, %s runs each (%s), files in %s, %s cores\n\n' "$runs" "$(timer_name)" \
  "$work" "$(nproc)"
printf '| 32 gray 512x512 files, -j 1 | 32 calls | one call | ratio | 32 calls CPU | one call CPU | CPU ratio |\n'
printf '|---|---:|---:|---:|---:|---:|---:|\n'
for setting in "cube 1" "fold 3"; do
  read -r cipher cipher_rounds <<<"$setting"
  separate_calls "$cipher" "$cipher_rounds" "$work/separate.sh"
  read -r separate_wall separate_cpu < <(measure "$runs" bash "$work/separate.sh")
  read -r batch_wall batch_cpu < <(measure "$runs" "$tool" encrypt --cipher "$cipher" \
    --rounds "$cipher_rounds" --key "$key" --force --output-dir "$work/out" -j 1 "$work"/gray/*.pgm)
  row "$cipher, $cipher_rounds round$([ "$cipher_rounds" = 1 ] || echo s)" \
    "$separate_wall" "$separate_cpu" "$batch_wall" "$batch_cpu"
done

printf '\n| 16 colour 1024x1024 files | -j 1 | -j 2 | ratio | -j 1 CPU | -j 2 CPU | CPU ratio |\n'
printf '|---|---:|---:|---:|---:|---:|---:|\n'
declare -A wall cpu
for jobs in 1 2; do
  read -r "wall[$jobs]" "cpu[$jobs]" < <(measure "$runs" "$tool" encrypt --cipher fold \
    --rounds "$rounds" --key "$key" --force --output-dir "$work/out" -j "$jobs" \
    "$work"/colour/*.ppm)
done
row "fold, $rounds rounds" "${wall[1]}" "${cpu[1]}" "${wall[2]}" "${cpu[2]}"
