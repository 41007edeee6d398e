# SPDX-License-Identifier: BSD-3-Clause
"""chaosmix: two chaos-based image ciphers for numpy arrays, bit-identical to the Octave
functions and the command-line tool.

- ``fold_encrypt`` / ``fold_decrypt``: the fold-permutation cipher, gray and colour images;
- ``cube_encrypt`` / ``cube_decrypt``: the cube-permutation cipher, gray images;
- ``FoldCipher`` / ``CubeCipher``: the same prepared once for a key and an image shape;
- ``generate_key``, ``parse_key``; ``read_image``, ``write_image`` (the tool's file readers);
- ``keep_freed_buffers``: the allocator setting the tool uses for batches;
- ``chaosmix.analysis``: the measurements of ``chaosmix analyze``, robustness and
  differentials;
- ``chaosmix.attack``: the chosen-plaintext attack on one round, against any oracle
  (``chosen_plaintext_attack``);
- ``chaosmix.randomness``: the NIST SP 800-22 tests (``chaosmix.randomness.run``);
- ``chaosmix.dask``: image sets on a Dask cluster.

These are research ciphers without integrity protection and with a key space far below 128
bits: do not use them to protect data.

Example::

    >>> import numpy as np, chaosmix
    >>> key = chaosmix.parse_key("3a915c07e24fb816d36e29a471c50b59")
    >>> image = np.arange(48, dtype=np.uint8).reshape(4, 4, 3)
    >>> cipher = chaosmix.fold_encrypt(image, 3, key)
    >>> bool((chaosmix.fold_decrypt(cipher, 3, key) == image).all())
    True
"""

from ._ciphers import CubeCipher, FoldCipher, cube_decrypt, cube_encrypt, fold_decrypt, fold_encrypt
from ._errors import ImageFileError, LossyPermutationError, LossyPermutationWarning
from ._files import read_image, write_image
from ._keys import generate_key, parse_key
from ._memory import keep_freed_buffers
from . import analysis, attack, randomness
from .analysis import (Progress, analyze, correlation, differentials, entropy, histogram_chi_square,
                       local_entropy, npcr_uaci, robustness)
from .attack import chosen_plaintext_attack

__version__ = "0.1.0"

__all__ = ["CubeCipher", "FoldCipher", "cube_encrypt", "cube_decrypt", "fold_encrypt",
           "fold_decrypt", "generate_key", "parse_key", "read_image", "write_image",
           "keep_freed_buffers",
           "LossyPermutationError", "LossyPermutationWarning", "ImageFileError", "analysis",
           "analyze", "Progress", "npcr_uaci", "entropy", "local_entropy", "correlation",
           "histogram_chi_square", "robustness", "differentials", "attack",
           "chosen_plaintext_attack", "randomness"]
