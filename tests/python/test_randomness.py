# SPDX-License-Identifier: BSD-3-Clause
"""chaosmix.randomness.run: NIST SP 800-22's worked examples, the tool's JSON value for value,
every input form, the splitting into sequences and the refusals."""

from __future__ import annotations

import json
import subprocess

import numpy as np
import pytest

import chaosmix
from chaosmix import randomness
from conftest import DATA_DIR, DEMO_KEY, SOURCE_DIR, host_octets

E_BITS = SOURCE_DIR / "tests" / "analysis" / "randomness" / "e-1e6.bin"
# The first 100 bits of pi's binary expansion (the document's epsilon).
PI_100 = ("11001001000011111101101010100010001000010110100011"
          "00001000110100110001001100011001100010100010111000")


@pytest.fixture(scope="module")
def e_octets() -> bytes:
    octets = E_BITS.read_bytes()
    assert len(octets) == 125000
    return octets


def p_values(result, name):
    (values,) = result.test(name).p_values  # one sequence
    return values


# The document's worked examples on 10^6 bits of e, in the arithmetic each was printed in
# (reference: the program's; corrected: the document's formulas), where the suite runs them.
E_EXAMPLES = [
    ({}, False, "overlapping_template", {0: 0.110434}),
    ({}, True, "overlapping_template", {0: 0.159027}),
    ({"linear_complexity_m": 1000}, False, "linear_complexity", {0: 0.845406}),
    ({"linear_complexity_m": 1000}, True, "linear_complexity", {0: 0.844721}),
    ({"serial_m": 2}, False, "serial", {0: 0.843764, 1: 0.561915}),
    ({}, False, "random_excursions",
     dict(enumerate([0.573306, 0.197996, 0.164011, 0.007779,
                     0.786868, 0.440912, 0.797854, 0.778186]))),
    ({}, True, "random_excursions", {3: 0.007779, 4: 0.786868}),
    ({}, False, "random_excursions_variant",
     dict(enumerate([0.858946, 0.794755, 0.576249, 0.493417, 0.633873, 0.917283,
                     0.934708, 0.816012, 0.826009, 0.137861, 0.200642, 0.441254,
                     0.939291, 0.505683, 0.445935, 0.512207, 0.538635, 0.593930]))),
]


@pytest.mark.parametrize("parameters,corrected,name,expected", E_EXAMPLES)
def test_worked_examples_on_the_bits_of_e(e_octets, parameters, corrected, name, expected):
    result = randomness.run(e_octets, corrected=corrected, **parameters)
    assert (result.bits_per_sequence, result.sequences) == (1000000, 1)
    values = p_values(result, name)
    for index, p in expected.items():
        assert values[index] == pytest.approx(p, abs=1e-6), index


def test_worked_examples_on_short_sequences(e_octets):
    # 2.5.8: the rank test on the first 10^5 bits of e.
    rank = randomness.run(e_octets, bits_per_sequence=100000, sequences=1)
    assert p_values(rank, "rank")[0] == pytest.approx(0.532069, abs=1e-6)
    # The examples on epsilon (100 bits of pi), as '0'/'1' text.
    pi = randomness.run(PI_100)
    assert pi.bits_per_sequence == 100
    for name, p in (("frequency", 0.109599), ("runs", 0.500798),
                    ("cumulative_sums_forward", 0.219194),
                    ("cumulative_sums_backward", 0.114866)):
        assert p_values(pi, name)[0] == pytest.approx(p, abs=1e-6), name
    # Tests whose preconditions fail at 100 bits give None, and no verdict.
    rank = pi.test("rank")
    assert rank.p_values == ((None,),)
    assert rank.proportion is None and rank.passed is None


