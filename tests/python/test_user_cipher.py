# SPDX-License-Identifier: BSD-3-Clause
"""A cipher of one's own, written in Python, through chaosmix.analyze: the whole report, its key
changes (bit flips of a bytes key, or perturb_key for any other), and the errors of a cipher
that misbehaves."""

from __future__ import annotations

import io
import json
import time

import numpy as np
import pytest

import chaosmix


class XorCipher:
    """A keystream XOR (the key repeated): no diffusion, so plaintext sensitivity fails."""
    name = "xor-demo"

    def __init__(self):
        self.calls = 0
        self.shapes = set()

    def encrypt(self, image, key):
        self.calls += 1
        self.shapes.add((image.shape, image.dtype.str))
        stream = np.resize(np.frombuffer(key, np.uint8), image.size).reshape(image.shape)
        return image ^ stream

    decrypt = encrypt


class RealKeyCipher:
    """A key of floats, as papers give x0 and mu: the stream comes from the logistic map, and
    perturb_key moves x0 by 1e-15 times (i + 1)."""

    def _stream(self, size, key):
        x, mu = key
        out = np.empty(size, np.uint8)
        for i in range(size):
            x = mu * x * (1 - x)
            out[i] = int(x * 256) % 256
        return out

    def encrypt(self, image, key):
        return image ^ self._stream(image.size, key).reshape(image.shape)

    decrypt = encrypt

    def perturb_key(self, key, i):
        return (key[0] + 1e-15 * (i + 1), key[1])


def image(shape, seed=3):
    return np.random.default_rng(seed).integers(0, 256, size=shape, dtype=np.uint8)


def fact(report, fact_id):
    return {f["id"]: f["value"] for f in json.loads(report.to_json())["facts"]}[fact_id]


@pytest.mark.parametrize("shape", [(40, 48), (40, 48, 3)])
def test_a_python_cipher_gets_the_whole_report(shape):
    cipher = XorCipher()
    report = chaosmix.analyze(image(shape), cipher, key=bytes(range(16)))
    calls_made = cipher.calls
    rows = {(row.id, row.plane) for row in report.rows}
    planes = ("gray",) if len(shape) == 2 else ("R", "G", "B")
    for metric in ("histogram_chi_square_cipher", "global_entropy_cipher",
                   "npcr_plaintext_sensitivity_cases_passing", "uaci_key_sensitivity_mean",
                   "correlation_vertical_cipher"):
        for plane in planes:
            assert (metric, plane) in rows
    assert ("round_trip_differing_octets", "") in rows
    assert not any(row_id.startswith("cube_") for row_id, _ in rows)
    assert report.title.startswith("Xor-demo cipher")
    # The cipher is given arrays of the image's own shape, uint8.
    assert cipher.shapes == {(shape, "|u1")}
    # No diffusion: a changed octet changes one octet, and the round trip is exact.
    passing = {r.plane: r for r in report.rows if r.id == "npcr_plaintext_sensitivity_cases_passing"}
    assert all(r.verdict == "fail" and r.value == 0 for r in passing.values())
    assert next(r for r in report.rows if r.id == "round_trip_differing_octets").value == 0
    # Every bit of the 16-octet key is flipped once.
    assert "(of 128)" in report.to_text()
    assert np.array_equal(report.cipher_image, cipher.encrypt(image(shape), bytes(range(16))))
    # The probes see what it is: affine over GF(2); the octet attack decrypts it without its key.
    probes = {p["id"]: p for p in report.probes}
    assert probes["gf2_affine"]["flagged"] is True
    assert probes["histogram_preserved"]["flagged"] is False
    assert report.attack is not None and report.attack.success
    assert report.calls["encrypt"] > 128 and report.calls["decrypt"] >= 1
    assert calls_made == report.calls["encrypt"] + report.calls["decrypt"]


class KeyRecorder(XorCipher):
    """Records every key it is called with."""

    def __init__(self):
        super().__init__()
        self.keys = set()

    def encrypt(self, image, key):
        self.keys.add(key)
        return super().encrypt(image, key)

    decrypt = encrypt


def flipped_bits(base, key):
    """The bits in which two keys differ, bit b of octet b // 8 counted from the least
    significant, as reports name them."""
    return [8 * o + b for o in range(len(base)) for b in range(8)
            if (base[o] ^ key[o]) >> b & 1]


