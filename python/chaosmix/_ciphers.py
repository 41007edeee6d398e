# SPDX-License-Identifier: BSD-3-Clause
"""The two ciphers for numpy arrays: one-call functions and prepared ciphers."""

from __future__ import annotations

import warnings
from typing import Optional, Tuple

import numpy as np

from . import _chaosmix
from ._arguments import ImageLike, KeyLike, check_rounds, check_shape, image_array, key_octets
from ._errors import LossyPermutationWarning

_LAYOUT = """
    Layout: ``image`` has shape (H, W) or (H, W, 1) for a gray image and (H, W, 3) for a colour
    one (planes red, green, blue), in any memory order or strides, as imageio, PIL
    (``numpy.asarray``), scikit-image and OpenCV give it. Element [r, c, p] is the cell (row r,
    column c) of plane p that Octave's functions see, so the result equals theirs on
    ``double(imread(file))`` element for element. uint8 is taken as it is; any other integer
    or floating array is taken when every value is an integer 0..255. The result is a new
    C-contiguous uint8 array of the input's shape.
"""

_ROUNDS = """
    Round counts: an integer 1..2147483647 (a Python or numpy integer); decrypt with the count
    used to encrypt. 0, negative counts, bools and floats are errors.
"""

_KEYS = """
    Keys: 16 integers 0..255 (sequence or array, read row by row), ``bytes`` of length 16, or
    the tool's text forms: 32 hex digits (octet 0 first) or 16 integers separated by commas or
    spaces (``"[12 250 7 ...]"`` as MATLAB writes it).
"""

_ERRORS = """
    Errors: TypeError for an argument of the wrong kind (a bool, complex, object or string
    array, a float round count, ...), ValueError for a value out of range (an element that is
    not an integer 0..255, such as NaN, -1, 256 or 2.5; an image with 1 or 4 dimensions, 2 or
    4 planes, or no cell; a round count below 1; a key of the wrong length), MemoryError when
    memory runs out. The interpreter lock is released during the cipher work, so threads
    encrypting at once run on separate cores.
"""


def _warn_lossy(notice: Optional[str]) -> None:
    if notice is not None:
        warnings.warn(notice + ", so the result is not the original image",
                      LossyPermutationWarning, stacklevel=3)


class CubeCipher:
    """The cube-permutation cipher prepared for one key and one gray image shape.

    ``CubeCipher(key, shape)`` computes once what depends only on the key and the shape (the
    key schedule, the keystream and the permutation, about 9 octets per cell); ``encrypt`` and
    ``decrypt`` then take any number of images of that shape, with any round count, from any
    number of threads at once.

    ``shape`` is (H, W) or (H, W, 1); images of either shape with H rows and W columns are
    taken, and each result has its input's shape.
    """

    def __init__(self, key: KeyLike, shape: Tuple[int, ...]) -> None:
        rows, columns, planes = check_shape(shape)
        self._shape = (rows, columns)
        self._cipher = _chaosmix.Cipher("cube", key_octets(key), rows, columns, planes)

    @property
    def shape(self) -> Tuple[int, int]:
        """(H, W): the rows and columns of the images this cipher takes."""
        return self._shape

    @property
    def one_to_one(self) -> bool:
        """Whether the cube permutation is one-to-one, so that decryption restores images."""
        return bool(self._cipher.one_to_one)

    @property
    def unreached(self) -> int:
        """The number of cells that no source cell reaches (0 when one-to-one)."""
        return int(self._cipher.unreached)

    def encrypt(self, image: ImageLike, rounds: int, *, allow_lossy: bool = False) -> np.ndarray:
        """Encrypts a gray image of this cipher's shape with ``rounds`` rounds.

        Raises LossyPermutationError (a ValueError) when the permutation is not one-to-one,
        unless ``allow_lossy`` is true.
        """
        array = image_array(image)
        return self._cipher.run(array, check_rounds(rounds), True, allow_lossy)

    def decrypt(self, image: ImageLike, rounds: int) -> np.ndarray:
        """Decrypts a gray image of this cipher's shape with ``rounds`` rounds.

        Warns with LossyPermutationWarning when the permutation is not one-to-one (the result
        is then not the original image).
        """
        array = image_array(image)
        count = check_rounds(rounds)
        result = self._cipher.run(array, count, False, True)
        _warn_lossy(self._cipher.lossy_notice)
        return result

    def __repr__(self) -> str:
        return f"CubeCipher(shape={self._shape}, one_to_one={self.one_to_one})"