def tool_json(tool, path, *options):
    out = subprocess.run([tool, "randomness", "--json", *options, str(path)], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def test_the_result_is_the_tools_json(tool, e_octets):
    result = randomness.run(e_octets, bits_per_sequence=100000, serial_m=5, corrected=True)
    expected = tool_json(tool, E_BITS, "--input", "binary", "--bits-per-sequence", "100000",
                         "--serial-m", "5", "--corrected")
    assert result.to_dict() == expected
    assert json.loads(result.to_json()) == expected
    assert result.sequences == 10 and len(result.tests) == 16
    assert tuple(t.name for t in result.tests) == randomness.TEST_NAMES
    for line, want in zip(result.tests, expected["tests"]):
        assert [list(p) for p in line.p_values] == want["p_values"]
        assert line.proportion == want["proportion"] and line.passed == want["passed"]
        assert line.uniformity_p == want["uniformity_p"]
        # Ten sequences: uniformity is judged wherever the test applies (universal needs more
        # than 10^5 bits, so it has no verdict).
        assert (line.uniformity_p is None) == (line.passed is None)
    assert result.test("frequency").uniformity_p is not None
    assert result.test("universal").passed is None
    assert "frequency" in result.to_text()


def test_an_image_gives_the_tools_result_for_its_file(tool, tmp_path):
    image = chaosmix.read_image(DATA_DIR / "camera.png")
    cipher = chaosmix.fold_encrypt(image, 3, DEMO_KEY)
    path = tmp_path / "camera-enc.png"
    chaosmix.write_image(path, cipher)
    result = randomness.run(np.asfortranarray(cipher), bits_per_sequence=100000)
    assert result.to_dict() == tool_json(tool, path, "--bits-per-sequence", "100000")
    assert result.test("frequency").passed is True


def test_every_input_form_gives_the_same_bits():
    rng = np.random.default_rng(5)
    image = rng.integers(0, 256, (40, 50, 3), dtype=np.uint8)
    octets = host_octets(image)
    bits = np.unpackbits(np.frombuffer(octets, np.uint8))
    text = "\n".join("".join(map(str, bits[i:i + 64])) for i in range(0, bits.size, 64))
    forms = [image, octets, bytearray(octets), memoryview(octets), bits, bits.astype(bool),
             bits.astype(np.int64).tolist(), " x" + text]
    expected = randomness.run(forms[0], serial_m=4).to_dict()
    assert expected["bits_per_sequence"] == bits.size
    for form in forms[1:]:
        assert randomness.run(form, serial_m=4).to_dict() == expected, type(form)
    # A bit count that is not a whole number of octets.
    odd = randomness.run(bits[:1001]).to_dict()
    assert odd["bits_per_sequence"] == 1001
    assert odd == randomness.run("".join(map(str, bits[:1001]))).to_dict()


@pytest.mark.parametrize("kwargs,n,m", [
    ({}, 1000000, 1),
    ({"sequences": 10}, 100000, 10),
    ({"bits_per_sequence": 300000}, 300000, 3),
    ({"bits_per_sequence": 200000, "sequences": 2}, 200000, 2),
])
def test_the_stream_is_split_as_the_tool_splits_it(e_octets, kwargs, n, m):
    result = randomness.run(e_octets, threads=2, **kwargs)
    assert (result.bits_per_sequence, result.sequences) == (n, m)
    assert all(len(t.p_values) == m for t in result.tests)
    if m > 1:  # the sequences are the stream's consecutive slices
        first = randomness.run(e_octets[:n // 8], bits_per_sequence=n)
        assert result.test("frequency").p_values[0] == first.test("frequency").p_values[0]


@pytest.mark.parametrize("data,kwargs,error,words", [
    ("", {}, ValueError, "no bits"),
    ("abc", {}, ValueError, "no bits"),
    (b"\x00" * 10, {"sequences": 81}, ValueError, "fewer than"),
    (b"\x00" * 10, {"bits_per_sequence": 81}, ValueError, "fewer than"),
    (b"\x00" * 10, {"bits_per_sequence": 0}, ValueError, "at least 1"),
    (b"\x00" * 10, {"alpha": 0}, ValueError, "alpha"),
    (b"\x00" * 10, {"alpha": 1.0}, ValueError, "alpha"),
    (b"\x00" * 10, {"alpha": "0.01"}, TypeError, "alpha"),
    (b"\x00" * 10, {"serial_m": 40}, ValueError, "serial"),
    # Values every sequence would answer with n/a, refused before the bits are read.
    (b"\x00" * 10, {"linear_complexity_m": 1000000}, ValueError, "500..5000"),
    (b"\x00" * 10, {"universal_l": 5}, ValueError, "6..16"),
    (b"\x00" * 10, {"non_overlapping_blocks": 101}, ValueError, "1..100"),
    (b"\x00" * 10, {"serial_m": -1}, ValueError, "serial_m"),
    (b"\x00" * 10, {"serial_m": 2.5}, TypeError, "serial_m"),
    (b"\x00" * 10, {"serial": 4}, TypeError, "unknown parameter"),
    (b"\x00" * 10, {"corrected": "yes"}, TypeError, "corrected"),
    (b"\x00" * 10, {"threads": -1}, ValueError, "threads"),
    (np.array([0, 1, 2]), {}, ValueError, "bit 2"),
    (np.array(["0", "1"]), {}, TypeError, "bits"),
    (np.zeros((2, 2, 2, 2), np.uint8), {}, ValueError, "dimensions"),
    (np.full((4, 4), 256), {}, ValueError, "0..255"),
    (3, {}, ValueError, "dimensions"),
])
def test_bad_input_is_refused(data, kwargs, error, words):
    with pytest.raises(error, match=words):
        randomness.run(data, **kwargs)


def test_the_html_report_is_written_atomically_and_not_over_a_file(tmp_path, e_octets):
    result = randomness.run(e_octets[:12500], sequences=10)
    path = tmp_path / "report.html"
    result.to_html(path)
    page = path.read_text(encoding="utf-8")
    assert page.startswith("<!DOCTYPE html>") and "<svg" in page and "frequency" in page
    with pytest.raises(chaosmix.ImageFileError):
        result.to_html(path)
    result.to_html(path, title="other", overwrite=True)
    assert "other" in path.read_text(encoding="utf-8")
