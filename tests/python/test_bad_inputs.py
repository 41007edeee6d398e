# SPDX-License-Identifier: BSD-3-Clause
"""Bad images, round counts, keys and shapes: the exception type and what its text says; and
the lossy cube permutation."""

from __future__ import annotations

import warnings

import numpy as np
import pytest

import chaosmix

KEY = bytes(range(16))
GRAY = np.arange(12, dtype=np.uint8).reshape(3, 4)
LOSSY_KEY = "3050000102030405060708090a0b0c0d"  # cube permutation of 30 x 30 cells: 648 unreached


def with_value(value, dtype):
    image = np.zeros((3, 4), dtype=dtype)
    image[1, 2] = value
    return image


BAD_IMAGES = [  # image, exception, text
    (with_value(np.nan, np.float64), ValueError, r"element \[1, 2\] is nan; .*integers 0\.\.255"),
    (with_value(np.inf, np.float32), ValueError, r"element \[1, 2\] is inf"),
    (with_value(-1, np.int16), ValueError, r"element \[1, 2\] is -1;"),
    (with_value(256, np.uint16), ValueError, r"element \[1, 2\] is 256;"),
    (with_value(2.5, np.float64), ValueError, r"element \[1, 2\] is 2\.5;"),
    (with_value(-0.5, np.float16), ValueError, r"element \[1, 2\] is -0\.5"),
    (with_value(2**40, np.int64), ValueError, r"element \[1, 2\] is 1099511627776;"),
    (np.full((2, 2, 3), 300.0)[:, :, ::-1], ValueError, r"element \[0, 0, 0\] is 300;"),
    (GRAY.astype(np.complex128), TypeError, "complex"),
    (GRAY.astype(object), TypeError, "objects"),
    (GRAY.astype(str), TypeError, "not numbers"),
    (GRAY > 3, TypeError, "boolean"),
    ("an image", TypeError, "not str"),
    (b"\x00\x01", TypeError, "not bytes"),
    (np.uint8(7), ValueError, r"0 dimensions"),
    (np.arange(5, dtype=np.uint8), ValueError, r"1 dimension \(shape \(5,\)\)"),
    (np.zeros((2, 2, 3, 1), np.uint8), ValueError, "4 dimensions"),
    (np.zeros((2, 2, 2), np.uint8), ValueError, "2 planes"),
    (np.zeros((2, 2, 4), np.uint8), ValueError, r"4 planes .*image\[\.\.\., :3\]"),
    (np.zeros((0, 5), np.uint8), ValueError, "empty"),
    (np.zeros((5, 0, 3), np.uint8), ValueError, "empty"),
    ([[1, 2], [3]], TypeError, "cannot be read as an array"),
]

FUNCTIONS = [
    lambda image: chaosmix.fold_encrypt(image, 1, KEY),
    lambda image: chaosmix.fold_decrypt(image, 1, KEY),
    lambda image: chaosmix.cube_encrypt(image, 1, KEY),
    lambda image: chaosmix.cube_decrypt(image, 1, KEY),
    lambda image: chaosmix.entropy(image),
]


@pytest.mark.parametrize("image,error,text", BAD_IMAGES,
                         ids=[f"image{i}" for i in range(len(BAD_IMAGES))])
@pytest.mark.parametrize("function", FUNCTIONS, ids=["fold_enc", "fold_dec", "cube_enc",
                                                     "cube_dec", "entropy"])
def test_bad_image(function, image, error, text):
    if function in FUNCTIONS[2:4] and isinstance(image, np.ndarray) and image.ndim == 3 \
            and image.shape[2] == 3 and image.size > 0:
        # The cube functions refuse a colour image before they read its values.
        error, text = ValueError, "gray images only"
    with pytest.raises(error, match=text):
        function(image)


def test_good_values_of_every_element_type_are_taken():
    expected = chaosmix.fold_encrypt(GRAY, 2, KEY)
    for dtype in (np.int8, np.uint16, np.int16, np.uint32, np.int32, np.uint64, np.int64,
                  np.float16, np.float32, np.float64, np.longdouble, ">u2", ">f8", "<i4"):
        image = GRAY.astype(dtype)
        assert np.array_equal(chaosmix.fold_encrypt(image, 2, KEY), expected), dtype
    assert np.array_equal(chaosmix.fold_encrypt(GRAY.tolist(), 2, KEY), expected)
    edge = np.array([[0, 255], [-0.0, 255.0]])
    assert chaosmix.fold_encrypt(edge, 1, KEY).shape == (2, 2)


