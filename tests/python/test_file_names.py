# SPDX-License-Identifier: BSD-3-Clause
"""File names that are not UTF-8 (a POSIX name is any octets but '/' and NUL): every function
taking a path takes str (with the surrogate escapes os.fsdecode gives), bytes and os.PathLike,
and reaches the file with its exact octets; messages show such names escaped."""

from __future__ import annotations

import os
import pathlib

import numpy as np
import pytest

import chaosmix

IMAGE = np.arange(12 * 10, dtype=np.uint8).reshape(12, 10)
KEY = "3a915c07e24fb816d36e29a471c50b59"
BAD = b"bad\xff\x1b.png"  # a lone 0xff and an escape character


@pytest.fixture
def directory(tmp_path) -> bytes:
    """The test's directory as bytes; skips where the file system refuses such names."""
    here = os.fsencode(tmp_path)
    probe = os.path.join(here, b"probe\xff")
    try:
        with open(probe, "wb"):
            pass
    except OSError as e:
        pytest.skip(f"the file system refuses names that are not UTF-8: {e}")
    os.remove(probe)
    return here


FORMS = {"bytes": lambda name: name, "str": os.fsdecode,
         "Path": lambda name: pathlib.Path(os.fsdecode(name))}


@pytest.mark.parametrize("form", FORMS)
def test_read_and_write_take_every_form_of_a_name(directory, form):
    name = os.path.join(directory, BAD)
    path = FORMS[form](name)
    chaosmix.write_image(path, IMAGE)  # the format from the extension
    assert os.listdir(directory) == [BAD]
    assert np.array_equal(chaosmix.read_image(path), IMAGE)
    # Refused without overwrite: the message shows the name escaped, and prints anywhere.
    with pytest.raises(chaosmix.ImageFileError) as refused:
        chaosmix.write_image(path, IMAGE)
    assert "bad\\xff\\x1b.png: " in str(refused.value)
    str(refused.value).encode("ascii")
    chaosmix.write_image(path, IMAGE[::-1], overwrite=True)
    assert np.array_equal(chaosmix.read_image(name), IMAGE[::-1])


def test_a_missing_file_is_named_escaped(directory):
    for path in (os.path.join(directory, b"gone\xfe.png"),
                 os.fsdecode(os.path.join(directory, b"gone\xfe.png"))):
        with pytest.raises(chaosmix.ImageFileError, match=r"gone\\xfe\.png: cannot open"):
            chaosmix.read_image(path)


@pytest.mark.parametrize("path,error", [("a\0b.png", ValueError), (b"a\0b.png", ValueError),
                                        (3, TypeError), (None, TypeError)])
def test_what_is_no_path(path, error):
    with pytest.raises(error):
        chaosmix.read_image(path)
    with pytest.raises(error):
        chaosmix.write_image(path, IMAGE, format="png")
    with pytest.raises(error):
        chaosmix._chaosmix.read_image(path)  # the module checks by itself too


def test_reports_and_tables_keep_the_octets(directory):
    analysis = chaosmix.analyze(IMAGE, "fold", 1, KEY)
    page = os.path.join(directory, b"r\xff.html")
    analysis.to_html(page)
    analysis.to_html(os.fsdecode(page), overwrite=True)
    assert os.listdir(directory) == [b"r\xff.html"]
    table = chaosmix.analysis.summary_csv([analysis], [os.fsdecode(os.path.join(b"x", BAD))])
    assert os.fsencode(table).splitlines()[1].startswith(b"x/" + BAD + b",")
    assert chaosmix.analysis.summary_csv([analysis], [b"x/" + BAD]) == table
