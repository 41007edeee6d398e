# SPDX-License-Identifier: BSD-3-Clause
"""Robustness and differentials through Python, checked against the ciphers and the single
measurements computed here case by case."""

from __future__ import annotations

import math

import numpy as np
import pytest

import chaosmix
from chaosmix.analysis import DAMAGE_KINDS, Damage, standard_damages
from conftest import DEMO_KEY


def image(shape, seed=1):
    return np.random.default_rng(seed).integers(0, 256, shape, dtype=np.uint8)


def psnr(a, b):
    error = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return math.inf if error == 0 else 10 * math.log10(255.0 ** 2 / error)


def planes(array):
    return [array] if array.ndim == 2 else [array[:, :, p] for p in range(array.shape[2])]


def test_the_standard_damages():
    damages = standard_damages()
    assert [d.kind for d in damages] == ["salt_and_pepper"] * 5 + ["gaussian_noise"] * 3 + \
        ["occlusion_centre"] * 3 + ["occlusion_top_left"] * 3
    assert [d.level for d in damages[:8]] == [0.001, 0.005, 0.01, 0.05, 0.1, 0.0001, 0.001, 0.01]
    assert {d.kind for d in damages} == set(DAMAGE_KINDS)


@pytest.mark.parametrize("cipher,rounds,shape", [("fold", 2, (48, 40)),
                                                ("fold", 1, (33, 35, 3)),
                                                ("fold", 3, (24, 24, 1)),
                                                ("cube", 2, (40, 44))])
def test_each_damaged_cipher_image_decrypts_to_the_reported_image(cipher, rounds, shape):
    plain = image(shape)
    results = chaosmix.robustness(plain, cipher, rounds, DEMO_KEY, seed=9)
    assert [r.damage for r in results] == list(standard_damages())
    cipher_image = getattr(chaosmix, f"{cipher}_encrypt")(plain, rounds, DEMO_KEY)
    decrypt = getattr(chaosmix, f"{cipher}_decrypt")
    for r in results:
        assert r.damaged_cipher.shape == r.decrypted.shape == shape
        assert r.damaged_cipher.dtype == r.decrypted.dtype == np.uint8
        np.testing.assert_array_equal(r.decrypted, decrypt(r.damaged_cipher, rounds, DEMO_KEY))
        # Decryption is one-to-one: the plain image comes back exactly when nothing was hit.
        assert np.array_equal(r.damaged_cipher, cipher_image) == np.array_equal(r.decrypted, plain)
        assert len(r.psnr) == len(r.ssim) == len(r.planes) == (3 if len(shape) == 3 and
                                                               shape[2] == 3 else 1)
        for value, similarity, p, d in zip(r.psnr, r.ssim, planes(plain), planes(r.decrypted)):
            assert value == pytest.approx(psnr(p, d), rel=1e-12)
            assert (similarity == 1.0) == np.array_equal(p, d) and similarity <= 1.0
        if r.damage.kind == "occlusion_top_left":
            side = [math.floor(n * math.sqrt(r.damage.level) + 0.5) for n in shape[:2]]
            block = r.damaged_cipher[:side[0], :side[1]]
            assert (block == 0).all()
            rest = r.damaged_cipher.copy()
            rest[:side[0], :side[1]] = cipher_image[:side[0], :side[1]]
            np.testing.assert_array_equal(rest, cipher_image)


def test_damage_i_draws_from_seed_plus_i_and_repeats_exactly():
    plain = image((30, 30, 3), 2)
    damages = standard_damages()
    results = chaosmix.robustness(plain, "fold", 1, DEMO_KEY, seed=100)
    for i in (0, 5, 7):
        alone = chaosmix.robustness(plain, "fold", 1, DEMO_KEY, seed=100 + i,
                                    damages=[(damages[i].kind, damages[i].level)])
        np.testing.assert_array_equal(alone[0].damaged_cipher, results[i].damaged_cipher)
        assert alone[0].psnr == results[i].psnr and alone[0].ssim == results[i].ssim
    other = chaosmix.robustness(plain, "fold", 1, DEMO_KEY, seed=101, damages=[damages[0]])
    assert not np.array_equal(other[0].damaged_cipher, results[0].damaged_cipher)


def test_no_damage_gives_the_plain_image_back():
    plain = image((20, 22))
    (r,) = chaosmix.robustness(plain, "fold", 2, DEMO_KEY, damages=[Damage("gaussian_noise", 0)])
    np.testing.assert_array_equal(r.decrypted, plain)
    assert r.psnr == (math.inf,) and r.ssim == (1.0,)
    small = chaosmix.robustness(image((8, 8)), "fold", 1, DEMO_KEY,
                                damages=[("salt_and_pepper", 0.5)])
    assert math.isnan(small[0].ssim[0])  # below 11 x 11


@pytest.mark.parametrize("damages,error", [
    ([("blur", 0.1)], ValueError),
    ([("salt_and_pepper", 1.5)], ValueError),
    ([("salt_and_pepper", -0.1)], ValueError),
    ([("salt_and_pepper", float("nan"))], ValueError),
    ([("salt_and_pepper", "0.1")], TypeError),
    ([("salt_and_pepper", True)], TypeError),
    ([(1, 0.1)], TypeError),
    ([0.1], TypeError),
    ([("gaussian_noise",)], TypeError),
])
def test_bad_damages_are_refused(damages, error):
    with pytest.raises(error):
        chaosmix.robustness(image((16, 16)), "fold", 1, DEMO_KEY, damages=damages)


