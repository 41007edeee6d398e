# SPDX-License-Identifier: BSD-3-Clause
"""The analysis through Python: analyze() gives the tool's table value for value, and each
measurement function agrees with its row and with a plain numpy computation."""

from __future__ import annotations

import csv
import io
import json
import math
import subprocess

import numpy as np
import pytest
from PIL import Image

import chaosmix
from conftest import DATA_DIR, DEMO_KEY


def camera():
    with Image.open(DATA_DIR / "camera.png") as im:
        return np.asarray(im)


def tool_json(tool, cipher, rounds, name, seed=1):
    out = subprocess.run([tool, "analyze", "--cipher", cipher, "--rounds", str(rounds), "--key",
                          DEMO_KEY, "--seed", str(seed), "--json", str(DATA_DIR / name)],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def same_value(a, b):
    if b is None:  # JSON has no infinity or NaN
        return math.isinf(a) or math.isnan(a)
    return a == b


@pytest.mark.parametrize("cipher,rounds,name,seed", [("fold", 3, "camera.png", 1),
                                                    ("cube", 2, "camera.png", 5),
                                                    ("fold", 1, "astronaut.png", 2)])
def test_analyze_gives_the_tools_table(tool, tmp_path, cipher, rounds, name, seed):
    expected = tool_json(tool, cipher, rounds, name, seed)
    image = chaosmix.read_image(DATA_DIR / name)
    result = chaosmix.analyze(np.asfortranarray(image), cipher, rounds, DEMO_KEY, seed=seed)
    assert result.title == expected["title"]
    assert result.facts == {f["name"]: f["value"] for f in expected["facts"]}
    assert len(result.rows) == len(expected["rows"])
    assert expected["schema"] == 1 and result.to_dict()["schema"] == 1
    for row, want in zip(result.rows, expected["rows"]):
        assert (row.id, row.metric, row.plane, row.unit, row.decimals) == \
            (want["id"], want["metric"], want["plane"], want["unit"], want["decimals"])
        assert (row.criterion.kind, row.criterion.high is None) == \
            (want["kind"], want["high"] is None)
        if row.metric.startswith("Speed"):
            continue  # measured anew in each run
        assert same_value(row.value, want["value"]), row
        assert row.verdict == want["verdict"], row
        assert row.note == want["note"]
    assert [(c.id, c.test, c.alpha, c.criterion.kind) for c in result.critical_values] == \
        [(c["id"], c["test"], c["alpha"], c["kind"]) for c in expected["critical_values"]]
    assert [(r.id, r.metric, r.plane, r.value, r.verdict) for r in result.detail_rows] == \
        [(r["id"], r["metric"], r["plane"], r["value"], r["verdict"]) for r in expected["detail"]]
    assert [(d.id, d.damage, d.kind, d.level) for d in result.robustness] == \
        [(d["id"], d["damage"], d["kind"], d["level"]) for d in expected["robustness"]]
    for mine, want in zip(result.robustness, expected["robustness"]):
        assert all(same_value(a, b) for a, b in zip(mine.psnr + mine.ssim,
                                                     want["psnr"] + want["ssim"]))
    # The attack's fields are the JSON's keys.
    assert {k: v for k, v in vars(result.attack).items() if k != "seconds"} == \
        {k: v for k, v in expected["attack"].items() if k != "seconds"}
    kwargs = {"allow_lossy": True} if cipher == "cube" else {}
    assert np.array_equal(result.cipher_image,
                          getattr(chaosmix, f"{cipher}_encrypt")(image, rounds, DEMO_KEY,
                                                                 **kwargs))
    assert np.array_equal(result.decrypted_image, image)
    text = result.to_text()
    assert text.startswith(expected["title"]) and "Local entropy, cipher" in text
    assert json.loads(result.to_json())["facts"] == expected["facts"]
    report = tmp_path / "report.html"
    result.to_html(report)
    page = report.read_text()
    # The plain, cipher and decrypted images, then each damaged cipher image and its decryption.
    assert page.startswith("<!DOCTYPE html>")
    assert page.count("data:image/png;base64,") == 3 + 2 * len(result.robustness) == 31
    with pytest.raises(chaosmix.ImageFileError, match="exists"):
        result.to_html(report)
    result.to_html(report, overwrite=True)
    assert [p.name for p in tmp_path.iterdir()] == ["report.html"]


def test_positions_reach_the_differentials_and_are_checked():
    image = camera()[:64, :64]
    result = chaosmix.analyze(image, "fold", 2, DEMO_KEY, positions=5)
    summary = row(result, "NPCR, plaintext sensitivity, mean")
    assert "over 7 changed octets" in summary.note
    one = chaosmix.analysis.differentials(image, "fold", 2, DEMO_KEY, positions=5)
    assert summary.value == one.plaintext[0].npcr.mean
    for positions, error in ((-1, ValueError), (2.0, TypeError), (True, TypeError)):
        with pytest.raises(error, match="positions"):
            chaosmix.analyze(image, "fold", 2, DEMO_KEY, positions=positions)


def row(analysis, metric):
    (found,) = [r for r in analysis.rows if r.metric == metric]
    return found


def test_measurements_agree_with_the_table_and_with_numpy():
    plain = camera()
    table = chaosmix.analyze(plain, "fold", 3, DEMO_KEY)
    cipher = table.cipher_image

    (chi,) = chaosmix.histogram_chi_square(cipher)
    assert chi.value == row(table, "Histogram chi-square, cipher").value
    counts = np.bincount(cipher.ravel(), minlength=256)
    expected_chi = ((counts - cipher.size / 256) ** 2 / (cipher.size / 256)).sum()
    assert chi.value == pytest.approx(expected_chi, rel=1e-12)
    assert round(chi.critical[0.05], 2) == 293.25 and chi.passed

    (ent,) = chaosmix.entropy(cipher)
    assert ent.value == row(table, "Global entropy, cipher").value
    p = counts[counts > 0] / cipher.size
    assert ent.value == pytest.approx(-(p * np.log2(p)).sum(), rel=1e-12)
    assert ent.interval[0.05][0] < ent.value < ent.interval[0.05][1] and ent.passed
    (plain_entropy,) = chaosmix.entropy(plain)
    assert not plain_entropy.passed

    (local,) = chaosmix.local_entropy(cipher, seed=1)
    assert local.value == row(table, "Local entropy, cipher").value
    assert (local.blocks, local.block_pixels) == (30, 1936) and local.passed
    assert local.tabulated_interval[0.05] == pytest.approx((7.901901305, 7.903037329), abs=1e-9)
    (other,) = chaosmix.local_entropy(cipher, 5, 100, 2)
    assert (other.blocks, other.block_pixels) == (5, 100) and other.value != local.value
    with pytest.raises(ValueError, match="square number"):
        chaosmix.local_entropy(cipher, block_pixels=1000)

    for direction in ("horizontal", "vertical", "diagonal"):
        (c,) = chaosmix.correlation(cipher, direction)
        assert c.value == row(table, f"Correlation {direction}, cipher").value
        (cp,) = chaosmix.correlation(plain, direction)
        assert cp.value == row(table, f"Correlation {direction}, plain").value
        assert c.passed and not cp.passed
    a, b = plain[:, :-1].ravel().astype(float), plain[:, 1:].ravel().astype(float)
    (h,) = chaosmix.correlation(plain, "horizontal")
    assert h.value == pytest.approx(np.corrcoef(a, b)[0, 1], rel=1e-9)
    assert h.pairs == 512 * 511
    with pytest.raises(ValueError, match="one of horizontal"):
        chaosmix.correlation(cipher, "sideways")

    changed = plain.copy()
    changed[360, 55] += 1  # the pixel the table changes for seed 1
    (d,) = chaosmix.npcr_uaci(cipher, chaosmix.fold_encrypt(changed, 3, DEMO_KEY))
    # The single changed pixel is the report's detail (the table has the summary).
    detail = {r["metric"]: r["value"] for r in json.loads(table.to_json())["detail"]}
    assert d.npcr == detail["NPCR, plaintext sensitivity"]
    assert d.uaci == detail["UACI, plaintext sensitivity"]
    assert d.npcr_passed and d.uaci_passed
    (same,) = chaosmix.npcr_uaci(cipher, cipher)
    assert (same.npcr, same.uaci, same.npcr_passed) == (0.0, 0.0, False)


def test_colour_images_give_one_result_per_plane():
    rng = np.random.default_rng(5)
    image = rng.integers(0, 256, size=(100, 120, 3), dtype=np.uint8)
    results = chaosmix.entropy(image)
    assert [r.plane for r in results] == ["R", "G", "B"]
    for p, r in enumerate(results):
        assert r.value == chaosmix.entropy(image[:, :, p])[0].value
    assert [r.plane for r in chaosmix.npcr_uaci(image, image[::-1])] == ["R", "G", "B"]
    with pytest.raises(ValueError, match="differ in shape"):
        chaosmix.npcr_uaci(image, image[:, :, 0])
    with pytest.raises(ValueError, match="gray images only"):
        chaosmix.analyze(image, "cube", 1, DEMO_KEY)
    with pytest.raises(ValueError, match="'cube' or 'fold'"):
        chaosmix.analyze(image, "aes", 1, DEMO_KEY)


@pytest.mark.parametrize("rows,columns,histogram_applies,uaci_applies", [
    (1, 1, False, False), (2, 1, False, True), (35, 36, False, True), (36, 36, True, True)])
def test_tests_whose_assumptions_fail_say_why(rows, columns, histogram_applies, uaci_applies):
    rng = np.random.default_rng(rows * columns)
    a = rng.integers(0, 256, size=(rows, columns), dtype=np.uint8)
    b = rng.integers(0, 256, size=(rows, columns), dtype=np.uint8)
    (entropy,) = chaosmix.entropy(a)
    (chi,) = chaosmix.histogram_chi_square(a)
    for result in (entropy, chi):
        assert (result.passed is None) == (not histogram_applies)
        assert ("needs at least 1280 pixels" in result.inapplicable) == (not histogram_applies)
    (rates,) = chaosmix.npcr_uaci(a, b)
    assert (rates.uaci_passed is None) == (not uaci_applies)
    assert ("outside the 0..100 %" in rates.uaci_inapplicable) == (not uaci_applies)
    report = chaosmix.analyze(a, "fold", 1, DEMO_KEY)
    verdicts = {row.id: row for row in report.rows}
    row = verdicts["global_entropy_cipher"]
    assert (row.verdict == "not_applicable") == (not histogram_applies)
    assert row.passed is None if not histogram_applies else row.passed in (True, False)


@pytest.mark.parametrize("seed,error,text", [(-1, ValueError, "seed is -1"),
                                             (2**64, ValueError, "0..2\\*\\*64-1"),
                                             (1.0, TypeError, "not float"),
                                             (True, TypeError, "not bool")])
def test_bad_seeds(seed, error, text):
    image = np.zeros((50, 50), np.uint8)
    for call in (lambda: chaosmix.analyze(image, "fold", 1, DEMO_KEY, seed=seed),
                 lambda: chaosmix.local_entropy(image, seed=seed)):
        with pytest.raises(error, match=text):
            call()


def test_aggregates_and_the_csv_table_over_a_set():
    plain = camera()
    images = {"whole": plain, "top, left": plain[:200, :300], "bottom": plain[300:, 100:400]}
    analyses = [chaosmix.analyze(image, "fold", 2, DEMO_KEY) for image in images.values()]
    aggregates = chaosmix.analysis.aggregate(analyses)
    by_name = {(a.metric, a.plane): a for a in aggregates}
    passing = "NPCR, key sensitivity, cases passing"
    npcr = by_name[(passing, "gray")]
    values = [row(a, passing).value for a in analyses]
    assert npcr.count == npcr.judged == 3
    assert npcr.passing == sum(row(a, passing).verdict == "pass" for a in analyses)
    assert math.isclose(npcr.mean, sum(values) / 3, rel_tol=1e-12)
    assert (npcr.minimum, npcr.maximum) == (min(values), max(values))
    assert by_name[("Global entropy, plain", "gray")].passing is None
    assert by_name[(passing, "gray")].id == "npcr_key_sensitivity_cases_passing"
    # The table's rows first, then the detail, robustness and the attack.
    assert [(a.metric, a.plane) for a in aggregates[:len(analyses[0].rows)]] == \
        [(r.metric, r.plane) for r in analyses[0].rows]
    assert by_name[("PSNR, salt and pepper, density 0.001", "gray")].count == 3
    # Two rounds fall to the fold orders at any size: every attack succeeds.
    assert by_name[("Attack, success", "")].mean == 1

    table = list(csv.reader(io.StringIO(chaosmix.analysis.summary_csv(analyses, list(images)),
                                        newline="")))
    assert table[0] == ["image", "metric", "plane", "statistic", "value", "unit", "verdict", "id"]
    for name, analysis in zip(images, analyses):
        mine = [r for r in table if r[0] == name and r[3] == "value"]
        assert [(r[1], r[7]) for r in mine[:len(analysis.rows)]] == \
            [(r.metric, r.id) for r in analysis.rows]
    assert ["", passing, "gray", "passing", str(npcr.passing), "", "", npcr.id] in table
    with pytest.raises(ValueError, match="3 analyses and 2 names"):
        chaosmix.analysis.summary_csv(analyses, ["a", "b"])
