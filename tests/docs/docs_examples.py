# SPDX-License-Identifier: BSD-3-Clause
"""Runs every example of one documentation page (README.md or docs/*.md) and compares its output.

The format (docs/developing.md, "Examples in the pages"):

- ```console: `$ ` lines are shell commands, each run by `bash -e -c` in one temporary directory
  (the same for the whole page) that holds copies of the bundled images, at its top and in
  data/; `chaosmix` is the built tool (and `chaosmix-bench` the built benchmarks, where the
  build has them) and `python3` the interpreter the Python package is built for, and the
  package is on PYTHONPATH. The lines after a command, up to the next `$ ` line, are
  its expected output (standard output and error together); a line ending with `\\` continues
  the command. A command followed by no line must print nothing; a non-zero status fails unless
  the last expected line is `[exit N]`.
- ```python: doctest (ELLIPSIS, NORMALIZE_WHITESPACE); the blocks of a page share a namespace.
- ```octave: `>> ` commands (a command ending with `...` goes on in the next line) with their
  expected output, run in octave-cli with the built MEX files on the path. Blank lines are not
  compared (Octave's display spaces its values with them).
- ```cpp: a complete program, built against the installed CMake package and run; the ```text
  block right after it, if any, is its expected output; without one it must print nothing.
- In expected output, a line holding only `...` matches any number of lines and `[...]` in a
  line matches any text within it (machine-dependent values).
- `<!-- docs: not run (REASON) -->` on the line right before a fence shows the block only.
  Other blocks are shown only; one that holds `$ `, `>>> ` or `>> ` lines is refused, and so is a
  runnable block that has nothing to run, so that no example goes unchecked by mistake.
"""

from __future__ import annotations

import argparse
import dataclasses
import doctest
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

RUN_LABELS = ("console", "python", "octave", "cpp")
NOT_RUN = re.compile(r"^<!-- docs: not run \((.+)\) -->$")
COMMAND_SECONDS = 600
README_LINES = 200


@dataclasses.dataclass
class Block:
    label: str
    line: int            # the line of its opening fence, from 1
    lines: list[str]
    not_run: str | None  # the reason given, when marked
    expected: list[str] | None = None   # a cpp block's following text block
    end: int = 0         # the line after its closing fence, from 0


class Failure(Exception):
    """An example whose output or status is not the page's."""


def parse_page(text: str) -> list[Block]:
    """The fenced blocks of a page, a ```text block after a ```cpp block joined to it."""
    blocks: list[Block] = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        match = re.match(r"^(\s*)(```+|~~~+)\s*([\w+-]*)\s*$", lines[i])
        if not match:
            i += 1
            continue
        indent, fence, label = match.group(1), match.group(2), match.group(3)
        previous = lines[i - 1].strip() if i > 0 else ""
        reason = NOT_RUN.match(previous)
        start = i
        body = []
        i += 1
        while i < len(lines) and not re.match(rf"^\s*{re.escape(fence)}\s*$", lines[i]):
            body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i])
            i += 1
        if i == len(lines):
            raise Failure(f"line {start + 1}: the block opened here is never closed")
        i += 1
        block = Block(label, start + 1, body, reason.group(1) if reason else None)
        if (label == "text" and blocks and blocks[-1].label == "cpp"
                and blocks[-1].expected is None and blocks[-1].not_run is None
                and not any(line.strip() for line in lines[blocks[-1].end:start])):
            blocks[-1].expected = body
            continue
        block.end = i
        blocks.append(block)
    return blocks


def check_shown_block(block: Block) -> None:
    """A block that is only shown must not look like an example (it would never be run)."""
    if block.label in RUN_LABELS or block.not_run is not None:
        return
    for number, line in enumerate(block.lines):
        if line.startswith(("$ ", ">>> ", ">> ")):
            raise Failure(f"line {block.line + 1 + number}: a ```{block.label} block holds a "
                          f"command ({line.strip()!r}), which would never run: label the block "
                          "console, python or octave and give its output, or mark it "
                          "<!-- docs: not run (REASON) -->")


# Matching of expected output --------------------------------------------------------------------

