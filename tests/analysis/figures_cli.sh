#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# analyze --figures DIR: the documented files, written beside what DIR holds; an image set's
# directories per image; and the errors for a DIR that cannot take them, given before the image
# is even read (the image named here does not exist, so an error about it means the check came
# too late).
# Usage: figures_cli.sh CHAOSMIX DATA_DIR WORK_DIR
set -euo pipefail
chaosmix=$1 data=$2 work=$3
key=3a915c07e24fb816d36e29a471c50b59
fail() { echo "figures_cli: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work"
analyze() { "$chaosmix" analyze --cipher fold --rounds 2 --key "$key" --positions 5 "$@"; }

gray_names="histogram_plain.svg histogram_cipher.svg"
for image in plain cipher; do
  for d in horizontal vertical diagonal; do gray_names+=" scatter_${image}_${d}.svg"; done
done
gray_names+=" plaintext_sensitivity_npcr.svg plaintext_sensitivity_uaci.svg"
gray_names+=" key_sensitivity_npcr.svg key_sensitivity_uaci.svg"
gray_names+=" robustness_psnr.svg robustness_ssim.svg"
listing() { (cd "$1" && ls -A | LC_ALL=C sort | tr '\n' ' '); }
sorted() { tr ' ' '\n' <<< "$*" | grep . | LC_ALL=C sort | tr '\n' ' '; }

# refused DIR EXPECTED_MESSAGE: exit code 1 and the message naming DIR; nothing on stdout.
refused() {
  local dir=$1 message=$2 status=0
  analyze "$work/no-such-image.png" --figures "$dir" > "$work/out.txt" 2> "$work/err.txt" ||
    status=$?
  [ "$status" -eq 1 ] || fail "--figures $dir: exit code $status, not 1"
  grep -qF "$message" "$work/err.txt" || fail "--figures $dir: $(cat "$work/err.txt")"
  ! grep -q "no-such-image" "$work/err.txt" || fail "--figures $dir: checked after the image"
  [ ! -s "$work/out.txt" ] || fail "--figures $dir: printed a report"
}

refused "$work/missing/figures" "the parent directory $work/missing does not exist"
[ ! -e "$work/missing" ] || fail "the missing parent was created"
echo "mine" > "$work/regular"
refused "$work/regular" "$work/regular: exists and is not a directory"
[ "$(cat "$work/regular")" = mine ] || fail "the regular file was changed"
mkdir -p "$work/taken/robustness_psnr.svg"
refused "$work/taken" "$work/taken/robustness_psnr.svg"

# An unwritable directory: by mode for a user, as nobody for root (whom modes do not stop).
mkdir -p "$work/locked"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if command -v setpriv > /dev/null; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
else
  chmod 555 "$work/locked"
fi
if [ "$(id -u)" -ne 0 ] || [ ${#as_user[@]} -gt 0 ]; then
  for dir in "$work/locked" "$work/locked/new"; do
    status=0
    "${as_user[@]}" "$chaosmix" analyze --cipher fold --rounds 2 --key "$key" \
      "$work/no-such-image.png" --figures "$dir" > /dev/null 2> "$work/err.txt" || status=$?
    [ "$status" -eq 1 ] || fail "unwritable $dir: exit code $status"
    grep -q "cannot be written to" "$work/err.txt" || fail "unwritable $dir: $(cat "$work/err.txt")"
    ! grep -q "no-such-image" "$work/err.txt" || fail "unwritable $dir: checked after the image"
  done
  chmod 755 "$work/locked"
else
  echo "figures_cli: root without setpriv: the unwritable directory is not tried"
fi

# One image: the documented files beside what DIR holds; a figure of the same name replaced.
mkdir -p "$work/figures"
echo "mine" > "$work/figures/notes.txt"
echo "old" > "$work/figures/histogram_plain.svg"
analyze "$data/camera.png" --figures "$work/figures" > /dev/null
[ "$(listing "$work/figures")" = "$(sorted "$gray_names notes.txt")" ] ||
  fail "the files written: $(listing "$work/figures")"
[ "$(cat "$work/figures/notes.txt")" = mine ] || fail "another file was changed"
head -c 5 "$work/figures/histogram_plain.svg" | grep -q '<svg' || fail "the old figure stayed"

# An image set: DIR (created) holds a directory per image, named as its page; two images of one
# stem get NAME and NAME-2.
mkdir -p "$work/a" "$work/b"
cp "$data/camera.png" "$work/a/scene.png"
cp "$data/camera.png" "$work/b/scene.png"
analyze "$work/a/scene.png" "$work/b/scene.png" -j 1 --figures "$work/set" > /dev/null 2>&1
[ "$(listing "$work/set")" = "scene scene-2 " ] || fail "the set's directories: $(listing "$work/set")"
for sub in scene scene-2; do
  [ "$(listing "$work/set/$sub")" = "$(sorted "$gray_names")" ] || fail "$sub: $(listing "$work/set/$sub")"
done
cmp -s "$work/set/scene/robustness_psnr.svg" "$work/figures/robustness_psnr.svg" ||
  fail "an image of a set has other figures than alone"
echo "figures_cli: all cases pass"