class FoldCipher:
    """The fold-permutation cipher prepared for one key and one image shape.

    ``FoldCipher(key, shape)`` computes once what depends only on the key and the shape (the
    box, the round keys and their keystreams: 2 octets per cell gray, 8 colour);
    ``encrypt`` and ``decrypt`` then take any number of images of that shape, with any round
    count, from any number of threads at once.

    ``shape`` is (H, W) or (H, W, 1) for gray images and (H, W, 3) for colour ones; a gray
    cipher takes images of shape (H, W) and (H, W, 1), and each result has its input's shape.
    """

    def __init__(self, key: KeyLike, shape: Tuple[int, ...]) -> None:
        rows, columns, planes = check_shape(shape)
        self._shape = (rows, columns) if planes == 1 else (rows, columns, planes)
        self._cipher = _chaosmix.Cipher("fold", key_octets(key), rows, columns, planes)

    @property
    def shape(self) -> Tuple[int, ...]:
        """(H, W) for a gray cipher, (H, W, 3) for a colour one."""
        return self._shape

    def encrypt(self, image: ImageLike, rounds: int) -> np.ndarray:
        """Encrypts an image of this cipher's shape with ``rounds`` rounds."""
        return self._cipher.run(image_array(image), check_rounds(rounds), True, True)

    def decrypt(self, image: ImageLike, rounds: int) -> np.ndarray:
        """Decrypts an image of this cipher's shape with ``rounds`` rounds."""
        return self._cipher.run(image_array(image), check_rounds(rounds), False, True)

    def __repr__(self) -> str:
        return f"FoldCipher(shape={self._shape})"


def cube_encrypt(image: ImageLike, rounds: int, key: KeyLike, *,
                 allow_lossy: bool = False) -> np.ndarray:
    """Encrypts a gray image with the cube-permutation cipher; equals Octave's
    ``cubemix(double(image), rounds, key)``.

    Arguments: ``image`` a gray image (H, W) or (H, W, 1); ``rounds`` the round count;
    ``key`` the key. Colour images are refused (ValueError).

    The cube permutation is not one-to-one for some image sizes and keys; decryption cannot
    then restore the image, so this raises LossyPermutationError (a ValueError) unless
    ``allow_lossy`` is true. ``CubeCipher(key, shape).one_to_one`` tells beforehand.
    """
    array = image_array(image)
    result, _ = _chaosmix.run_once("cube", array, check_rounds(rounds), key_octets(key), True,
                                   allow_lossy)
    return result


def cube_decrypt(image: ImageLike, rounds: int, key: KeyLike) -> np.ndarray:
    """Decrypts a gray image encrypted with ``cube_encrypt``; equals Octave's
    ``cubeunmix(double(image), rounds, key)``.

    Warns with LossyPermutationWarning when the cube permutation for the image size and key is
    not one-to-one: the result is then not the original image.
    """
    array = image_array(image)
    result, notice = _chaosmix.run_once("cube", array, check_rounds(rounds), key_octets(key),
                                        False, True)
    _warn_lossy(notice)
    return result


def fold_encrypt(image: ImageLike, rounds: int, key: KeyLike) -> np.ndarray:
    """Encrypts a gray or colour image with the fold-permutation cipher; equals Octave's
    ``foldmix(double(image), rounds, key)``.

    Arguments: ``image`` a gray (H, W) / (H, W, 1) or colour (H, W, 3) image; ``rounds`` the
    round count; ``key`` the key. Images of more than 2147483647 cells per plane are refused.
    """
    array = image_array(image)
    result, _ = _chaosmix.run_once("fold", array, check_rounds(rounds), key_octets(key), True,
                                   True)
    return result


def fold_decrypt(image: ImageLike, rounds: int, key: KeyLike) -> np.ndarray:
    """Decrypts an image encrypted with ``fold_encrypt``; equals Octave's
    ``foldunmix(double(image), rounds, key)``.

    Arguments as for ``fold_encrypt``.
    """
    array = image_array(image)
    result, _ = _chaosmix.run_once("fold", array, check_rounds(rounds), key_octets(key), False,
                                   True)
    return result


for _function in (cube_encrypt, cube_decrypt, fold_encrypt, fold_decrypt, CubeCipher,
                  FoldCipher):
    _function.__doc__ = (_function.__doc__ or "") + _LAYOUT + _ROUNDS + _KEYS + _ERRORS
del _function
