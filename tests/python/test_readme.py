# SPDX-License-Identifier: BSD-3-Clause
"""python/README.md's examples, run as doctests in a directory holding a copy of data/ (README.md
and docs/*.md are run by tests/docs/, label docs)."""

from __future__ import annotations

import doctest
import re
import shutil

from conftest import DATA_DIR, SOURCE_DIR


def test_the_package_readme_examples(tmp_path, monkeypatch):
    # python/README.md's examples (robustness, differentials, the attack, randomness), run one
    # after the other in one namespace.
    readme = (SOURCE_DIR / "python" / "README.md").read_text(encoding="utf-8")
    blocks = [b for b in re.findall(r"```python\n(.*?)```", readme, re.S) if ">>> " in b]
    assert len(blocks) >= 3
    shutil.copytree(DATA_DIR, tmp_path / "data")
    monkeypatch.chdir(tmp_path)
    test = doctest.DocTestParser().get_doctest("".join(blocks), {}, "python/README",
                                               "python/README.md", 0)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test)
    assert runner.summarize(verbose=False).failed == 0
    assert runner.summarize(verbose=False).attempted >= 15
