# SPDX-License-Identifier: BSD-3-Clause
"""chaosmix.dask on a LocalCluster of two worker processes (loopback only): 24 images of mixed
shapes and kinds, every output octet compared with the serial result and with the numpy
functions; each worker prepares one cipher per shape; failures of single files; analysis."""

from __future__ import annotations

import os
import pathlib
import subprocess

import numpy as np
import pytest
from PIL import Image

import chaosmix
import chaosmix.dask as cd
from conftest import DEMO_KEY

distributed = pytest.importorskip("distributed")

SHAPES = [(40, 60), (64, 64), (17, 93)]
KINDS = [("png", 1), ("pgm", 1), ("png", 3), ("ppm", 3)]


@pytest.fixture(scope="module")
def images(tmp_path_factory) -> pathlib.Path:
    """24 files: every shape in every kind, twice, with different contents."""
    directory = tmp_path_factory.mktemp("plain")
    rng = np.random.default_rng(11)
    for copy in range(2):
        for rows, columns in SHAPES:
            for extension, planes in KINDS:
                shape = (rows, columns) if planes == 1 else (rows, columns, planes)
                image = rng.integers(0, 256, size=shape, dtype=np.uint8)
                chaosmix.write_image(directory / f"img-{rows}x{columns}-{planes}-{copy}."
                                                 f"{extension}", image)
    (directory / "notes.txt").write_text("not an image")
    return directory


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as c:
        yield c


def pil_read(path) -> np.ndarray:
    with Image.open(path) as im:
        return np.asarray(im)


def file_bytes(directory: pathlib.Path):
    return {p.name: p.read_bytes() for p in sorted(directory.iterdir())}


def test_fold_on_the_cluster_equals_the_serial_result(images, client, tmp_path):
    client.run(lambda: cd._prepared.cache_clear())
    summary = cd.encrypt_files(images, tmp_path / "cluster", cipher="fold", rounds=3,
                               key=DEMO_KEY, client=client)
    assert summary.ok and len(summary.results) == 24, str(summary)
    assert len(summary.workers) == 2
    serial = cd.encrypt_files(images, tmp_path / "serial", cipher="fold", rounds=3,
                              key=DEMO_KEY)
    assert serial.ok and serial.workers == ("local",)
    written = file_bytes(tmp_path / "cluster")
    assert written == file_bytes(tmp_path / "serial")
    assert sorted(written) == sorted(p.name for p in images.iterdir() if p.suffix != ".txt")
    for result in summary.results:
        plain = pil_read(result.input)
        assert result.shape == plain.shape
        assert np.array_equal(pil_read(result.output), chaosmix.fold_encrypt(plain, 3, DEMO_KEY))
    # One preparation per shape and worker, reused for the rest.
    stats = client.run(lambda: cd._prepared.cache_info())
    misses = sum(s.misses for s in stats.values())
    hits = sum(s.hits for s in stats.values())
    assert hits + misses == 24 and misses <= 2 * len(SHAPES) * 2, stats

    # Against the scheduler's address, as against a cluster elsewhere.
    back = cd.decrypt_files(tmp_path / "cluster", tmp_path / "back", cipher="fold", rounds=3,
                            key=DEMO_KEY, client=client.scheduler.address)
    assert set(back.workers) == set(summary.workers)
    assert back.ok
    for result in back.results:
        original = images / os.path.basename(result.input)
        assert np.array_equal(pil_read(result.output), pil_read(original))


def test_cube_failures_of_single_files_and_format(images, client, tmp_path):
    with pytest.raises(ValueError, match="two inputs have this output name"):
        # img-....png and img-....pgm would both become img-....pgm
        cd.encrypt_files(images, tmp_path / "cube", cipher="cube", rounds=2, key=DEMO_KEY,
                         client=client, format="pgm")
    assert not (tmp_path / "cube").exists() or not list((tmp_path / "cube").iterdir())
    pngs = sorted(images.glob("*.png"))
    summary = cd.encrypt_files(pngs, tmp_path / "cube", cipher="cube", rounds=2, key=DEMO_KEY,
                               client=client, format="pgm")
    failed = {os.path.basename(r.input) for r in summary.failed}
    assert failed == {p.name for p in pngs if "-3-" in p.name}
    assert all("gray images only" in r.error for r in summary.failed)
    assert "6 done, 6 failed" in str(summary)
    serial = cd.encrypt_files(pngs, tmp_path / "serial", cipher="cube", rounds=2,
                              key=DEMO_KEY, format="pgm")
    assert file_bytes(tmp_path / "cube") == file_bytes(tmp_path / "serial")
    for result in summary.succeeded:
        assert result.output.endswith(".pgm")
        assert np.array_equal(pil_read(result.output),
                              chaosmix.cube_encrypt(pil_read(result.input), 2, DEMO_KEY))
    assert not [p for p in (tmp_path / "cube").iterdir() if p.name.startswith(".")]


