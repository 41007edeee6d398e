# SPDX-License-Identifier: BSD-3-Clause
"""The security measurements of ``chaosmix analyze``, for numpy images.

Every measurement works on one plane at a time and returns one result per plane (one for a
gray image; red, green, blue for a colour one), each with the critical values of its
statistical test at the significance levels 0.05, 0.01 and 0.001 (computed from their closed
forms, as the tool does) and its verdict at 0.05. ``analyze`` runs the tool's whole table.
``robustness`` decrypts damaged cipher images; ``differentials`` measures plaintext and key
sensitivity over many changed pixels and every key bit. Images are taken as the ciphers take
them (see ``help(chaosmix.fold_encrypt)``).
"""

from __future__ import annotations

import errno
import math
import os
import sys
import time
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _chaosmix
from ._arguments import ImageLike, KeyLike, check_seed, image_array, planes_of
from ._differentials import Differentials, PlaneDifferentials, RateSummary, differentials
from ._measure_arguments import check_positions, cipher_arguments, plane_labels
from ._robustness import DAMAGE_KINDS, Damage, Robustness, robustness, standard_damages

#: The significance levels every test is evaluated at; the verdicts use the first.
SIGNIFICANCE_LEVELS: Tuple[float, ...] = tuple(_chaosmix.significance_levels)
_VERDICT_ALPHA = SIGNIFICANCE_LEVELS[0]

Interval = Tuple[float, float]

__all__ = ["SIGNIFICANCE_LEVELS", "NpcrUaci", "Entropy", "LocalEntropy", "Correlation",
           "ChiSquare", "Criterion", "MetricRow", "CriticalValue", "DamageResult",
           "AttackSummary", "Analysis", "npcr_uaci",
           "entropy", "local_entropy", "correlation", "histogram_chi_square", "analyze",
           "Aggregate", "aggregate", "summary_csv",
           "DAMAGE_KINDS", "Damage", "Robustness", "standard_damages", "robustness",
           "RateSummary", "PlaneDifferentials", "Differentials", "differentials"]


_plane_labels = plane_labels


@dataclass(frozen=True)
class NpcrUaci:
    """NPCR and UACI (percent) of two images, one plane. NPCR passes above its critical value,
    UACI inside its interval."""
    plane: str
    npcr: float
    uaci: float
    npcr_critical: Dict[float, float]
    uaci_critical: Dict[float, Interval]
    npcr_passed: bool
    uaci_passed: Optional[bool]  # None where the UACI test does not apply
    uaci_inapplicable: str = ""  # why not (too few pixels), or ""


@dataclass(frozen=True)
class Entropy:
    """The Shannon entropy (bits) of one plane; passes inside the interval of a uniform
    image of as many pixels."""
    plane: str
    value: float
    interval: Dict[float, Interval]
    passed: Optional[bool]  # None where the test does not apply
    inapplicable: str = ""  # why not (too few pixels), or ""


@dataclass(frozen=True)
class LocalEntropy:
    """The mean entropy of randomly chosen square blocks of one plane. Passes inside the
    interval sigma/sqrt(blocks) of the mean; ``tabulated_interval`` is the narrower interval
    tabulated in the literature, shown but never deciding (see docs/analysis.md)."""
    plane: str
    value: float  # NaN when no block fits
    blocks: int
    block_pixels: int
    interval: Dict[float, Interval]
    tabulated_interval: Dict[float, Interval]
    passed: bool


@dataclass(frozen=True)
class Correlation:
    """The correlation coefficient of adjacent pixel pairs in one direction, one plane;
    passes when |r| is below the critical value (NaN where there is no pair or a constant
    side)."""
    plane: str
    direction: str
    value: float
    pairs: int
    critical: Dict[float, float]
    passed: bool


@dataclass(frozen=True)
class ChiSquare:
    """Pearson's statistic of one plane's histogram against the uniform distribution (255
    degrees of freedom); passes below the critical value."""
    plane: str
    value: float
    critical: Dict[float, float]
    passed: Optional[bool]  # None where the test does not apply
    inapplicable: str = ""  # why not (too few pixels), or ""


