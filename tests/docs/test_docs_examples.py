# SPDX-License-Identifier: BSD-3-Clause
"""The documentation runner itself: a small page of every kind of example passes as it is, and
fails once any one expected output (or status) is changed; the matching rules; the blocks it
refuses so that no example goes unchecked by mistake."""

from __future__ import annotations

import json
import os
import pathlib
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import docs_examples  # noqa: E402

FIXTURE = HERE / "fixtures" / "example_page.md"


def run_runner(page: pathlib.Path, work: pathlib.Path) -> subprocess.CompletedProcess[str]:
    arguments_file = os.environ.get("CHAOSMIX_DOCS_ARGUMENTS")
    if not arguments_file:
        pytest.fail("set CHAOSMIX_DOCS_ARGUMENTS to the runner's arguments file (CTest does)")
    arguments = json.loads(pathlib.Path(arguments_file).read_text(encoding="utf-8"))
    return subprocess.run([sys.executable, str(HERE / "docs_examples.py"), str(page), *arguments,
                           "--work", str(work)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=900)


def test_the_fixture_page_passes(tmp_path):
    result = run_runner(FIXTURE, tmp_path)
    assert result.returncode == 0, result.stdout
    assert "4 console, 4 python, 3 octave, 1 cpp" in result.stdout


def test_a_page_with_nothing_to_run_passes(tmp_path):
    result = run_runner(HERE / "fixtures" / "no_examples.md", tmp_path)
    assert result.returncode == 0, result.stdout
    assert "no runnable example" in result.stdout


# One changed expected output or status per kind of example: (what, text, changed text, what the
# failure says).
CHANGES = [
    ("console output", "NPCR, A against B   gray   99.6048 %",
     "NPCR, A against B   gray   99.6049 %", "differs from the page's"),
    ("console status", "[exit 2]", "[exit 1]", "exited with 2, the page expects 1"),
    ("console silence", "    camera.png enc.png\n", "    camera.png enc.png\nwritten\n",
     "differs from the page's"),
    ("console wildcard line", "Comparison of two images\n...\n", "Comparison of two images\n",
     "differs from the page's"),
    ("python", "(512, 512)", "(512, 511)", "Failed example"),
    ("octave", "ans = 1\n", "ans = 0\n", "differs from the page's"),
    ("octave matrix", "   512   512", "   512   513", "differs from the page's"),
    ("cpp", "```text\n1 24\n```", "```text\n1 25\n```", "differs from the page's"),
]


@pytest.mark.parametrize("what,text,changed,message", CHANGES, ids=[c[0] for c in CHANGES])
def test_a_changed_expected_output_fails(tmp_path, what, text, changed, message):
    page = FIXTURE.read_text(encoding="utf-8")
    assert page.count(text) == 1, what
    changed_page = tmp_path / "changed.md"
    changed_page.write_text(page.replace(text, changed), encoding="utf-8")
    result = run_runner(changed_page, tmp_path / "work")
    assert result.returncode == 1, result.stdout
    assert message in result.stdout, result.stdout


@pytest.mark.parametrize("block,message", [
    ("```\n$ chaosmix --version\nchaosmix 0.1.0\n```\n", "would never run"),
    ("```bash\n>>> import chaosmix\n```\n", "would never run"),
    ("```python\nimport chaosmix\n```\n", "no `>>> ` example"),
    ("```console\nchaosmix --version\n```\n", "output before any `$ ` command"),
    ("```octave\nans = 1\n```\n", "output before any `>> ` command"),
    ("See [the tool](missing-page.md).\n", "leads to no file"),
])
def test_blocks_that_would_go_unchecked_are_refused(tmp_path, block, message):
    page = tmp_path / "page.md"
    page.write_text("# Page\n\n" + block, encoding="utf-8")
    result = run_runner(page, tmp_path / "work")
    assert result.returncode == 1, result.stdout
    assert message in result.stdout, result.stdout


def test_the_front_page_keeps_to_200_lines(tmp_path):
    page = tmp_path / "README.md"
    page.write_text("# chaosmix\n" + "text\n" * 199, encoding="utf-8")
    assert run_runner(page, tmp_path / "work").returncode == 0
    page.write_text("# chaosmix\n" + "text\n" * 200, encoding="utf-8")
    result = run_runner(page, tmp_path / "work")
    assert result.returncode == 1 and "201 lines" in result.stdout, result.stdout


@pytest.mark.parametrize("expected,actual,matches", [
    (["a", "b"], ["a", "b"], True),
    (["a", "b"], ["a", "c"], False),
    (["a"], ["a", "b"], False),
    (["a", "..."], ["a", "b", "c"], True),
    (["a", "...", "c"], ["a", "c"], True),
    (["a", "...", "c"], ["a", "b", "b", "c"], True),
    (["a", "...", "c"], ["a", "b", "b"], False),
    (["took [...] ms"], ["took 12.5 ms"], True),
    (["took [...] ms"], ["took 12.5 s"], False),
    (["[...] MB/s, [...] ms"], ["81 MB/s, 3 ms"], True),
    (["a.b"], ["axb"], False),
    ([], [], True),
    ([], ["anything"], False),
])
def test_matching(expected, actual, matches):
    assert docs_examples.output_matches(expected, actual) is matches


@pytest.mark.parametrize("built", [True, False])
def test_the_benchmarks_are_on_path_where_the_build_has_them(tmp_path, built):
    build = tmp_path / "build"
    (build / "bench").mkdir(parents=True)
    if built:
        (build / "bench" / "chaosmix-bench").write_text("")
    setup = docs_examples.Setup(
        page=tmp_path / "page.md", work=tmp_path / "work", tool=build / "cli" / "chaosmix",
        python=pathlib.Path(sys.executable), python_path=build / "python", data=tmp_path,
        mex=None, octave=None, build=build, cmake="cmake", cxx=None, cxx_flags="",
        linker_flags="", build_type="Release")
    path = docs_examples.environment(setup, tmp_path / "bin")["PATH"].split(os.pathsep)
    assert path[:2] == [str(tmp_path / "bin"), str(build / "cli")]
    assert (str(build / "bench") in path) == built
