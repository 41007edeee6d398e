# SPDX-License-Identifier: BSD-3-Clause
"""The Python functions against the command-line tool on the bundled images, with the images
read by PIL as a Python user reads them, in every memory layout and element type."""

from __future__ import annotations

import functools
import subprocess

import numpy as np
import pytest
from PIL import Image

import chaosmix
from conftest import DATA_DIR, DEMO_KEY

KEY_LIST = "12,250,7,99,0,31,128,64,200,5,17,240,33,1,77,160"

CASES = [  # cipher, direction, image, rounds, key
    ("fold", "encrypt", "camera.png", 3, DEMO_KEY),
    ("fold", "decrypt", "camera.png", 2, KEY_LIST),
    ("fold", "encrypt", "astronaut.png", 2, KEY_LIST),
    ("fold", "decrypt", "astronaut.png", 1, DEMO_KEY),
    ("cube", "encrypt", "camera.png", 2, DEMO_KEY),
    ("cube", "decrypt", "camera.png", 3, DEMO_KEY),
]


def pil_read(path) -> np.ndarray:
    with Image.open(path) as im:
        return np.asarray(im)


@functools.lru_cache(maxsize=None)
def tool_output(tool, tmp_dir, cipher, direction, name, rounds, key) -> np.ndarray:
    out = f"{tmp_dir}/{cipher}-{direction}-{rounds}-{name}"
    subprocess.run([tool, direction, "--cipher", cipher, "--rounds", str(rounds), "--key", key,
                    str(DATA_DIR / name), out], check=True)
    return pil_read(out)


def layouts(image: np.ndarray):
    """The same image held in many ways."""
    yield "C order", np.ascontiguousarray(image)
    yield "Fortran order", np.asfortranarray(image)
    big = np.zeros((2 * image.shape[0] + 1, 3 * image.shape[1]) + image.shape[2:], np.uint8)
    big[1::2, ::3] = image
    yield "strided view", big[1::2, ::3]
    yield "negative strides", np.ascontiguousarray(image[::-1, ::-1])[::-1, ::-1]
    if image.ndim == 3:
        yield "planes first", np.ascontiguousarray(image.transpose(2, 0, 1)).transpose(1, 2, 0)
    else:
        yield "(H, W, 1)", image[:, :, np.newaxis]
    yield "float64 (Octave's double)", image.astype(np.float64)
    yield "int64 Fortran order", np.asfortranarray(image.astype(np.int64))
    yield "float32 strided", image.astype(np.float32)[::1, ::1]
    yield "uint16", image.astype(np.uint16)


@pytest.mark.parametrize("cipher,direction,name,rounds,key", CASES)
def test_python_equals_the_tool(tool, tmp_path_factory, cipher, direction, name, rounds, key):
    tmp = tmp_path_factory.mktemp("tool")
    expected = tool_output(tool, str(tmp), cipher, direction, name, rounds, key)
    plain = pil_read(DATA_DIR / name)
    function = getattr(chaosmix, f"{cipher}_{direction}")
    prepared = (chaosmix.CubeCipher if cipher == "cube" else chaosmix.FoldCipher)(key,
                                                                                plain.shape)
    seen = set()
    for label, image in layouts(plain):
        before = image.copy()
        for how, result in (("function", function(image, rounds, key)),
                            ("prepared", getattr(prepared, direction)(image, rounds))):
            assert result.dtype == np.uint8, (label, how)
            assert result.flags.c_contiguous, (label, how)
            assert result.shape == image.shape, (label, how)
            assert np.array_equal(result.reshape(expected.shape), expected), (label, how)
        assert np.array_equal(image, before), f"{label}: the input was changed"
        seen.add(label)
    assert len(seen) >= 8