def test_outputs_are_never_replaced_unasked(images, client, tmp_path):
    out = tmp_path / "out"
    first = [images / "img-40x60-1-0.png", images / "img-17x93-3-1.ppm"]
    assert cd.encrypt_files(first, out, cipher="fold", rounds=1, key=DEMO_KEY,
                            client=client).ok
    before = file_bytes(out)
    with pytest.raises(FileExistsError, match="img-40x60-1-0.png: the output exists"):
        cd.encrypt_files(first, out, cipher="fold", rounds=2, key=DEMO_KEY, client=client)
    assert file_bytes(out) == before
    assert cd.encrypt_files(first, out, cipher="fold", rounds=2, key=DEMO_KEY, client=client,
                            overwrite=True).ok
    assert file_bytes(out) != before
    with pytest.raises(ValueError, match="replace its input"):
        cd.encrypt_files(first, images, cipher="fold", rounds=1, key=DEMO_KEY, overwrite=True)
    with pytest.raises(ValueError, match="rounds is 0"):
        cd.encrypt_files(first, out, cipher="fold", rounds=0, key=DEMO_KEY)
    missing = cd.encrypt_files([images / "absent.png"], tmp_path / "m", cipher="fold", rounds=1,
                               key=DEMO_KEY, client=client)
    assert not missing.ok and "absent.png" in missing.failed[0].error


def test_tiff_inputs_give_the_tools_tiff_outputs(client, tmp_path, tool):
    plain = tmp_path / "plain"
    plain.mkdir()
    rng = np.random.default_rng(7)
    chaosmix.write_image(plain / "gray.tif", rng.integers(0, 256, (40, 60), dtype=np.uint8))
    chaosmix.write_image(plain / "colour.TIFF",
                         rng.integers(0, 256, (33, 17, 3), dtype=np.uint8))
    chaosmix.write_image(plain / "small.png", rng.integers(0, 256, (9, 8), dtype=np.uint8))
    (plain / "notes.txt").write_text("not an image")
    inputs = cd.image_files(plain)
    assert [os.path.basename(p) for p in inputs] == ["colour.TIFF", "gray.tif", "small.png"]
    summary = cd.encrypt_files(plain, tmp_path / "out", cipher="fold", rounds=2, key=DEMO_KEY,
                               client=client)
    assert summary.ok, str(summary)
    # The tool's batch on the same files: the same names, formats and octets.
    subprocess.run([tool, "encrypt", "--cipher", "fold", "--rounds", "2", "--key", DEMO_KEY,
                    "--output-dir", str(tmp_path / "tool"), *inputs], check=True)
    written = file_bytes(tmp_path / "out")
    assert written == file_bytes(tmp_path / "tool")
    for name in ("colour.TIFF", "gray.tif"):
        assert written[name][:4] in (b"II*\x00", b"MM\x00*"), name
        assert np.array_equal(chaosmix.read_image(tmp_path / "out" / name),
                              chaosmix.fold_encrypt(chaosmix.read_image(plain / name), 2,
                                                    DEMO_KEY))
    assert written["small.png"].startswith(b"\x89PNG")
    # A format given changes the names and the formats.
    back = cd.decrypt_files(tmp_path / "out", tmp_path / "back", cipher="fold", rounds=2,
                            key=DEMO_KEY, format="tif")
    assert back.ok
    for name in ("colour", "gray", "small"):
        restored = tmp_path / "back" / (name + ".tif")
        assert restored.read_bytes()[:4] in (b"II*\x00", b"MM\x00*")
        original = next(p for p in plain.iterdir() if p.stem == name)
        assert np.array_equal(chaosmix.read_image(restored), chaosmix.read_image(original))
    with pytest.raises(ValueError, match="format is 'gif'; it must be one of png, tif, tiff, "
                                         "pgm, ppm, pnm, bmp"):
        cd.encrypt_files(plain, tmp_path / "x", cipher="fold", rounds=1, key=DEMO_KEY,
                         format="gif")
    with pytest.raises(ValueError, match="format is 'jpg': JPEG is never written"):
        cd.encrypt_files(plain, tmp_path / "x", cipher="fold", rounds=1, key=DEMO_KEY,
                         format="jpg")


