#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# A batch on four workers must write exactly what one worker writes and report the same
# failures, and (in the tsan preset) ThreadSanitizer must report nothing: eight images of mixed
# shapes, gray and colour, both ciphers, both directions, and failing files among them (the
# cube cipher refuses colour images; a missing input), so that messages come from several
# workers at once.
# Usage: batch_parallel.sh TOOL WORK_DIR
set -euo pipefail
tool=$1 work=$2
rm -rf "$work"
mkdir -p "$work/in"
export TSAN_OPTIONS="exitcode=66 ${TSAN_OPTIONS:-}"

# name magic width height planes
images=(
  "g-37x23.pgm P5 37 23 1" "g-64x64.pgm P5 64 64 1" "g-1x50.pgm P5 1 50 1"
  "g-100x7.pgm P5 100 7 1" "c-29x41.ppm P6 29 41 3" "c-64x1.ppm P6 64 1 3"
  "c-48x48.ppm P6 48 48 3" "c-13x77.ppm P6 13 77 3"
)
for entry in "${images[@]}"; do
  read -r name magic width height planes <<<"$entry"
  { printf '%s\n%s %s\n255\n' "$magic" "$width" "$height"
    head -c $((width * height * planes)) /dev/urandom; } >"$work/in/$name"
done
inputs=("$work"/in/*.p?m "$work/in/missing.pgm")
key=000102030405060708090a0b0c0d0e0f
failed=0

# run LABEL JOBS ARGS...: one batch into $work/LABEL-jJOBS; keeps its exit code and messages.
run() {
  local label=$1 jobs=$2 status=0
  shift 2
  "$tool" "$@" --key "$key" -j "$jobs" --output-dir "$work/$label-j$jobs" \
    2>"$work/$label-j$jobs.err" || status=$?
  echo "$status" >"$work/$label-j$jobs.status"
  if grep -q ThreadSanitizer "$work/$label-j$jobs.err" || [ "$status" = 66 ]; then
    echo "FAIL $label -j $jobs: ThreadSanitizer reported:"; cat "$work/$label-j$jobs.err"
    failed=1
  fi
}

# check LABEL EXPECTED_STATUS: -j 4 against -j 1: files, octets, exit codes, failure messages.
check() {
  local label=$1 expected=$2 one="$work/$1-j1" four="$work/$1-j4"
  if ! diff -r "$one" "$four" >/dev/null; then
    echo "FAIL $label: the outputs of -j 4 differ from those of -j 1"; failed=1
  fi
  if [ "$(cat "$one.status")" != "$expected" ] || [ "$(cat "$four.status")" != "$expected" ]; then
    echo "FAIL $label: exit codes $(cat "$one.status") and $(cat "$four.status"), not $expected"
    failed=1
  fi
  # (the summary line names the output directory, which differs)
  if ! diff <(sed "s|$one|DIR|" "$one.err" | sort) <(sed "s|$four|DIR|" "$four.err" | sort) \
    >/dev/null; then
    echo "FAIL $label: the messages of -j 4 differ from those of -j 1"; failed=1
  fi
  echo "$label: $(find "$four" -type f | wc -l) files written"
}

for jobs in 1 4; do
  run fold-encrypt "$jobs" encrypt --cipher fold --rounds 3 "${inputs[@]}"
  run cube-encrypt "$jobs" encrypt --cipher cube --rounds 2 --allow-lossy "${inputs[@]}"
  run fold-decrypt "$jobs" decrypt --cipher fold --rounds 3 "$work"/fold-encrypt-j1/*
done
check fold-encrypt 1  # the missing input fails
check cube-encrypt 1  # and the colour images
check fold-decrypt 0
[ "$(find "$work/fold-encrypt-j4" -type f | wc -l)" = 8 ] || { echo "FAIL: fold wrote no 8 files"; failed=1; }
[ "$(find "$work/cube-encrypt-j4" -type f | wc -l)" = 4 ] || { echo "FAIL: cube wrote no 4 files"; failed=1; }
grep -q 'missing.pgm: cannot open: No such file or directory' "$work/fold-encrypt-j4.err" ||
  { echo "FAIL: no message for the missing input"; failed=1; }
# The round trip restores the inputs.
for f in "$work"/in/*.p?m; do
  cmp -s "$f" "$work/fold-decrypt-j4/$(basename "$f")" ||
    { echo "FAIL: $(basename "$f") does not decrypt to the input"; failed=1; }
done
exit "$failed"
