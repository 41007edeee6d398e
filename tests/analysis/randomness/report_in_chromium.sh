#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Renders the HTML page of `chaosmix randomness` in headless Chromium and checks that it loads
# without console errors, shows a table row per test and a histogram per applicable test, and
# that the screenshot is a real picture of the page.
# Usage: report_in_chromium.sh CHAOSMIX CHROMIUM BITS_FILE WORK_DIR
set -euo pipefail
chaosmix=$1 chromium=$2 bits=$3 work=$4

fail() { echo "randomness report_in_chromium: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work"
# Ten sequences of 10^5 bits: twelve tests apply, universal and the excursion tests do not,
# and serial (m = 16) needs longer sequences.
"$chaosmix" randomness --input binary --bits-per-sequence 100000 --sequences 10 "$bits" \
  --report "$work/report.html" > "$work/table.txt"

profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
status=0
timeout 120 "$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$profile" --enable-logging=stderr --v=0 --window-size=1280,1400 \
  --screenshot="$work/screenshot.png" --dump-dom "file://$work/report.html" \
  > "$work/dom.html" 2> "$work/chromium.log" || status=$?
[ "$status" -eq 0 ] || { cat "$work/chromium.log" >&2; fail "chromium exited with $status"; }

if grep -E 'CONSOLE|Uncaught|Failed to load' "$work/chromium.log" >&2; then
  fail "the page logged errors"
fi
grep -q '</html>' "$work/dom.html" || fail "the document is incomplete"
grep -q '<table class="randomness">' "$work/dom.html" || fail "no result table in the page"
rows=$(grep -cE '<tr class="r-(pass|fail|na)">' "$work/dom.html" || true)
[ "$rows" -eq 16 ] || fail "the table shows $rows rows, the suite has 16"
na=$(grep -c '<tr class="r-na">' "$work/dom.html" || true)
[ "$na" -eq 4 ] || fail "expected 4 tests not applicable, found $na"
charts=$(grep -o '<svg class="pvalues"' "$work/dom.html" | wc -l)
[ "$charts" -eq 12 ] || fail "expected 12 histograms, found $charts"
grep -q '&#10003; pass\|✓ pass' "$work/dom.html" || fail "no pass mark in the table"

[ -s "$work/screenshot.png" ] || fail "no screenshot"
[ "$(head -c 8 "$work/screenshot.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "the screenshot is not a PNG"
size=$(stat -c %s "$work/screenshot.png")
[ "$size" -gt 50000 ] || fail "the screenshot is nearly empty ($size bytes)"
"$chaosmix" compare "$work/screenshot.png" "$work/screenshot.png" > "$work/shot.txt" 2>/dev/null ||
  fail "the screenshot cannot be decoded"
grep -q 'image: 1400 rows x 1280 columns' "$work/shot.txt" || fail "the screenshot has the wrong size"
echo "randomness report_in_chromium: 16 rows, $charts histograms; screenshot $size bytes"
