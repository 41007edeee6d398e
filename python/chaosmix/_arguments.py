# SPDX-License-Identifier: BSD-3-Clause
"""Checking the arguments every function takes: images, round counts, keys and shapes.

Every check raises TypeError for a value of the wrong kind and ValueError for a value of the
right kind that is out of range, with a message that says what is wrong. Nothing here copies an
image except the rare element types the compiled module does not read directly (float16, long
double, non-native byte order).
"""

from __future__ import annotations

import operator
from typing import Any, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _chaosmix

#: Anything that numpy turns into an image array: an ndarray, what PIL, imageio, scikit-image or
#: OpenCV give, or nested sequences of numbers.
ImageLike = npt.ArrayLike
#: A key: 16 integers 0..255 (sequence or array), 16 bytes, or the tool's text forms.
KeyLike = Union[str, bytes, bytearray, memoryview, Sequence[int], npt.NDArray[Any]]

MAX_ROUNDS = 2**31 - 1

# Element types the compiled module reads in place.
_DIRECT = {np.dtype(t) for t in (np.uint8, np.int8, np.uint16, np.int16, np.uint32, np.int32,
                                  np.uint64, np.int64, np.float32, np.float64)}


def _position(index: Tuple[int, ...]) -> str:
    return "[" + ", ".join(str(int(i)) for i in index) + "]"


def image_array(image: ImageLike, name: str = "image") -> np.ndarray:
    """The image as an array of shape (H, W), (H, W, 1) or (H, W, 3) of a type the compiled
    module reads; its values are checked there (integers 0..255)."""
    if isinstance(image, (str, bytes, bytearray)):
        raise TypeError(f"{name} must be an array of numbers, not {type(image).__name__}")
    try:
        array = np.asarray(image)
    except (ValueError, TypeError) as e:
        raise TypeError(f"{name} cannot be read as an array of numbers: {e}") from None
    kind = array.dtype.kind
    if kind == "b":
        raise TypeError(f"{name} is a boolean array; the ciphers take integers 0..255 "
                        "(for a black-and-white image use image.astype(numpy.uint8) * 255)")
    if kind == "c":
        raise TypeError(f"{name} is a complex array; the ciphers take integers 0..255")
    if kind not in "iuf":
        raise TypeError(f"{name} has elements of type {array.dtype} "
                        f"({'objects' if kind == 'O' else 'not numbers'}); "
                        "the ciphers take integers 0..255 in an integer or floating array")
    if array.ndim not in (2, 3):
        raise ValueError(f"{name} has {array.ndim} dimension{'s' if array.ndim != 1 else ''} "
                         f"(shape {array.shape}); an image has shape (H, W) gray, (H, W, 1) "
                         "or (H, W, 3) colour")
    if array.ndim == 3 and array.shape[2] not in (1, 3):
        hint = " (drop the alpha plane with image[..., :3])" if array.shape[2] == 4 else ""
        raise ValueError(f"{name} has {array.shape[2]} planes (shape {array.shape}); the "
                         f"ciphers take 1 plane (gray) or 3 (colour){hint}")
    if array.size == 0:
        raise ValueError(f"{name} is empty (shape {array.shape}); it needs at least one cell")
    if int(array.shape[0]) * int(array.shape[1]) > _chaosmix.max_cells:
        raise ValueError(_chaosmix.too_large_message)
    if array.dtype in _DIRECT:
        return array
    if kind == "f":
        # float16 and long double: check exactly in their own type, then convert losslessly.
        bad = ~((array >= 0) & (array <= 255) & (np.floor(array) == array))
        if bad.any():
            where = tuple(np.argwhere(bad)[0])
            raise ValueError(f"{name} element {_position(where)} is {array[where]!r}; "
                             "the ciphers take integers 0..255")
        return array.astype(np.uint8)
    # An integer type in the other byte order.
    return array.astype(array.dtype.newbyteorder("="))


def planes_of(array: np.ndarray) -> int:
    return 1 if array.ndim == 2 else int(array.shape[2])