def _line_pattern(line: str) -> re.Pattern[str]:
    parts = line.split("[...]")
    return re.compile(".*".join(re.escape(part) for part in parts) + r"\Z", re.S)


def output_matches(expected: list[str], actual: list[str]) -> bool:
    """Whether the actual lines are the expected ones, with `...` lines and `[...]` wildcards."""
    expected = [line.rstrip() for line in expected]
    actual = [line.rstrip() for line in actual]
    patterns = [None if line.strip() == "..." else _line_pattern(line) for line in expected]
    # reachable[j]: the first i expected lines can match the first j actual lines.
    reachable = [True] + [False] * len(actual)
    for pattern in patterns:
        following = [False] * (len(actual) + 1)
        if pattern is None:
            seen = False
            for j in range(len(actual) + 1):
                seen = seen or reachable[j]
                following[j] = seen
        else:
            for j in range(len(actual)):
                if reachable[j] and pattern.match(actual[j]):
                    following[j + 1] = True
        reachable = following
    return reachable[len(actual)]


def trim_blank_ends(lines: list[str]) -> list[str]:
    lines = [line.rstrip() for line in lines]
    while lines and not lines[-1]:
        lines.pop()
    while lines and not lines[0]:
        lines.pop(0)
    return lines


def describe_mismatch(where: str, command: str, expected: list[str], actual: list[str]) -> str:
    return (f"{where}: the output of\n    {command}\ndiffers from the page's.\n"
            "--- expected\n" + "\n".join(expected) + "\n--- actual\n" + "\n".join(actual) +
            "\n---")


# The runners ------------------------------------------------------------------------------------

@dataclasses.dataclass
class Setup:
    page: pathlib.Path
    work: pathlib.Path            # the page's temporary directory
    tool: pathlib.Path
    python: pathlib.Path
    python_path: pathlib.Path
    data: pathlib.Path
    mex: pathlib.Path | None
    octave: pathlib.Path | None
    build: pathlib.Path | None
    cmake: str
    cxx: str | None
    cxx_flags: str
    linker_flags: str
    build_type: str


def environment(setup: Setup, bin_dir: pathlib.Path) -> dict[str, str]:
    env = dict(os.environ)
    path = [str(bin_dir), str(setup.tool.parent)]
    # The benchmarks page runs chaosmix-bench where the build made it.
    if setup.build is not None and (setup.build / "bench" / "chaosmix-bench").is_file():
        path.append(str(setup.build / "bench"))
    env["PATH"] = os.pathsep.join(path + [env.get("PATH", "")])
    env["PYTHONPATH"] = str(setup.python_path)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env["LC_ALL"] = "C.UTF-8"
    env["COLUMNS"] = "100"
    env.pop("CHAOSMIX_THREADS", None)
    return env


def console_commands(block: Block) -> list[tuple[int, str, list[str]]]:
    """(line, command, expected output) of each `$ ` command of a console block."""
    commands: list[tuple[int, str, list[str]]] = []
    i = 0
    lines = block.lines
    while i < len(lines):
        line = lines[i]
        if not line.startswith("$ "):
            if line.strip():
                raise Failure(f"line {block.line + 1 + i}: output before any `$ ` command")
            i += 1
            continue
        start = i
        command = [line[2:]]
        while command[-1].endswith("\\") and i + 1 < len(lines):
            i += 1
            command.append(lines[i])
        i += 1
        expected = []
        while i < len(lines) and not lines[i].startswith("$ "):
            expected.append(lines[i])
            i += 1
        commands.append((block.line + 1 + start, "\n".join(command), trim_blank_ends(expected)))
    return commands