def expected_differentials(plain, cipher, rounds, key, positions):
    """The summaries computed case by case with the single measurements."""
    def encrypt(image, rounds, key):
        if cipher == "cube":  # some flipped keys give a permutation that is not one-to-one
            return chaosmix.cube_encrypt(image, rounds, key, allow_lossy=True)
        return chaosmix.fold_encrypt(image, rounds, key)

    first = encrypt(plain, rounds, key)

    def tally(images):
        rates, failing = [], []
        for case, other in enumerate(images):
            result = chaosmix.npcr_uaci(first, other)
            rates.append(result)
            if not all(r.npcr_passed and r.uaci_passed for r in result):
                failing.append(case)
        summaries = []
        for p in range(len(rates[0])):
            npcr = [r[p].npcr for r in rates]
            uaci = [r[p].uaci for r in rates]
            summaries.append((
                (sum(npcr) / len(npcr), min(npcr), max(npcr),
                 sum(r[p].npcr_passed for r in rates), len(npcr)),
                (sum(uaci) / len(uaci), min(uaci), max(uaci),
                 sum(r[p].uaci_passed for r in rates), len(uaci))))
        return summaries, failing

    changed = []
    for position in positions:
        other, at = plain.copy(), tuple(position)
        other[at] = 254 if other[at] == 255 else other[at] + 1
        changed.append(encrypt(other, rounds, key))
    octets = bytes.fromhex(key)
    flipped = []
    for bit in range(128):
        k = bytearray(octets)
        k[bit // 8] ^= 1 << (bit % 8)
        flipped.append(encrypt(plain, rounds, bytes(k)))
    return tally(changed), tally(flipped)


def as_tuple(summary):
    return (summary.npcr.mean, summary.npcr.minimum, summary.npcr.maximum,
            summary.npcr.passing, summary.npcr.count,
            summary.uaci.mean, summary.uaci.minimum, summary.uaci.maximum,
            summary.uaci.passing, summary.uaci.count)


@pytest.mark.parametrize("cipher,rounds,shape,positions", [("fold", 3, (16, 18, 3), 12),
                                                          ("fold", 1, (20, 16), 8),
                                                          ("cube", 2, (16, 16), 5)])
def test_differentials_agree_with_each_case_measured_alone(cipher, rounds, shape, positions):
    plain = image(shape, 5)
    result = chaosmix.differentials(plain, cipher, rounds, DEMO_KEY, seed=3, positions=positions)
    changed = result.changed_positions
    assert changed.shape == (positions + 2, len(shape))
    assert tuple(changed[0]) == (0,) * len(shape)
    assert tuple(changed[1]) == tuple(s - 1 for s in shape)
    assert len({tuple(p) for p in changed}) == len(changed)
    (plain_expected, plain_failing), (key_expected, key_failing) = expected_differentials(
        plain, cipher, rounds, DEMO_KEY, changed)
    for got, want in ((result.plaintext, plain_expected), (result.key, key_expected)):
        assert [p.plane for p in got] == (["R", "G", "B"] if len(shape) == 3 else ["gray"])
        for plane, expected in zip(got, want):
            assert as_tuple(plane) == pytest.approx(expected[0] + expected[1], rel=1e-12)
    np.testing.assert_array_equal(result.failing_positions,
                                  changed[plain_failing].reshape(-1, len(shape)))
    assert result.failing_key_bits == tuple(key_failing)


def test_the_seed_draws_the_positions_and_small_images_change_every_octet():
    plain = image((30, 30))
    a = chaosmix.differentials(plain, "fold", 2, DEMO_KEY, seed=1, positions=4)
    b = chaosmix.differentials(plain, "fold", 2, DEMO_KEY, seed=2, positions=4)
    assert not np.array_equal(a.changed_positions, b.changed_positions)
    assert a.plaintext[0].npcr.count == 6 and a.key[0].npcr.count == 128
    tiny = chaosmix.differentials(image((2, 2, 1)), "fold", 1, DEMO_KEY, positions=100)
    assert sorted(map(tuple, tiny.changed_positions)) == \
        [(r, c, 0) for r in range(2) for c in range(2)]
    one = chaosmix.differentials(image((1, 1)), "fold", 1, DEMO_KEY, positions=0)
    assert one.changed_positions.tolist() == [[0, 0]]


@pytest.mark.parametrize("kwargs,error", [
    ({"positions": -1}, ValueError),
    ({"positions": 2.0}, TypeError),
    ({"positions": True}, TypeError),
    ({"seed": -1}, ValueError),
    ({"cipher": "cube", "image": image((8, 8, 3))}, ValueError),
    ({"cipher": "des"}, ValueError),
    ({"rounds": 0}, ValueError),
    ({"key": b"short"}, ValueError),
])
def test_bad_differentials_arguments_are_refused(kwargs, error):
    args = {"image": image((8, 8)), "cipher": "fold", "rounds": 1, "key": DEMO_KEY}
    args.update(kwargs)
    call = {k: args.pop(k) for k in ("image", "cipher", "rounds", "key")}
    with pytest.raises(error):
        chaosmix.differentials(call["image"], call["cipher"], call["rounds"], call["key"], **args)
