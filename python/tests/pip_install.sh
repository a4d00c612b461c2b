#!/bin/sh
# `pip install --no-build-isolation ./python` as a user runs it, offline, into
# a fresh virtual environment that sees Debian's numpy: the package then
# imports from anywhere, with no PYTHONPATH, and has its metadata.
# usage: pip_install.sh PYTHON SOURCE_DIR BUILD_DIR WORK_DIR
# The build of BUILD_DIR is installed from (PLMIMAGE_BUILD_DIR), so the test
# does not compile the libraries a second time.
set -eu
python=$1 source=$2 build=$3 work=$4
"$python" -c 'import ensurepip, venv, setuptools, wheel' 2>/dev/null || { echo "no venv, ensurepip, setuptools or wheel: skipped"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
"$python" -m venv --system-site-packages "$work/venv"
PLMIMAGE_BUILD_DIR=$build PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 \
  "$work/venv/bin/python" -m pip install -q --no-build-isolation "$source/python"
cd "$work"
unset PYTHONPATH
"$work/venv/bin/python" - "$source/examples/photos/red_mug.png" "$work/venv" <<'PY'
import importlib.metadata, sys
import plmimage
assert plmimage.__file__.startswith(sys.argv[2]), plmimage.__file__
assert importlib.metadata.version("plmimage") == plmimage.__version__, plmimage.__version__
assert importlib.metadata.requires("plmimage")[0] == "numpy"
print(plmimage.__version__, plmimage.main_colours(sys.argv[1]))
PY