def run_console(setup: Setup, block: Block, env: dict[str, str]) -> int:
    commands = console_commands(block)
    for line, command, expected in commands:
        status_wanted = 0
        if expected and re.fullmatch(r"\[exit (\d+)\]", expected[-1].strip()):
            status_wanted = int(re.fullmatch(r"\[exit (\d+)\]", expected[-1].strip()).group(1))
            expected = trim_blank_ends(expected[:-1])
        try:
            result = subprocess.run(["bash", "-e", "-c", command], cwd=setup.work, env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, timeout=COMMAND_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failure(f"{setup.page}:{line}: `{command}` ran past {COMMAND_SECONDS} s")
        actual = trim_blank_ends(result.stdout.decode("utf-8", "backslashreplace").split("\n"))
        if result.returncode != status_wanted:
            raise Failure(f"{setup.page}:{line}: `{command}` exited with {result.returncode}, "
                          f"the page expects {status_wanted}; it printed:\n" + "\n".join(actual))
        if not output_matches(expected, actual):
            raise Failure(describe_mismatch(f"{setup.page}:{line}", command, expected, actual))
    return len(commands)


class PythonRunner:
    """The page's doctest namespace, run in this process with the temporary directory current."""

    def __init__(self, setup: Setup):
        self.setup = setup
        self.globs: dict[str, object] = {"__name__": "__docs__"}
        if str(setup.python_path) not in sys.path:
            sys.path.insert(0, str(setup.python_path))

    def run(self, block: Block) -> int:
        text = "\n".join(block.lines) + "\n"
        parser = doctest.DocTestParser()
        test = parser.get_doctest(text, self.globs, f"{self.setup.page.name}:{block.line}",
                                  str(self.setup.page), block.line)
        if not test.examples:
            raise Failure(f"{self.setup.page}:{block.line}: a ```python block with no `>>> ` "
                          "example: write it in doctest form or mark it not run")
        output: list[str] = []
        runner = doctest.DocTestRunner(
            optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
        cwd = os.getcwd()
        os.chdir(self.setup.work)
        try:
            runner.run(test, out=output.append, clear_globs=False)
        finally:
            os.chdir(cwd)
        self.globs = test.globs
        if runner.failures:
            raise Failure("".join(output))
        return len(test.examples)


def octave_commands(block: Block) -> list[tuple[int, str, list[str]]]:
    commands: list[tuple[int, str, list[str]]] = []
    lines = block.lines
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.startswith(">>"):
            if line.strip():
                raise Failure(f"line {block.line + 1 + i}: output before any `>> ` command")
            i += 1
            continue
        start = i
        command = [line[2:].removeprefix(" ")]
        while _continues(command[-1]) and i + 1 < len(lines):
            i += 1
            command.append(lines[i])
        i += 1
        expected = []
        while i < len(lines) and not lines[i].startswith(">>"):
            expected.append(lines[i])
            i += 1
        commands.append((block.line + 1 + start, "\n".join(command),
                         [line for line in expected if line.strip()]))
    return commands


def _continues(line: str) -> bool:
    code = re.sub(r"'[^']*'", "''", line)
    code = code.split("%", 1)[0]
    return code.rstrip().endswith("...")


def run_octave(setup: Setup, blocks: list[Block], env: dict[str, str]) -> int:
    """All the page's Octave blocks in one octave-cli session, each command's output between
    markers; an error is printed as `error: MESSAGE` and the session goes on, as at the prompt."""
    if setup.octave is None or setup.mex is None:
        raise Failure(f"{setup.page}: the page has Octave examples, and this build has no "
                      "octave-cli or MEX files")
    commands = [command for block in blocks for command in octave_commands(block)]
    scripts = setup.work.parent / "octave"
    shutil.rmtree(scripts, ignore_errors=True)
    scripts.mkdir()
    main = ["more off;", f"addpath('{setup.mex}');"]
    marker = "@@chaosmix-docs-example-{}@@"
    for number, (_, command, _) in enumerate(commands):
        script = scripts / f"example_{number}.m"
        script.write_text(command + "\n", encoding="utf-8")
        main.append(f"fflush(stdout); fflush(stderr); disp('{marker.format(number)}'); "
                    "fflush(stdout);")
        main.append(f"try; source('{script}'); catch err; "
                    "fflush(stdout); disp(['error: ' err.message]); end")
    main.append(f"fflush(stdout); fflush(stderr); disp('{marker.format('end')}');")
    (scripts / "main.m").write_text("\n".join(main) + "\n", encoding="utf-8")
    try:
        result = subprocess.run([str(setup.octave), "--no-gui", "--norc", "--no-history", "--quiet",
                                 str(scripts / "main.m")],
                                cwd=setup.work, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=COMMAND_SECONDS)
    except subprocess.TimeoutExpired:
        raise Failure(f"{setup.page}: octave-cli ran past {COMMAND_SECONDS} s")
    text = result.stdout.decode("utf-8", "backslashreplace")
    pieces = re.split(r"^@@chaosmix-docs-example-(\d+|end)@@$", text, flags=re.M)
    outputs: dict[str, list[str]] = {}
    for index in range(1, len(pieces) - 1, 2):
        outputs[pieces[index]] = [line for line in pieces[index + 1].split("\n") if line.strip()]
    if "end" not in outputs:
        raise Failure(f"{setup.page}: octave-cli stopped (status {result.returncode}):\n{text}")
    for number, (line, command, expected) in enumerate(commands):
        actual = outputs.get(str(number), [])
        if not output_matches(expected, actual):
            raise Failure(describe_mismatch(f"{setup.page}:{line}", command, expected, actual))
    return len(commands)


def run_cpp(setup: Setup, blocks: list[Block], env: dict[str, str]) -> int:
    """Installs the build into a prefix, then builds each program as a project using the
    installed package would (find_package(chaosmix)) and runs it."""
    if setup.build is None:
        raise Failure(f"{setup.page}: the page has C++ examples; give --build-dir")
    root = setup.work.parent / "cpp"
    prefix = root / "prefix"
    project = root / "project"
    shutil.rmtree(project, ignore_errors=True)
    project.mkdir(parents=True)

    def run(command: list[str], what: str) -> None:
        result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=COMMAND_SECONDS)
        if result.returncode != 0:
            raise Failure(f"{setup.page}: {what} failed ({result.returncode}):\n" +
                          result.stdout.decode("utf-8", "backslashreplace"))

    # The libraries, headers and CMake package, as a developer installs them.
    for component in ("chaosmix_runtime", "chaosmix_development"):
        run([setup.cmake, "--install", str(setup.build), "--prefix", str(prefix),
             "--component", component], f"installing the build's {component}")
    lists = ["cmake_minimum_required(VERSION 3.25)", "project(docs_examples LANGUAGES CXX)",
             "find_package(chaosmix 0.1 CONFIG REQUIRED)"]
    for number, block in enumerate(blocks):
        (project / f"example_{number}.cpp").write_text("\n".join(block.lines) + "\n",
                                                       encoding="utf-8")
        lists.append(f"add_executable(example_{number} example_{number}.cpp)")
        lists.append(f"target_compile_features(example_{number} PRIVATE cxx_std_20)")
        lists.append(f"target_link_libraries(example_{number} PRIVATE chaosmix::chaosmix "
                     "chaosmix::analysis chaosmix::attack chaosmix::randomness)")
    (project / "CMakeLists.txt").write_text("\n".join(lists) + "\n", encoding="utf-8")
    configure = [setup.cmake, "-S", str(project), "-B", str(project / "build"),
                 f"-DCMAKE_PREFIX_PATH={prefix}", "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF",
                 f"-DCMAKE_BUILD_TYPE={setup.build_type}",
                 f"-DCMAKE_CXX_FLAGS={setup.cxx_flags}",
                 f"-DCMAKE_EXE_LINKER_FLAGS={setup.linker_flags}"]
    if setup.cxx:
        configure.append(f"-DCMAKE_CXX_COMPILER={setup.cxx}")
    run(configure, "configuring the C++ examples against the installed package")
    run([setup.cmake, "--build", str(project / "build"), "-j2"], "building the C++ examples")
    for number, block in enumerate(blocks):
        program = project / "build" / f"example_{number}"
        result = subprocess.run([str(program)], cwd=setup.work, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=COMMAND_SECONDS)
        actual = trim_blank_ends(result.stdout.decode("utf-8", "backslashreplace").split("\n"))
        where = f"{setup.page}:{block.line}"
        if result.returncode != 0:
            raise Failure(f"{where}: the C++ example exited with {result.returncode}:\n" +
                          "\n".join(actual))
        expected = trim_blank_ends(block.expected or [])
        if not output_matches(expected, actual):
            raise Failure(describe_mismatch(where, "the C++ example", expected, actual))
    return len(blocks)


def check_links(page: pathlib.Path, text: str) -> None:
    """Every relative link of the page names a file or directory that exists."""
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"^[a-z]+:", target) or target.startswith("#"):
            continue
        path = target.split("#", 1)[0]
        if not (page.parent / path).exists():
            raise Failure(f"{page}: the link ({target}) leads to no file")


