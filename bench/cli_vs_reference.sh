#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Times whole processes: `chaosmix encrypt` against chaosmix-reference (the oracle as a command,
# tests/reference/) on the same PGM/PPM files, and prints the median wall times, the mean CPU
# times (user + system) and their ratios (reference / chaosmix). Both read the file, encrypt, write the output durably (synced
# temporary file, renamed); the outputs are checked to be equal before anything is timed.
# Usage: bench/cli_vs_reference.sh [TOOL] [REFERENCE]
#        (defaults: build/cli/chaosmix, build/tests/reference/chaosmix-reference)
#        RUNS=n timed runs per command (default 15); TMPDIR=DIR puts the files in DIR (for
#        instance TMPDIR=/dev/shm to leave the disk's syncs out); NO_HYPERFINE=1 times with
#        bash's clock even when hyperfine is installed.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/cli_timing.sh"
tool="${1:-$root/build/cli/chaosmix}"
reference="${2:-$root/build/tests/reference/chaosmix-reference}"
[ -x "$tool" ] || { echo "cli_vs_reference: $tool not found; build the chaosmix_cli target" >&2; exit 1; }
[ -x "$reference" ] || {
  echo "cli_vs_reference: $reference not found; build the chaosmix_reference_tool target" >&2
  exit 1
}
runs="${RUNS:-15}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
plain_pnm "$tool" "$root/data/camera.png" "$work/camera.pgm"        # 512 x 512 gray
plain_pnm "$tool" "$root/data/astronaut.png" "$work/astronaut.ppm"  # 512 x 512 RGB
key=3a915c07e24fb816d36e29a471c50b59

# name | cipher | rounds | input
cases=(
  "cube encrypt 512x512 gray r1|cube|1|camera.pgm"
  "fold encrypt 512x512 RGB r10|fold|10|astronaut.ppm"
  "fold encrypt 512x512 RGB r1|fold|1|astronaut.ppm"
)

printf 'whole processes, %s runs each (%s), files in %s\n\n' "$runs" "$(timer_name)" "$work"
printf '| case | reference | chaosmix | ratio | reference CPU | chaosmix CPU | CPU ratio |\n'
printf '|---|---:|---:|---:|---:|---:|---:|\n'
for c in "${cases[@]}"; do
  IFS='|' read -r name cipher rounds input <<<"$c"
  out="$work/out.${input##*.}"
  args=(--cipher "$cipher" --rounds "$rounds" --key "$key")
  "$tool" encrypt "${args[@]}" --force "$work/$input" "$out"
  "$reference" encrypt "${args[@]}" "$work/$input" "$out.reference"
  cmp -s "$out" "$out.reference" || { echo "cli_vs_reference: $name: the outputs differ" >&2; exit 1; }
  read -r reference_wall reference_cpu < <(measure "$runs" "$reference" encrypt "${args[@]}" \
    "$work/$input" "$out.reference")
  read -r tool_wall tool_cpu < <(measure "$runs" "$tool" encrypt "${args[@]}" --force \
    "$work/$input" "$out")
  printf '| %s | %s ms | %s ms | %s x | %s ms | %s ms | %s x |\n' "$name" \
    "$(ms "$reference_wall")" "$(ms "$tool_wall")" "$(ratio "$reference_wall" "$tool_wall")" \
    "$(ms "$reference_cpu")" "$(ms "$tool_cpu")" "$(ratio "$reference_cpu" "$tool_cpu")"
done
