#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Whole processes as users run them: the tool's start-up and its one-file commands, each with its
# wall time, CPU time and page faults (perf stat, the mean of RUNS runs), writing to DIR (default
# /dev/shm; give a directory on disk to include what the file system's flush costs).
#
#   bench/whole_process.sh TOOL DATA_DIR [DIR] [RUNS]
#
# Prints a Markdown table. Needs `perf` (Debian linux-perf).
set -euo pipefail
tool=$1 data=$2 out=${3:-/dev/shm} runs=${4:-20}
key=000102030405060708090a0b0c0d0e0f
command -v perf >/dev/null || { echo "whole_process.sh: needs perf (Debian linux-perf)" >&2; exit 2; }
work=$(mktemp -d "$out/chaosmix-whole-XXXXXX")
trap 'rm -rf "$work"' EXIT

# row NAME COMMAND...: one line of the table.
row() {
  local name=$1
  shift
  local stats
  stats=$(perf stat -x, -r "$runs" -e task-clock,page-faults -- "$@" 2>&1 >/dev/null) || {
    echo "whole_process.sh: failed: $*" >&2
    exit 1
  }
  # perf -x, with -r: value,unit,event,... ; the elapsed time is not in the CSV: time it apart.
  local cpu faults start end
  cpu=$(awk -F, '$3 ~ /task-clock/ { printf "%.1f", $1 }' <<<"$stats")
  faults=$(awk -F, '$3 ~ /page-faults/ { printf "%d", $1 }' <<<"$stats")
  start=$(date +%s%N)
  for ((i = 0; i < runs; ++i)); do "$@" >/dev/null 2>&1; done
  end=$(date +%s%N)
  printf '| %s | %.1f ms | %s ms | %s |\n' "$name" "$(((end - start) / runs))e-6" "$cpu" "$faults"
}

printf '| process (%s, %s runs) | wall | CPU | page faults |\n|---|---:|---:|---:|\n' \
  "$out" "$runs"
row "chaosmix --version (start-up and exit)" "$tool" --version
row "encrypt cube, 1 round, 512 x 512 gray PNG" \
  "$tool" encrypt --cipher cube --rounds 1 --key "$key" --force "$data/camera.png" "$work/c.png"
row "encrypt fold, 1 round, 512 x 512 RGB PNG" \
  "$tool" encrypt --cipher fold --rounds 1 --key "$key" --force "$data/astronaut.png" "$work/f1.png"
row "encrypt fold, 10 rounds, 512 x 512 RGB PNG" \
  "$tool" encrypt --cipher fold --rounds 10 --key "$key" --force "$data/astronaut.png" "$work/f10.png"
"$tool" encrypt --cipher fold --rounds 1 --key "$key" "$data/camera.png" "$work/camera.tif"
row "decrypt fold, 1 round, 512 x 512 gray TIFF (libtiff loaded)" \
  "$tool" decrypt --cipher fold --rounds 1 --key "$key" --force "$work/camera.tif" "$work/d.tif"
