"""The build behind `pip install ./python`: CMake builds the libraries and the
extension, and installs them into a staging folder; the extension and the
two shared libraries it needs then go into the package, where the
extension's RPATH ($ORIGIN) finds them.

PLMIMAGE_BUILD_DIR names a build folder already configured with the Python
module, by its absolute path (pip runs this script in python/): it is built
and installed from instead of a fresh one (the tests do this, to reuse their
build). CMAKE_ARGS adds options to a fresh configure.
"""

import glob
import os
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
SHARED_LIBRARIES = ("libvyxhost", "libplmimage")


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as cmake_lists:
        found = re.search(r"project\(plmimage\s+VERSION\s+([0-9.]+)", cmake_lists.read())
    if not found:
        raise RuntimeError(f"no project version in {SOURCE_DIR}/CMakeLists.txt")
    return found.group(1)


def given_build_dir():
    build_dir = os.environ.get("PLMIMAGE_BUILD_DIR")
    if build_dir and not os.path.isabs(build_dir):
        raise RuntimeError(f"PLMIMAGE_BUILD_DIR must be an absolute path, not {build_dir!r} "
                           f"(pip builds in {HERE})")
    return build_dir


def run(command):
    print("setup.py:", " ".join(shlex.quote(word) for word in command), flush=True)
    subprocess.run(command, check=True)


class CMakeBuild(build_ext):
    """Builds and installs with CMake, then copies the package from the staging folder."""

    def run(self):
        build_dir = given_build_dir()
        if not build_dir:
            build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
            run(["cmake", "-S", SOURCE_DIR, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                 "-DPLM_BUILD_TESTS=OFF", "-DPLM_BUILD_BENCH=OFF", "-DPLM_BUILD_CLI=OFF", "-DPLM_BUILD_FUZZ=OFF",
                 "-DPLM_BUILD_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}",
                 *shlex.split(os.environ.get("CMAKE_ARGS", ""))])
        parallel = [] if "CMAKE_BUILD_PARALLEL_LEVEL" in os.environ else ["--parallel", str(os.cpu_count() or 1)]
        run(["cmake", "--build", build_dir, "--target", "plmimage_python", *parallel])
        staging = os.path.join(build_dir, "python-wheel-staging")
        shutil.rmtree(staging, ignore_errors=True)
        run(["cmake", "--install", build_dir, "--prefix", staging])
        self._outputs = self._collect(staging)

    def _collect(self, staging):
        extensions = glob.glob(os.path.join(staging, "**", "plmimage", "_plmimage*.so"), recursive=True)
        if len(extensions) != 1:
            raise RuntimeError(f"the CMake install gave {len(extensions)} extensions in {staging}: "
                               "is the Python module built (pybind11-dev, python3-dev)?")
        package = os.path.join(os.path.abspath(self.build_lib), "plmimage")
        os.makedirs(package, exist_ok=True)
        outputs = [shutil.copy2(extensions[0], package)]
        for library in SHARED_LIBRARIES:
            # The loader asks for the soname (libplmimage.so.1): that file alone,
            # its link followed, since a wheel holds no links.
            names = [path for path in glob.glob(os.path.join(staging, "**", library + ".so.*"), recursive=True)
                     if re.fullmatch(re.escape(library) + r"\.so\.[0-9]+", os.path.basename(path))]
            if len(names) != 1:
                raise RuntimeError(f"the CMake install gave {len(names)} sonames of {library} in {staging}")
            target = os.path.join(package, os.path.basename(names[0]))
            shutil.copyfile(names[0], target)
            shutil.copymode(names[0], target)
            outputs.append(target)
        return outputs

    def get_outputs(self):
        return getattr(self, "_outputs", [])


def build_folders():
    # With a build of its own to install from, all setuptools writes goes
    # there too, not into the source tree (builds of one tree side by side).
    build_dir = given_build_dir()
    if not build_dir:
        return {}
    base = os.path.join(build_dir, "python-wheel")
    os.makedirs(base, exist_ok=True)
    return {"build": {"build_base": base}, "egg_info": {"egg_base": base}}


setup(
    version=project_version(),
    options=build_folders(),
    # Stands for what CMake builds; it makes the wheel one of this platform.
    ext_modules=[Extension("plmimage._plmimage", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
