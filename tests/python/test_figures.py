# SPDX-License-Identifier: BSD-3-Clause
"""The analysis's figures through Python: the documented names, each a well-formed standalone SVG
document, the same files as the tool's --figures, figures() writing them and returning the
paths, and one figure rendered by headless Chromium."""

from __future__ import annotations

import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import xml.etree.ElementTree as ET

import numpy as np
import pytest
from PIL import Image

import chaosmix
from conftest import DATA_DIR, DEMO_KEY

SVG = "{http://www.w3.org/2000/svg}"
DIRECTIONS = ("horizontal", "vertical", "diagonal")


def documented_names(planes):
    """The table of docs/analysis.md, spelled out."""
    suffixes = [""] if planes == 1 else ["_red", "_green", "_blue"]
    names = [f"histogram_{image}{s}.svg" for image in ("plain", "cipher") for s in suffixes]
    names += [f"scatter_{image}_{d}{s}.svg" for image in ("plain", "cipher")
              for d in DIRECTIONS for s in suffixes]
    names += ["plaintext_sensitivity_npcr.svg", "plaintext_sensitivity_uaci.svg",
              "key_sensitivity_npcr.svg", "key_sensitivity_uaci.svg",
              "robustness_psnr.svg", "robustness_ssim.svg"]
    return names


@pytest.fixture(scope="module")
def gray_image():
    return chaosmix.read_image(DATA_DIR / "camera.png")[100:196, 200:280]


@pytest.fixture(scope="module")
def gray(gray_image):
    return chaosmix.analyze(gray_image, "fold", 3, DEMO_KEY, seed=4, positions=30)


@pytest.fixture(scope="module")
def colour():
    image = chaosmix.read_image(DATA_DIR / "astronaut.png")[:64, :72]
    return chaosmix.analyze(image, "fold", 3, DEMO_KEY, seed=2, positions=20)


def test_names_are_the_documented_set(gray, colour):
    assert list(gray.figure_svgs()) == documented_names(1)
    assert list(colour.figure_svgs()) == documented_names(3)


@pytest.mark.parametrize("which", ["gray", "colour"])
def test_every_figure_is_a_standalone_svg_document(request, which):
    for name, svg in request.getfixturevalue(which).figure_svgs().items():
        root = ET.fromstring(svg)  # well-formed XML
        assert root.tag == SVG + "svg", name
        width, height = float(root.get("width")), float(root.get("height"))
        assert root.get("viewBox") == f"0 0 {root.get('width')} {root.get('height')}", name
        assert 200 <= width <= 400 and 200 <= height <= 400, name
        assert root[0].tag == SVG + "title" and root[0].text, name
        assert root.get("font-family") == "sans-serif", name
        background = root[1]
        assert (background.tag, background.get("fill"), background.get("width")) == \
            (SVG + "rect", "#ffffff", root.get("width")), name
        texts = [t.text for t in root.iter(SVG + "text")]
        assert texts, name
        for element in root.iter():
            assert element.tag.startswith(SVG), (name, element.tag)  # no foreign content
            assert element.tag not in (SVG + "script", SVG + "foreignObject", SVG + "image"), name
            for attribute, value in element.attrib.items():
                assert "href" not in attribute and "url(" not in value, (name, attribute)
                assert not attribute.startswith("on"), (name, attribute)
        # The axis labels give the unit.
        if name.startswith(("plaintext", "key")):
            assert any(t and t.endswith("(%)") for t in texts), name
        if name == "robustness_psnr.svg":
            assert "PSNR (dB)" in texts