def npcr_uaci(a: ImageLike, b: ImageLike) -> Tuple[NpcrUaci, ...]:
    """NPCR and UACI (percent) of two images of the same shape, one result per plane, with
    the randomness tests' critical values for that many pixels."""
    first, second = image_array(a, "a"), image_array(b, "b")
    if first.shape != second.shape:
        raise ValueError(f"the images differ in shape: {first.shape} and {second.shape}")
    pixels = int(first.shape[0]) * int(first.shape[1])
    npcr_critical = {alpha: _chaosmix.npcr_critical(pixels, alpha)
                     for alpha in SIGNIFICANCE_LEVELS}
    uaci_critical = {alpha: tuple(_chaosmix.uaci_interval(pixels, alpha))
                     for alpha in SIGNIFICANCE_LEVELS}
    low, high = uaci_critical[_VERDICT_ALPHA]
    why = _chaosmix.uaci_test_inapplicable(pixels, _VERDICT_ALPHA)
    return tuple(
        NpcrUaci(label, npcr, uaci, npcr_critical, uaci_critical,
                 npcr > npcr_critical[_VERDICT_ALPHA], None if why else low <= uaci <= high, why)
        for label, (npcr, uaci) in zip(_plane_labels(planes_of(first)),
                                       _chaosmix.difference_rates(first, second)))


def entropy(image: ImageLike) -> Tuple[Entropy, ...]:
    """The Shannon entropy (bits) of each plane, tested against a uniform image."""
    array = image_array(image)
    pixels = int(array.shape[0]) * int(array.shape[1])
    intervals = {alpha: tuple(_chaosmix.entropy_interval(1, pixels, alpha))
                 for alpha in SIGNIFICANCE_LEVELS}
    low, high = intervals[_VERDICT_ALPHA]
    why = _chaosmix.histogram_test_inapplicable(pixels)
    return tuple(Entropy(label, value, intervals, None if why else low <= value <= high, why)
                 for label, value in zip(_plane_labels(planes_of(array)),
                                         _chaosmix.entropy(array)))


def local_entropy(image: ImageLike, blocks: int = 30, block_pixels: int = 1936,
                  seed: int = 1) -> Tuple[LocalEntropy, ...]:
    """The local Shannon entropy of each plane: the mean entropy of ``blocks``
    non-overlapping square blocks of ``block_pixels`` pixels (a square number; 1936 = 44 x
    44), drawn at random with ``seed`` from the grid of whole blocks as the tool draws them.
    When fewer blocks fit, all of them are used (``blocks`` in the result says how many)."""
    array = image_array(image)
    for name, value in (("blocks", blocks), ("block_pixels", block_pixels)):
        if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
            raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
        if value < 1:
            raise ValueError(f"{name} is {value}; it must be at least 1")
    side = math.isqrt(int(block_pixels))
    if side * side != block_pixels:
        raise ValueError(f"block_pixels is {block_pixels}; blocks are square, so it must be a "
                         "square number such as 1936 (44 x 44)")
    results = []
    for label, (mean, used, pixels) in zip(
            _plane_labels(planes_of(array)),
            _chaosmix.local_entropy(array, int(blocks), side, check_seed(seed))):
        if used == 0:
            results.append(LocalEntropy(label, mean, 0, pixels, {}, {}, False))
            continue
        sound = {alpha: tuple(_chaosmix.entropy_interval(used, pixels, alpha))
                 for alpha in SIGNIFICANCE_LEVELS}
        tabulated = {alpha: tuple(_chaosmix.tabulated_local_entropy_interval(used, pixels, alpha))
                     for alpha in SIGNIFICANCE_LEVELS}
        low, high = sound[_VERDICT_ALPHA]
        results.append(LocalEntropy(label, mean, used, pixels, sound, tabulated,
                                    low <= mean <= high))
    return tuple(results)


_DIRECTIONS = ("horizontal", "vertical", "diagonal")


