# SPDX-License-Identifier: BSD-3-Clause
"""The chosen-plaintext attack on one round of the ciphers, against any encryption oracle.

The attack asks an oracle for the cipher images of a few images it chooses (fixed in advance:
constant images, then images that spell every cell's position), recovers an equivalent key and
then decrypts any cipher image of the same key and shape without the key. It models one round
of this structure, per plane, in the host's cell order i (column-major: i = row + rows *
column)::

    c[i] = h_i(p[src(i)]) XOR c[i-1],   c[-1] = 0,   h_i(x) = ((x + k_i) mod 256) XOR k_i XOR e_i

a permutation ``src`` (the same for every plane), an add-then-XOR keystream ``k`` (gray; a
colour round only XORs, k = 0) with any per-octet constant ``e``, and an XOR chain. Both
chaosmix ciphers have that form in one round; so may a user's own cipher, which the oracle may
be: any callable that takes a uint8 image of the shape and returns its cipher image.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Callable, NamedTuple, Tuple

import numpy as np

from . import _chaosmix
from ._arguments import ImageLike, check_rounds, check_shape, image_array
from ._measure_arguments import check_cipher

__all__ = ["AttackPlan", "Decryption", "RecoveredCipher", "plan_attack",
           "chosen_plaintext_attack"]

#: An encryption oracle: a uint8 image of the attacked shape in, its cipher image out.
Oracle = Callable[[np.ndarray], ImageLike]


@dataclass(frozen=True)
class AttackPlan:
    """Which attack runs for a cipher, round count and shape. ``covered`` is False when no
    attack covers the case (more than one round): the one-round attack still runs, so that its
    failure can be shown, and ``limitation`` says why. ``chosen_images`` is the number of
    oracle calls it makes (gray: 3 + the base-256 digits of the largest cell index; colour:
    1 + a third of them, rounded up)."""
    covered: bool
    method: str
    limitation: str
    chosen_images: int


class Decryption(NamedTuple):
    """A cipher image decrypted by the attack: the image, and ``recovered[row, column]``
    telling which cells it holds (cells a permutation that is not one-to-one overwrites are
    in no cipher image; they are lost and left 0)."""
    image: np.ndarray
    recovered: np.ndarray

    @property
    def lost_cells(self) -> int:
        """The number of cells not recovered."""
        return int(self.recovered.size - np.count_nonzero(self.recovered))


def _shape(cipher: str, shape: Any) -> Tuple[int, ...]:
    """The shape as a tuple of 2 or 3 ints, checked."""
    if not isinstance(shape, (str, bytes)):
        try:
            shape = tuple(shape)  # once: an iterator is read only once
        except TypeError:
            pass  # check_shape says what is wrong
    rows, columns, planes = check_shape(shape)
    extents = (rows, columns) if len(shape) == 2 else (rows, columns, planes)
    refusal = _chaosmix.shape_refusal(cipher, rows, columns, planes)
    if refusal is not None:
        raise ValueError(f"shape {extents}: {refusal}")
    return extents


def plan_attack(cipher: str, rounds: int, shape: Tuple[int, ...]) -> AttackPlan:
    """The plan ``chosen_plaintext_attack`` follows for the cipher ("cube" or "fold"), the
    round count and the image shape ((rows, columns) or (rows, columns, 1 or 3)), without
    running it."""
    name = check_cipher(cipher)
    extents = _shape(name, shape)
    return AttackPlan(*_chaosmix.plan_attack(name, check_rounds(rounds), list(extents)))


class RecoveredCipher:
    """What ``chosen_plaintext_attack`` recovered: ``decrypt`` reads any cipher image of the
    attacked shape made under the oracle's key."""

    def __init__(self, native: Any, shape: Tuple[int, ...]) -> None:
        self._native = native
        self.shape: Tuple[int, ...] = shape
        self.plan = AttackPlan(*native.plan)
        #: The oracle calls made.
        self.chosen_images: int = int(native.chosen_images)

    def decrypt(self, cipher_image: ImageLike) -> Decryption:
        """Decrypts a cipher image of the attacked shape (with the interpreter lock
        released): the image and the mask of the cells recovered."""
        array = image_array(cipher_image, "cipher_image")
        if tuple(array.shape) != self.shape:
            raise ValueError(f"cipher_image has shape {tuple(array.shape)}; the attack "
                             f"recovered the cipher for shape {self.shape}")
        image, recovered = self._native.decrypt(array)
        return Decryption(image, recovered)

    def __repr__(self) -> str:
        return (f"RecoveredCipher(shape={self.shape}, chosen_images={self.chosen_images}, "
                f"plan={self.plan})")


def chosen_plaintext_attack(cipher: str, rounds: int, encrypt_oracle: Oracle,
                            shape: Tuple[int, ...]) -> RecoveredCipher:
    """Runs the chosen-plaintext attack against ``encrypt_oracle`` and returns what it
    recovered (``.decrypt(cipher_image)``, ``.plan``, ``.chosen_images``).

    - ``cipher`` ("cube" or "fold") and ``rounds`` name what the oracle is said to run; they
      choose the plan (one round is covered; with more the attack runs anyway and is expected
      to fail, see ``plan_attack``). A user's own cipher of the one-round form in
      ``help(chaosmix.attack)`` is attacked as "fold", 1 round.
    - ``encrypt_oracle(image)`` receives a new C-contiguous uint8 array of ``shape`` and must
      return the cipher image: an array of the same shape of integers 0..255 (any integer or
      floating type). Another shape raises ValueError, another kind of value TypeError or
      ValueError. An exception raised by the oracle reaches the caller unchanged.
    - ``shape`` is (rows, columns) gray, (rows, columns, 1) or (rows, columns, 3) colour.

    The attack runs with the interpreter lock released; the lock is taken only to call the
    oracle, so other threads run meanwhile (and the oracle may release it again, as chaosmix's
    ciphers do).
    """
    name = check_cipher(cipher)
    count = check_rounds(rounds)
    if not callable(encrypt_oracle):
        raise TypeError(f"encrypt_oracle must be callable, not {type(encrypt_oracle).__name__}")
    extents = _shape(name, shape)

    def ask(image: np.ndarray) -> np.ndarray:
        answer = encrypt_oracle(image)
        if answer is None:
            raise TypeError("the oracle returned None; it must return the cipher image")
        array = image_array(answer, "the oracle's answer")
        if tuple(array.shape) != extents:
            raise ValueError(f"the oracle's answer has shape {tuple(array.shape)}; it must "
                             f"have the image's shape {extents}")
        return array

    native = _chaosmix.attack(name, count, ask, list(extents))
    return RecoveredCipher(native, extents)
