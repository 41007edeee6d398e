# SPDX-License-Identifier: BSD-3-Clause
"""The frozen ciphertexts of tests/vectors/ through the Python functions and prepared ciphers."""

from __future__ import annotations

import hashlib
import warnings

import numpy as np
import pytest

import chaosmix
from conftest import DATA_DIR, from_host, host_octets, vectors_path


def load_vectors():
    rows = []
    with open(vectors_path(), encoding="ascii") as f:
        header = None
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            if header is None:
                header = fields
                continue
            rows.append(dict(zip(header, fields)))
    return rows


VECTORS = load_vectors()


def vector_id(v):
    return (f"{v['cipher']}-{v['direction']}-{v['rows']}x{v['columns']}x{v['planes']}"
            f"-r{v['rounds']}-{v['input'][:14]}")


def run(v, image, how):
    rounds, key = int(v["rounds"]), v["key"]
    encrypt = v["direction"] == "encrypt"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", chaosmix.LossyPermutationWarning)
        if v["cipher"] == "cube":
            if how == "function":
                return (chaosmix.cube_encrypt(image, rounds, key, allow_lossy=True) if encrypt
                        else chaosmix.cube_decrypt(image, rounds, key))
            cipher = chaosmix.CubeCipher(bytes.fromhex(key), image.shape)
            return (cipher.encrypt(image, rounds, allow_lossy=True) if encrypt
                    else cipher.decrypt(image, rounds))
        if how == "function":
            return (chaosmix.fold_encrypt(image, rounds, key) if encrypt
                    else chaosmix.fold_decrypt(image, rounds, key))
        cipher = chaosmix.FoldCipher(list(bytes.fromhex(key)), image.shape)
        return cipher.encrypt(image, rounds) if encrypt else cipher.decrypt(image, rounds)


def test_the_vectors_cover_both_ciphers_and_the_bundled_images():
    assert len(VECTORS) >= 100
    assert {v["cipher"] for v in VECTORS} == {"cube", "fold"}
    assert {v["input"] for v in VECTORS if v["input"].startswith("file:")} == {
        "file:camera.png", "file:astronaut.png"}


@pytest.mark.parametrize("how", ["function", "prepared"])
@pytest.mark.parametrize("v", VECTORS, ids=vector_id)
def test_vector(v, how):
    rows, columns, planes = int(v["rows"]), int(v["columns"]), int(v["planes"])
    if v["input"].startswith("file:"):
        image = chaosmix.read_image(DATA_DIR / v["input"][5:])
        assert image.shape[:2] == (rows, columns)
    else:
        image = from_host(bytes.fromhex(v["input"]), rows, columns, planes)
        if planes == 1:
            image = image[:, :, 0]  # gray images as (H, W), as imread gives them
    result = run(v, image, how)
    assert result.shape == image.shape and result.dtype == np.uint8
    assert result.flags.c_contiguous
    octets = host_octets(result)
    if v["output"].startswith("sha256:"):
        assert hashlib.sha256(octets).hexdigest() == v["output"][7:]
    else:
        assert octets.hex() == v["output"]
