# SPDX-License-Identifier: BSD-3-Clause
# Shared by the report checks: renders an HTML file in headless Chromium, and checks the page
# and its screenshot. Source it, define fail(), then call render_page and check_screenshot.

# render_page CHROMIUM HTML WORK HEIGHT: WORK/dom.html (the document as loaded),
# WORK/screenshot.png (1280 x HEIGHT) and WORK/chromium.log; fails on console errors or an
# incomplete document.
render_page() {
  local chromium=$1 html=$2 work=$3 height=$4 profile status=0
  profile=$(mktemp -d)
  timeout 120 "$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --enable-logging=stderr --v=0 --window-size=1280,"$height" \
    --screenshot="$work/screenshot.png" --dump-dom "file://$html" \
    > "$work/dom.html" 2> "$work/chromium.log" || status=$?
  rm -rf "$profile"
  [ "$status" -eq 0 ] || { cat "$work/chromium.log" >&2; fail "chromium exited with $status"; }
  if grep -E 'CONSOLE|Uncaught|Failed to load' "$work/chromium.log" >&2; then
    fail "the page logged errors"
  fi
  grep -q '</html>' "$work/dom.html" || fail "the document is incomplete"
}

# check_screenshot CHAOSMIX WORK HEIGHT MIN_BYTES: the screenshot is a PNG of 1280 x HEIGHT
# that the tool decodes, and not nearly empty. Prints its size in bytes.
check_screenshot() {
  local chaosmix=$1 work=$2 height=$3 min=$4 size
  [ -s "$work/screenshot.png" ] || fail "no screenshot"
  [ "$(head -c 8 "$work/screenshot.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "the screenshot is not a PNG"
  size=$(stat -c %s "$work/screenshot.png")
  [ "$size" -gt "$min" ] || fail "the screenshot is nearly empty ($size bytes)"
  "$chaosmix" compare "$work/screenshot.png" "$work/screenshot.png" > "$work/shot.txt" \
    2>/dev/null || fail "the screenshot cannot be decoded"
  grep -q "image: $height rows x 1280 columns" "$work/shot.txt" ||
    fail "the screenshot has the wrong size"
  echo "$size"
}