def test_histogram_bars_are_the_counts(gray, gray_image):
    """Every bar stands at its value and its height is the count, scaled as the tallest bar."""
    for image, name in ((gray_image, "histogram_plain.svg"),
                        (gray.cipher_image, "histogram_cipher.svg")):
        root = ET.fromstring(gray.figure_svgs()[name])
        frame = next(r for r in root.iter(SVG + "rect") if r.get("fill") == "none")
        left, width = float(frame.get("x")), float(frame.get("width"))
        bottom = float(frame.get("y")) + float(frame.get("height"))
        bars = next(p for p in root.iter(SVG + "path") if p.get("class") == "bars").get("d")
        heights = {}
        for x, base, top in re.findall(r"M([0-9.]+) ([0-9.]+)V([0-9.]+)", bars):
            assert float(base) == pytest.approx(bottom, abs=0.006)
            value = (float(x) - left) / (width / 256) - 0.5
            assert value == pytest.approx(round(value), abs=0.01)
            heights[round(value)] = float(base) - float(top)
        counts = np.bincount(np.asarray(image).ravel(), minlength=256)
        assert sorted(heights) == list(np.flatnonzero(counts))
        tallest = max(heights.values())
        for value, height in heights.items():
            assert height / tallest == pytest.approx(counts[value] / counts.max(),
                                                     abs=0.02 / tallest)


def _rate_points(svg):
    """The values of every case of every series, as the points' titles give them."""
    root = ET.fromstring(svg)
    series = [g for g in root.iter(SVG + "g") if g.get("class") == "series"]
    return [[float(re.search(r": ([-0-9.]+) %$", e.find(SVG + "title").text).group(1))
             for e in g] for g in series]


@pytest.mark.parametrize("what,cases", [("plaintext_sensitivity", "changed octets"),
                                        ("key_sensitivity", "flipped key bits")])
@pytest.mark.parametrize("rate", ["npcr", "uaci"])
def test_rate_points_are_the_values_behind_the_summary_rows(gray, colour, what, cases, rate):
    for analysis in (gray, colour):
        rows = {(r.id, r.plane): r for r in analysis.rows}
        values = _rate_points(analysis.figure_svgs()[f"{what}_{rate}.svg"])
        labels = ["gray"] if len(values) == 1 else ["R", "G", "B"]
        assert len(values) == len(labels)
        for label, points in zip(labels, values):
            mean = rows[(f"{rate}_{what}_mean", label)]
            passing = rows[(f"{rate}_{what}_cases_passing", label)]
            note = re.match(rf"over (\d+) {cases}: minimum ([0-9.]+) %, maximum ([0-9.]+) %",
                            mean.note)
            assert note, mean.note
            assert len(points) == int(note.group(1))
            assert np.mean(points) == pytest.approx(mean.value, abs=6e-5)
            assert f"{min(points):.4f}" == note.group(2)
            assert f"{max(points):.4f}" == note.group(3)
            if rate == "npcr":
                bound = float(re.search(r"above N\* = ([0-9.]+) %", passing.note).group(1))
                # Values within 1e-4 of the bound are not decided by 4 decimals.
                assert sum(p > bound + 1e-4 for p in points) <= passing.value <= \
                    sum(p > bound - 1e-4 for p in points)


def test_robustness_points_are_the_reports_numbers(colour):
    root = ET.fromstring(colour.figure_svgs()["robustness_psnr.svg"])
    titles = {c.find(SVG + "title").text for c in root.iter(SVG + "circle")
              if c.find(SVG + "title") is not None}
    wanted = {f"{d.damage}, {plane}: {psnr:.2f} dB" for d in colour.robustness
              for plane, psnr in zip(d.planes, d.psnr)}
    assert titles == wanted and len(wanted) == 3 * len(colour.robustness)


def test_the_tool_writes_the_same_figures(tool, tmp_path, gray_image, gray):
    image = tmp_path / "crop.png"
    chaosmix.write_image(image, gray_image)
    out = tmp_path / "figures"
    subprocess.run([tool, "analyze", "--cipher", "fold", "--rounds", "3", "--key", DEMO_KEY,
                    "--seed", "4", "--positions", "30", str(image), "--figures", str(out)],
                   check=True, capture_output=True)
    assert sorted(os.listdir(out)) == sorted(documented_names(1))
    for name, svg in gray.figure_svgs().items():
        assert (out / name).read_text(encoding="utf-8") == svg, name


