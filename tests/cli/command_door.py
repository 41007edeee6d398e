# SPDX-License-Identifier: BSD-3-Clause
"""chaosmix analyze --encrypt-command/--decrypt-command: any cipher behind two commands.

- The tool itself as the commands (fold, 1 round) gives the report of --cipher fold --rounds 1:
  every row, detail, robustness figure, probe and the attack, apart from the speeds, the
  seconds the attack took, the cipher's name and the attack section's own calls.
- A keystream XOR and a permutation written as scripts get their probes flagged, and their
  noise on standard output stays out of the JSON.
- Every kind of failed call (non-zero exit with its standard error quoted, a signal, the
  timeout, no file, no PNG, another shape, a failing decryption, a failing key change) stops
  the analysis with a message naming the call, exit code 1.
- Options that cannot go with the commands are usage errors before any call.
- An image set is analysed through the commands, one image after another; a failed call stops it.
- After every run, the interrupted one (SIGINT during a slow command) included, the fresh TMPDIR
  (whose name needs quoting) is empty and no command is left running.
- A long run shows its progress on a terminal (standard error), nothing on standard output.

Usage: command_door.py TOOL WORK_DIR (run by the Python the build found)
"""

import json
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from command_cipher import write_png  # noqa: E402

TOOL, WORK = sys.argv[1], sys.argv[2]
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "command_cipher.py")
KEY = "3a915c07e24fb816d36e29a471c50b59"
failures = []


def fail(text):
    print("FAIL", text)
    failures.append(text)


def q(text):
    return "'" + text.replace("'", "'\\''") + "'"


PY = q(sys.executable)
TOOL_ENC = q(TOOL) + " encrypt --cipher fold --rounds 1 --key {key} {in} {out}"
TOOL_DEC = q(TOOL) + " decrypt --cipher fold --rounds 1 --key {key} {in} {out}"

shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
TMP = os.path.join(WORK, "tmp dir 'quoted' $x")


def image(name, width, height, planes, seed):
    state, out = seed, bytearray()
    for _ in range(width * height * planes):
        state = (state * 6364136223846793005 + 1442695040888963407) % 2**64
        out.append(state >> 56)
    path = os.path.join(WORK, name)
    write_png(path, width, height, planes, bytes(out))
    return path


GRAY = image("gray.png", 16, 16, 1, 7)
COLOUR = image("colour.png", 8, 8, 3, 9)


def analyze(args, label, **popen):
    """Runs analyze with a fresh, empty TMPDIR; checks it is empty afterwards."""
    shutil.rmtree(TMP, ignore_errors=True)
    os.makedirs(TMP)
    env = dict(os.environ, TMPDIR=TMP)
    result = subprocess.run([TOOL, "analyze"] + args, capture_output=True, env=env, **popen)
    left = os.listdir(TMP)
    if left:
        fail(f"{label}: TMPDIR holds {left} afterwards")
    return result


def commands(enc, dec=None):
    return ["--encrypt-command", enc, "--decrypt-command", dec if dec is not None else enc]


# --- The tool itself behind the commands: the same report as the built-in cipher ------------

def comparable(report):
    report = dict(report)
    report["rows"] = [r for r in report["rows"] if not r["id"].startswith("speed_")]
    report["facts"] = [f for f in report["facts"] if f["id"] not in ("cipher", "rounds")]
    attack = dict(report["attack"])
    attack.pop("seconds")
    report["attack"] = attack
    report["probes"] = [dict(p, evidence=re.sub(r" in [0-9.]+ s", "", p["evidence"]))
                        for p in report["probes"]]
    # The built-in cipher's attack section runs the attack made for its kind; the commands' is
    # the one the probes chose (the same result, without calls of its own).
    report["calls"] = [p for p in report["calls"]["parts"] if p["id"] != "attack"]
    for key in ("title", "randomness"):
        report.pop(key)
    return report