BAD_ROUNDS = [  # rounds, exception, text
    (0, ValueError, "rounds is 0; it must be at least 1"),
    (-3, ValueError, "rounds is -3"),
    (2**31, ValueError, "at most 2147483647"),
    (True, TypeError, "not a bool"),
    (np.bool_(True), TypeError, "not a bool"),
    (2.0, TypeError, "not float"),
    (np.float64(3), TypeError, "not float64"),
    ("3", TypeError, "not str"),
    (None, TypeError, "not NoneType"),
]


@pytest.mark.parametrize("rounds,error,text", BAD_ROUNDS)
def test_bad_rounds(rounds, error, text):
    for call in (lambda: chaosmix.fold_encrypt(GRAY, rounds, KEY),
                 lambda: chaosmix.cube_decrypt(GRAY, rounds, KEY),
                 lambda: chaosmix.FoldCipher(KEY, GRAY.shape).decrypt(GRAY, rounds),
                 lambda: chaosmix.analyze(GRAY, "fold", rounds, KEY)):
        with pytest.raises(error, match=text):
            call()


def test_numpy_integer_round_counts_are_taken():
    expected = chaosmix.fold_encrypt(GRAY, 3, KEY)
    for rounds in (np.int64(3), np.uint8(3), np.int32(3)):
        assert np.array_equal(chaosmix.fold_encrypt(GRAY, rounds, KEY), expected)


KEY_FORMS = [
    KEY, bytearray(KEY), memoryview(KEY), list(KEY), tuple(KEY), np.arange(16),
    np.arange(16, dtype=np.uint8).reshape(4, 4), np.arange(16.0),
    "000102030405060708090a0b0c0d0e0f",
    "000102030405060708090A0B0C0D0E0F", " 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15 ",
    "[0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15]",
    "0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15",
]


def test_every_key_form_gives_the_same_key():
    expected = chaosmix.fold_encrypt(GRAY, 1, KEY)
    for key in KEY_FORMS:
        assert np.array_equal(chaosmix.fold_encrypt(GRAY, 1, key), expected), repr(key)
    assert chaosmix.parse_key("[0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15]") == KEY


BAD_KEYS = [  # key, exception, text
    (bytes(15), ValueError, "15 octets; it needs 16"),
    (list(range(17)), ValueError, "17 values; it needs 16"),
    ([1] * 15 + [256], ValueError, "key value 16 is 256"),
    ([1] * 15 + [-1], ValueError, "key value 16 is -1"),
    ([1.5] + [1] * 15, ValueError, "key value 1 is 1.5"),
    ([float("nan")] * 16, ValueError, "key value 1 is nan"),
    ([True] * 16, TypeError, "bool"),
    (["a"] * 16, TypeError, "a key is 16 integers"),
    (None, TypeError, "cannot be NoneType"),
    (12345, TypeError, "cannot be int"),
    ("00010203", ValueError, "8 hex digits; it needs 32"),
    ("0001020304050607080g0a0b0c0d0e0f", ValueError, "not a hex digit"),
    ("1,2,3", ValueError, "3 values; it needs 16"),
    ("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,256", ValueError, "key value 16 is not an integer"),
    ("[1 2 3", ValueError, "does not close"),
    ("", ValueError, "the key is empty"),
]


@pytest.mark.parametrize("key,error,text", BAD_KEYS)
def test_bad_key(key, error, text):
    for call in (lambda: chaosmix.fold_encrypt(GRAY, 1, key),
                 lambda: chaosmix.CubeCipher(key, GRAY.shape)):
        with pytest.raises(error, match=text):
            call()


def test_key_texts_are_never_quoted_in_errors():
    secret = "0123456789abcdef0123456789abcdeX"
    with pytest.raises(ValueError) as info:
        chaosmix.parse_key(secret)
    assert "0123456789" not in str(info.value)
    with pytest.raises(TypeError, match="takes a str"):
        chaosmix.parse_key(KEY)


BAD_SHAPES = [  # cipher class, shape, exception, text
    (chaosmix.FoldCipher, (4,), ValueError, "1 extents"),
    (chaosmix.FoldCipher, (4, 4, 2), ValueError, "2 planes"),
    (chaosmix.FoldCipher, (0, 4), ValueError, "empty"),
    (chaosmix.FoldCipher, (4.0, 4), TypeError, "not float"),
    (chaosmix.FoldCipher, 16, TypeError, "not int"),
    (chaosmix.CubeCipher, (4, 4, 3), ValueError, "gray images only"),
]


