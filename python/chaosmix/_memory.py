# SPDX-License-Identifier: BSD-3-Clause
"""How the process's allocator treats the large buffers of images."""

from __future__ import annotations

from . import _chaosmix


def keep_freed_buffers() -> None:
    """Asks the C library's allocator (glibc) to keep freed buffers of up to 32 MiB in the
    process for the next image, as the command-line tool does, instead of handing them back to
    the system and faulting fresh pages in on the next call.

    Every call of the ciphers allocates buffers of a few octets per cell; without this, a
    batch of images spends about a quarter of its CPU time in the kernel faulting those pages
    in, and threads encrypting at once contend for it. The price: up to 512 MiB of freed memory
    stays with the process. The setting is process-wide: call it once, from the main thread,
    before the work starts (never from threads that are running). Does nothing where the C
    library offers no such setting.
    """
    _chaosmix.keep_freed_buffers()