def check_rounds(rounds: Any) -> int:
    """The round count as an int: an integer 1..2147483647 (bool and float are refused)."""
    if isinstance(rounds, (bool, np.bool_)):
        raise TypeError("rounds must be an integer >= 1, not a bool")
    try:
        count = operator.index(rounds)
    except TypeError:
        raise TypeError(f"rounds must be an integer >= 1, not {type(rounds).__name__}") from None
    if count < 1:
        raise ValueError(f"rounds is {count}; it must be at least 1 "
                         "(decrypt with the count used to encrypt)")
    if count > MAX_ROUNDS:
        raise ValueError(f"rounds is {count}; it must be at most {MAX_ROUNDS}")
    return count


_KEY_FORMS = ("a key is 16 integers 0..255 (a sequence or array), 16 bytes, or a text of "
              "32 hex digits or 16 comma-separated integers")


def key_octets(key: KeyLike) -> bytes:
    """The key's 16 octets, octet 0 first."""
    if isinstance(key, str):
        return _chaosmix.parse_key(key)
    if isinstance(key, (bytes, bytearray, memoryview)):
        octets = bytes(key)
        if len(octets) != 16:
            raise ValueError(f"the key has {len(octets)} octets; it needs 16")
        return octets
    if key is None or isinstance(key, (int, float, complex, bool, np.generic)):
        raise TypeError(f"the key cannot be {type(key).__name__}: {_KEY_FORMS}")
    try:
        values = np.asarray(key)
    except (ValueError, TypeError):
        raise TypeError(f"the key cannot be read as numbers: {_KEY_FORMS}") from None
    if values.dtype.kind not in "iuf" or values.ndim == 0:
        raise TypeError(f"the key holds {values.dtype} values: {_KEY_FORMS}")
    if values.size != 16:
        raise ValueError(f"the key has {values.size} value{'s' if values.size != 1 else ''}; "
                         "it needs 16")
    flat = values.reshape(-1)  # row by row, as the Octave functions read a key matrix
    for i, v in enumerate(flat):
        if not (0 <= v <= 255 and v == int(v)):
            raise ValueError(f"key value {i + 1} is {v!r}; key values are integers 0..255")
    return bytes(int(v) for v in flat)


def check_shape(shape: Any) -> Tuple[int, int, int]:
    """(rows, columns, planes) from a shape (H, W), (H, W, 1) or (H, W, 3)."""
    if isinstance(shape, (str, bytes)) or not isinstance(shape, Sequence):
        try:
            shape = tuple(shape)
        except TypeError:
            raise TypeError(f"shape must be a tuple (H, W) or (H, W, planes), not "
                            f"{type(shape).__name__}") from None
    if len(shape) not in (2, 3):
        raise ValueError(f"shape {tuple(shape)} has {len(shape)} extents; "
                         "it needs (H, W) or (H, W, planes)")
    extents = []
    for s in shape:
        if isinstance(s, (bool, np.bool_)):
            raise TypeError("shape extents must be integers, not bool")
        try:
            extents.append(operator.index(s))
        except TypeError:
            raise TypeError(f"shape extents must be integers, not {type(s).__name__}") from None
    if extents[0] < 1 or extents[1] < 1:
        raise ValueError(f"shape {tuple(extents)} is empty; it needs at least one cell")
    planes = extents[2] if len(extents) == 3 else 1
    if planes not in (1, 3):
        raise ValueError(f"shape {tuple(extents)} has {planes} planes; "
                         "the ciphers take 1 (gray) or 3 (colour)")
    return extents[0], extents[1], planes


def check_seed(seed: Any) -> int:
    """The analysis seed as an int 0..2**64-1 (bool is refused)."""
    if isinstance(seed, (bool, np.bool_)) or not isinstance(seed, (int, np.integer)):
        raise TypeError(f"seed must be an integer, not {type(seed).__name__}")
    if not 0 <= int(seed) < 2**64:
        raise ValueError(f"seed is {seed}; it must be 0..2**64-1")
    return int(seed)