@pytest.mark.parametrize("kind", [str, bytes, pathlib.Path])
def test_figures_writes_the_files_and_returns_the_paths(tmp_path, gray, kind):
    directory = tmp_path / "figs"
    given = kind(os.fsencode(directory)) if kind is bytes else kind(str(directory))
    (tmp_path / "figs").mkdir()
    (directory / "notes.txt").write_text("mine")
    (directory / "histogram_plain.svg").write_text("old")
    paths = gray.figures(given)
    expected_type = bytes if kind is bytes else str
    assert all(type(p) is expected_type for p in paths)
    assert [os.path.basename(os.fsdecode(p)) for p in paths] == documented_names(1)
    svgs = gray.figure_svgs()
    for path in paths:
        assert pathlib.Path(os.fsdecode(path)).read_text(encoding="utf-8") == \
            svgs[os.path.basename(os.fsdecode(path))]
    assert (directory / "notes.txt").read_text() == "mine"  # nothing else touched
    assert sorted(os.listdir(directory)) == sorted(documented_names(1) + ["notes.txt"])


def test_figures_creates_the_directory_but_not_its_parents(tmp_path, gray):
    assert len(gray.figures(tmp_path / "new")) == len(documented_names(1))
    with pytest.raises(FileNotFoundError):
        gray.figures(tmp_path / "missing" / "new")
    assert not (tmp_path / "missing").exists()
    (tmp_path / "file").write_text("x")
    with pytest.raises(NotADirectoryError):
        gray.figures(tmp_path / "file")
    assert (tmp_path / "file").read_text() == "x"
    (tmp_path / "blocked").mkdir()
    (tmp_path / "blocked" / "robustness_psnr.svg").mkdir()  # a name that is no regular file
    with pytest.raises(OSError, match="robustness_psnr.svg"):
        gray.figures(tmp_path / "blocked")
    with pytest.raises(TypeError):
        gray.figures(3)


def test_a_figure_renders_in_chromium(tmp_path, gray):
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        pytest.skip("chromium is not installed (scripts/bootstrap installs it)")
    for name in ("histogram_cipher.svg", "plaintext_sensitivity_npcr.svg"):
        svg = gray.figure_svgs()[name]
        root = ET.fromstring(svg)
        width, height = round(float(root.get("width"))), round(float(root.get("height")))
        path = tmp_path / name
        path.write_text(svg, encoding="utf-8")
        shot = tmp_path / (name + ".png")
        with tempfile.TemporaryDirectory() as profile:
            subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu",
                            "--hide-scrollbars", "--no-first-run", "--disable-sync",
                            "--disable-background-networking", "--disable-component-update",
                            f"--user-data-dir={profile}", f"--window-size={width},{height}",
                            f"--screenshot={shot}", path.as_uri()],
                           check=True, capture_output=True, timeout=120)
        with Image.open(shot) as im:
            assert im.size == (width, height)
            pixels = np.asarray(im.convert("L"))
        # White paper with dark marks: the axes, the labels and the data.
        assert np.mean(pixels > 245) > 0.5
        assert np.mean(pixels < 100) > 0.01, name
        # The data is drawn inside the frame: some dark pixels in the plot's middle band.
        middle = pixels[height // 4: 3 * height // 4, width // 4: 3 * width // 4]
        assert np.mean(middle < 160) > 0.002, name


def test_a_cipher_of_ones_own_gets_the_figures():
    class Xor:
        def encrypt(self, image, key):
            return image ^ np.resize(np.frombuffer(key, np.uint8), image.size).reshape(image.shape)

        decrypt = encrypt

    image = np.random.default_rng(5).integers(0, 256, size=(40, 48, 3), dtype=np.uint8)
    report = chaosmix.analyze(image, Xor(), key=bytes(range(3)), positions=6)
    svgs = report.figure_svgs()
    assert list(svgs) == documented_names(3)
    # One point per key change (24 bits of the key) and per changed octet (6 + 2), per plane.
    assert [len(s) for s in _rate_points(svgs["key_sensitivity_npcr.svg"])] == [24] * 3
    assert [len(s) for s in _rate_points(svgs["plaintext_sensitivity_uaci.svg"])] == [8] * 3