def run_page(setup: Setup) -> dict[str, int]:
    text = setup.page.read_text(encoding="utf-8")
    if setup.page.name == "README.md" and text.count("\n") > README_LINES:
        raise Failure(f"{setup.page}: {text.count(chr(10))} lines; the front page keeps to "
                      f"{README_LINES} (move the rest into a page of docs/)")
    check_links(setup.page, text)
    blocks = parse_page(text)
    for block in blocks:
        check_shown_block(block)
    runnable = [block for block in blocks if block.label in RUN_LABELS and block.not_run is None]
    counts = {label: 0 for label in RUN_LABELS}
    if not runnable:
        return counts
    shutil.rmtree(setup.work, ignore_errors=True)
    setup.work.mkdir(parents=True)
    for image in sorted(setup.data.iterdir()):
        if image.suffix in (".png", ".pgm", ".ppm", ".tif", ".bmp", ".jpg"):
            shutil.copy(image, setup.work / image.name)
    shutil.copytree(setup.data, setup.work / "data")
    bin_dir = setup.work.parent / "bin"
    shutil.rmtree(bin_dir, ignore_errors=True)
    bin_dir.mkdir()
    (bin_dir / "python3").symlink_to(setup.python)
    env = environment(setup, bin_dir)
    python = PythonRunner(setup)
    octave = [block for block in runnable if block.label == "octave"]
    cpp = [block for block in runnable if block.label == "cpp"]
    for block in runnable:
        if block.label == "console":
            count = run_console(setup, block, env)
            if count == 0:
                raise Failure(f"{setup.page}:{block.line}: a ```console block with no `$ ` "
                              "command: mark it not run or give a command")
            counts["console"] += count
        elif block.label == "python":
            counts["python"] += python.run(block)
    if octave:
        counts["octave"] = run_octave(setup, octave, env)
    if cpp:
        counts["cpp"] = run_cpp(setup, cpp, env)
    return counts


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("page", type=pathlib.Path)
    parser.add_argument("--tool", type=pathlib.Path, required=True)
    parser.add_argument("--python-path", type=pathlib.Path, required=True)
    parser.add_argument("--data", type=pathlib.Path, required=True)
    parser.add_argument("--work", type=pathlib.Path,
                        help="a directory of the page's own (default: a new temporary one)")
    parser.add_argument("--mex-dir", type=pathlib.Path)
    parser.add_argument("--octave", type=pathlib.Path)
    parser.add_argument("--build-dir", type=pathlib.Path)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cxx")
    parser.add_argument("--cxx-flags", default="")
    parser.add_argument("--linker-flags", default="")
    parser.add_argument("--build-type", default="RelWithDebInfo")
    args = parser.parse_args(argv)
    temporary = None
    if args.work is None:
        temporary = tempfile.TemporaryDirectory(prefix="chaosmix-docs-")
        args.work = pathlib.Path(temporary.name)
    args.work = args.work.resolve()
    setup = Setup(page=args.page.resolve(), work=args.work / "examples",
                  tool=args.tool.resolve(), python=pathlib.Path(sys.executable),
                  python_path=args.python_path.resolve(), data=args.data.resolve(),
                  mex=args.mex_dir.resolve() if args.mex_dir else None,
                  octave=args.octave, build=args.build_dir.resolve() if args.build_dir else None,
                  cmake=args.cmake, cxx=args.cxx, cxx_flags=args.cxx_flags,
                  linker_flags=args.linker_flags, build_type=args.build_type)
    try:
        counts = run_page(setup)
    except Failure as failure:
        print(f"FAILED {setup.page.name}\n{failure}", file=sys.stderr)
        return 1
    finally:
        if temporary is not None:
            temporary.cleanup()
    ran = ", ".join(f"{count} {label}" for label, count in counts.items() if count)
    print(f"{setup.page.name}: " +
          (f"{ran}: every output as the page shows" if ran else "no runnable example"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