def test_bmp_and_jpeg_inputs_give_the_tools_outputs(client, tmp_path, tool):
    # A directory's BMP and JPEG files are taken; a JPEG's output is a PNG named with .png,
    # as the tool's batch writes it.
    plain = tmp_path / "plain"
    plain.mkdir()
    rng = np.random.default_rng(11)
    chaosmix.write_image(plain / "gray.bmp", rng.integers(0, 256, (21, 13), dtype=np.uint8))
    chaosmix.write_image(plain / "colour.BMP", rng.integers(0, 256, (8, 5, 3), dtype=np.uint8))
    Image.fromarray(rng.integers(0, 256, (16, 24, 3), dtype=np.uint8)).save(plain / "photo.JPG")
    Image.fromarray(rng.integers(0, 256, (9, 9), dtype=np.uint8)).save(plain / "scan.jpeg")
    inputs = cd.image_files(plain)
    assert [os.path.basename(p) for p in inputs] == ["colour.BMP", "gray.bmp", "photo.JPG",
                                                     "scan.jpeg"]
    assert {".bmp", ".jpg", ".jpeg"} <= set(cd.IMAGE_SUFFIXES)
    summary = cd.encrypt_files(plain, tmp_path / "out", cipher="fold", rounds=2, key=DEMO_KEY,
                               client=client)
    assert summary.ok, str(summary)
    subprocess.run([tool, "encrypt", "--cipher", "fold", "--rounds", "2", "--key", DEMO_KEY,
                    "--output-dir", str(tmp_path / "tool"), *inputs], check=True,
                   capture_output=True)
    written = file_bytes(tmp_path / "out")
    assert written == file_bytes(tmp_path / "tool")
    assert sorted(written) == ["colour.BMP", "gray.bmp", "photo.png", "scan.png"]
    assert written["gray.bmp"].startswith(b"BM") and written["photo.png"].startswith(b"\x89PNG")
    for result in summary.results:
        if result.input.lower().endswith((".jpg", ".jpeg")):
            assert any("JPEG is lossy" in n for n in result.notices), result
    back = cd.decrypt_files(tmp_path / "out", tmp_path / "back", cipher="fold", rounds=2,
                            key=DEMO_KEY)
    assert back.ok, str(back)
    for source, restored in (("gray.bmp", "gray.bmp"), ("photo.JPG", "photo.png")):
        assert np.array_equal(chaosmix.read_image(tmp_path / "back" / restored),
                              chaosmix.read_image(plain / source)), source


def test_analysis_on_the_cluster(images, client, tmp_path):
    chosen = [images / "img-64x64-1-0.pgm", images / "img-64x64-3-1.png"]
    summary = cd.analyze_files(chosen, cipher="fold", rounds=2, key=DEMO_KEY, seed=3,
                               report_dir=tmp_path / "reports", client=client)
    assert summary.ok
    for result in summary.results:
        expected = chaosmix.analyze(pil_read(result.input), "fold", 2, DEMO_KEY, seed=3)
        got = [(r.metric, r.plane, r.value) for r in result.rows
               if not r.metric.startswith("Speed")]
        assert got == [(r.metric, r.plane, r.value) for r in expected.rows
                       if not r.metric.startswith("Speed")]
        assert pathlib.Path(result.output).read_text().startswith("<!DOCTYPE html>")
    assert sorted(p.name for p in (tmp_path / "reports").iterdir()) == [
        "img-64x64-1-0.html", "img-64x64-3-1.html"]


def test_names_that_are_not_utf8(client, tmp_path):
    # Such a name is a valid path: its file is done like the others, on the cluster, whether the
    # paths come as bytes, as str with surrogate escapes or as a directory; the results name it
    # as os.fsdecode does, and the summary prints anywhere.
    directory = os.fsencode(tmp_path / "odd")
    os.mkdir(directory)
    rng = np.random.default_rng(3)
    names = [b"bad\xff.png", b"good.pgm", b"s\xed\xa0\x80\x1b.ppm"]
    try:
        for name in names:
            shape = (20, 30, 3) if name.endswith(b".ppm") else (20, 30)
            chaosmix.write_image(os.path.join(directory, name),
                                 rng.integers(0, 256, size=shape, dtype=np.uint8))
    except OSError as e:
        pytest.skip(f"the file system refuses names that are not UTF-8: {e}")
    paths = sorted(os.fsdecode(os.path.join(directory, name)) for name in names)
    assert cd.image_files(directory) == paths
    assert cd.image_files(os.fsdecode(directory)) == paths
    assert cd.image_files(pathlib.Path(os.fsdecode(directory))) == paths
    assert cd.image_files([os.fsencode(p) for p in paths]) == paths

    out = os.path.join(os.fsencode(tmp_path), b"out\xfe")
    summary = cd.encrypt_files(directory, out, cipher="fold", rounds=2, key=DEMO_KEY,
                               client=client)
    assert summary.ok and [r.input for r in summary.results] == paths, str(summary)
    assert sorted(os.listdir(out)) == sorted(names)
    for result in summary.results:
        assert isinstance(result.output, str)
        assert np.array_equal(chaosmix.read_image(os.fsencode(result.output)),
                              chaosmix.fold_encrypt(chaosmix.read_image(result.input), 2,
                                                    DEMO_KEY))

    # One missing file among them, given as bytes: reported, the others still done.
    missing = os.path.join(directory, b"gone\xfe.png")
    batch = [os.fsencode(p) for p in paths] + [missing]
    summary = cd.decrypt_files(batch, os.path.join(out, b"back"), cipher="fold", rounds=2,
                               key=DEMO_KEY, client=client)
    assert [os.fsencode(r.input) for r in summary.failed] == [missing]
    assert len(summary.succeeded) == 3
    text = str(summary)
    assert text.count("gone\\xfe.png: ") == 2 and "xfe.png: cannot open" in text, text
    text.encode("ascii")

    analysis = cd.analyze_files(paths, cipher="fold", rounds=1, key=DEMO_KEY,
                                report_dir=os.path.join(out, b"reports\xff"), client=client)
    assert analysis.ok, str(analysis)
    assert sorted(os.listdir(os.path.join(out, b"reports\xff"))) == sorted(
        os.path.splitext(name)[0] + b".html" for name in names)


