# SPDX-License-Identifier: BSD-3-Clause
"""The chosen-plaintext attack through Python: it reads an unseen image of chaosmix's own ciphers
(one round and, within their reach, more) and of a user's cipher written here in numpy, with any callable as the oracle;
what the oracle raises or answers wrongly reaches the caller as it should."""

from __future__ import annotations

import gc
import threading

import numpy as np
import pytest

import chaosmix
from chaosmix.attack import plan_attack

KEYS = ("3a915c07e24fb816d36e29a471c50b59", "000102030405060708090a0b0c0d0e0f",
        "ffeeddccbbaa99887766554433221100")
# A key whose cube permutation is not one-to-one at 40 x 41 (108 cells unreached).
LOSSY_KEY = "ad403afadf3170802c94533b9be2118a"


def own_oracle(cipher, rounds, key, calls):
    def encrypt(image):
        calls.append(image)
        if cipher == "cube":
            return chaosmix.cube_encrypt(image, rounds, key, allow_lossy=True)
        return chaosmix.fold_encrypt(image, rounds, key)
    return encrypt


def unseen(shape, seed):
    return np.random.default_rng(seed).integers(0, 256, shape, dtype=np.uint8)


@pytest.mark.parametrize("cipher,shape,key", [
    ("fold", (37, 53), KEYS[0]),
    ("fold", (256, 300), KEYS[1]),           # 76800 cells: three base-256 digits
    ("fold", (1, 1), KEYS[2]),
    ("fold", (31, 29, 3), KEYS[1]),
    ("fold", (200, 330, 3), KEYS[0]),
    ("fold", (16, 16, 1), KEYS[2]),
    ("cube", (40, 41), KEYS[0]),
    ("cube", (64, 96), KEYS[2]),
])
def test_one_round_of_chaosmix_is_read_without_the_key(cipher, shape, key):
    calls = []
    oracle = own_oracle(cipher, 1, key, calls)
    recovered = chaosmix.chosen_plaintext_attack(cipher, 1, oracle, shape)
    plan = recovered.plan
    assert plan.covered and plan.method == "one round" and plan.limitation == ""
    assert recovered.chosen_images == plan.chosen_images == len(calls)
    assert plan == plan_attack(cipher, 1, shape)
    for image in calls:
        assert image.shape == shape and image.dtype == np.uint8 and image.flags.c_contiguous
    for seed in (1, 2):
        plain = unseen(shape, seed)
        decryption = recovered.decrypt(oracle(plain))
        assert decryption.image.shape == shape and decryption.image.dtype == np.uint8
        assert decryption.recovered.shape == shape[:2] and decryption.recovered.all()
        assert decryption.lost_cells == 0
        np.testing.assert_array_equal(decryption.image, plain)


def test_a_lossy_cube_permutation_loses_exactly_the_overwritten_cells():
    shape = (40, 41)
    assert not chaosmix.CubeCipher(LOSSY_KEY, shape).one_to_one
    oracle = own_oracle("cube", 1, LOSSY_KEY, [])
    recovered = chaosmix.chosen_plaintext_attack("cube", 1, oracle, shape)
    plain = unseen(shape, 3)
    image, mask = recovered.decrypt(oracle(plain))
    lost = chaosmix.CubeCipher(LOSSY_KEY, shape).unreached
    assert int((~mask).sum()) == lost > 0
    np.testing.assert_array_equal(image[mask], plain[mask])
    assert (image[~mask] == 0).all()


def own_encrypt(cipher, image, rounds, key):
    if cipher == "cube":
        return chaosmix.cube_encrypt(image, rounds, key)
    return chaosmix.fold_encrypt(image, rounds, key)


@pytest.mark.parametrize("cipher,shape", [("fold", (12, 10)), ("fold", (9, 8, 3)),
                                          ("cube", (16, 16))])
def test_more_rounds_are_read_by_the_attacks_made_for_them(cipher, shape):
    key = KEYS[1]
    recovered = chaosmix.chosen_plaintext_attack(cipher, 3, own_oracle(cipher, 3, key, []),
                                                 shape)
    # Nothing else holds the oracle now, and some of these decryptions ask it again.
    gc.collect()
    assert recovered.plan.covered and recovered.plan.method != "one round"
    for seed in (4, 5):
        plain = unseen(shape, seed)
        decryption = recovered.decrypt(own_encrypt(cipher, plain, 3, key))
        np.testing.assert_array_equal(decryption.image, plain)


