"""Every function of the module gives the answers of the plmimage command on
the bundled photos and sections."""

import json
import re

import numpy as np
import pytest

import plmimage
from conftest import GEOJSON_SECTIONS, PHOTOS, SOURCE_DIR, section_geometry


TABLE = SOURCE_DIR / "examples" / "tables" / "more-colours.json"
# The command's options and the same choice in Python.
COLOUR_OPTIONS = [
    ([], {}),
    (["--background", "first"], {"background": "first"}),
    (["--background", "border"], {"background": "border"}),
    (["--background", "border", "--tolerance", "0"], {"background": "border", "tolerance": 0}),
    (["--background", "border", "--tolerance", "90", "--table", TABLE],
     {"background": "border", "tolerance": 90, "table": TABLE}),
    (["--background", "none"], {"background": "none"}),
    (["--background", "none", "--table", TABLE], {"background": "none", "table": str(TABLE)}),
]
OPTION_IDS = ["default", "first", "border", "border-0", "border-90-table", "none", "none-table"]


@pytest.fixture(scope="module")
def photos(tmp_path_factory):
    """The bundled photos, and the mug with a noisy ground (as JPEG leaves
    it), on which the tolerance decides what is background."""
    mug = plmimage.read_image(PHOTOS[[path.name for path in PHOTOS].index("red_mug.png")]).astype(np.int16)
    noise = np.random.default_rng(3).integers(-12, 13, size=mug.shape[:2] + (1,))
    noisy = tmp_path_factory.mktemp("photos") / "noisy_mug.png"
    plmimage.save_image(noisy, np.clip(mug + noise, 0, 255).astype(np.uint8))
    return [*PHOTOS, noisy]


def with_alpha(pixels):
    return np.concatenate([pixels, np.full(pixels.shape[:2] + (1,), 255, np.uint8)], axis=2)


@pytest.mark.parametrize("options, keywords", COLOUR_OPTIONS, ids=OPTION_IDS)
def test_main_colours_of_files_and_arrays_equal_the_command(command, photos, options, keywords):
    expected = command("colours", "--json", *options, *photos, json_output=True)
    assert len(expected) == len(photos) >= 5
    for photo, entry in zip(photos, expected):
        want = [(colour["name"], colour["percent"]) for colour in entry["colours"]]
        pixels = plmimage.read_image(photo)
        for image in (photo, str(photo), pixels, with_alpha(pixels)):
            assert plmimage.main_colours(image, **keywords) == want, (photo, type(image))


def dumped_counts(dump):
    """The first count of each name in the order of `colours --all`."""
    counts = {}
    for name, count in re.findall(r'Name: "([^"]*)"\n(?:.*\n){3}--> Count: (\d+)', dump):
        counts.setdefault(name, int(count))
    return counts


@pytest.mark.parametrize("options, keywords", COLOUR_OPTIONS, ids=OPTION_IDS)
def test_colour_counts_equal_the_command_dump(command, photos, options, keywords):
    for photo in photos:
        expected = dumped_counts(command("colours", "--all", *options, photo))
        counts = plmimage.colour_counts(photo, **keywords)
        assert counts == expected, photo
        assert list(counts) == list(expected), photo  # by count, as the table is sorted
        assert plmimage.colour_counts(plmimage.read_image(photo), **keywords) == expected, photo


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
    assert plmimage.signature_text(ours) == signed["signature_text"]
    assert np.array_equal(plmimage.signature(ours), np.array(signed["signature"]))
