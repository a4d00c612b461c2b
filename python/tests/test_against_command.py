"""Every function of the module gives the answers of the plmimage command on
the bundled photos and sections."""

import re

import numpy as np
import pytest

import plmimage
from conftest import GEOJSON_SECTIONS, PHOTOS, section_geometry


def test_main_colours_of_files_and_arrays_equal_the_command(command):
    expected = command("colours", "--json", *PHOTOS, json_output=True)
    assert len(expected) == len(PHOTOS) >= 4
    for photo, entry in zip(PHOTOS, expected):
        want = [(colour["name"], colour["percent"]) for colour in entry["colours"]]
        assert plmimage.main_colours(photo) == want, photo
        assert plmimage.main_colours(str(photo)) == want, photo
        assert plmimage.main_colours(plmimage.read_image(photo)) == want, photo


def dumped_counts(dump):
    """The first count of each name in the order of `colours --all`."""
    counts = {}
    for name, count in re.findall(r'Name: "([^"]*)"\n(?:.*\n){3}--> Count: (\d+)', dump):
        counts.setdefault(name, int(count))
    return counts


@pytest.mark.parametrize("photo", PHOTOS, ids=lambda path: path.name)
def test_colour_counts_equal_the_command_dump(command, photo):
    expected = dumped_counts(command("colours", "--all", photo))
    counts = plmimage.colour_counts(photo)
    assert counts == expected
    assert list(counts) == list(expected)  # by count, as the table is sorted
    assert plmimage.colour_counts(plmimage.read_image(photo)) == expected


def learned_statements(text):
    return {key: float(value) for key, value in re.findall(r"\.(\w+) = ([0-9.]+)f", text)}


@pytest.mark.parametrize("name, samples", [
    ("red", ["red_mug.png"]),
    ("blue", ["blue_shirt.png", "green_bottle.png"]),  # the boxes add up over samples
    ("black", ["yellow_lamp.png"]),                     # overridden whatever the pixels
])
def test_learn_equals_the_command(command, name, samples):
    paths = [path for sample in samples for path in PHOTOS if path.name == sample]
    expected = learned_statements(command("colours", "--learn", name, *paths))
    record = plmimage.learn(name, paths)
    assert record.name == name
    for field in ("H", "S", "V", "dH", "dS", "dV"):
        assert round(getattr(record, field.lower()), 3) == pytest.approx(expected[field], abs=1e-9), field


@pytest.mark.parametrize("section", GEOJSON_SECTIONS, ids=lambda path: path.name)
def test_sections_circles_and_signatures_equal_the_command(command, section, tmp_path):
    picture = tmp_path / "by-command.png"
    [reported] = command("section", section, "-o", picture, "--json", json_output=True)
    geometry = section_geometry(section)

    assert np.array_equal(plmimage.section_image(geometry, y_up=True), plmimage.read_image(picture))
    circle = plmimage.is_circle(geometry)
    if reported["circle"]:
        assert circle == (reported["centre"]["x"], reported["centre"]["y"], reported["radius"])
    else:
        assert circle is None

    ours = tmp_path / "by-module.png"
    plmimage.save_section(geometry, ours, y_up=True)
    assert ours.read_bytes() == picture.read_bytes()
    [signed] = command("signature", "--json", picture, json_output=True)
    assert plmimage.signature_text(ours) == signed["signature"]
    assert np.array_equal(plmimage.signature(ours), np.array(signed["values"]))
