# SPDX-License-Identifier: BSD-3-Clause
"""The fifteen statistical tests of NIST SP 800-22 Rev. 1a, as ``chaosmix randomness`` runs
them, on bits from Python.

``run`` takes the bits, splits them into sequences, runs the suite on each (spread over the
cores, with the interpreter lock released) and judges the set: per test, the proportion of
sequences passing with its acceptable interval, and the uniformity P-value of the P-values.
The result has exactly the structure of ``chaosmix randomness --json``.
"""

from __future__ import annotations

import json
import numbers
import operator
import os
from dataclasses import dataclass, field
from typing import Any, Dict, Optional, Tuple, Union

import numpy as np

from . import _chaosmix
from ._arguments import image_array

__all__ = ["TEST_NAMES", "TestLine", "RandomnessResult", "run"]

#: The sixteen result lines, in the suite's order.
TEST_NAMES: Tuple[str, ...] = (
    "frequency", "block_frequency", "cumulative_sums_forward", "cumulative_sums_backward",
    "runs", "longest_run", "rank", "dft", "non_overlapping_template", "overlapping_template",
    "universal", "approximate_entropy", "random_excursions", "random_excursions_variant",
    "serial", "linear_complexity")

# The default sequence length when the stream holds at least 100 such sequences.
_DEFAULT_SEQUENCE_BITS = 1_000_000

# Keyword argument -> the tool's option, for the messages.
_PARAMETERS = {
    "block_frequency_m": "block frequency: block length M, at least 1",
    "non_overlapping_m": "non-overlapping template: template length m, 2..21",
    "non_overlapping_blocks": "non-overlapping template: number of blocks N, 1..100",
    "overlapping_m": "overlapping template: template length m, 1..32",
    "overlapping_block_length": "overlapping template: block length M, at least m",
    "universal_l": "universal: block length L, 6..16 (0: from the length)",
    "universal_q": "universal: initialization blocks Q (0: 10 * 2^L)",
    "approximate_entropy_m": "approximate entropy: block length m, 1..23",
    "serial_m": "serial: block length m, 2..24",
    "linear_complexity_m": "linear complexity: block length M, 500..5000",
}


@dataclass(frozen=True)
class TestLine:
    """One test over the set of sequences.

    ``p_values[s]`` holds sequence s's P-values in NIST's order (one for most tests; two for
    serial; one per template for the non-overlapping template test; the states -4..-1, 1..4
    for random excursions; -9..-1, 1..9 for the variant), None where the test does not apply.
    ``proportion``, ``proportion_interval``, ``uniformity_p`` and ``passed`` are None when no
    sequence applies (``uniformity_p`` also below 10 sequences)."""
    __test__ = False  # not a pytest test class

    name: str
    p_values: Tuple[Tuple[Optional[float], ...], ...] = field(repr=False)
    proportion: Optional[float]
    proportion_interval: Optional[Tuple[float, float]]
    uniformity_p: Optional[float]
    passed: Optional[bool]


@dataclass(frozen=True)
class RandomnessResult:
    """The suite's result over a set of sequences, as ``chaosmix randomness --json``."""
    bits_per_sequence: int
    sequences: int
    alpha: float
    tests: Tuple[TestLine, ...]
    _native: Any = field(repr=False, compare=False)

    def test(self, name: str) -> TestLine:
        """The line of one test, by name (see ``TEST_NAMES``)."""
        for line in self.tests:
            if line.name == name:
                return line
        raise KeyError(f"no test named {name!r}; the names are {', '.join(TEST_NAMES)}")

    def to_dict(self) -> Dict[str, Any]:
        """The JSON structure as Python values (None for null)."""
        return json.loads(self._native.json())

    def to_json(self) -> str:
        """The JSON text of ``chaosmix randomness --json``."""
        return self._native.json()

    def to_text(self) -> str:
        """The table ``chaosmix randomness`` prints."""
        return self._native.text()

    def to_html(self, path: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"], *,
                title: str = "chaosmix randomness", overwrite: bool = False) -> None:
        """Writes the self-contained HTML report (the table and each test's histogram of
        P-values) atomically. An existing file is replaced only with ``overwrite=True``;
        ImageFileError (an OSError) when it cannot be written."""
        if not isinstance(title, str):
            raise TypeError(f"title must be a str, not {type(title).__name__}")
        _chaosmix.write_text(self._native.html(title), os.fsencode(path), overwrite)

    def __str__(self) -> str:
        return self.to_text()


def _count(name: str, value: Any, minimum: int) -> int:
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, not bool")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if number < minimum:
        raise ValueError(f"{name} is {number}; it must be at least {minimum}")
    if number >= 2**63:
        raise ValueError(f"{name} is {number}; it is too large")
    return number