# The gray image with the default 100 changed octets; the colour one with 10 (fewer calls).
for path, positions in ((GRAY, "100"), (COLOUR, "10")):
    name = os.path.basename(path)
    start = time.monotonic()
    via = analyze(commands(TOOL_ENC, TOOL_DEC) + ["--key", KEY, "--positions", positions,
                                                  "--json", path], "tool " + name)
    seconds = time.monotonic() - start
    builtin = subprocess.run([TOOL, "analyze", "--cipher", "fold", "--rounds", "1", "--key", KEY,
                              "--positions", positions, "--json", path], capture_output=True)
    if via.returncode != 0 or builtin.returncode != 0:
        fail(f"tool as command on {name}: exit {via.returncode}/{builtin.returncode}: "
             f"{via.stderr.decode()}{builtin.stderr.decode()}")
        continue
    a, b = json.loads(via.stdout), json.loads(builtin.stdout)
    calls = a["calls"]["encrypt"] + a["calls"]["decrypt"]
    print(f"tool as command, {name}: {calls} calls in {seconds:.1f} s")
    if a["title"] != "Command cipher":
        fail(f"{name}: title {a['title']!r}")
    if not any(r["id"].startswith("speed_") for r in a["rows"]):
        fail(f"{name}: no speed rows")
    if not a["probes"] or a["attack"] is None:
        fail(f"{name}: no probes or no attack")
    ca, cb = comparable(a), comparable(b)
    for key in cb:
        if ca.get(key) != cb[key]:
            fail(f"tool as command on {name}: '{key}' differs from --cipher fold --rounds 1")

# --- Scripts: a keystream XOR and a permutation, the key from a file ------------------------

key_file = os.path.join(WORK, "key.hex")
with open(key_file, "w") as f:
    f.write("  00112233445566778899aabbccddeeff0102\n")  # 18 octets
os.chmod(key_file, 0o644)  # warned about, as the other commands' key files
for mode, flagged, clean in (("xor", "gf2_affine", "histogram_preserved"),
                             ("reverse", "histogram_preserved", None)):
    cmd = f"{PY} {q(SCRIPT)} {mode} " + ("{key} " if mode == "xor" else "") + "{in} {out}"
    run = analyze(commands(cmd) + ["--key-file", key_file, "--positions", "10", "--json", GRAY],
                  mode)
    if run.returncode != 0:
        fail(f"{mode}: exit {run.returncode}: {run.stderr.decode()}")
        continue
    report = json.loads(run.stdout)  # the scripts' own output is not in it
    probes = {p["id"]: p["flagged"] for p in report["probes"]}
    if probes.get(flagged) is not True:
        fail(f"{mode}: probe {flagged} not flagged: {probes}")
    if clean and probes.get(clean) is not False:
        fail(f"{mode}: probe {clean} flagged: {probes}")
    if not report["attack"]["success"]:
        fail(f"{mode}: the attack did not decrypt it")
    key_rows = [r for r in report["rows"] if r["id"] == "npcr_key_sensitivity_cases_passing"]
    if not key_rows or "of 144 flipped key bits" not in key_rows[0]["note"]:  # 18 octets: 144 bits flipped
        fail(f"{mode}: key sensitivity did not flip the 144 key bits: {key_rows}")
    if b"noise" in run.stderr:
        fail(f"{mode}: the script's output reached chaosmix's standard error")
    if run.stderr.count(b"key.hex can be read or changed by other users") != 1:
        fail(f"{mode}: no single warning about the key file: {run.stderr!r}")

# --- Failed calls --------------------------------------------------------------------------

