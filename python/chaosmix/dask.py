# SPDX-License-Identifier: BSD-3-Clause
"""Encrypt, decrypt or analyze a set of image files on a Dask cluster (``dask.distributed``).

The workers share nothing but the file paths, the key and the options: each reads its image
with the tool's reader, takes the cipher prepared for that key and image shape from its own
small cache (one preparation per shape and worker, reused for every later image of the shape),
and writes its output atomically (a temporary file in the output's directory, then a rename),
so an output name never holds a partial file. One summary comes back.

Every function also runs without a cluster (``client=None``: one after the other in this
process, the serial result), against a ``distributed.Client``, or against a scheduler address
(``client="tcp://scheduler:8786"``). The paths must name the same files on every worker (a
shared file system). When a worker dies, the scheduler gives its tasks to another worker (up
to ``distributed.scheduler.allowed-failures`` times, 3 by default); a rerun task rewrites its
whole output, and the temporary files a killed worker left are removed at the end.

Failures of single files (unreadable, colour image for the cube cipher, lossy permutation, ...)
are reported in the summary; the other files are still done.

Paths are str, bytes or os.PathLike; a file name need not be UTF-8. The names in the results
(``image_files``, ``FileResult.input`` and ``.output``) are str whatever type came in, as
``os.fsdecode`` gives them: a name that is not UTF-8 holds surrogate escapes, and
``os.fsencode`` gives back its exact octets. The library gets the octets. ``str(summary)`` shows
such names as the tool's messages do (``bad\\xff.png``), so that it prints anywhere.
"""

from __future__ import annotations

import functools
import os
import pathlib
import time
from dataclasses import dataclass, field
from typing import Any, Iterable, List, Optional, Sequence, Tuple, Union

from . import _chaosmix
from ._arguments import KeyLike, check_rounds, check_seed, key_octets
from .analysis import MetricRow, analyze

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Paths = Union[PathLike, Iterable[PathLike]]

#: The file name extensions taken from a directory (in any letter case): those of the formats the
#: tool reads (JPEG among them, which it never writes).
IMAGE_SUFFIXES = tuple("." + text for text in _chaosmix.INPUT_EXTENSIONS)

__all__ = ["FileResult", "FileAnalysis", "Summary", "encrypt_files", "decrypt_files",
           "analyze_files", "image_files", "IMAGE_SUFFIXES"]


@dataclass(frozen=True)
class FileResult:
    """What became of one input file."""
    input: str
    output: Optional[str]  # the file written, None when none was
    shape: Optional[Tuple[int, ...]]  # (H, W) gray or (H, W, 3) colour, once read
    seconds: float
    notices: Tuple[str, ...] = ()  # conversions while reading, a lossy permutation let through
    error: Optional[str] = None
    worker: str = "local"

    @property
    def ok(self) -> bool:
        return self.error is None


@dataclass(frozen=True)
class FileAnalysis(FileResult):
    """The analysis of one input file: the rows of the tool's table."""
    rows: Tuple[MetricRow, ...] = ()


@dataclass(frozen=True)
class Summary:
    """The results of a batch, in the order of the inputs."""
    results: Tuple[FileResult, ...]
    seconds: float
    workers: Tuple[str, ...] = field(default=())

    @property
    def succeeded(self) -> Tuple[FileResult, ...]:
        return tuple(r for r in self.results if r.ok)

    @property
    def failed(self) -> Tuple[FileResult, ...]:
        return tuple(r for r in self.results if not r.ok)

    @property
    def ok(self) -> bool:
        return all(r.ok for r in self.results)

    def __str__(self) -> str:
        workers = len(self.workers) or 1
        lines = [f"{len(self.results)} file{'s' if len(self.results) != 1 else ''}: "
                 f"{len(self.succeeded)} done, {len(self.failed)} failed, in "
                 f"{self.seconds:.2f} s on {workers} worker{'s' if workers != 1 else ''}"]
        lines += [f"{_readable(r.input)}: {r.error}" for r in self.failed]
        return "\n".join(lines)


def _readable(name: str) -> str:
    """A name as the tool's messages show it: octets that are not UTF-8 and control characters
    escaped (``\\xff``), by the library's own rule."""
    return _chaosmix.readable_text(os.fsencode(name))


def image_files(paths: Paths) -> List[str]:
    """The image files of a directory (not recursive, sorted, hidden files skipped): those
    whose extension names a format (IMAGE_SUFFIXES, any letter case); or the given paths. Each
    as a str, as ``os.fsdecode`` gives it (surrogate escapes for a name that is not UTF-8)."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        directory = pathlib.Path(os.fsdecode(paths))
        if not directory.is_dir():
            return [os.fsdecode(paths)]
        return sorted(os.fspath(p) for p in directory.iterdir()
                      if _chaosmix.is_image_name(os.fsencode(p.name))
                      and not p.name.startswith(".") and p.is_file())
    return [os.fsdecode(p) for p in paths]


# ---------------------------------------------------------------------------------------------
# What runs on the workers


@functools.lru_cache(maxsize=16)
def _prepared(cipher: str, key: bytes, rows: int, columns: int, planes: int) -> Any:
    """The cipher prepared for a key and an image shape, kept for the worker's next images."""
    return _chaosmix.Cipher(cipher, key, rows, columns, planes)


