# SPDX-License-Identifier: BSD-3-Clause
"""Threads: calls at once give the serial results, and a call lets other threads run (the
interpreter lock is released during the cipher work). Speed is measured in
bench/python_overhead.py, not here."""

from __future__ import annotations

import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import chaosmix

KEY = bytes.fromhex("3a915c07e24fb816d36e29a471c50b59")


def images():
    rng = np.random.default_rng(7)
    shapes = [(64, 48), (64, 48, 3), (97, 89), (128, 3, 3), (200, 200), (33, 70, 1)]
    return [rng.integers(0, 256, size=s, dtype=np.uint8) for s in shapes for _ in range(3)]


def work(image, i):
    rounds = 1 + i % 4
    if image.ndim == 2 and i % 2:
        return chaosmix.cube_decrypt(chaosmix.cube_encrypt(image, rounds, KEY, allow_lossy=True),
                                     rounds, KEY)
    encrypted = chaosmix.fold_encrypt(image, rounds, KEY)
    return encrypted, chaosmix.fold_decrypt(encrypted, rounds, KEY)


def test_threads_give_the_serial_results():
    inputs = images()
    serial = [work(image, i) for i, image in enumerate(inputs)]
    with ThreadPoolExecutor(max_workers=2) as pool:
        for _ in range(3):
            parallel = list(pool.map(work, inputs, range(len(inputs))))
            for a, b in zip(serial, parallel):
                for x, y in zip(a if isinstance(a, tuple) else (a,),
                                b if isinstance(b, tuple) else (b,)):
                    assert np.array_equal(x, y)


def test_prepared_ciphers_shared_by_threads():
    rng = np.random.default_rng(3)
    batch = [rng.integers(0, 256, size=(120, 90, 3), dtype=np.uint8) for _ in range(8)]
    cipher = chaosmix.FoldCipher(KEY, (120, 90, 3))
    serial = [cipher.encrypt(image, 5) for image in batch]
    with ThreadPoolExecutor(max_workers=2) as pool:
        parallel = list(pool.map(lambda image: cipher.encrypt(image, 5), batch))
    assert all(np.array_equal(a, b) for a, b in zip(serial, parallel))
    assert all(np.array_equal(chaosmix.fold_encrypt(image, 5, KEY), a)
               for image, a in zip(batch, serial))


def counted_during(call):
    """How often another thread counts while `call()` runs in this one. With the lock held for
    the whole call the counter could advance only between the few Python lines around it."""
    counter = [0]
    stop = threading.Event()
    started = threading.Event()

    def count():
        started.set()
        while not stop.is_set():
            counter[0] += 1

    thread = threading.Thread(target=count)
    thread.start()
    started.wait()
    try:
        before = counter[0]
        call()
        return counter[0] - before
    finally:
        stop.set()
        thread.join()


def test_a_call_lets_other_threads_run():
    image = np.random.default_rng(1).integers(0, 256, size=(512, 512, 3), dtype=np.uint8)
    cipher = chaosmix.FoldCipher(KEY, image.shape)
    during = counted_during(lambda: cipher.encrypt(image, 100))
    assert during > 10_000, during


def test_the_long_measurements_let_other_threads_run():
    rng = np.random.default_rng(2)
    gray = rng.integers(0, 256, size=(256, 256), dtype=np.uint8)
    bits = rng.integers(0, 256, size=2_000_000 // 8, dtype=np.uint8).tobytes()
    calls = {
        "robustness": lambda: chaosmix.robustness(gray, "fold", 3, KEY),
        "differentials": lambda: chaosmix.differentials(gray, "fold", 3, KEY, positions=50),
        "randomness": lambda: chaosmix.randomness.run(bits, threads=1),
        # The attack takes the lock back only around its few oracle calls.
        "attack": lambda: chaosmix.chosen_plaintext_attack(
            "fold", 1, lambda im: chaosmix.fold_encrypt(im, 1, KEY), (1024, 1024)),
    }
    for name, call in calls.items():
        during = counted_during(call)
        assert during > 10_000, (name, during)


def test_keep_freed_buffers_spares_the_page_faults():
    # In a process of its own (the setting is process-wide): the page faults of ten calls
    # without and with the setting, which the tool uses for its batches.
    import subprocess
    import sys

    program = """
import resource, sys, numpy as np, chaosmix
if sys.argv[1] == "keep":
    chaosmix.keep_freed_buffers()
image = np.zeros((512, 512, 3), np.uint8)
expected = chaosmix.fold_encrypt(image, 3, bytes(16))
before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
for _ in range(10):
    assert np.array_equal(chaosmix.fold_encrypt(image, 3, bytes(16)), expected)
print(resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before)
"""
    faults = {mode: int(subprocess.run([sys.executable, "-c", program, mode], check=True,
                                       capture_output=True, text=True).stdout)
              for mode in ("default", "keep")}
    assert faults["keep"] * 4 < faults["default"], faults