def test_a_worker_killed_in_the_middle(tmp_path):
    # Its tasks go to the other worker (the nanny restarts it): every output is there and equal
    # to the serial result, and no temporary file is left behind.
    import signal
    import threading
    import time

    plain = tmp_path / "plain"
    plain.mkdir()
    rng = np.random.default_rng(5)
    for i in range(10):
        chaosmix.write_image(plain / f"big{i}.ppm",
                             rng.integers(0, 256, size=(512, 512, 3), dtype=np.uint8))
    out = tmp_path / "out"
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        pids = client.run(os.getpid)
        victim = sorted(pids)[0]
        seen_at_kill = []

        def kill_after_first_output():
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                done = [p for p in out.glob("*.ppm")] if out.exists() else []
                if done:
                    seen_at_kill.append(len(done))
                    os.kill(pids[victim], signal.SIGKILL)
                    return
                time.sleep(0.005)

        killer = threading.Thread(target=kill_after_first_output)
        killer.start()
        summary = cd.encrypt_files(plain, out, cipher="fold", rounds=150, key=DEMO_KEY,
                                   client=client)
        killer.join()
    assert seen_at_kill and seen_at_kill[0] < 10, "the batch ended before the kill"
    assert summary.ok and len(summary.results) == 10, str(summary)
    assert sorted(p.name for p in out.iterdir()) == [f"big{i}.ppm" for i in range(10)]
    for i in range(10):
        assert np.array_equal(chaosmix.read_image(out / f"big{i}.ppm"),
                              chaosmix.fold_encrypt(chaosmix.read_image(plain / f"big{i}.ppm"),
                                                    150, DEMO_KEY))


def _dead_pid() -> int:
    """The process ID of a process that has ended (and was reaped)."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def test_planted_leftovers_of_killed_writers_are_removed(images, tmp_path):
    # Temporaries that killed writers left in the output directory go, named as the library
    # names them; a name of another pattern, and one of a process that still runs, stay.
    out = tmp_path / "out"
    out.mkdir()
    dead = _dead_pid()
    stale = [f".chaosmix-{dead}-0123456789ab", f".chaosmix-{dead}-zzzzzzzzzzzz"]
    kept = [f".chaosmix-{dead}-abcdef",             # six characters: not the pattern
            f".chaosmix-{dead}-0123456789ab.png",   # a suffix: not the pattern
            f".img.png.chaosmix-{dead}",            # not the pattern
            f".chaosmix-{os.getppid()}-0123456789ab"]  # its process runs
    for name in stale + kept:
        (out / name).write_bytes(b"partial")
    for name in stale:
        assert chaosmix._chaosmix.temporary_name_process(name) == dead
    assert chaosmix._chaosmix.temporary_name_process(kept[0]) is None
    source = sorted(images.glob("*.pgm"))[:2]
    summary = cd.encrypt_files(source, out, cipher="fold", rounds=2, key=DEMO_KEY)
    assert summary.ok, str(summary)
    assert sorted(p.name for p in out.iterdir()) == sorted(kept + [p.name for p in source])


@pytest.mark.parametrize("files, workers, expected", [
    (0, (), "0 files: 0 done, 0 failed, in 0.50 s on 1 worker"),
    (1, ("local",), "1 file: 1 done, 0 failed, in 0.50 s on 1 worker"),
    (2, ("tcp://a", "tcp://b"), "2 files: 2 done, 0 failed, in 0.50 s on 2 workers"),
])
def test_summary_counts_in_the_singular_and_plural(files, workers, expected):
    results = tuple(cd.FileResult(f"in{i}.png", f"out{i}.png", (2, 2), 0.1)
                    for i in range(files))
    assert str(cd.Summary(results, 0.5, workers)) == expected
