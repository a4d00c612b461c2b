"""What the tests share: the bundled samples and the plmimage command."""

import json
import os
import pathlib
import subprocess

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("PLMIMAGE_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
PHOTOS = sorted((SOURCE_DIR / "examples" / "photos").glob("*.png"))
GEOJSON_SECTIONS = sorted((SOURCE_DIR / "examples" / "sections").glob("*.geojson"))
SECTIONS = sorted(path for path in (SOURCE_DIR / "examples" / "sections").iterdir() if path.suffix in (".wkt", ".geojson"))


def section_geometry(path):
    """The geometry of a bundled GeoJSON section, as the json module reads it."""
    return json.loads(pathlib.Path(path).read_text())


@pytest.fixture(scope="session")
def command():
    """Runs the plmimage command; returns its standard output (exit 0 required)."""
    executable = os.environ.get("PLMIMAGE_COMMAND")
    if not executable:
        pytest.skip("the plmimage command is not built")

    def run(*arguments, json_output=False, exit_codes=(0,)):
        done = subprocess.run([executable, *map(str, arguments)], capture_output=True, text=True)
        assert done.returncode in exit_codes, done.stderr
        return json.loads(done.stdout) if json_output else done.stdout

    return run
