# SPDX-License-Identifier: BSD-3-Clause
"""Differentials: plaintext sensitivity at many changed pixels, key sensitivity at every key
bit, summarised per plane."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Sequence, Tuple

import numpy as np

from . import _chaosmix
from ._arguments import ImageLike, KeyLike, planes_of
from ._measure_arguments import check_positions, cipher_arguments, plane_labels


@dataclass(frozen=True)
class RateSummary:
    """NPCR or UACI (percent) over many cases, one plane: the mean, the extremes, and how many
    of ``count`` cases pass the test at alpha = 0.05 (NPCR above its critical value, UACI
    inside its interval)."""
    mean: float
    minimum: float
    maximum: float
    passing: int
    count: int


@dataclass(frozen=True)
class PlaneDifferentials:
    """NPCR and UACI summaries of one plane."""
    plane: str
    npcr: RateSummary
    uaci: RateSummary


@dataclass(frozen=True)
class Differentials:
    """Plaintext and key sensitivity over many cases.

    - ``changed_positions``: the changed pixels as an integer array of shape (cases, image
      ndim), each row an index (row, column) or (row, column, plane) into the image
      (``image[tuple(p)]``): the first and the last octet, then ``positions`` more drawn from
      the seed, all distinct (every octet when the image holds fewer). Each was changed by one
      (255 becomes 254), one at a time.
    - ``plaintext``, ``key``: one summary per plane, over the changed pixels and over the 128
      keys that differ from the key in one bit.
    - ``failing_positions``: the changed pixels (same form) whose cipher image fails NPCR or
      UACI in some plane; ``failing_key_bits``: the key bits whose flip does; bit b is bit
      b % 8 (0: least significant) of key octet b // 8.
    """
    changed_positions: np.ndarray = field(compare=False)
    plaintext: Tuple[PlaneDifferentials, ...]
    key: Tuple[PlaneDifferentials, ...]
    failing_positions: np.ndarray = field(compare=False)
    failing_key_bits: Tuple[int, ...]


def _positions(octets: Sequence[int], shape: Tuple[int, ...]) -> np.ndarray:
    """Host-order octet indices (cell + cells * plane, cell = row + rows * column) as indices
    into an array of `shape`."""
    rows, columns = int(shape[0]), int(shape[1])
    cells = rows * columns
    flat = np.asarray(octets, dtype=np.int64).reshape(-1)
    cell, plane = flat % cells, flat // cells
    columns_of = [cell % rows, cell // rows]
    if len(shape) == 3:
        columns_of.append(plane)
    return np.stack(columns_of, axis=1) if flat.size else np.empty((0, len(shape)), np.int64)


def _planes(summaries, labels: Tuple[str, ...]) -> Tuple[PlaneDifferentials, ...]:
    return tuple(PlaneDifferentials(label, RateSummary(*npcr), RateSummary(*uaci))
                 for label, (npcr, uaci) in zip(labels, summaries))


def differentials(image: ImageLike, cipher: str, rounds: int, key: KeyLike, *, seed: int = 1,
                  positions: int = 100) -> Differentials:
    """Encrypts the image, then once more for each changed pixel and under each of the 128 keys
    one bit away, and summarises NPCR and UACI of each against the first cipher image, per
    plane (see ``Differentials``).

    ``cipher`` is "cube" (gray images only) or "fold"; ``positions`` (>= 0) is the number of
    changed pixels drawn from ``seed`` besides the first and the last. The work runs with the
    interpreter lock released; it costs ``positions`` + 131 encryptions.
    """
    array, cipher, count, octets, seed = cipher_arguments(image, cipher, rounds, key, seed)
    wanted = check_positions(positions, int(array.size))
    changed, plain, keyed, failing, bits = _chaosmix.differentials(array, cipher, count, octets,
                                                                   seed, wanted)
    labels = plane_labels(planes_of(array))
    return Differentials(_positions(changed, array.shape), _planes(plain, labels),
                         _planes(keyed, labels), _positions(failing, array.shape),
                         tuple(int(b) for b in bits))


__all__ = ["RateSummary", "PlaneDifferentials", "Differentials", "differentials"]
