#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# analyze over an image set: five images of two shapes (gray and colour, one name with a comma)
# and a file that is no image, on one worker and on two. Checks the CSV table (read back with
# Python's csv module: a row per image and measurement, aggregates that agree with those rows),
# that both runs give the same table apart from the speed rows, the pages and the links of
# index.html, the message and exit code for the bad file, and that nothing is overwritten
# without --force.
# Usage: analyze_set.sh TOOL WORK_DIR PYTHON
set -uo pipefail
tool=$1 work=$2 python=$3
rm -rf "$work"
mkdir -p "$work/in"
export TSAN_OPTIONS="exitcode=66 ${TSAN_OPTIONS:-}"
key=3a915c07e24fb816d36e29a471c50b59
failed=0
fail() { echo "FAIL $*"; failed=1; }

# image NAME MAGIC WIDTH HEIGHT PLANES: a PGM or PPM of random octets in $work/in.
image() {
  { printf '%s\n%s %s\n255\n' "$2" "$3" "$4"; head -c $(($3 * $4 * $5)) /dev/urandom; } \
    >"$work/in/$1"
}
# Gray 48 x 32 (1536 pixels: the histogram tests apply), colour 30 x 20 (600: they do not).
image g1.pgm P5 48 32 1; image g2.pgm P5 48 32 1; image "x, y.pgm" P5 48 32 1
image c1.ppm P6 30 20 3; image c2.ppm P6 30 20 3
echo "not an image" >"$work/in/bad.png"
inputs=("$work/in/g1.pgm" "$work/in/g2.pgm" "$work/in/x, y.pgm" "$work/in/c1.ppm"
        "$work/in/c2.ppm" "$work/in/bad.png")
analyze() { "$tool" analyze --cipher fold --rounds 2 --key "$key" "$@"; }

# Measurements of one gray and one colour image analysed alone: the table and the detail, PSNR
# and SSIM per damage and plane, and the attack's three rows.
measurements() {
  "$python" -c 'import json, sys
r = json.load(sys.stdin)
print(len(r["rows"]) + len(r["detail"]) + sum(2 * len(d["psnr"]) for d in r["robustness"]) + 3)'
}
gray_rows=$(analyze "$work/in/g1.pgm" --json | measurements)
colour_rows=$(analyze "$work/in/c1.ppm" --json | measurements)

for jobs in 1 2; do
  analyze "${inputs[@]}" -j "$jobs" --summary "$work/j$jobs.csv" --report-dir "$work/j$jobs" \
    >"$work/j$jobs.txt" 2>"$work/j$jobs.err"
  status=$?
  [ "$status" = 1 ] || fail "-j $jobs: exit code $status, not 1 (one bad file)"
  grep -q "bad.png: not a PNG, TIFF, BMP, JPEG, PGM or PPM file" "$work/j$jobs.err" ||
    fail "-j $jobs: no message naming the bad file"
  grep -q "analyzed 5 of 6 images; 1 failed" "$work/j$jobs.err" || fail "-j $jobs: no tally"
  grep -q ThreadSanitizer "$work/j$jobs.err" && fail "-j $jobs: ThreadSanitizer reported"
  grep -q "6 images (5 analysed, 1 failed)" "$work/j$jobs.txt" || fail "-j $jobs: no heading"
done
diff <(grep -v '"Speed, ' "$work/j1.csv") <(grep -v '"Speed, ' "$work/j2.csv") >/dev/null ||
  fail "the tables of -j 1 and -j 2 differ beyond the speed rows"
grep -q '"Speed, encryption"' "$work/j2.csv" || fail "no speed rows in the table"

"$python" - "$work/j2.csv" "$work/in" "$gray_rows" "$colour_rows" <<'PY' || failed=1
import csv, math, sys
path, folder, gray_rows, colour_rows = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
with open(path, newline="") as f:
    raw = f.read()
assert raw.endswith("\r\n") and "\n" not in raw.replace("\r\n", ""), "lines must end in CRLF"
rows = list(csv.reader(raw.splitlines(keepends=True)))
assert rows[0] == ["image", "metric", "plane", "statistic", "value", "unit", "verdict", "id"], rows[0]
values = [r for r in rows[1:] if r[3] == "value"]
expected = {"g1.pgm": gray_rows, "g2.pgm": gray_rows, "x, y.pgm": gray_rows,
            "c1.ppm": colour_rows, "c2.ppm": colour_rows}
