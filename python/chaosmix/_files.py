# SPDX-License-Identifier: BSD-3-Clause
"""Image files through the tool's own readers and writers (PNG, binary PGM/PPM)."""

from __future__ import annotations

import os
from typing import Optional, Union

import numpy as np

from . import _chaosmix
from ._arguments import ImageLike, image_array

PathLike = Union[str, "os.PathLike[str]"]


def read_image(path: PathLike) -> np.ndarray:
    """Reads a PNG, PGM or PPM file as the tool does: a uint8 array of shape (H, W) gray or
    (H, W, 3) colour, as ``imread`` gives it.

    Conversions the tool notes (low bit depths, palettes, opaque alpha, interlacing) are
    applied; 16-bit samples, transparent pixels and broken files raise ImageFileError (an
    OSError) naming the file and the reason.
    """
    return _chaosmix.read_image(os.fspath(path)).to_array()


def write_image(path: PathLike, image: ImageLike, *, format: Optional[str] = None,
                overwrite: bool = False) -> None:
    """Writes a gray or colour image atomically (a temporary file in the same directory, then
    a rename): a reader never sees a partial file.

    ``format`` is "png", "pgm", "ppm" or "pnm"; by default the file name's extension chooses
    and any other name is written as PNG. An existing file is replaced only with
    ``overwrite=True``. Raises ImageFileError (an OSError) when the file cannot be written.
    """
    array = image_array(image)
    name = os.fspath(path)
    if format is None:
        extension = os.path.splitext(name)[1].lower().lstrip(".")
        format = extension if extension in ("png", "pgm", "ppm", "pnm") else "png"
    host = _chaosmix.HostImage.from_array(array)
    _chaosmix.write_image(host, name, format, overwrite)
