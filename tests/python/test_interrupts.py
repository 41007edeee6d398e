# SPDX-License-Identifier: BSD-3-Clause
"""Ctrl-C stops a long call: a child interpreter prints "started" and begins a call of 2147483647
rounds (hours); a moment later it is sent SIGINT and must end with the KeyboardInterrupt raised
from inside the call, as Python ends on an uncaught Ctrl-C. The bound only guards against a hang;
no time is asserted."""

from __future__ import annotations

import os
import pathlib
import re
import signal
import subprocess
import sys
import time

import pytest

BOUND = 20  # seconds from the signal to the end of the child

CHILD = r"""
import signal
import sys

import numpy as np

import chaosmix

# What an interactive interpreter has, whatever this process inherited (a shell's background
# job starts with SIGINT ignored).
signal.signal(signal.SIGINT, signal.default_int_handler)
KEY = "3a915c07e24fb816d36e29a471c50b59"
ROUNDS = 2147483647
gray = np.zeros((64, 64), dtype=np.uint8)
colour = np.zeros((64, 64, 3), dtype=np.uint8)
calls = {
    "fold_encrypt": lambda: chaosmix.fold_encrypt(gray, ROUNDS, KEY),
    "fold_decrypt_colour": lambda: chaosmix.fold_decrypt(colour, ROUNDS, KEY),
    "cube_encrypt": lambda: chaosmix.cube_encrypt(gray, ROUNDS, KEY, allow_lossy=True),
    "cube_decrypt": lambda: chaosmix.cube_decrypt(gray, ROUNDS, KEY),
    "prepared_fold_colour": lambda: chaosmix.FoldCipher(KEY, colour.shape).encrypt(colour, ROUNDS),
    "prepared_cube": lambda: chaosmix.CubeCipher(KEY, gray.shape).decrypt(gray, ROUNDS),
    "analyze": lambda: chaosmix.analyze(gray[:32, :32], "fold", ROUNDS, KEY),
}
call = calls[sys.argv[1]]
print("started", flush=True)
call()
print("finished", flush=True)
"""

CALLS = ["fold_encrypt", "fold_decrypt_colour", "cube_encrypt", "cube_decrypt",
         "prepared_fold_colour", "prepared_cube", "analyze"]


@pytest.mark.parametrize("call", CALLS)
def test_ctrl_c_ends_a_long_call(call: str) -> None:
    child = subprocess.Popen([sys.executable, "-c", CHILD, call], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=os.environ.copy())
    try:
        assert child.stdout.readline().strip() == "started", child.stderr.read()
        time.sleep(0.5)  # well inside the call
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=BOUND)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        pytest.fail(f"{call} still ran {BOUND} s after SIGINT")
    assert "finished" not in out
    # Python ends on an uncaught KeyboardInterrupt by the signal itself.
    assert child.returncode == -signal.SIGINT, err
    assert err.rstrip().splitlines()[-1] == "KeyboardInterrupt", err
    # Raised inside the package's call (the native call it makes), not in the child's own code.
    innermost = re.findall(r'File "([^"]+)"', err)[-1]
    assert "chaosmix" in pathlib.Path(innermost).parts, err