def correlation(image: ImageLike, direction: str = "horizontal") -> Tuple[Correlation, ...]:
    """The correlation coefficient of all adjacent pixel pairs of each plane in one
    direction: "horizontal" ((r, c) and (r, c+1)), "vertical" ((r, c) and (r+1, c)) or
    "diagonal" ((r, c) and (r+1, c+1)), tested against independent pixels."""
    if direction not in _DIRECTIONS:
        raise ValueError(f"direction is {direction!r}; it must be one of {', '.join(_DIRECTIONS)}")
    array = image_array(image)
    which = _DIRECTIONS.index(direction)
    results = []
    for label, values in zip(_plane_labels(planes_of(array)), _chaosmix.correlation(array)):
        r, pairs = values[which], values[3 + which]
        critical = ({alpha: _chaosmix.correlation_critical(pairs, alpha)
                     for alpha in SIGNIFICANCE_LEVELS} if pairs > 0 else {})
        passed = pairs > 0 and abs(r) < critical[_VERDICT_ALPHA]  # False for NaN
        results.append(Correlation(label, direction, r, pairs, critical, passed))
    return tuple(results)


def histogram_chi_square(image: ImageLike) -> Tuple[ChiSquare, ...]:
    """Pearson's chi-square statistic of each plane's histogram against the uniform
    distribution (255 degrees of freedom)."""
    array = image_array(image)
    critical = {alpha: _chaosmix.chi_square_critical(255.0, alpha)
                for alpha in SIGNIFICANCE_LEVELS}
    why = _chaosmix.histogram_test_inapplicable(int(array.shape[0]) * int(array.shape[1]))
    return tuple(ChiSquare(label, value, critical,
                           None if why else value < critical[_VERDICT_ALPHA], why)
                 for label, value in zip(_plane_labels(planes_of(array)),
                                         _chaosmix.chi_square(array)))


@dataclass(frozen=True)
class Criterion:
    """What a value must satisfy to pass: ``kind`` is "above" (> low), "below" (< low),
    "within" (low..high), "abs_below" (|value| < low), "equal" (= low) or "none". ``low`` is
    None for "none", ``high`` None but for "within"."""
    kind: str
    low: Optional[float]
    high: Optional[float]


@dataclass(frozen=True)
class MetricRow:
    """One row of the tool's table. ``id`` names the measurement for programs (snake_case,
    stable, unique with ``plane`` within an analysis: the keys of ``chaosmix analyze --json``,
    listed in docs/analysis.md); ``metric`` is its label."""
    id: str
    metric: str
    plane: str
    value: float
    unit: str
    decimals: int
    ideal: Optional[float]
    criterion: Criterion
    verdict: str  # "pass", "fail", "info" or "not_applicable" (the note says why)
    note: str

    @property
    def passed(self) -> Optional[bool]:
        """True or False for a tested row, None for an informative one or one whose test
        does not apply."""
        return self.verdict == "pass" if self.verdict in ("pass", "fail") else None


@dataclass(frozen=True)
class CriticalValue:
    """One critical value of a test at one significance level; ``id`` names the test."""
    id: str
    test: str
    alpha: float
    criterion: Criterion
    decimals: int


@dataclass(frozen=True)
class DamageResult:
    """One damage of the analysis's robustness section: its id (e.g. "salt_and_pepper_0_01"),
    the damage as the report names it (e.g. "salt and pepper, density 0.01"), its kind (one of
    ``DAMAGE_KINDS``) and level, and PSNR (dB) and SSIM of the decrypted damaged cipher image
    against the plain one, per plane. ``robustness`` gives the images too."""
    id: str
    damage: str
    kind: str
    level: float
    planes: Tuple[str, ...]
    psnr: Tuple[float, ...]
    ssim: Tuple[float, ...]


@dataclass(frozen=True)
class AttackSummary:
    """The analysis's attack section: the chosen-plaintext attack played against the analysed
    image (see ``chaosmix.attack``). ``covered`` is False where no attack reaches the cipher,
    round count and image size (``limitation`` says why); the one-round method then runs
    anyway and fails. ``remark`` is the paragraph the report closes the section with."""
    method: str
    covered: bool
    limitation: str
    chosen_images: int
    recovered_octets: int
    total_octets: int
    lost_cells: int
    success: bool
    seconds: float
    remark: str


