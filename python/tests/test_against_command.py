"""Every function of the module gives the answers of the plmimage command on
the bundled photos and sections."""

import json
import re

import numpy as np
import pytest

import plmimage
from conftest import GEOJSON_SECTIONS, PHOTOS, section_geometry


@pytest.mark.parametrize("background", ["first", "border", "none"])
def test_main_colours_of_files_and_arrays_equal_the_command(command, background):
    expected = command("colours", "--json", "--background", background, *PHOTOS, json_output=True)
    assert len(expected) == len(PHOTOS) >= 4
    for photo, entry in zip(PHOTOS, expected):
        want = [(colour["name"], colour["percent"]) for colour in entry["colours"]]
        pixels = plmimage.read_image(photo)
        with_alpha = np.concatenate([pixels, np.full(pixels.shape[:2] + (1,), 255, np.uint8)], axis=2)
        for image in (photo, str(photo), pixels, with_alpha):
            assert plmimage.main_colours(image, background=background) == want, (photo, type(image))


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


def test_learning_into_a_table_and_indexing_with_it_equal_the_command(command, tmp_path):
    mug = plmimage.read_image(PHOTOS[[path.name for path in PHOTOS].index("red_mug.png")])
    crop = tmp_path / "crop.png"
    plmimage.save_image(crop, np.ascontiguousarray(mug[40:140, 60:180]))
    theirs = tmp_path / "theirs.json"
    command("colours", "--learn", "maroon", crop, "--table-out", theirs)

    learned = plmimage.learn("maroon", [crop])
    assert [record.name for record in learned] == ["maroon", "maroon"]  # a red: the box and its mirror
    table = plmimage.merge_records(plmimage.predefined_table(), learned)
    ours = tmp_path / "ours.json"
    plmimage.save_table(ours, table)
    assert ours.read_bytes() == theirs.read_bytes()
    assert plmimage.load_table(ours) == table

    expected = command("colours", "--json", "--table", theirs, *PHOTOS, json_output=True)
    for photo, entry in zip(PHOTOS, expected):
        want = [(colour["name"], colour["percent"]) for colour in entry["colours"]]
        assert plmimage.main_colours(photo, table=ours) == want
        assert plmimage.main_colours(photo, table=table) == want
    assert ("maroon", 46) in plmimage.main_colours(mug, table=table)  # beside the predefined reds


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
