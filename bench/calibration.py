# SPDX-License-Identifier: BSD-3-Clause
"""The calibration table: the whole evaluation of `chaosmix analyze`, side by side on chaosmix's
two ciphers and on control ciphers whose nature is known, as a Markdown table.

    python3 bench/calibration.py --tool build/cli/chaosmix [--image camera.png] [--key HEX]
                                 [--randomness-images M]

Each column is one `chaosmix analyze --json` run (same image, key and seed); each row is a
figure of the report: the statistical tests with the verdicts they give, the differentials'
cases passing, wrong-key decryption, robustness, NIST SP 800-22, the structural probes that
flag the cipher and whether an attack decrypted an unseen image without the key.
"""

from __future__ import annotations

import argparse
import json
import subprocess
import sys
from typing import Any, Callable, Dict, List, Tuple

CIPHERS: List[Tuple[str, List[str]]] = [
    ("fold, 1 round", ["--cipher", "fold", "--rounds", "1"]),
    ("fold, 3 rounds", ["--cipher", "fold", "--rounds", "3"]),
    ("cube, 1 round", ["--cipher", "cube", "--rounds", "1"]),
    ("cube, 3 rounds", ["--cipher", "cube", "--rounds", "3"]),
    ("aes-ctr", ["--cipher", "aes-ctr"]),
    ("aes-twoway", ["--cipher", "aes-twoway"]),
    ("permutation", ["--cipher", "permutation"]),
    ("xor", ["--cipher", "xor"]),
]

MARK = {"pass": "pass", "fail": "**fail**", "not_applicable": "n/a", "info": ""}


def row(report: Dict[str, Any], row_id: str) -> Dict[str, Any]:
    for r in report["rows"]:
        if r["id"] == row_id:
            return r
    raise KeyError(row_id)


def value(report: Dict[str, Any], row_id: str, fmt: str) -> str:
    r = row(report, row_id)
    shown = format(r["value"], fmt)
    mark = MARK.get(r["verdict"], r["verdict"])
    return f"{shown} {mark}".strip()


def cases(report: Dict[str, Any], row_id: str, total: int) -> str:
    r = row(report, row_id)
    return f"{r['value']:.0f} of {total} {MARK.get(r['verdict'], r['verdict'])}".strip()


def nist(report: Dict[str, Any], part: str) -> str:
    """Tests passed, and for each failing test how many of its lines (P-value positions) fail:
    on one sequence a test of 148 templates fails its verdict whenever one template falls
    below alpha, which chance does 77 % of the time."""
    tests = report.get("randomness", {}).get(part)
    if not tests:
        return "not run"
    alpha = tests["alpha"]
    passed = sum(1 for t in tests["tests"] if t["passed"])
    failing = []
    for t in tests["tests"]:
        if t["passed"] is not False:
            continue
        lines = len(t["p_values"][0]) if t["p_values"] else 0
        if tests["sequences"] == 1 and lines > 1:
            below = sum(1 for p in t["p_values"][0] if p is not None and p < alpha)
            failing.append(f"{t['name']} {below} of {lines}")
        else:
            failing.append(t["name"])
    text = f"{passed} of {len(tests['tests'])}"
    return text if not failing else f"{text} ({', '.join(failing)})"


def robustness(report: Dict[str, Any], damage_id: str) -> str:
    for d in report.get("robustness", []):
        if d["id"] == damage_id:
            return f"{d['psnr'][0]:.1f} dB"
    return ""


def probes(report: Dict[str, Any]) -> str:
    flagged = [p["id"] for p in report.get("probes", [])
               if p["flagged"] and p["id"] != "deterministic"]
    return ", ".join(f"`{p}`" for p in flagged) if flagged else "none"


def attack(report: Dict[str, Any]) -> str:
    a = report.get("attack")
    if not a or not a.get("covered"):
        return "none fits"
    if a.get("success"):
        return f"**decrypted** ({a['method']}, {a['chosen_images']} images)"
    return f"not decrypted ({a['method']})"


def differential_total(report: Dict[str, Any]) -> Tuple[int, int]:
    """The changed octets and the key changes the summary rows count: "100 drawn from the
    seed, and the first and the last", or "all N (the image has no more)"; every bit of the
    128-bit key."""
    text = next(f["value"] for f in report["facts"] if f["id"] == "changed_octets").split()
    octets = int(text[1]) if text[0] == "all" else int(text[0]) + 2
    return octets, 128


def figures(report: Dict[str, Any]) -> List[Tuple[str, str]]:
    octets, keys = differential_total(report)
    out: List[Tuple[str, Callable[[], str]]] = [
        ("histogram chi-square", lambda: value(report, "histogram_chi_square_cipher", ".0f")),
        ("global entropy (bits)", lambda: value(report, "global_entropy_cipher", ".4f")),
        ("local entropy (bits)", lambda: value(report, "local_entropy_cipher", ".4f")),
        ("correlation, horizontal", lambda: value(report, "correlation_horizontal_cipher", ".4f")),
        ("correlation, vertical", lambda: value(report, "correlation_vertical_cipher", ".4f")),
        ("NPCR, one changed octet: cases passing",
         lambda: cases(report, "npcr_plaintext_sensitivity_cases_passing", octets)),
        ("UACI, one changed octet: cases passing",
         lambda: cases(report, "uaci_plaintext_sensitivity_cases_passing", octets)),
        ("NPCR, one flipped key bit: cases passing",
         lambda: cases(report, "npcr_key_sensitivity_cases_passing", keys)),
        ("UACI, one flipped key bit: cases passing",
         lambda: cases(report, "uaci_key_sensitivity_cases_passing", keys)),
        ("NPCR of a wrong-key decryption (%)",
         lambda: value(report, "npcr_wrong_key_decryption", ".2f")),
        ("PSNR after 1 % salt and pepper", lambda: robustness(report, "salt_and_pepper_0_01")),
        ("NIST SP 800-22, the cipher image", lambda: nist(report, "cipher_image")),
        ("NIST SP 800-22, cipher images under random keys", lambda: nist(report, "random_keys")),
        ("structural probes that flag it", lambda: probes(report)),
        ("chosen-plaintext attack on an unseen image", lambda: attack(report)),
        ("cipher calls of the analysis",
         lambda: f"{report['calls']['encrypt'] + report['calls']['decrypt']}"),
    ]
    result = []
    for name, make in out:
        try:
            result.append((name, make()))
        except KeyError:
            result.append((name, "–"))
    return result


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="the chaosmix tool")
    parser.add_argument("--image", required=True, help="the plain image")
    parser.add_argument("--key", default="000102030405060708090a0b0c0d0e0f")
    parser.add_argument("--randomness-images", type=int, default=8)
    args = parser.parse_args()
    columns = []
    for name, options in CIPHERS:
        command = [args.tool, "analyze", *options, "--key", args.key, "--json",
                   "--randomness-images", str(args.randomness_images), args.image]
        print(f"running {name} ...", file=sys.stderr, flush=True)
        run = subprocess.run(command, check=True, capture_output=True)
        columns.append((name, figures(json.loads(run.stdout))))
    print("| figure | " + " | ".join(name for name, _ in columns) + " |")
    print("|---|" + "---|" * len(columns))
    for i, (figure, _) in enumerate(columns[0][1]):
        print(f"| {figure} | " + " | ".join(c[1][i][1] for c in columns) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