@pytest.mark.parametrize("octets,bits", [(1, range(8)), (16, range(128)), (32, range(256)),
                                         (40, [i * 320 // 256 for i in range(256)])])
def test_a_bytes_key_has_its_bits_flipped_up_to_256(octets, bits):
    # The XOR repeats the key over 64 octets: every flip changes an octet or more, too few to
    # pass, so every key change is listed as failing.
    key = bytes(range(1, octets + 1))
    cipher = KeyRecorder()
    report = chaosmix.analyze(image((8, 8)), cipher, key=key)
    changes = len(bits)
    assert f"flipped key bits that fail (of {changes})" in report.facts
    failing = json.loads(report.to_json())["failing"]["key_bits"]
    assert len(failing) == changes
    # Exactly these bits were flipped, one at a time.
    changed = [flipped_bits(key, k) for k in cipher.keys if k != key]
    assert all(len(c) == 1 for c in changed)
    assert sorted(c[0] for c in changed) == list(bits)
    # The detail's key change is named by the bit it flips.
    named = report.facts["flipped key bit"]
    assert any(named == f"bit {c[0] % 8} of key octet {c[0] // 8} (from 0)" for c in changed)


def test_any_key_with_perturb_key():
    report = chaosmix.analyze(image((12, 10)), RealKeyCipher(), key=(0.3141592653589793, 3.99),
                              perturbations=12)
    assert "flipped key bits that fail (of 12)" in report.to_text()
    assert "perturb_key(key, " in report.facts["flipped key bit"]
    key_rows = [r for r in report.rows if r.id == "npcr_key_sensitivity_mean"]
    assert key_rows and key_rows[0].value > 0  # 1e-15 in x0 changes the stream


class WrongShape(XorCipher):
    def encrypt(self, image, key):
        return image[:-1]


class WrongType(XorCipher):
    def encrypt(self, image, key):
        return image.astype(np.float64)


class NotAnArray(XorCipher):
    def encrypt(self, image, key):
        return None


class Raises(XorCipher):
    def decrypt(self, image, key):
        raise ZeroDivisionError("the cipher's own failure")


@pytest.mark.parametrize("cipher,error,text", [
    (WrongShape(), ValueError, r"xor-demo\.encrypt returned an array of shape \(19, 12\) for "
                               r"an image of shape \(20, 12\)"),
    (WrongType(), ValueError, r"xor-demo\.encrypt returned an array of .*float64.* uint8"),
    (NotAnArray(), ValueError, r"xor-demo\.encrypt returned NoneType, not a numpy array"),
    (Raises(), ZeroDivisionError, "the cipher's own failure"),
    (object(), TypeError, r"no encrypt\(image, key\) method"),
])
def test_a_cipher_that_misbehaves_ends_the_analysis_with_its_name(cipher, error, text):
    with pytest.raises(error, match=text):
        chaosmix.analyze(image((20, 12)), cipher, key=bytes(16))


@pytest.mark.parametrize("kwargs,error,text", [
    ({"key": (1.0, 2.0)}, TypeError, "perturb_key"),
    ({"key": b""}, ValueError, "the key is empty"),
    ({"key": bytes(16), "rounds": 3}, TypeError, "rounds is for 'cube' and 'fold'"),
    ({}, TypeError, "give the key"),
    ({"key": bytes(16), "perturbations": 0}, ValueError, "perturbations is 0"),
])
def test_bad_arguments_for_a_cipher_of_ones_own(kwargs, error, text):
    with pytest.raises(error, match=text):
        chaosmix.analyze(image((20, 12)), XorCipher(), **kwargs)


def test_our_ciphers_still_need_rounds_and_key():
    with pytest.raises(TypeError, match="rounds must be an integer >= 1, not NoneType"):
        chaosmix.analyze(image((20, 12)), "fold", key=bytes(16))


def test_progress_tells_each_part_and_every_call():
    told = []
    cipher = XorCipher()
    report = chaosmix.analyze(image((8, 8)), cipher, key=bytes(range(16)), progress=told.append)
    assert all(isinstance(p, chaosmix.Progress) for p in told)
    assert list(dict.fromkeys(p.part for p in told)) == \
        ["cipher_image", "detail", "differentials", "robustness", "probes", "attack"]
    assert all(p.parts == 6 for p in told)
    # The last report counts every call the analysis made, as the report does.
    assert told[-1].calls == cipher.calls == report.calls["encrypt"] + report.calls["decrypt"]
    assert [p.calls for p in told] == sorted(p.calls for p in told)


def test_progress_that_raises_ends_the_analysis():
    def stop(progress):
        if progress.part == "robustness":
            raise RuntimeError("enough")
    with pytest.raises(RuntimeError, match="enough"):
        chaosmix.analyze(image((8, 8)), XorCipher(), key=bytes(range(16)), progress=stop)
    with pytest.raises(TypeError, match="progress"):
        chaosmix.analyze(image((8, 8)), "fold", 1, bytes(16), progress="yes")


def test_the_default_progress_speaks_only_on_long_runs(capsys):
    class Slow(XorCipher):
        def encrypt(self, image, key):
            time.sleep(0.005)
            return super().encrypt(image, key)
        decrypt = encrypt

    chaosmix.analyze(image((8, 8)), XorCipher(), key=bytes(range(16)))
    assert capsys.readouterr().err == ""
    shown = chaosmix.analysis.StderrProgress(after=0.2, every=0.2, stream=io.StringIO())
    chaosmix.analyze(image((8, 8)), Slow(), key=bytes(range(16)), progress=shown)
    lines = shown.stream.getvalue().splitlines()
    assert lines and all(line.startswith("chaosmix.analyze: ") for line in lines)
    assert "cipher calls" in lines[-1] and " of 6)" in lines[-1]
