# SPDX-License-Identifier: BSD-3-Clause
"""Image files through the tool's own readers and writers (PNG, TIFF, BMP, binary PGM/PPM;
JPEG read only).

A path is str, bytes or os.PathLike, passed to the library as the octets ``os.fsencode`` gives:
a name that is not UTF-8 is taken as bytes, or as the str with surrogate escapes that
``os.fsdecode`` and ``os.listdir`` give for it."""

from __future__ import annotations

import os
from typing import Optional, Union

import numpy as np

from . import _chaosmix
from ._arguments import ImageLike, image_array

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def read_image(path: PathLike) -> np.ndarray:
    """Reads a PNG, TIFF, BMP, JPEG, PGM or PPM file as the tool does: a uint8 array of shape
    (H, W) gray or (H, W, 3) colour, as ``imread`` gives it.

    Conversions the tool notes (low bit depths, palettes, opaque alpha, interlacing,
    white-is-zero TIFF) are applied, and a JPEG is decoded by libjpeg-turbo as the tool decodes
    it; 16-bit samples, transparent pixels and broken files raise ImageFileError (an OSError)
    naming the file and the reason.
    """
    return _chaosmix.read_image(os.fsencode(path)).to_array()


def write_image(path: PathLike, image: ImageLike, *, format: Optional[str] = None,
                overwrite: bool = False) -> None:
    """Writes a gray or colour image atomically (a temporary file in the same directory, then
    a rename): a reader never sees a partial file.

    ``format`` is "png", "tif", "tiff", "pgm", "ppm", "pnm" or "bmp"; by default the file
    name's extension (any letter case) chooses, as the tool's does, and a name whose extension
    names no format is refused (ValueError). JPEG is never written, neither as a format nor
    under a name such as ``.jpg`` (ValueError): it is lossy, and a cipher image stored as JPEG
    could never be decrypted. An existing file is replaced only with ``overwrite=True``. Raises
    ImageFileError (an OSError) when the file cannot be written.
    """
    array = image_array(image)
    name = os.fsencode(path)
    if _chaosmix.is_jpeg_name(name):
        raise ValueError(f"{os.fsdecode(name)}: {_chaosmix.JPEG_WRITE_REFUSAL}")
    if format is None:
        format = _chaosmix.output_format_from_name(name)
        if format is None:
            extensions = ", ".join("." + text for text in _chaosmix.FORMAT_TEXTS)
            raise ValueError(f"cannot tell the image format from the name "
                             f"{os.fsdecode(name)!r} (use {extensions}, or format=...)")
    host = _chaosmix.HostImage.from_array(array)
    _chaosmix.write_image(host, name, format, overwrite)