@pytest.mark.parametrize("rounds,shape,key", [
    (2, (65, 65), KEYS[0]), (2, (130, 97, 3), KEYS[1]),
    (3, (72, 80), KEYS[2]), (3, (80, 72, 3), KEYS[0])])
def test_two_and_three_fold_rounds_are_read_from_the_fold_orders_above_4096_cells(rounds, shape,
                                                                                   key):
    calls = []
    recovered = chaosmix.chosen_plaintext_attack("fold", rounds,
                                                 own_oracle("fold", rounds, key, calls), shape)
    gc.collect()
    assert recovered.plan.covered and recovered.plan.method == "fold, the fold orders"
    assert recovered.chosen_images == len(calls) >= recovered.plan.chosen_images
    plain = unseen(shape, 6)
    decryption = recovered.decrypt(chaosmix.fold_encrypt(plain, rounds, key))
    np.testing.assert_array_equal(decryption.image, plain)
    assert decryption.recovered.all()


def test_more_rounds_beyond_the_attacks_reach_are_not_covered_and_the_attack_fails():
    shape = (65, 65)  # more cells than the fold attacks on four or more rounds take
    recovered = chaosmix.chosen_plaintext_attack("fold", 4, own_oracle("fold", 4, KEYS[0], []),
                                                 shape)
    assert not recovered.plan.covered
    assert recovered.plan.limitation != ""
    plain = unseen(shape, 4)
    decrypted = recovered.decrypt(chaosmix.fold_encrypt(plain, 4, KEYS[0])).image
    assert np.count_nonzero(decrypted == plain) < plain.size // 2


class ToyCipher:
    """A user's own one-round cipher in numpy: a permutation of the cells, a per-cell
    add-then-XOR keystream (gray; colour only XORs), a constant per octet and an XOR chain,
    per plane, in column-major cell order."""

    def __init__(self, shape, seed):
        rng = np.random.default_rng(seed)
        self.shape = shape
        self.rows, self.columns = shape[:2]
        self.planes = shape[2] if len(shape) == 3 else 1
        cells = self.rows * self.columns
        self.source = rng.permutation(cells)
        self.add = (rng.integers(0, 256, cells, dtype=np.uint16) if self.planes == 1
                    else np.zeros(cells, np.uint16))
        self.xor = rng.integers(0, 256, (self.planes, cells), dtype=np.uint16)

    def encrypt(self, image):
        octets = np.asarray(image, np.uint16).reshape(self.rows, self.columns, self.planes)
        host = octets.transpose(2, 1, 0).reshape(self.planes, -1)  # cell = row + rows * column
        moved = host[:, self.source]
        mixed = ((moved + self.add) % 256) ^ self.add ^ self.xor
        chained = np.bitwise_xor.accumulate(mixed, axis=1).astype(np.uint8)
        out = chained.reshape(self.planes, self.columns, self.rows).transpose(2, 1, 0)
        return out.reshape(self.shape)


@pytest.mark.parametrize("shape,seed,answer", [
    ((23, 17), 1, lambda c: c),
    ((300, 260), 2, lambda c: c.astype(np.float64)),   # any type holding integers 0..255
    ((19, 33, 3), 3, np.asfortranarray),
    ((150, 120, 3), 4, lambda c: c.astype(np.int32)),
])
def test_a_users_own_cipher_is_read_without_its_key(shape, seed, answer):
    toy = ToyCipher(shape, seed)
    recovered = chaosmix.chosen_plaintext_attack("fold", 1, lambda im: answer(toy.encrypt(im)),
                                                 shape)
    for s in (10, 11):
        plain = unseen(shape, s)
        image, mask = recovered.decrypt(toy.encrypt(plain))
        assert mask.all()
        np.testing.assert_array_equal(image, plain)


class OracleFault(Exception):
    pass