def _worker_name() -> str:
    try:
        from distributed import get_worker
        return get_worker().address
    except (ImportError, ValueError):
        return "local"


def _shape_of(image: Any) -> Tuple[int, ...]:
    return (image.rows, image.columns) + ((image.planes,) if image.planes != 1 else ())


def _transform_file(source: str, target: str, cipher: str, encrypt: bool, rounds: int,
                    cipher_key: bytes, allow_lossy: bool, format: str) -> FileResult:
    start = time.perf_counter()
    shape: Optional[Tuple[int, ...]] = None
    notices: List[str] = []
    try:
        image = _chaosmix.read_image(os.fsencode(source))
        shape = _shape_of(image)
        notices += image.notices
        prepared = _prepared(cipher, cipher_key, image.rows, image.columns, image.planes)
        result = prepared.run_host(image, encrypt, rounds, allow_lossy)
        if prepared.lossy_notice is not None:
            notices.append(prepared.lossy_notice + (
                "; encrypted anyway (allow_lossy): decryption cannot restore the image" if encrypt
                else ", so the result is not the original image"))
        # As the tool writes: cipher images without compression effort (they are incompressible).
        _chaosmix.write_image(result, os.fsencode(target), format, True, fast=encrypt)
        return FileResult(source, target, shape, time.perf_counter() - start, tuple(notices),
                          None, _worker_name())
    except (ValueError, OSError) as e:
        return FileResult(source, None, shape, time.perf_counter() - start, tuple(notices),
                          str(e), _worker_name())


def _analyze_file(source: str, report: Optional[str], cipher: str, rounds: int,
                  cipher_key: bytes, seed: int) -> FileAnalysis:
    start = time.perf_counter()
    shape: Optional[Tuple[int, ...]] = None
    notices: Tuple[str, ...] = ()
    try:
        image = _chaosmix.read_image(os.fsencode(source))
        shape, notices = _shape_of(image), tuple(image.notices)
        result = analyze(image.to_array(), cipher, rounds, cipher_key, seed=seed,
                         progress=False)
        if report is not None:
            result.to_html(report, overwrite=True)
        return FileAnalysis(source, report, shape, time.perf_counter() - start, notices, None,
                            _worker_name(), result.rows)
    except (ValueError, OSError) as e:
        return FileAnalysis(source, None, shape, time.perf_counter() - start, notices, str(e),
                            _worker_name())


def _check_outputs(pairs: Sequence[Tuple[str, str]], overwrite: bool) -> None:
    """Refuses outputs that are inputs, repeat, or (without overwrite) exist; creates the
    output directory. Runs where the files are (on a worker when there is a cluster)."""
    seen = set()
    for source, target in pairs:
        if os.path.exists(target) and os.path.exists(source) and os.path.samefile(source,
                                                                                  target):
            raise ValueError(f"{_readable(target)}: the output would replace its input")
        if target in seen:
            raise ValueError(f"{_readable(target)}: two inputs have this output name")
        seen.add(target)
        if not overwrite and os.path.lexists(target):
            raise FileExistsError(f"{_readable(target)}: the output exists (pass "
                                  "overwrite=True to replace it)")
    directories = {os.path.dirname(t) or "." for _, t in pairs}
    for directory in directories:
        os.makedirs(directory, exist_ok=True)


def _remove_temporaries(targets: Sequence[str]) -> int:
    """Removes the temporary files that killed attempts left beside the outputs: the library's
    own (``.chaosmix-PID-`` and twelve characters), of processes that no longer exist, found and
    removed by the library itself, so that the pattern is never written twice."""
    directories = {os.path.dirname(target) or "." for target in targets}
    return sum(_chaosmix.remove_stale_temporaries(os.fsencode(directory))
               for directory in sorted(directories))


# ---------------------------------------------------------------------------------------------
# The client side


def _run(client: Any, function: Any, *iterables: Sequence[Any], **options: Any) -> List[Any]:
    if client is None:
        return [function(*args, **options) for args in zip(*iterables)]
    futures = client.map(function, *iterables, pure=False, **options)
    return client.gather(futures)


def _call(client: Any, function: Any, *args: Any) -> Any:
    if client is None:
        return function(*args)
    return client.submit(function, *args, pure=False).result()


class _Connection:
    """A Client given, one made for a scheduler address (closed at the end), or none."""

    def __init__(self, client: Any) -> None:
        self.owned = isinstance(client, str)
        if self.owned:
            from distributed import Client
            client = Client(client)
        self.client = client

    def __enter__(self) -> Any:
        return self.client

    def __exit__(self, *exc: Any) -> None:
        if self.owned:
            self.client.close()


def _output_name(source: str, output_dir: str, format: Optional[str]) -> str:
    """The tool's batch name (a JPEG input's output is a PNG named with .png), or the stem with
    the extension of the format given."""
    name = os.path.basename(source)
    if format is not None:
        name = os.path.splitext(name)[0] + "." + format
    else:
        name = _chaosmix.batch_output_name(name)
    return os.path.join(output_dir, name)