@dataclass(frozen=True)
class Analysis:
    """The tool's analysis for one image: the table (``rows``, with the differentials over
    many positions and key bits), the single changed pixel and flipped key bit
    (``detail_rows``), the robustness to damage, the chosen-plaintext attack, and the cipher
    and decrypted images."""
    title: str
    facts: Dict[str, str]  # by name, as the table shows them; to_dict() has their ids
    rows: Tuple[MetricRow, ...]
    critical_values: Tuple[CriticalValue, ...]
    cipher_image: np.ndarray = field(repr=False)
    decrypted_image: np.ndarray = field(repr=False)
    _native: object = field(repr=False, compare=False)
    detail_rows: Tuple[MetricRow, ...] = ()
    robustness: Tuple[DamageResult, ...] = ()
    attack: Optional[AttackSummary] = None
    #: The structural probes (as ``to_json()["probes"]`` has them: id, flagged, evidence, ...)
    #: and the calls the analysis made of the cipher.
    probes: Tuple[Dict[str, Any], ...] = ()
    calls: Dict[str, Any] = field(default_factory=dict)

    def to_text(self) -> str:
        """The table as ``chaosmix analyze`` prints it."""
        return self._native.text()

    def to_json(self) -> str:
        """The report as ``chaosmix analyze --json`` prints it (less its "randomness" part):
        schema 1, snake_case keys (see docs/analysis.md)."""
        return self._native.json()

    def to_dict(self) -> Dict[str, Any]:
        """The report of ``to_json`` as dicts and lists, with NaN and infinities where the JSON
        has null: what the attributes of this object are read from."""
        return self._native.tree()

    def to_html(self, path: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"], *,
                overwrite: bool = False) -> None:
        """Writes the self-contained HTML report of ``chaosmix analyze --report`` (images,
        histograms, adjacent-pixel plots, the table, the robustness grid and the attack)
        atomically. An existing file is
        replaced only with ``overwrite=True``; ImageFileError (an OSError) when it cannot be
        written."""
        _chaosmix.write_text(self._native.html(), os.fsencode(path), overwrite)

    def figure_svgs(self) -> Dict[str, str]:
        """The report's charts as standalone SVG documents for a paper, by file name (the names
        of ``chaosmix analyze --figures``, listed in docs/analysis.md: ``histogram_plain.svg``,
        ``scatter_cipher_horizontal.svg``, ``plaintext_sensitivity_npcr.svg``,
        ``robustness_psnr.svg``, ...), in the tool's order. Nothing is written."""
        return dict(self._native.figures())

    def figures(self, directory: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
                ) -> List[Union[str, bytes]]:
        """Writes the charts of ``figure_svgs`` into ``directory`` as ``chaosmix analyze
        --figures`` does: the directory is created when missing (its parent must exist), each
        file is written atomically, files of the figures' names are replaced, and nothing else
        in the directory is touched. Returns the paths written, each the directory joined with
        the name (str, or bytes for a bytes directory). Raises NotADirectoryError when the path
        exists and is no directory, FileNotFoundError when its parent is missing, and
        ImageFileError (an OSError) when a file cannot be written."""
        figures = self._native.figures()  # made before anything is written
        base = os.fspath(directory)
        if not isinstance(base, (str, bytes)):
            raise TypeError(f"directory must be str, bytes or os.PathLike, not "
                            f"{type(directory).__name__}")
        if os.path.lexists(base) and not os.path.isdir(base):
            raise NotADirectoryError(errno.ENOTDIR, "exists and is not a directory (the "
                                     "figures' directory)", base)
        if not os.path.isdir(base):
            os.mkdir(base)  # not the parents
        written: List[Union[str, bytes]] = []
        for name, svg in figures:
            path = os.path.join(base, os.fsencode(name) if isinstance(base, bytes) else name)
            _chaosmix.write_text(svg, os.fsencode(path), True)
            written.append(path)
        return written

    def __str__(self) -> str:
        return self.to_text()


# The objects below are read from the report's tree (the dicts and lists of ``chaosmix analyze
# --json``, with NaN and infinities where JSON has null), key for key.

def _criterion(entry: Dict[str, Any]) -> Criterion:
    return Criterion(entry["kind"], entry["low"], entry["high"])


