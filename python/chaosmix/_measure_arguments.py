# SPDX-License-Identifier: BSD-3-Clause
"""The arguments shared by the measurements that encrypt and by the attack: image, cipher name,
rounds, key, seed."""

from __future__ import annotations

import operator
from typing import Any, Tuple

import numpy as np

from . import _chaosmix
from ._arguments import (ImageLike, KeyLike, check_rounds, check_seed, image_array, key_octets,
                         planes_of)

CIPHERS = ("cube", "fold")


def check_cipher(cipher: Any) -> str:
    """The cipher name, "cube" or "fold"."""
    if not isinstance(cipher, str):
        raise TypeError(f"cipher must be 'cube' or 'fold', not {type(cipher).__name__}")
    if cipher not in CIPHERS:
        raise ValueError(f"cipher is {cipher!r}; it must be 'cube' or 'fold'")
    return cipher


def cipher_arguments(image: ImageLike, cipher: str, rounds: int, key: KeyLike,
                     seed: int) -> Tuple[np.ndarray, str, int, bytes, int]:
    """The checked (array, cipher, rounds, key octets, seed); ValueError or TypeError saying
    what is wrong."""
    check_cipher(cipher)
    array = image_array(image)
    count = check_rounds(rounds)
    octets = key_octets(key)
    refusal = _chaosmix.shape_refusal(cipher, array.shape[0], array.shape[1], planes_of(array))
    if refusal is not None:
        raise ValueError(refusal)
    return array, cipher, count, octets, check_seed(seed)


def check_positions(positions: Any, octets: int) -> int:
    """The number of changed octets asked for (an integer >= 0), capped at the image's
    ``octets``; TypeError or ValueError saying what is wrong."""
    if isinstance(positions, (bool, np.bool_)):
        raise TypeError("positions must be an integer, not bool")
    try:
        wanted = operator.index(positions)
    except TypeError:
        raise TypeError(f"positions must be an integer, not {type(positions).__name__}") from None
    if wanted < 0:
        raise ValueError(f"positions is {wanted}; it must be at least 0")
    return min(wanted, octets)  # never more than the image has


def plane_labels(planes: int) -> Tuple[str, ...]:
    """The planes' names: "gray", or "R", "G", "B"."""
    return ("gray",) if planes == 1 else ("R", "G", "B")[:planes]