def _bits_of(data: Any) -> Tuple[Any, str, int, str]:
    """(data for the module, its form, the bit count, a description)."""
    if isinstance(data, str):
        return data, "text", data.count("0") + data.count("1"), "'0'/'1' text"
    if isinstance(data, (bytes, bytearray, memoryview)):
        octets = bytes(data)
        return octets, "octets", 8 * len(octets), "octets"
    try:
        array = np.asarray(data)
    except (ValueError, TypeError) as e:
        raise TypeError(f"the bits cannot be read as an array: {e}") from None
    if array.ndim == 1:
        if array.dtype.kind == "b":
            bits = array
        elif array.dtype.kind in "iuf":
            bits = array != 0
            if not np.all((array == 0) | (array == 1)):
                where = int(np.argmax(~((array == 0) | (array == 1))))
                raise ValueError(f"bit {where} is {array[where]!r}; a one-dimensional array "
                                 "holds bits 0 and 1 (pass octets as bytes, e.g. "
                                 "array.astype(numpy.uint8).tobytes())")
        else:
            raise TypeError(f"the bits are of type {array.dtype}; a one-dimensional array "
                            "holds bits as bool or the integers 0 and 1")
        return np.packbits(bits).tobytes(), "octets", int(bits.size), "bit array"
    if array.ndim in (2, 3):
        image = image_array(array)
        return image, "image", 8 * int(image.size), "image array"
    raise ValueError(f"the bits have {array.ndim} dimensions; give a str of '0' and '1', "
                     "bytes, a one-dimensional array of bits or an image (2 or 3 dimensions)")


def run(bits_or_array: Any, *, bits_per_sequence: Optional[int] = None,
        sequences: Optional[int] = None, alpha: float = 0.01, corrected: bool = False,
        threads: int = 0, **parameters: int) -> RandomnessResult:
    """Runs the NIST SP 800-22 suite on a stream of bits and judges the set of sequences.

    ``bits_or_array`` is one of:

    - a str: its characters '0' and '1', everything else ignored (NIST's data files);
    - bytes, bytearray or memoryview: every octet gives 8 bits, most significant first;
    - a one-dimensional array of bits (bool, or integers 0 and 1);
    - an image (2 or 3 dimensions, as the ciphers take it): its octets in the host order
      (cells column-major, planes one after the other), each most significant bit first,
      as ``chaosmix randomness`` reads image files.

    The stream is split from its start into ``sequences`` sequences of ``bits_per_sequence``
    bits (the bits after the last whole sequence are not used). By default the length is the
    stream divided by ``sequences``, else the whole stream (one sequence), or 10^6 when the
    stream holds at least 100 sequences of 10^6 bits; the count is as many as the stream holds.

    ``alpha`` (0 < alpha < 1, default 0.01) is the significance level; ``corrected=True``
    replaces the reference program's arithmetic (the default, which produced the published
    tables) by the document's own formulas where the two differ. ``threads`` is the number of
    sequences tested at once (0: all cores). The tests' parameters are keyword arguments with
    NIST's defaults for 10^6 bits: block_frequency_m=128, non_overlapping_m=9,
    non_overlapping_blocks=8, overlapping_m=9, overlapping_block_length=1032, universal_l=0
    (from the length), universal_q=0 (10 * 2^L), approximate_entropy_m=10, serial_m=16,
    linear_complexity_m=500. Values no sequence could be tested with are refused before the bits
    are read (ValueError): universal_l outside 6..16 (but 0), linear_complexity_m outside
    500..5000, non_overlapping_blocks above 100, and the ranges the tool's --help gives.

    A test whose preconditions fail for the sequence length gives None instead of P-values.
    Raises ValueError for a stream too short for the sequences asked or a parameter out of
    its range, TypeError for values of the wrong kind.
    """
    unknown = sorted(set(parameters) - set(_PARAMETERS))
    if unknown:
        raise TypeError(f"run() got unknown parameter{'s' if len(unknown) > 1 else ''} "
                        f"{', '.join(unknown)}; the parameters are {', '.join(_PARAMETERS)}")
    native_parameters = _chaosmix.RandomnessParameters()
    for name, value in parameters.items():
        setattr(native_parameters, name, _count(name, value, 0))
    if not isinstance(corrected, (bool, np.bool_)):
        raise TypeError(f"corrected must be a bool, not {type(corrected).__name__}")
    native_parameters.corrected = bool(corrected)
    try:
        native_parameters.validate()
    except ValueError as e:
        raise ValueError(f"a parameter is out of its range: {e}") from None
    if isinstance(alpha, bool) or not isinstance(alpha, numbers.Real):
        raise TypeError(f"alpha must be a number, not {type(alpha).__name__}")
    if not 0 < float(alpha) < 1:
        raise ValueError(f"alpha is {alpha}; it must lie in (0, 1)")
    workers = _count("threads", threads, 0)

    data, form, total, source = _bits_of(bits_or_array)
    if total == 0:
        raise ValueError("the input holds no bits")
    n = 0 if bits_per_sequence is None else _count("bits_per_sequence", bits_per_sequence, 1)
    m = 0 if sequences is None else _count("sequences", sequences, 1)
    if n == 0 and m != 0:
        n = total // m
    if n == 0:
        n = _DEFAULT_SEQUENCE_BITS if total >= 100 * _DEFAULT_SEQUENCE_BITS else total
    if m == 0:
        m = total // n
    if m == 0 or n > total or m > total // n:
        raise ValueError(f"the input holds {total} bits, fewer than {max(m, 1)} sequence"
                         f"{'s' if max(m, 1) > 1 else ''} of {n} bits")
    native = _chaosmix.randomness_run(data, form, total, n, m, float(alpha), native_parameters,
                                      min(workers, 2**31 - 1), source)
    parsed = json.loads(native.json())
    lines = tuple(
        TestLine(t["name"],
                 tuple(tuple(p) for p in t["p_values"]),
                 t["proportion"],
                 None if t["proportion_interval"] is None else tuple(t["proportion_interval"]),
                 t["uniformity_p"], t["passed"])
        for t in parsed["tests"])
    return RandomnessResult(parsed["bits_per_sequence"], parsed["sequences"], parsed["alpha"],
                            lines, native)