def test_round_trip_and_the_files_readers_agree_with_pil(tmp_path):
    astronaut = pil_read(DATA_DIR / "astronaut.png")
    assert np.array_equal(chaosmix.read_image(DATA_DIR / "astronaut.png"), astronaut)
    key = chaosmix.generate_key()
    assert isinstance(key, bytes) and len(key) == 16
    encrypted = chaosmix.fold_encrypt(astronaut, 4, key)
    assert not np.array_equal(encrypted, astronaut)
    assert np.array_equal(chaosmix.fold_decrypt(encrypted, 4, key), astronaut)
    for name in ("enc.png", "enc.ppm"):
        chaosmix.write_image(tmp_path / name, encrypted)
        assert np.array_equal(pil_read(tmp_path / name), encrypted)
    with pytest.raises(chaosmix.ImageFileError,
                       match=r"enc.png: the file exists \(use overwrite=True to replace it\)"):
        chaosmix.write_image(tmp_path / "enc.png", astronaut)
    assert np.array_equal(pil_read(tmp_path / "enc.png"), encrypted)
    chaosmix.write_image(tmp_path / "enc.png", astronaut, overwrite=True)
    assert np.array_equal(pil_read(tmp_path / "enc.png"), astronaut)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["enc.png", "enc.ppm"]


SHAPES = [(1, 1), (15, 17), (16, 16), (17, 33), (31, 48), (33, 1), (1, 40), (64, 80),
          (50, 47, 3), (16, 32, 3), (19, 5, 3), (1, 1, 3), (48, 17, 1)]


@pytest.mark.parametrize("shape", SHAPES, ids=lambda s: "x".join(map(str, s)))
def test_every_layout_of_every_shape_gives_the_same_octets(shape):
    # The float64 path converts element by element; the octet paths move whole blocks and
    # then the edges, so shapes around the block size check both.
    image = np.random.default_rng(sum(shape)).integers(0, 256, size=shape, dtype=np.uint8)
    expected = chaosmix.fold_encrypt(image.astype(np.float64), 2, DEMO_KEY)
    for label, variant in layouts(image):
        assert np.array_equal(chaosmix.fold_encrypt(variant, 2, DEMO_KEY).reshape(shape),
                              expected), label
    decrypted = chaosmix.fold_decrypt(expected, 2, DEMO_KEY)
    assert np.array_equal(decrypted, image)


TIFF_MAGIC = (b"II*\x00", b"MM\x00*")
MAGIC = {"png": (b"\x89PNG",), "tiff": TIFF_MAGIC, "pgm": (b"P5",), "ppm": (b"P6",),
         "bmp": (b"BM",)}


@pytest.mark.parametrize("name, planes, written", [
    ("out.png", 3, "png"), ("out.PNG", 1, "png"), ("out.tif", 3, "tiff"),
    ("out.TIFF", 1, "tiff"), ("out.pgm", 1, "pgm"), ("out.ppm", 3, "ppm"),
    ("out.pnm", 1, "pgm"), ("out.Pnm", 3, "ppm"), ("out.bmp", 1, "bmp"), ("out.BMP", 3, "bmp")])
def test_the_name_chooses_the_format_as_in_the_tool(tmp_path, name, planes, written):
    shape = (13, 21) if planes == 1 else (13, 21, 3)
    image = np.random.default_rng(planes).integers(0, 256, size=shape, dtype=np.uint8)
    chaosmix.write_image(tmp_path / name, image)
    assert (tmp_path / name).read_bytes()[:4].startswith(MAGIC[written])
    assert np.array_equal(chaosmix.read_image(tmp_path / name), image)


def test_a_tiff_read_is_a_tiff_and_is_written_back_as_one(tmp_path):
    # A TIFF made by another writer (PIL), read and written back under a .tif name.
    astronaut = pil_read(DATA_DIR / "astronaut.png")
    Image.fromarray(astronaut).save(tmp_path / "pil.tif")
    assert chaosmix._chaosmix.read_image(str(tmp_path / "pil.tif")).format == "tiff"
    image = chaosmix.read_image(tmp_path / "pil.tif")
    assert np.array_equal(image, astronaut)
    chaosmix.write_image(tmp_path / "again.tif", image)
    assert (tmp_path / "again.tif").read_bytes()[:4] in TIFF_MAGIC
    assert np.array_equal(pil_read(tmp_path / "again.tif"), astronaut)
    assert chaosmix._chaosmix.read_image(str(tmp_path / "again.tif")).format == "tiff"


