# SPDX-License-Identifier: BSD-3-Clause
"""File names that are not UTF-8 (a POSIX name is any octets but '/' and NUL): compare, attack
and analyze (one image and a set) with --json give JSON that parses and names each file with
its exact octets (Python's surrogate escapes: "\\udcff"); the text, the messages and the set's
index.html show the names escaped ("\\xff"), never a raw octet or control character.

Usage: file_names.py TOOL WORK_DIR. Exits 77 (skipped) where the file system refuses such names.
"""

import json
import os
import shutil
import subprocess
import sys

KEY = "3a915c07e24fb816d36e29a471c50b59"
tool, work = os.fsencode(sys.argv[1]), os.fsencode(sys.argv[2])
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL", what)


def octets(text):
    """The octets a JSON string stands for: what os.fsencode gives on a UTF-8 system."""
    return text.encode("utf-8", "surrogateescape")


def run(*arguments):
    return subprocess.run([tool, *arguments], capture_output=True, timeout=240)


def pgm(path, width, height, seed):
    data = bytes((seed * 7 + i * 13) % 256 for i in range(width * height))
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height) + data)


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
good = os.path.join(work, b"good.pgm")
# A lone 0xff with an escape sequence after it, and an encoded surrogate (ED A0 80): neither is
# UTF-8. A name that does not exist names a failure.
bad = os.path.join(work, b"bad\xff\x1b[31m.pgm")
surrogate = os.path.join(work, b"s\xed\xa0\x80.pgm")
missing = os.path.join(work, b"gone\xfe.pgm")
pgm(good, 32, 24, 1)
try:
    pgm(bad, 32, 24, 2)
    pgm(surrogate, 32, 24, 3)
except OSError as e:
    print(f"skipped: this file system refuses names that are not UTF-8 ({e})")
    sys.exit(77)

RAW = (b"\xff", b"\x1b", b"\xed\xa0\x80", b"\xfe")  # what text and HTML never hold


def shown_escaped(output, what):
    for raw in RAW:
        check(raw not in output, f"{what}: a raw {raw!r}")


# compare: the facts name both images exactly.
r = run(b"compare", good, bad, b"--json")
check(r.returncode == 0, f"compare --json: exit {r.returncode}: {r.stderr!r}")
try:
    facts = {f["id"]: f["value"] for f in json.loads(r.stdout)["facts"]}
    check(octets(facts["image_a"]) == good, "compare: image_a")
    check(octets(facts["image_b"]) == bad, "compare: image_b")
except ValueError as e:
    check(False, f"compare --json does not parse: {e}")
r = run(b"compare", good, bad)
check(r.returncode == 0 and b"B: " + bad.replace(b"\xff\x1b", b"\\xff\\x1b") in r.stdout,
      f"compare text: the name escaped: {r.stdout[:300]!r}")
shown_escaped(r.stdout, "compare text")
r = run(b"compare", good, missing)
check(r.returncode == 1 and b"gone\\xfe.pgm: cannot open" in r.stderr,
      f"compare: the message names the missing file escaped: {r.stderr!r}")
shown_escaped(r.stderr, "compare message")

# attack: "image" is the unseen image's name.
r = run(b"attack", b"--cipher", b"fold", b"--rounds", b"1", b"--key", KEY, b"--image",
        surrogate, b"--json")
check(r.returncode == 0, f"attack --json: exit {r.returncode}: {r.stderr!r}")
try:
    check(octets(json.loads(r.stdout)["image"]) == surrogate, "attack: image")
except ValueError as e:
    check(False, f"attack --json does not parse: {e}")
r = run(b"attack", b"--cipher", b"fold", b"--rounds", b"1", b"--key", KEY, b"--image", bad)
check(r.returncode == 0 and b"unseen image: " in r.stdout, "attack text")
shown_escaped(r.stdout, "attack text")

# analyze, one image: the report and its randomness section, together.
r = run(b"analyze", b"--cipher", b"fold", b"--rounds", b"1", b"--key", KEY, bad, b"--json")
check(r.returncode == 0, f"analyze --json: exit {r.returncode}: {r.stderr!r}")
try:
    report = json.loads(r.stdout)
    check(report["schema"] == 1 and report["randomness"]["cipher_image"]["tests"],
          "analyze --json: report and randomness")
except ValueError as e:
    check(False, f"analyze --json does not parse: {e}")

# analyze, an image set: every name exact in the JSON, escaped in index.html and the messages.
pages = os.path.join(work, b"pages")
r = run(b"analyze", b"--cipher", b"fold", b"--rounds", b"1", b"--key", KEY, b"-j", b"2",
        good, bad, surrogate, missing, b"--json", b"--report-dir", pages)
check(r.returncode == 1, f"analyze set: exit {r.returncode}, not 1 (one missing file)")
try:
    entries = json.loads(r.stdout)["images"]
    check([octets(e["image"]) for e in entries] == [good, bad, surrogate, missing],
          "analyze set: the images' names")
    check([e["error"] is None for e in entries] == [True, True, True, False],
          "analyze set: the errors")
    check(entries[1]["report"]["schema"] == 1 and entries[1]["randomness"]["cipher_image"],
          "analyze set: the bad name's report")
except ValueError as e:
    check(False, f"analyze set --json does not parse: {e}")
check(b"gone\\xfe.pgm: cannot open" in r.stderr, f"analyze set: the message: {r.stderr!r}")
shown_escaped(r.stderr, "analyze set messages")
with open(os.path.join(pages, b"index.html"), "rb") as f:
    index = f.read()
for name in (bad, surrogate, missing):
    shown = name.replace(b"\xff\x1b", b"\\xff\\x1b").replace(b"\xed\xa0\x80", b"\\xed\\xa0\\x80")
    shown = shown.replace(b"\xfe", b"\\xfe")
    check(shown + b"</" in index, f"index.html: {shown!r}")
shown_escaped(index, "index.html")
check(index.count(b"<a href=") == 3, "index.html: a link per analysed image")
r = run(b"analyze", b"--cipher", b"fold", b"--rounds", b"1", b"--key", KEY, good, bad)
check(b"bad\\xff\\x1b[31m.pgm" in r.stdout, "analyze set text: the name escaped")
shown_escaped(r.stdout, "analyze set text")

print("file names:", f"{len(failures)} failures" if failures else "ok")
sys.exit(1 if failures else 0)