def _rows(tree_rows: Sequence[Dict[str, Any]]) -> Tuple[MetricRow, ...]:
    return tuple(MetricRow(r["id"], r["metric"], r["plane"], r["value"], r["unit"],
                           r["decimals"], r["ideal"], _criterion(r), r["verdict"], r["note"])
                 for r in tree_rows)


@dataclass(frozen=True)
class Progress:
    """Where a running analysis is: the part running (``part`` its id as ``Analysis.calls``
    names it, ``part_name`` for people, ``part_index`` from 0 of ``parts``) and the cipher
    calls made so far in all parts."""
    part: str
    part_name: str
    part_index: int
    parts: int
    calls: int


class StderrProgress:
    """The progress ``analyze`` shows by default: nothing during the first ``after`` seconds,
    then a line on standard error at most every ``every`` seconds, such as "chaosmix.analyze:
    the differentials: changed octets and key changes (part 3 of 6), 412 cipher calls, 14 s"."""

    def __init__(self, after: float = 2.0, every: float = 2.0, stream: Any = None):
        self.after, self.every, self.stream = after, every, stream
        self._start = time.monotonic()
        self._next = self._start + after

    def __call__(self, progress: Progress) -> None:
        now = time.monotonic()
        if now < self._next:
            return
        self._next = now + self.every
        print(f"chaosmix.analyze: {progress.part_name} (part {progress.part_index + 1} of "
              f"{progress.parts}), {progress.calls} cipher calls, {now - self._start:.0f} s",
              file=self.stream if self.stream is not None else sys.stderr, flush=True)


def _progress_callable(progress: Any) -> Any:
    """The native form of ``analyze``'s progress argument."""
    if progress is False or progress is None:
        return None
    if progress is True:
        progress = StderrProgress()
    if not callable(progress):
        raise TypeError(f"progress is {progress!r}; give True, False or a callable taking a "
                        "chaosmix.Progress")
    return lambda *where: progress(Progress(*where))


def analyze(image: ImageLike, cipher: Any, rounds: Optional[int] = None, key: Any = None, *,
            seed: int = 1, positions: int = 100, perturbations: int = 128,
            progress: Any = True) -> Analysis:
    """Encrypts the image and runs every measurement of ``chaosmix analyze``: histogram
    chi-square, global and local entropy, adjacent-pixel correlation, NPCR and UACI for
    plaintext sensitivity over the first and the last octet and ``positions`` more drawn from
    ``seed`` and for key sensitivity over all 128 single-bit flips (summarised per plane: mean,
    extremes, cases passing), wrong-key decryption, the round trip, the cube permutation's
    reach and the speed; then the single changed pixel and flipped key bit of the detail, the
    robustness to damage (PSNR and SSIM per damage and plane), and the chosen-plaintext attack
    on the image. ``cipher`` is "cube" (gray images only) or "fold", with ``rounds`` and
    ``key``.

    ``cipher`` may also be a cipher of one's own: any object with ``encrypt(image, key)`` and
    ``decrypt(image, key)`` that take and return uint8 arrays of the image's shape ((H, W) for
    a gray image given so, else (H, W, 3) or (H, W, 1)); ``rounds`` is then None. Its ``key``
    is ``bytes`` of any length, whose bits key sensitivity flips (all of them up to 256 bits;
    of a longer key 256 evenly spread, bit ``i * bits // 256`` for i = 0..255), or any object
    when the cipher also gives ``perturb_key(key, i)``, the key with its i-th change for
    i = 0..``perturbations``-1 (a real-valued key might move x0 by 1e-15). The report is the
    one our ciphers get, with the rows that need a round count or a cube left out, and the
    chosen-plaintext attacks marked as not covering it. An exception raised by the cipher ends
    the analysis and reaches the caller as it is; an array of another shape or type ends it
    with ValueError naming the call.

    The rows and critical values are the tool's, value for value; ``to_text``, ``to_json`` and
    ``to_html`` render them as the tool does.

    ``progress``: True (the default) shows where a long analysis is on standard error
    (``StderrProgress``: nothing in the first 2 seconds); False shows nothing; a callable is
    called with a ``Progress`` at the start of each part and after every cipher call, with
    the interpreter lock held (what it raises ends the analysis). For "cube" and "fold" the
    analysis spreads its independent cipher calls over two threads (the report is the same as
    on one), so the callable may be called from a thread other than the caller's, one call at a
    time; a cipher of one's own is always called from the caller's thread alone.
    """
    report_progress = _progress_callable(progress)
    if not isinstance(cipher, str):
        if rounds is not None:
            raise TypeError("rounds is for 'cube' and 'fold'; a cipher of one's own has its own")
        if key is None:
            raise TypeError("give the key the cipher's encrypt and decrypt take")
        array = image_array(image)
        wanted = check_positions(positions, int(array.size))
        if isinstance(perturbations, bool) or not isinstance(perturbations, int) \
                or perturbations < 1:
            raise ValueError(f"perturbations is {perturbations!r}; it must be an integer >= 1")
        if isinstance(key, (bytearray, memoryview)):
            key = bytes(key)
        native = _chaosmix.analyze_object(array, cipher, key, check_seed(seed), wanted,
                                          perturbations, report_progress)
        return _analysis_of(native, array)
    array, cipher, count, octets, checked_seed = cipher_arguments(image, cipher, rounds, key,
                                                                 seed)
    wanted = check_positions(positions, int(array.size))
    native = _chaosmix.analyze(array, cipher, count, octets, checked_seed, wanted,
                               report_progress)
    return _analysis_of(native, array)