def _workers(results: Sequence[FileResult]) -> Tuple[str, ...]:
    return tuple(sorted({r.worker for r in results}))


def _transform_files(direction: str, paths: Paths, output_dir: PathLike, cipher: str,
                     rounds: int, key: KeyLike, client: Any, allow_lossy: bool,
                     overwrite: bool, format: Optional[str]) -> Summary:
    if cipher not in ("cube", "fold"):
        raise ValueError(f"cipher is {cipher!r}; it must be 'cube' or 'fold'")
    if format is not None and _chaosmix.is_jpeg_text(format):
        raise ValueError(f"format is {format!r}: {_chaosmix.JPEG_WRITE_REFUSAL}")
    if format is not None and _chaosmix.output_format_from_text(format) is None:
        raise ValueError(f"format is {format!r}; it must be one of "
                         f"{', '.join(_chaosmix.FORMAT_TEXTS)}")
    count, octets = check_rounds(rounds), key_octets(key)
    sources = image_files(paths)
    targets = [_output_name(s, os.fsdecode(output_dir), format) for s in sources]
    start = time.perf_counter()
    with _Connection(client) as connection:
        _call(connection, _check_outputs, list(zip(sources, targets)), overwrite)
        results = _run(connection, _transform_file, sources, targets, cipher=cipher,
                       encrypt=direction == "encrypt", rounds=count, cipher_key=octets,
                       allow_lossy=allow_lossy, format=format or "")
        _call(connection, _remove_temporaries, targets)
    return Summary(tuple(results), time.perf_counter() - start, _workers(results))


def encrypt_files(paths: Paths, output_dir: PathLike, *, cipher: str, rounds: int,
                  key: KeyLike, client: Any = None, allow_lossy: bool = False,
                  overwrite: bool = False, format: Optional[str] = None) -> Summary:
    """Encrypts image files (PNG, TIFF, BMP, JPEG, PGM, PPM) into ``output_dir`` under the same
    names, giving exactly the tool's output files (``chaosmix encrypt --output-dir``): a JPEG
    input's output is a PNG named with .png (JPEG is never written).

    ``paths``: a directory (its image files) or a list of files. ``cipher``: "cube" (gray
    images only) or "fold". ``client``: None (here, one file after the other), a
    ``distributed.Client``, or a scheduler address. ``format``: "png", "tif", "tiff", "pgm",
    "ppm", "pnm" or "bmp" to change the output format (and the name's extension); by default
    each output keeps its input's name (a JPEG's with .png) and is written, as the tool writes
    it, in the format that name's extension asks for (else in the format the input was read
    in). Existing outputs are refused (FileExistsError) unless ``overwrite``; an output that
    would replace its input always is (ValueError). The cube cipher refuses a lossy permutation
    for that file unless ``allow_lossy``.

    Returns a Summary; single files that fail are listed in ``summary.failed``.
    """
    return _transform_files("encrypt", paths, output_dir, cipher, rounds, key, client,
                            allow_lossy, overwrite, format)


def decrypt_files(paths: Paths, output_dir: PathLike, *, cipher: str, rounds: int,
                  key: KeyLike, client: Any = None, overwrite: bool = False,
                  format: Optional[str] = None) -> Summary:
    """Decrypts image files into ``output_dir``; the arguments are those of
    ``encrypt_files``. A lossy cube permutation is noted in the file's ``notices``."""
    return _transform_files("decrypt", paths, output_dir, cipher, rounds, key, client, True,
                            overwrite, format)


def analyze_files(paths: Paths, *, cipher: str, rounds: int, key: KeyLike, seed: int = 1,
                  report_dir: Optional[PathLike] = None, client: Any = None,
                  overwrite: bool = False) -> Summary:
    """Runs ``chaosmix.analyze`` on every image file; each result (a FileAnalysis) holds the
    rows of the tool's table. With ``report_dir``, each image's HTML report is written there
    as NAME.html (atomically; existing reports are refused unless ``overwrite``)."""
    if cipher not in ("cube", "fold"):
        raise ValueError(f"cipher is {cipher!r}; it must be 'cube' or 'fold'")
    count, octets, seed = check_rounds(rounds), key_octets(key), check_seed(seed)
    sources = image_files(paths)
    reports: List[Optional[str]] = [None] * len(sources)
    if report_dir is not None:
        reports = [os.path.join(os.fsdecode(report_dir),
                                os.path.splitext(os.path.basename(s))[0] + ".html")
                   for s in sources]
    start = time.perf_counter()
    with _Connection(client) as connection:
        if report_dir is not None:
            _call(connection, _check_outputs, list(zip(sources, reports)), overwrite)
        results = _run(connection, _analyze_file, sources, reports, cipher=cipher, rounds=count,
                       cipher_key=octets, seed=seed)
        if report_dir is not None:
            _call(connection, _remove_temporaries, reports)
    return Summary(tuple(results), time.perf_counter() - start, _workers(results))