def test_a_name_that_names_no_format_needs_one(tmp_path):
    image = np.zeros((4, 5), dtype=np.uint8)
    for name in ("out.gif", "out", "out.tif.bak"):
        with pytest.raises(ValueError, match=r"cannot tell the image format from the name "
                                             r".*\(use \.png, \.tif, \.tiff, \.pgm, \.ppm, "
                                             r"\.pnm, \.bmp, or format=\.\.\.\)"):
            chaosmix.write_image(tmp_path / name, image)
    assert not list(tmp_path.iterdir())
    with pytest.raises(ValueError, match=r"unknown image format 'gif' \(png, tif, tiff, "
                                         r"pgm, ppm, pnm, bmp\)"):
        chaosmix.write_image(tmp_path / "out.png", image, format="gif")
    chaosmix.write_image(tmp_path / "out.dat", image, format="tif")
    assert (tmp_path / "out.dat").read_bytes()[:4] in TIFF_MAGIC
    assert np.array_equal(chaosmix.read_image(tmp_path / "out.dat"), image)


def test_jpeg_is_never_written(tmp_path):
    image = np.zeros((4, 5), dtype=np.uint8)
    for name, format in (("out.jpg", None), ("out.JPEG", "png"), ("out.png", "jpeg"),
                         ("out.png", "JPG")):
        with pytest.raises(ValueError, match="JPEG is never written: it is lossy.*could never "
                                             "be decrypted"):
            chaosmix.write_image(tmp_path / name, image, format=format)
    assert not list(tmp_path.iterdir())


def pil_gray_or_rgb(path) -> np.ndarray:
    """What PIL reads, palette images mapped through their palette."""
    with Image.open(path) as im:
        if im.mode == "P":
            im = im.convert("RGB")
        return np.asarray(im)


def test_bmp_and_jpeg_read_as_pil_reads_them(tmp_path):
    # Files written by another writer (PIL); PIL's JPEG decoder is libjpeg-turbo with its
    # defaults, as the tool's is.
    astronaut = pil_read(DATA_DIR / "astronaut.png")
    camera = pil_read(DATA_DIR / "camera.png")
    Image.fromarray(astronaut[:101, :37]).save(tmp_path / "colour.bmp")   # padded rows
    Image.fromarray(camera[:33, :13]).save(tmp_path / "gray.bmp")         # 8 bits, gray ramp
    Image.fromarray(astronaut).convert("P").save(tmp_path / "palette.bmp")
    Image.fromarray(astronaut).save(tmp_path / "baseline.jpg", quality=85)
    Image.fromarray(astronaut).save(tmp_path / "progressive.jpg", quality=85, progressive=True)
    Image.fromarray(camera).save(tmp_path / "gray.jpg", quality=75)
    Image.fromarray(astronaut).save(tmp_path / "full.jpg", quality=95, subsampling=0)
    notices = {"gray.bmp": [], "colour.bmp": [], "palette.bmp": ["palette image expanded to RGB"]}
    for path in sorted(tmp_path.iterdir()):
        read = chaosmix._chaosmix.read_image(str(path))
        assert read.format == ("bmp" if path.suffix == ".bmp" else "jpeg"), path.name
        assert np.array_equal(chaosmix.read_image(path), pil_gray_or_rgb(path)), path.name
        expected = notices.get(path.name, ["JPEG is lossy"])
        assert len(read.notices) == len(expected), (path.name, read.notices)
        for notice, fragment in zip(read.notices, expected):
            assert fragment in notice, (path.name, notice)
    # What the writer writes, PIL reads: 8-bit gray with the gray ramp, 24-bit colour.
    for name, image in (("w-gray.bmp", camera[:9, :7]), ("w-colour.bmp", astronaut[:5, :3])):
        chaosmix.write_image(tmp_path / name, image)
        assert np.array_equal(pil_read(tmp_path / name), image), name
    with Image.open(tmp_path / "w-gray.bmp") as im:
        assert im.mode == "L"  # PIL's word for an 8-bit BMP whose palette is the gray ramp