for name, n in expected.items():
    got = sum(1 for r in values if r[0] == folder + "/" + name)
    assert got == n, f"{name}: {got} rows, expected {n}"
assert not any(r[0].endswith("bad.png") for r in rows), "the bad file has rows"
aggregates = {(r[1], r[2], r[3]): r[4] for r in rows[1:] if r[0] == ""}
for (metric, plane, images) in [("Histogram chi-square, cipher", "gray", 3),
                                ("NPCR, key sensitivity", "B", 2),
                                ("Round trip, octets that differ", "", 5)]:
    mine = [float(r[4]) for r in values if r[1] == metric and r[2] == plane]
    assert len(mine) == images, (metric, plane, len(mine))
    assert int(aggregates[(metric, plane, "count")]) == images, (metric, plane)
    assert math.isclose(float(aggregates[(metric, plane, "mean")]), sum(mine) / images,
                        rel_tol=1e-12), (metric, plane)
    assert float(aggregates[(metric, plane, "minimum")]) == min(mine)
    assert float(aggregates[(metric, plane, "maximum")]) == max(mine)
    passing = sum(1 for r in values if r[1] == metric and r[2] == plane and r[6] == "pass")
    assert int(aggregates[(metric, plane, "passing")]) == passing, (metric, plane)
    assert int(aggregates[(metric, plane, "judged")]) == images, (metric, plane)
assert ("Global entropy, plain", "gray", "passing") not in aggregates, "an info row is judged"
assert all(r[6] == "not_applicable" for r in values
           if r[1] == "Histogram chi-square, cipher" and r[2] == "R"), "600 pixels judged"
assert ("Histogram chi-square, cipher", "R", "passing") not in aggregates, "an n/a row is judged"
print("csv: ok")
PY

# The pages and the links of index.html.
index="$work/j2/index.html"
for page in g1 g2 x__y c1 c2; do
  grep -q "<table id=\"metrics\">" "$work/j2/$page.html" || fail "no page $page.html"
  grep -q "<a href=\"$page.html\">" "$index" || fail "index.html does not link $page.html"
done
[ "$(grep -c '<a href=' "$index")" = 5 ] || fail "index.html has other than 5 links"
grep -q 'bad.png</td><td class="error"' "$index" || fail "index.html does not name the bad file"
grep -q '<table id="aggregates">' "$index" || fail "index.html has no aggregates"

# Nothing is overwritten without --force; everything is with it.
cp "$work/j1.csv" "$work/keep.csv"
analyze "${inputs[@]:0:5}" --summary "$work/j1.csv" >/dev/null 2>"$work/again.err"
[ $? = 1 ] && grep -q "j1.csv: " "$work/again.err" || fail "an existing summary is not refused"
cmp -s "$work/j1.csv" "$work/keep.csv" || fail "the refused summary changed"
analyze "${inputs[@]:0:5}" --report-dir "$work/j1" >/dev/null 2>"$work/again.err"
[ $? = 1 ] && grep -q "g1.html: " "$work/again.err" || fail "an existing page is not refused"
analyze "${inputs[@]:0:5}" --summary "$work/j1.csv" --report-dir "$work/j1" --force \
  >/dev/null 2>"$work/again.err" || fail "--force does not replace: $(cat "$work/again.err")"
cmp -s "$work/j1.csv" "$work/keep.csv" && fail "--force left the summary as it was"

# Usage: --report is for one image; JSON carries the per-image tables and the aggregates.
analyze "${inputs[@]:0:2}" --report "$work/one.html" >/dev/null 2>&1
[ $? = 2 ] || fail "--report with several images is not a usage error"
analyze "${inputs[@]}" --json >"$work/set.json" 2>/dev/null
[ $? = 1 ] || fail "--json: exit code other than 1 (one bad file)"
"$python" -c '
import json, sys
d = json.load(sys.stdin)
assert d["schema"] == 1 and d["images"][0]["report"]["schema"] == 1
assert len(d["images"]) == 6 and d["images"][5]["error"] and d["images"][5]["report"] is None
assert len(d["images"][0]["report"]["rows"]) > 0 and d["images"][0]["randomness"]["cipher_image"]
assert any(a["id"] == "npcr_key_sensitivity" and a["metric"] == "NPCR, key sensitivity"
           and a["judged"] == 3 for a in d["aggregates"])
print("json: ok")' <"$work/set.json" || failed=1

exit "$failed"