COPY = "cp {in} {out}"
FAILURES = [  # ": {in} {out}": the placeholders every command must have
    ("exit status", commands(": {in} {out}; echo first >&2; echo 'it broke' >&2; exit 3"), [],
     r"gray\.png: encrypt call 1: the command exited with status 3; the end of its standard "
     r"error: first \| it broke"),
    ("false", commands(": {in} {out}; false"), [], r"encrypt call 1: the command exited with status 1"),
    ("signal", commands(": {in} {out}; kill -TERM $$"), [],
     r"encrypt call 1: the command was killed by SIGTERM \(15\)"),
    ("timeout", commands(": {in} {out}; sleep 30"), ["--command-timeout", "0.5"],
     r"encrypt call 1: the command did not end within 0\.5 s \(--command-timeout\); its "
     r"process group was killed"),
    ("no file", commands(": {in} {out}"), [],
     r"encrypt call 1: the command exited with status 0 but wrote no file \{out\}"),
    ("garbage", commands(": {in}; echo garbage >{out}"), [],
     r"encrypt call 1: \{out\} is not a PNG file \(8 octets, no PNG signature\)"),
    ("wrong shape", commands(f"{PY} {q(SCRIPT)} wrongshape {{in}} {{out}}"), [],
     r"encrypt call 1: \{out\} holds an image of 16 x 16 x 3 for one of 16 x 16 gray"),
    ("decryption", commands(COPY, ": {in} {out}; exit 4"), [],
     r"decrypt call 2: the command exited with status 4"),
    ("key change", commands(f"[ {{key}} = {KEY} ] && {COPY}", COPY), [],
     r"encrypt call \d+ \(key change: bit \d of key octet \d+\): the command exited with "
     r"status 1"),
]
for label, cmds, extra, pattern in FAILURES:
    start = time.monotonic()
    run = analyze(cmds + extra + ["--key", KEY, GRAY], label)
    seconds = time.monotonic() - start
    message = run.stderr.decode()
    if run.returncode != 1 or not re.search(pattern, message) or run.stdout:
        fail(f"{label}: exit {run.returncode}, stderr {message!r}, stdout {run.stdout[:80]!r}")
    if label == "timeout" and seconds > 10:
        fail(f"timeout: took {seconds:.1f} s")

# --- Usage errors, before any call -----------------------------------------------------------

MARK = os.path.join(WORK, "ran")
RUNS = f"touch {q(MARK)}; {COPY}"
USAGE = [
    (["--encrypt-command", RUNS, "--key", KEY], "go together: give both"),
    (commands(RUNS) + ["--cipher", "fold", "--key", KEY], "--cipher fold cannot be given"),
    (commands(RUNS) + ["--rounds", "2", "--key", KEY], "--rounds cannot be given"),
    (commands(RUNS) + ["--key", KEY, "--randomness-images", "2"], "--randomness-images"),
    (commands(RUNS) + ["--key", KEY, "-j", "2"], "run one call at a time"),
    (commands("cp x {out}") + ["--key", KEY], "--encrypt-command: the command has no {in}"),
    (commands(RUNS, "cp {in} y") + ["--key", KEY], "--decrypt-command: the command has no {out}"),
    (commands(RUNS), "give the commands' key"),
    (commands(RUNS) + ["--key", "abc"], "odd number of hex digits"),
    (commands(RUNS) + ["--key", "0g"], "hex digits only"),
    (commands(RUNS) + ["--key", "00" * 1025], "1025 octets; at most 1024"),
    (commands(RUNS) + ["--key", KEY, "--command-timeout", "0"], "--command-timeout"),
    (["--key", KEY, "--command-timeout", "5"], "--command-timeout is for"),
    (["--key", KEY], "--cipher is required"),
]
for args, text in USAGE:
    run = analyze(args + [GRAY], "usage " + text)
    message = run.stderr.decode()
    if run.returncode != 2 or text not in message or os.path.exists(MARK):
        fail(f"usage {args[:4]}: exit {run.returncode}, stderr {message!r}")
    if KEY in message or "00" * 1025 in message:
        fail(f"usage {args[:4]}: the key is quoted")

# --- An image set, one image after another; a failed call stops it -------------------------

set_json = analyze(commands(TOOL_ENC, TOOL_DEC) + ["--key", KEY, "--positions", "4", "--json",
                                                   GRAY, COLOUR], "set")