def _analysis_of(native: Any, array: np.ndarray) -> Analysis:
    """The Analysis of a native result."""
    tree = native.tree()
    critical = tuple(CriticalValue(c["id"], c["test"], c["alpha"], _criterion(c), c["decimals"])
                     for c in tree["critical_values"])
    labels = plane_labels(planes_of(array))
    robustness = tuple(DamageResult(d["id"], d["damage"], d["kind"], d["level"], labels,
                                    tuple(d["psnr"]), tuple(d["ssim"]))
                       for d in tree.get("robustness", ()))
    attack = tree.get("attack")
    facts = {f["name"]: f["value"] for f in tree["facts"]}
    return Analysis(tree["title"], facts, _rows(tree["rows"]), critical,
                    native.cipher_array(), native.decrypted_array(), native,
                    _rows(tree.get("detail", ())), robustness,
                    None if attack is None else AttackSummary(**attack),
                    tuple(tree.get("probes", ())), dict(tree.get("calls", {})))


@dataclass(frozen=True)
class Aggregate:
    """One measurement (id and plane; ``metric`` its label) over a set of analyses: the mean,
    minimum and maximum of its values (NaN values left out; NaN when there is none) and, for a
    tested measurement, how many images pass and how many were judged (None for an informative
    one)."""
    id: str
    metric: str
    plane: str
    unit: str
    count: int
    mean: float
    minimum: float
    maximum: float
    passing: Optional[int]
    judged: Optional[int]


def aggregate(analyses: Sequence[Analysis]) -> Tuple[Aggregate, ...]:
    """The aggregates that papers tabulate, per measurement and plane in the order in which they
    first appear, as ``chaosmix analyze`` prints them for several images."""
    return tuple(Aggregate(**a) for a in _chaosmix.aggregate([a._native for a in analyses]))


def summary_csv(analyses: Sequence[Analysis],
                names: Sequence[Union[str, bytes, "os.PathLike[str]"]]) -> str:
    """The CSV table of ``chaosmix analyze --summary`` (RFC 4180): a row per image (named by
    ``names``) and measurement, then the aggregates.

    Names are usually paths: str, bytes and os.PathLike are taken as ``os.fsencode`` takes them
    (other objects as ``str(name)``), and the table is decoded as ``os.fsdecode`` decodes, so a
    name that is not UTF-8 keeps its octets as surrogate escapes (``os.fsencode(table)`` gives
    the tool's octets)."""
    if isinstance(names, (str, bytes)):
        raise TypeError("names must be a sequence of names, one per analysis")
    octets = [os.fsencode(n if isinstance(n, (str, bytes, os.PathLike)) else str(n))
              for n in names]
    return os.fsdecode(_chaosmix.summary_csv([a._native for a in analyses], octets))
