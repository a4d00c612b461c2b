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
    # Reds just below a full turn: one box, which ends before hue 1.
    assert [record.name for record in learned] == ["maroon"]
    with pytest.warns(UserWarning, match="^the records of 'maroon' overlap those of 'red': their colours are counted"):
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
        assert (circle.rule, circle.tolerance) == (reported["circle_rule"], reported["circle_tolerance"])
    else:
        assert circle is None
    [by_letter] = command("section", section, "-o", picture, "--json", "--circle-rule", "letter", "--holes",
                          json_output=True)
    letter = plmimage.is_circle(geometry, rule="letter")
    assert (letter is not None) == by_letter["circle"]
    if letter is not None:
        assert letter == (by_letter["centre"]["x"], by_letter["centre"]["y"], by_letter["radius"])
    rings = [answer for face in plmimage.ring_circles(geometry, rule="letter") for answer in face]
    assert [answer is not None for answer in rings] == [ring["circle"] for ring in by_letter["rings"]]

    ours = tmp_path / "by-module.png"
    plmimage.save_section(geometry, ours, y_up=True)
    assert ours.read_bytes() == picture.read_bytes()
    [signed] = command("signature", "--json", picture, json_output=True)
    assert plmimage.signature_text(ours) == signed["signature_text"]
    assert np.array_equal(plmimage.signature(ours), np.array(signed["signature"]))


def test_the_basic_table_and_fitted_tables_equal_the_command(command, tmp_path):
    expected = command("colours", "--json", "--table", "basic", *PHOTOS, json_output=True)
    for photo, entry in zip(PHOTOS, expected):
        want = [(colour["name"], colour["percent"]) for colour in entry["colours"]]
        assert plmimage.main_colours(photo, table="basic") == want
        assert plmimage.main_colours(photo, table=plmimage.basic_table()) == want
    assert plmimage.main_colours(PHOTOS[0], table="predefined") == plmimage.main_colours(PHOTOS[0])
    names = [record.name for record in plmimage.basic_table()]
    assert list(dict.fromkeys(names)) == ["black", "white", "grey", "red", "orange", "yellow", "green", "blue",
                                          "purple", "pink", "brown"]

    swatches = [(128, 0, 32, "burgundy", 2.0), (110, 10, 20, "burgundy", 1.0), (245, 240, 220, "beige", 1.0),
                (225, 210, 180, "beige", 1.0), (20, 30, 90, "navy", 1.0), (60, 140, 60, "green", 1.0)]
    csv = tmp_path / "swatches.csv"
    csv.write_text("".join(f"{r},{g},{b},{name},{weight}\n" for r, g, b, name, weight in swatches))
    theirs = tmp_path / "theirs.json"
    command("colours", "--fit-table", csv, "--table-out", theirs)
    fitted = plmimage.fit_table(np.array([s[:3] for s in swatches], dtype=np.uint8), [s[3] for s in swatches],
                                weights=[s[4] for s in swatches])
    ours = tmp_path / "ours.json"
    plmimage.save_table(ours, fitted)
    assert ours.read_bytes() == theirs.read_bytes()
    held_out = np.array([[[255, 255, 255], [100, 0, 30], [235, 225, 200], [15, 25, 100]]], dtype=np.uint8)
    assert plmimage.colour_counts(held_out, table=fitted) == {"burgundy": 1, "beige": 1, "navy": 1, "green": 0}


@pytest.mark.parametrize("call, error, message", [
    (lambda: plmimage.fit_table(np.zeros((2, 3)), ["a", "b"]), TypeError, r"uint8 array of shape \(N, 3\)"),
    (lambda: plmimage.fit_table(np.zeros((2, 4), np.uint8), ["a", "b"]), TypeError, r"shape \(N, 3\)"),
    (lambda: plmimage.fit_table(np.zeros((2, 3), np.uint8), ["a"]), ValueError, "1 names for 2 colours"),
    (lambda: plmimage.fit_table(np.zeros((1, 3), np.uint8), "a"), TypeError, "not a str"),
    (lambda: plmimage.fit_table(np.zeros((1, 3), np.uint8), [""]), ValueError, "empty name"),
    (lambda: plmimage.fit_table(np.zeros((1, 3), np.uint8), ["a"], weights=[0]), ValueError, "positive number"),
    (lambda: plmimage.fit_table(np.zeros((0, 3), np.uint8), []), ValueError, "no labelled colour"),
    (lambda: plmimage.fit_table(np.zeros((1, 3), np.uint8), ["a"], max_records=41), ValueError, "between 1 and 40"),
])
def test_bad_fits_raise(call, error, message):
    with pytest.raises(error, match=message):
        call()
