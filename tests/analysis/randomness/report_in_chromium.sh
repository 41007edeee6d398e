#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Renders the HTML page of `chaosmix randomness` in headless Chromium and checks that it loads
# without console errors, shows a table row per test and a histogram per applicable test, and
# that the screenshot is a real picture of the page.
# Usage: report_in_chromium.sh CHAOSMIX CHROMIUM BITS_FILE WORK_DIR
set -euo pipefail
# shellcheck source=/dev/null
source "$(dirname "$0")/../chromium_page.sh"
chaosmix=$1 chromium=$2 bits=$3 work=$4

fail() { echo "randomness report_in_chromium: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work"
# Ten sequences of 10^5 bits: twelve tests apply, universal and the excursion tests do not,
# and serial (m = 16) needs longer sequences.
"$chaosmix" randomness --input binary --bits-per-sequence 100000 --sequences 10 "$bits" \
  --report "$work/report.html" > "$work/table.txt"

render_page "$chromium" "$work/report.html" "$work" 1400
grep -q '<table class="randomness">' "$work/dom.html" || fail "no result table in the page"
rows=$(grep -cE '<tr class="r-(pass|fail|na)">' "$work/dom.html" || true)
[ "$rows" -eq 16 ] || fail "the table shows $rows rows, the suite has 16"
na=$(grep -c '<tr class="r-na">' "$work/dom.html" || true)
[ "$na" -eq 4 ] || fail "expected 4 tests not applicable, found $na"
charts=$(grep -o '<svg class="pvalues"' "$work/dom.html" | wc -l)
[ "$charts" -eq 12 ] || fail "expected 12 histograms, found $charts"
grep -q '&#10003; pass\|✓ pass' "$work/dom.html" || fail "no pass mark in the table"

size=$(check_screenshot "$chaosmix" "$work" 1400 50000)
echo "randomness report_in_chromium: 16 rows, $charts histograms; screenshot $size bytes"
