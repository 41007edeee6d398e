# SPDX-License-Identifier: BSD-3-Clause
"""Shared fixtures: where the sources, the bundled images, the frozen vectors and the tool are."""

from __future__ import annotations

import os
import pathlib
import shutil

import numpy as np
import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("CHAOSMIX_SOURCE_DIR",
                                         pathlib.Path(__file__).resolve().parents[2]))
DATA_DIR = SOURCE_DIR / "data"
DEMO_KEY = "3a915c07e24fb816d36e29a471c50b59"


def vectors_path() -> pathlib.Path:
    for candidate in (SOURCE_DIR / "tests" / "vectors" / "ciphertexts.tsv",
                      SOURCE_DIR.parent / "shared" / "vectors" / "ciphertexts.tsv"):
        if candidate.is_file():
            return candidate
    raise FileNotFoundError("tests/vectors/ciphertexts.tsv is missing")


@pytest.fixture(scope="session")
def tool() -> str:
    path = os.environ.get("CHAOSMIX_TOOL") or shutil.which("chaosmix")
    if not path:
        pytest.fail("set CHAOSMIX_TOOL to the chaosmix tool (CTest does)")
    return path


def host_octets(array: np.ndarray) -> bytes:
    """The octets of an (H, W) or (H, W, P) array in the library's host layout."""
    a = array if array.ndim == 3 else array[:, :, np.newaxis]
    return np.ascontiguousarray(a.transpose(2, 1, 0)).tobytes()


def from_host(octets: bytes, rows: int, columns: int, planes: int) -> np.ndarray:
    """An (H, W, P) array from host-layout octets."""
    flat = np.frombuffer(octets, dtype=np.uint8)
    return flat.reshape(planes, columns, rows).transpose(2, 1, 0)
