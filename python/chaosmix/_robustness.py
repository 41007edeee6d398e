# SPDX-License-Identifier: BSD-3-Clause
"""Robustness: how much of the plain image comes back when the cipher image is damaged."""

from __future__ import annotations

import numbers
from dataclasses import dataclass, field
from typing import Iterable, Optional, Tuple, Union

import numpy as np

from . import _chaosmix
from ._arguments import ImageLike, KeyLike, planes_of
from ._measure_arguments import cipher_arguments, plane_labels

#: The damage kinds: "salt_and_pepper" (level: the share of octets set to 0 or 255, half each
#: on average), "gaussian_noise" (level: the variance of noise added on the 0..1 scale, then
#: rounded and clipped), "occlusion_centre" and "occlusion_top_left" (level: the share of the
#: area set to 0, as a centred or top-left block).
DAMAGE_KINDS: Tuple[str, ...] = ("salt_and_pepper", "gaussian_noise", "occlusion_centre",
                                 "occlusion_top_left")


@dataclass(frozen=True)
class Damage:
    """One damage done to the cipher image: its kind (one of ``DAMAGE_KINDS``) and its level
    (0..1)."""
    kind: str
    level: float


@dataclass(frozen=True)
class Robustness:
    """The plain image recovered from one damaged cipher image: PSNR (dB, +inf when equal) and
    SSIM (NaN below 11 x 11 pixels) of the decrypted image against the plain one, one value per
    plane in ``planes`` order, and both images in the plain image's shape."""
    damage: Damage
    planes: Tuple[str, ...]
    psnr: Tuple[float, ...]
    ssim: Tuple[float, ...]
    damaged_cipher: np.ndarray = field(repr=False, compare=False)
    decrypted: np.ndarray = field(repr=False, compare=False)


def standard_damages() -> Tuple[Damage, ...]:
    """The damages ``robustness`` applies by default: salt and pepper at 0.001, 0.005, 0.01,
    0.05, 0.1; Gaussian noise of variance 0.0001, 0.001, 0.01; occlusion of 1/16, 1/4, 1/2,
    centred and top-left."""
    return tuple(Damage(kind, level) for kind, level in _chaosmix.standard_damages())


def _damage(value: Union[Damage, Tuple[str, float]], index: int) -> Damage:
    if isinstance(value, Damage):
        kind, level = value.kind, value.level
    else:
        try:
            kind, level = value
        except (TypeError, ValueError):
            raise TypeError(f"damage {index} must be a Damage or a pair (kind, level), not "
                            f"{value!r}") from None
    if not isinstance(kind, str):
        raise TypeError(f"damage {index}: the kind must be a str, not {type(kind).__name__}")
    if kind not in DAMAGE_KINDS:
        raise ValueError(f"damage {index}: the kind is {kind!r}; it must be one of "
                         f"{', '.join(DAMAGE_KINDS)}")
    if isinstance(level, bool) or not isinstance(level, numbers.Real):
        raise TypeError(f"damage {index}: the level must be a number, not "
                        f"{type(level).__name__}")
    if not (0.0 <= float(level) <= 1.0):  # False for NaN
        raise ValueError(f"damage {index}: the level is {level}; it must lie in 0..1")
    return Damage(kind, float(level))


def robustness(image: ImageLike, cipher: str, rounds: int, key: KeyLike, *, seed: int = 1,
               damages: Optional[Iterable[Union[Damage, Tuple[str, float]]]] = None
               ) -> Tuple[Robustness, ...]:
    """Encrypts the image, then for each damage damages the cipher image, decrypts it and
    compares the result with the plain image: one ``Robustness`` per damage, in order.

    ``cipher`` is "cube" (gray images only) or "fold". ``damages`` is a sequence of ``Damage``
    or (kind, level) pairs (see ``DAMAGE_KINDS``); by default ``standard_damages()``. Damage i
    draws its random choices from ``seed + i``, as the tool does, so results repeat exactly.
    The work runs with the interpreter lock released.
    """
    array, cipher, count, octets, seed = cipher_arguments(image, cipher, rounds, key, seed)
    chosen = (standard_damages() if damages is None
              else tuple(_damage(d, i) for i, d in enumerate(damages)))
    labels = plane_labels(planes_of(array))
    rows = _chaosmix.robustness(array, cipher, count, octets, seed,
                                [(d.kind, d.level) for d in chosen])
    return tuple(Robustness(Damage(kind, level), labels, tuple(psnr), tuple(ssim), damaged,
                            decrypted)
                 for kind, level, psnr, ssim, damaged, decrypted in rows)


__all__ = ["DAMAGE_KINDS", "Damage", "Robustness", "standard_damages", "robustness"]