@pytest.mark.parametrize("failing_call", [1, 3])
def test_an_exception_from_the_oracle_reaches_the_caller_unchanged(failing_call):
    raised = OracleFault("the oracle is offline")
    calls = []

    def oracle(image):
        calls.append(image)
        if len(calls) == failing_call:
            raise raised
        return chaosmix.fold_encrypt(image, 1, KEYS[0])

    with pytest.raises(OracleFault) as info:
        chaosmix.chosen_plaintext_attack("fold", 1, oracle, (20, 30))
    assert info.value is raised
    assert len(calls) == failing_call
    # The interpreter is in a sound state afterwards: the attack runs again.
    assert chaosmix.chosen_plaintext_attack(
        "fold", 1, own_oracle("fold", 1, KEYS[0], []), (20, 30)).plan.covered


@pytest.mark.parametrize("answer,error,words", [
    (lambda c: c[:, :-1], ValueError, "shape"),
    (lambda c: c.T, ValueError, "shape"),
    (lambda c: c[:, :, np.newaxis], ValueError, "shape"),
    (lambda c: c.reshape(-1), ValueError, "dimension"),
    (lambda c: None, TypeError, "None"),
    (lambda c: c.astype(bool), TypeError, "boolean"),
    (lambda c: c.astype(np.complex128), TypeError, "complex"),
    (lambda c: c.astype(str), TypeError, "type"),
    (lambda c: c.astype(np.int16) + 256, ValueError, "0..255"),
    (lambda c: c + 0.5, ValueError, "0..255"),
])
def test_a_wrong_answer_from_the_oracle_is_a_clear_error(answer, error, words):
    def oracle(image):
        return answer(chaosmix.fold_encrypt(image, 1, KEYS[0]))

    with pytest.raises(error, match=words):
        chaosmix.chosen_plaintext_attack("fold", 1, oracle, (12, 14))


def fold_oracle(image):
    return chaosmix.fold_encrypt(image, 1, KEYS[0])


@pytest.mark.parametrize("args,error", [
    (("aes", 1, fold_oracle, (8, 8)), ValueError),
    ((None, 1, fold_oracle, (8, 8)), TypeError),
    (("fold", 0, fold_oracle, (8, 8)), ValueError),
    (("fold", 1.0, fold_oracle, (8, 8)), TypeError),
    (("fold", 1, "not callable", (8, 8)), TypeError),
    (("fold", 1, fold_oracle, (8, 8, 2)), ValueError),
    (("fold", 1, fold_oracle, (0, 8)), ValueError),
    (("fold", 1, fold_oracle, (8,)), ValueError),
    (("fold", 1, fold_oracle, 8), TypeError),
    (("cube", 1, fold_oracle, (8, 8, 3)), ValueError),
])
def test_bad_arguments_are_refused_before_the_oracle_is_asked(args, error):
    with pytest.raises(error):
        chaosmix.chosen_plaintext_attack(*args)


def test_decrypt_takes_only_the_attacked_shape():
    recovered = chaosmix.chosen_plaintext_attack("fold", 1, fold_oracle, (8, 10))
    for wrong in (np.zeros((10, 8), np.uint8), np.zeros((8, 10, 1), np.uint8)):
        with pytest.raises(ValueError, match="shape"):
            recovered.decrypt(wrong)
    with pytest.raises(ValueError, match="0..255"):
        recovered.decrypt(np.full((8, 10), 300))


def test_attacks_in_two_threads_at_once_each_read_their_image():
    # Each attack releases the interpreter lock and takes it back for its oracle calls; two at
    # once must neither block each other nor mix their answers.
    results = {}

    def attack(name, cipher, shape, key):
        oracle = own_oracle(cipher, 1, key, [])
        recovered = chaosmix.chosen_plaintext_attack(cipher, 1, oracle, shape)
        plain = unseen(shape, 7)
        results[name] = np.array_equal(recovered.decrypt(oracle(plain)).image, plain)

    threads = [threading.Thread(target=attack, args=("a", "fold", (300, 310, 3), KEYS[0])),
               threading.Thread(target=attack, args=("b", "cube", (256, 256), KEYS[1]))]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    assert results == {"a": True, "b": True}
