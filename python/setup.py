# SPDX-License-Identifier: BSD-3-Clause
"""Builds chaosmix._chaosmix with CMake from the repository this directory belongs to, for the
interpreter that runs the build, and puts it into the package. Everything else is declared in
pyproject.toml."""

import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_DIR = pathlib.Path(__file__).resolve().parent.parent


class CMakeExtension(Extension):
    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class BuildWithCMake(build_ext):
    def build_extension(self, ext: Extension) -> None:
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("CHAOSMIX_BUILD_JOBS", "2")
        subprocess.run(["cmake", "-S", str(SOURCE_DIR), "-B", str(build_dir),
                        # The build type the project is tested with, without the debug
                        # information that stripping the module would drop anyway. A compiler's
                        # new warnings must not stop an installation.
                        "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG",
                        "-DCMAKE_MODULE_LINKER_FLAGS=-s",
                        "-DCHAOSMIX_WERROR=OFF",
                        "-DBUILD_TESTING=OFF", "-DCHAOSMIX_BUILD_MEX=OFF",
                        "-DCHAOSMIX_BUILD_BENCH=OFF", "-DCHAOSMIX_BUILD_FUZZ=OFF",
                        "-DCHAOSMIX_BUILD_CLI=OFF", "-DCHAOSMIX_BUILD_PYTHON=ON",
                        f"-DPython_EXECUTABLE={sys.executable}"],
                       check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "chaosmix_python",
                        "-j", jobs], check=True)
        built = list((build_dir / "python" / "chaosmix").glob("_chaosmix*.so"))
        if len(built) != 1:
            raise RuntimeError(f"expected one built module, found {built}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(ext_modules=[CMakeExtension("chaosmix._chaosmix")], cmdclass={"build_ext": BuildWithCMake})