@pytest.mark.parametrize("cls,shape,error,text", BAD_SHAPES)
def test_bad_shape(cls, shape, error, text):
    with pytest.raises(error, match=text):
        cls(KEY, shape)


def test_prepared_ciphers_take_only_their_shape():
    fold = chaosmix.FoldCipher(KEY, (3, 4))
    assert np.array_equal(fold.encrypt(GRAY[:, :, None], 2)[:, :, 0], fold.encrypt(GRAY, 2))
    for image, text in ((GRAY.T, "the image is 4 x 3 gray, but the cipher was prepared for "
                                 "3 x 4 gray"),
                        (np.zeros((3, 4, 3), np.uint8), r"3 x 4 x 3, but .* 3 x 4 gray")):
        with pytest.raises(ValueError, match=text):
            fold.encrypt(image, 1)
    colour = chaosmix.FoldCipher(KEY, (3, 4, 3))
    assert colour.shape == (3, 4, 3)
    with pytest.raises(ValueError, match="prepared for 3 x 4 x 3"):
        colour.decrypt(GRAY, 1)
    cube = chaosmix.CubeCipher(KEY, (3, 4, 1))
    assert cube.shape == (3, 4)
    with pytest.raises(ValueError, match="prepared for 3 x 4 gray"):
        cube.encrypt(np.zeros((4, 4), np.uint8), 1)


def test_too_large_for_the_cube_cipher():
    with pytest.raises(ValueError, match="at most 999999999 cells"):
        chaosmix.CubeCipher(KEY, (100000, 10000))


# An image above 2^31 - 1 cells (a broadcast array costs no memory) is refused by every function
# before anything is copied: before, the measurements copied it and ran out of memory.
HUGE = np.broadcast_to(np.uint8(0), (50000, 50000))


@pytest.mark.parametrize("call", [
    lambda: chaosmix.fold_encrypt(HUGE, 1, KEY),
    lambda: chaosmix.entropy(HUGE),
    lambda: chaosmix.local_entropy(HUGE),
    lambda: chaosmix.correlation(HUGE),
    lambda: chaosmix.histogram_chi_square(HUGE),
    lambda: chaosmix.npcr_uaci(HUGE, HUGE),
    lambda: chaosmix.analyze(HUGE, "fold", 1, KEY),
    lambda: chaosmix.write_image("never-written.png", HUGE),
], ids=["fold_encrypt", "entropy", "local_entropy", "correlation", "chi_square", "npcr_uaci",
        "analyze", "write_image"])
def test_too_large_for_any_function(call, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match="Image is too large: at most 2147483647 cells"):
        call()
    assert not any(tmp_path.iterdir())


def test_the_lossy_cube_permutation():
    image = np.arange(900, dtype=np.uint16).reshape(30, 30) % 256
    cipher = chaosmix.CubeCipher(LOSSY_KEY, image.shape)
    assert (cipher.one_to_one, cipher.unreached) == (False, 648)
    assert issubclass(chaosmix.LossyPermutationError, ValueError)
    for call in (lambda: chaosmix.cube_encrypt(image, 2, LOSSY_KEY),
                 lambda: cipher.encrypt(image, 2)):
        with pytest.raises(chaosmix.LossyPermutationError,
                           match=r"30 x 30 cells .* not one-to-one \(648 cells unreached\)"):
            call()
    encrypted = chaosmix.cube_encrypt(image, 2, LOSSY_KEY, allow_lossy=True)
    assert np.array_equal(encrypted, cipher.encrypt(image, 2, allow_lossy=True))
    with pytest.warns(chaosmix.LossyPermutationWarning, match="not the original image"):
        decrypted = chaosmix.cube_decrypt(encrypted, 2, LOSSY_KEY)
    assert not np.array_equal(decrypted, image)
    with pytest.warns(chaosmix.LossyPermutationWarning):
        assert np.array_equal(cipher.decrypt(encrypted, 2), decrypted)
    good = chaosmix.CubeCipher(KEY, image.shape)
    assert (good.one_to_one, good.unreached) == (True, 0)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert np.array_equal(good.decrypt(good.encrypt(image, 3), 3), image)


def test_help_explains_arguments_layout_errors_and_rounds():
    for function in (chaosmix.fold_encrypt, chaosmix.cube_encrypt, chaosmix.FoldCipher):
        doc = function.__doc__
        for words in ("(H, W, 3)", "memory order", "integers 0..255", "ValueError", "TypeError",
                      "Round counts", "32 hex digits", "interpreter lock"):
            assert words in doc, (function, words)
