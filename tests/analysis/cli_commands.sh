#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The analyze and compare commands: their output on the bundled images, and a table of bad calls
# with the expected exit code and message fragment.
# Usage: cli_commands.sh CHAOSMIX DATA_DIR WORK_DIR
set -uo pipefail
chaosmix=$1 data=$2 work=$3
key=3a915c07e24fb816d36e29a471c50b59
failures=0 checks=0
rm -rf "$work" && mkdir -p "$work"

check() {  # check NAME EXPECTED_CODE FRAGMENT COMMAND...: runs it, checks code and combined output
  local name=$1 code=$2 fragment=$3
  shift 3
  checks=$((checks + 1))
  "$@" > "$work/out.txt" 2> "$work/err.txt"
  local got=$?
  if [ "$got" -ne "$code" ] || ! grep -qF -- "$fragment" "$work/out.txt" "$work/err.txt"; then
    echo "FAIL $name: exit $got (expected $code), fragment '$fragment'" >&2
    cat "$work/out.txt" "$work/err.txt" >&2
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# The JSON output on one line with single spaces, so a row's fields can be matched together.
flat() { "$@" | tr '\n' ' ' | tr -s ' '; }

camera=$data/camera.png astronaut=$data/astronaut.png
# analyze runs some 250 encryptions and a chosen-plaintext attack per image; small images keep
# the checks quick under the sanitizers. Their pixels are the bundled files' last octets.
gray=$work/gray.pgm colour=$work/colour.ppm
{ printf 'P5\n64 48\n255\n'; tail -c 3072 "$camera"; } > "$gray"
{ printf 'P6\n40 36\n255\n'; tail -c 4320 "$astronaut"; } > "$colour"
check "fold round trip passes" 0 '"metric": "Round trip, octets that differ", "plane": "", "value": 0.0,' \
  flat "$chaosmix" analyze --cipher fold --rounds 3 --key "$key" "$colour" --json
check "colour planes are measured apart" 0 '"id": "npcr_key_sensitivity", "metric": "NPCR, key sensitivity", "plane": "B"' \
  flat "$chaosmix" analyze --cipher fold --rounds 1 --key "$key" "$colour" --json
check "the report's JSON names its schema" 0 '{ "schema": 1, "title": "Fold cipher, 1 round",' \
  flat "$chaosmix" analyze --cipher fold --rounds 1 --key "$key" "$gray" --positions 5 --json
check "JSON keys are snake_case" 0 '"kind": "abs_below",' \
  "$chaosmix" analyze --cipher fold --rounds 1 --key "$key" "$gray" --positions 5 --json
check "cube reports its permutation" 0 'Cube permutation, cells no source reaches' \
  "$chaosmix" analyze --cipher cube --rounds 1 --key "$key" "$gray"
check "the seed is reported" 0 'seed: 42' \
  "$chaosmix" analyze --cipher cube --rounds 1 --key "$key" "$gray" --seed 42
check "cube refuses colour" 1 'gray images only' \
  "$chaosmix" analyze --cipher cube --rounds 1 --key "$key" "$colour"
check "no key" 2 '--key' "$chaosmix" analyze --cipher fold --rounds 1 "$gray"
check "no rounds" 2 'rounds' "$chaosmix" analyze --cipher fold --key "$key" "$gray"
check "zero rounds" 2 'rounds' "$chaosmix" analyze --cipher fold --rounds 0 --key "$key" "$gray"
check "missing image" 1 'nothere.png' \
  "$chaosmix" analyze --cipher fold --rounds 1 --key "$key" "$work/nothere.png"
echo "keep me" > "$work/existing.html"
check "report never clobbers" 1 'existing.html' \
  "$chaosmix" analyze --cipher fold --rounds 1 --key "$key" "$gray" --report "$work/existing.html"
grep -qx 'keep me' "$work/existing.html" || { echo "FAIL the existing report changed" >&2; failures=$((failures + 1)); }
check "report replaced with --force" 0 'passed' \
  "$chaosmix" analyze --cipher fold --rounds 1 --key "$key" "$gray" --report "$work/existing.html" --force
grep -q '<table id="metrics">' "$work/existing.html" || { echo "FAIL no report written" >&2; failures=$((failures + 1)); }

check "analyze tests the cipher image's bits" 0 'Randomness of the cipher image' \
  "$chaosmix" analyze --cipher fold --rounds 1 --key "$key" "$gray"
check "analyze tests cipher images under random keys" 0 '"sequences": 3,' \
  "$chaosmix" analyze --cipher fold --rounds 1 --key "$key" "$gray" --randomness-images 3 --json
check "analyze without random keys gives null" 0 '"random_keys": null' \
  "$chaosmix" analyze --cipher cube --rounds 1 --key "$key" "$gray" --json
check "analyze's random keys need a count" 2 'randomness-images' \
  "$chaosmix" analyze --cipher fold --rounds 1 --key "$key" "$gray" --randomness-images x

check "--positions reaches the draw" 0 '"changed_octets": 7,' \
  "$chaosmix" analyze --cipher fold --rounds 1 --key "$key" "$gray" --positions 5 --json
check "the summary counts the cases passing" 0 'NPCR, key sensitivity, cases passing' \
  "$chaosmix" analyze --cipher fold --rounds 3 --key "$key" "$gray" --positions 5
check "the single cases are the detail" 0 'Detail: one changed pixel and one flipped key bit' \
  "$chaosmix" analyze --cipher fold --rounds 3 --key "$key" "$gray" --positions 5
check "the attack reads a one-round image" 0 '"success": true,' \
  "$chaosmix" analyze --cipher cube --rounds 1 --key "$key" "$gray" --positions 5 --json
check "the attack section says what the tests miss" 0 'necessary, not sufficient' \
  "$chaosmix" analyze --cipher cube --rounds 1 --key "$key" "$gray" --positions 5
check "robustness per damage" 0 '"damage": "occlusion of 1/4, top left",' \
  "$chaosmix" analyze --cipher fold --rounds 1 --key "$key" "$colour" --positions 5 --json
check "positions must be a count" 2 'positions' \
  "$chaosmix" analyze --cipher fold --rounds 1 --key "$key" "$gray" --positions -3
# Unsigned options take no negative numbers (they would wrap around to huge values).
check "a seed is not negative" 2 'seed' \
  "$chaosmix" analyze --cipher fold --rounds 1 --key "$key" "$gray" --seed -3
check "random keys are not negative" 2 'randomness-images' \
  "$chaosmix" analyze --cipher fold --rounds 1 --key "$key" "$gray" --randomness-images -1
check "random keys out of range are refused before the image is read" 2 \
  '--randomness-images: must lie in 1..100000 (0: none), not 1000000000' \
  "$chaosmix" analyze --cipher fold --rounds 1 --key "$key" "$work/nothere.png" --randomness-images 1000000000
check "random keys the image's size cannot carry are refused before the work" 1 \
  '--randomness-images 90000: that many cipher images of 3072 octets exceed the 2^28 octets the randomness tests take; at most 87381 for this image' \
  "$chaosmix" analyze --cipher fold --rounds 1 --key "$key" "$gray" --randomness-images 90000
check "sequence counts are not negative" 2 'sequences' \
  "$chaosmix" randomness --input binary --sequences -2 "$camera"
check "test parameters are not negative" 2 'serial-m' \
  "$chaosmix" randomness --input binary --serial-m -16 "$camera"

# The structural probes and the control ciphers.
check "the probes flag an affine colour cipher" 0 '"id": "gf2_affine", "name": "Affine over GF(2): E(a) XOR E(b) XOR E(c) = E(a XOR b XOR c)", "flagged": true,' \
  flat "$chaosmix" analyze --cipher fold --rounds 3 --key "$key" "$colour" --positions 5 --json
check "the report counts its cipher calls" 0 '"calls": { "encrypt": ' \
  flat "$chaosmix" analyze --cipher cube --rounds 1 --key "$key" "$gray" --positions 5 --json
check "a permutation keeps the histogram" 0 '"id": "histogram_preserved", "name": "Histogram preserved: every cipher image has its image'"'"'s histogram", "flagged": true,' \
  flat "$chaosmix" analyze --cipher permutation --key "$key" "$gray" --positions 5 --json
check "the probes' attack reads the xor control" 0 '"method": "keystream and permutation, octet by octet", "covered": true,' \
  flat "$chaosmix" analyze --cipher xor --key "$key" "$colour" --positions 5 --json
check "a control's cipher images under random keys are tested" 0 '"random_keys": { "bits_per_sequence": 24576, "sequences": 2,' \
  flat "$chaosmix" analyze --cipher xor --key "$key" "$gray" --positions 5 --randomness-images 2 --json
check "no attack fits the two-way construction" 0 'octet_attack             n/a' \
  "$chaosmix" analyze --cipher aes-twoway --key "$key" "$gray" --positions 5
check "a control has no rounds" 2 'has no rounds' \
  "$chaosmix" analyze --cipher aes-ctr --rounds 1 --key "$key" "$gray"
check "cube and fold need rounds" 2 '--rounds is required' \
  "$chaosmix" analyze --cipher fold --key "$key" "$gray"
check "encrypt refuses a control" 2 "only 'chaosmix analyze' takes" \
  "$chaosmix" encrypt --cipher aes-ctr --rounds 1 --key "$key" "$gray" "$work/x.png"
check "an unknown cipher is named" 2 "'aes' is no cipher" \
  "$chaosmix" analyze --cipher aes --key "$key" "$gray"

check "an image against itself" 0 '"id": "npcr_a_against_b", "metric": "NPCR, A against B", "plane": "gray", "value": 0.0,' \
  flat "$chaosmix" compare "$camera" "$camera" --json
check "the comparison's JSON names its schema" 0 '{ "schema": 1, "title": "Comparison of two images",' \
  flat "$chaosmix" compare "$camera" "$camera" --json
check "identical images have infinite PSNR" 0 'inf dB' "$chaosmix" compare "$camera" "$camera"
check "shapes must match" 1 'differ in shape' "$chaosmix" compare "$camera" "$astronaut"
check "one standard input only" 2 'standard input' "$chaosmix" compare - -
check "two images needed" 2 'B' "$chaosmix" compare "$camera"

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
