# SPDX-License-Identifier: BSD-3-Clause
"""Making and reading keys."""

from __future__ import annotations

import os

from . import _chaosmix


def generate_key() -> bytes:
    """A new random key: 16 octets from ``os.urandom`` (the system's random source).

    Pass it to any function as it is; ``key.hex()`` gives the tool's text form. Keep it
    secret: anyone holding it can decrypt.
    """
    return os.urandom(16)


def parse_key(text: str) -> bytes:
    """The key a text holds, in the tool's forms: 32 hex digits (octet 0 first), or 16
    integers 0..255 separated by commas or white space, optionally inside ``[ ]`` as MATLAB
    writes them. White space around the key is ignored.

    Raises TypeError when ``text`` is not a str, ValueError (without quoting the key) when it
    holds no key. This is the tool's own parser (``--key``, ``--key-file``), compiled in.
    """
    if not isinstance(text, str):
        raise TypeError(f"parse_key takes a str, not {type(text).__name__}")
    return _chaosmix.parse_key(text)
