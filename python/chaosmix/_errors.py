# SPDX-License-Identifier: BSD-3-Clause
"""The exceptions and warnings that chaosmix raises besides ValueError and TypeError."""

from __future__ import annotations

from . import _chaosmix


class LossyPermutationError(ValueError):
    """The cube permutation is not one-to-one for this image size and key.

    Some cells are reached by no source cell, so decryption could not restore the image.
    Choose another key or image size, or pass ``allow_lossy=True`` to encrypt anyway.
    """


class LossyPermutationWarning(UserWarning):
    """Decrypting with a cube permutation that is not one-to-one: the result is not the
    original image."""


#: A file that cannot be read as an image, or an output that cannot be written (a subclass of
#: OSError); the message names the file and the reason.
ImageFileError = _chaosmix.FileError
ImageFileError.__name__ = "ImageFileError"
ImageFileError.__qualname__ = "ImageFileError"
ImageFileError.__module__ = "chaosmix"