if set_json.returncode != 0:
    fail(f"set: exit {set_json.returncode}: {set_json.stderr.decode()}")
else:
    summary = json.loads(set_json.stdout)
    if [i["error"] for i in summary["images"]] != [None, None] or \
            [i["report"]["title"] for i in summary["images"]] != ["Command cipher"] * 2:
        fail("set: an image failed or was not analysed through the commands")
    if "analyzed 2 images" not in set_json.stderr.decode():
        fail(f"set: no tally: {set_json.stderr.decode()}")
set_fail = analyze(commands(f"{PY} {q(SCRIPT)} wrongshape {{in}} {{out}}") +
                   ["--key", KEY, GRAY, COLOUR], "set failure")
if set_fail.returncode != 1 or "gray.png: encrypt call 1: {out} holds an image" not in \
        set_fail.stderr.decode() or "colour.png" in set_fail.stderr.decode():
    fail(f"set failure: exit {set_fail.returncode}, {set_fail.stderr.decode()!r}")

# --- SIGINT during a slow command ------------------------------------------------------------

pid_file = os.path.join(WORK, "sleeper.pid")
shutil.rmtree(TMP, ignore_errors=True)
os.makedirs(TMP)
slow = f": {{in}} {{out}}; echo $$ >{q(pid_file)}; exec sleep 30"
tool = subprocess.Popen([TOOL, "analyze"] + commands(slow) + ["--key", KEY, GRAY],
                        env=dict(os.environ, TMPDIR=TMP), stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE)
deadline = time.monotonic() + 20
while not (os.path.exists(pid_file) and os.path.getsize(pid_file) > 0) and \
        time.monotonic() < deadline:
    time.sleep(0.05)
if not os.listdir(TMP):
    fail("SIGINT: no temporary directory while the command runs")
tool.send_signal(signal.SIGINT)
out, err = tool.communicate(timeout=20)
if tool.returncode != 130 or b"interrupted (SIGINT)" not in err or out:
    fail(f"SIGINT: exit {tool.returncode}, stderr {err!r}")
if os.listdir(TMP):
    fail(f"SIGINT: TMPDIR holds {os.listdir(TMP)}")
sleeper = int(open(pid_file).read())
deadline = time.monotonic() + 5
while time.monotonic() < deadline:
    try:
        with open(f"/proc/{sleeper}/stat") as f:
            if f.read().split(")")[-1].split()[0] == "Z":
                break  # killed, not yet reaped by its new parent
    except FileNotFoundError:
        break
    time.sleep(0.05)
else:
    fail("SIGINT: the slow command still runs")

# --- Progress on a terminal, after 2 s; never on standard output -----------------------------

master, slave = pty.openpty()
shutil.rmtree(TMP, ignore_errors=True)
os.makedirs(TMP)
tool = subprocess.Popen([TOOL, "analyze"] + commands(COPY + "; sleep 0.3") + ["--key", KEY, GRAY],
                        env=dict(os.environ, TMPDIR=TMP), stdout=subprocess.PIPE, stderr=slave)
os.close(slave)
seen, deadline = b"", time.monotonic() + 30
while b"cipher calls" not in seen and time.monotonic() < deadline:
    if select.select([master], [], [], 0.2)[0]:
        try:
            seen += os.read(master, 4096)
        except OSError:
            break
tool.send_signal(signal.SIGINT)
out, _ = tool.communicate(timeout=20)
os.close(master)
if not re.search(rb"gray\.png: part \d of 6, [^;]+; \d+ cipher calls, \d+ s", seen):
    fail(f"progress: no progress line on the terminal: {seen!r}")
if out or tool.returncode != 130 or os.listdir(TMP):
    fail(f"progress: stdout {out!r}, exit {tool.returncode}, TMPDIR {os.listdir(TMP)}")

print("FAILED" if failures else "ok")
sys.exit(1 if failures else 0)
