#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Renders the HTML report of `chaosmix analyze` in headless Chromium and checks that the page
# loads without console errors, shows the tables with a row per measurement, the three
# embedded images and the grid of damaged and decrypted images, the attack section, and that
# the screenshot is a real picture of the page.
# Usage: report_in_chromium.sh CHAOSMIX CHROMIUM IMAGE WORK_DIR
set -euo pipefail
# shellcheck source=/dev/null
source "$(dirname "$0")/chromium_page.sh"
chaosmix=$1 chromium=$2 image=$3 work=$4
key=3a915c07e24fb816d36e29a471c50b59

fail() { echo "report_in_chromium: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work"
"$chaosmix" analyze --cipher fold --rounds 2 --key "$key" "$image" \
  --report "$work/report.html" > "$work/table.txt"
"$chaosmix" analyze --cipher fold --rounds 2 --key "$key" "$image" --json > "$work/table.json"
rows=$(grep -c '"metric":' "$work/table.json")

render_page "$chromium" "$work/report.html" "$work" 2000
grep -q '<table id="metrics">' "$work/dom.html" || fail "no result table in the page"
shown=$(grep -cE '<tr class="(pass|fail|info)">' "$work/dom.html" || true)
[ "$shown" -eq "$rows" ] || fail "the table shows $shown rows, the analysis has $rows"
grep -q '&#10003; pass\|✓ pass' "$work/dom.html" || fail "no pass mark in the table"
grep -q '<table class="randomness">' "$work/dom.html" || fail "no randomness section in the page"
images=$(grep -o '<img [^>]*src="data:image/png;base64,[A-Za-z0-9+/=]\{1000,\}"' "$work/dom.html" | wc -l)
damages=$(grep -c '"damage":' "$work/table.json")
[ "$damages" -gt 0 ] || fail "no robustness results in the JSON"
# The plain, cipher and decrypted images, and per damage the damaged cipher image and its
# decryption.
[ "$images" -eq $((3 + 2 * damages)) ] ||
  fail "expected $((3 + 2 * damages)) embedded images, found $images"
grep -q '<div class="grid" id="damage-grid">' "$work/dom.html" || fail "no grid of damages"
grep -q 'necessary, not sufficient' "$work/dom.html" || fail "no attack section"
[ "$(grep -c '<svg' "$work/dom.html")" -ge 8 ] || fail "the charts are missing"

# The screenshot is a PNG of the window size with real content.
size=$(check_screenshot "$chaosmix" "$work" 2000 100000)
echo "report_in_chromium: the page shows $shown rows and $images images; screenshot $size bytes"
