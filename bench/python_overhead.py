#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The Python package's cost over the library, and its scaling over two threads.

  PYTHONPATH=build/python /usr/bin/python3 bench/python_overhead.py [--repeats N]

1. Overhead: each case runs the Python function on a 512 x 512 uint8 array in C order (as
   PIL and imageio give it) and the same library calls on octets already in host layout
   (timed inside the module, chaosmix._chaosmix.library_seconds), alternately, and compares
   the medians of the calling thread's CPU time (the wall time on a shared machine varies
   more than the difference measured). The Python call adds argument checks, the conversion
   to host layout and back,
   and the result array.
2. Threads: a batch of 512 x 512 colour images encrypted with fold_encrypt by one thread, then
   by two threads at once, in turn; the ratio of the wall times of each pair, and how much of
   the calls' time the two threads spent inside a call at once.
With --keep-freed-buffers the allocator keeps freed buffers for the next call, as the tool
does. Figures depend on the machine and its load; nothing here is asserted.
"""

from __future__ import annotations

import argparse
import statistics
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import chaosmix
from chaosmix import _chaosmix

KEY = bytes.fromhex("3a915c07e24fb816d36e29a471c50b59")


def host_octets(array: np.ndarray) -> bytes:
    a = array if array.ndim == 3 else array[:, :, np.newaxis]
    return np.ascontiguousarray(a.transpose(2, 1, 0)).tobytes()


def overhead(repeats: int) -> None:
    rng = np.random.default_rng(1)
    gray = rng.integers(0, 256, size=(512, 512), dtype=np.uint8)
    colour = rng.integers(0, 256, size=(512, 512, 3), dtype=np.uint8)
    cases = [  # name, cipher, encrypt, image, rounds, python call
        ("fold encrypt gray r1", "fold", True, gray, 1,
         lambda: chaosmix.fold_encrypt(gray, 1, KEY)),
        ("fold decrypt gray r1", "fold", False, gray, 1,
         lambda: chaosmix.fold_decrypt(gray, 1, KEY)),
        ("fold encrypt colour r1", "fold", True, colour, 1,
         lambda: chaosmix.fold_encrypt(colour, 1, KEY)),
        ("fold encrypt colour r10", "fold", True, colour, 10,
         lambda: chaosmix.fold_encrypt(colour, 10, KEY)),
        ("cube encrypt gray r1", "cube", True, gray, 1,
         lambda: chaosmix.cube_encrypt(gray, 1, KEY)),
        ("cube decrypt gray r3", "cube", False, gray, 3,
         lambda: chaosmix.cube_decrypt(gray, 3, KEY)),
    ]
    print(f"Overhead on 512 x 512 (median CPU time of the calling thread, {repeats} "
          "alternating runs)")
    print(f"{'case':26} {'library':>10} {'python':>10} {'overhead':>9}")
    for name, cipher, encrypt, image, rounds, call in cases:
        octets = host_octets(image)
        planes = 1 if image.ndim == 2 else 3
        library, python = [], []
        call()  # warm up
        for _ in range(repeats):
            library += _chaosmix.library_seconds(cipher, encrypt, octets, 512, 512, planes,
                                                 rounds, KEY, 1)
            start = time.thread_time()
            call()
            python.append(time.thread_time() - start)
        lib, py = statistics.median(library), statistics.median(python)
        print(f"{name:26} {lib * 1e3:8.2f} ms {py * 1e3:8.2f} ms {100 * (py / lib - 1):+8.2f} %")


def threads(images: int, rounds: int, trials: int) -> None:
    rng = np.random.default_rng(2)
    batch = [rng.integers(0, 256, size=(512, 512, 3), dtype=np.uint8) for _ in range(images)]
    spans: list = []  # (thread, start, end) of every call in the two-thread runs

    def encrypt(image: np.ndarray) -> None:
        start = time.perf_counter()
        chaosmix.fold_encrypt(image, rounds, KEY)
        spans.append((threading.get_ident(), start, time.perf_counter()))

    def run(workers: int) -> float:
        # One thread runs in a pool too: a thread other than the main one has an allocator
        # arena of its own, which keeps freed buffers differently from the main thread's.
        start = time.perf_counter()
        with ThreadPoolExecutor(max_workers=workers) as pool:
            list(pool.map(encrypt if workers > 1 else
                          lambda image: chaosmix.fold_encrypt(image, rounds, KEY), batch))
        return time.perf_counter() - start

    run(2)  # warm up
    spans.clear()
    # One thread and two in turn, so that both see the same load; the ratio of each pair.
    pairs = [(run(1), run(2)) for _ in range(trials)]
    ratios = sorted(one / two for one, two in pairs)
    print(f"\nThreads: {images} colour images 512 x 512, fold_encrypt, {rounds} rounds, "
          f"{trials} pairs of runs")
    print(f"1 thread {statistics.median(p[0] for p in pairs):.3f} s, 2 threads "
          f"{statistics.median(p[1] for p in pairs):.3f} s (medians); speed-up median "
          f"{statistics.median(ratios):.2f} x (from {ratios[0]:.2f} to {ratios[-1]:.2f} x)")
    # How much of the calls' time the other thread was inside a call too: near 100 % when
    # the calls run at once (the lock released), near 0 % when they take turns. Unlike the
    # speed-up, this does not depend on the machine having two idle cores.
    overlap = total = 0.0
    for ident, start, end in spans:
        total += end - start
        for other, s2, e2 in spans:
            if other != ident:
                overlap += max(0.0, min(end, e2) - max(start, s2))
    print("time a call ran while the other thread was inside a call: "
          f"{100 * overlap / total:.0f} %")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=31)
    parser.add_argument("--images", type=int, default=32)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--trials", type=int, default=9)
    parser.add_argument("--keep-freed-buffers", action="store_true",
                        help="call chaosmix.keep_freed_buffers() first, as the tool does")
    args = parser.parse_args()
    if args.keep_freed_buffers:
        chaosmix.keep_freed_buffers()
        print("(chaosmix.keep_freed_buffers() in effect)")
    overhead(args.repeats)
    threads(args.images, args.rounds, args.trials)


if __name__ == "__main__":
    main()
