"""What the module takes and what it refuses: image arrays read in place,
the forms of faces, the picture's orientation, and errors as exceptions."""

import dataclasses
import io
import os
import re
import subprocess
import sys

import numpy as np
import pytest

import plmimage
from conftest import PHOTOS

SQUARE_WITH_HOLE = [[[(0, 0), (10, 0), (10, 10), (0, 10)], [(3, 3), (3, 6), (6, 6), (6, 3)]]]
RECORD = plmimage.ColourRecord("beige", 0.1, 0.3, 0.8, 0.04, 0.2, 0.2)
# Wide at the bottom (small y), a point at the top.
TRIANGLE = [[[(0, 0), (10, 0), (5, 10)]]]


def nested(levels, inner):
    for _ in range(levels):
        inner = [inner]
    return inner


def collections(count, inner):
    """``inner`` inside ``count`` GeometryCollections, two JSON levels each."""
    for _ in range(count):
        inner = {"type": "GeometryCollection", "geometries": [inner]}
    return inner


def containing_itself(container, key=None):
    """A list as its own item, or a dict as its own "geometry" or in its own "geometries"."""
    if key is None:
        container.append(container)
    else:
        container[key] = [container] if key == "geometries" else container
    return container


POLYGON = {"type": "Polygon", "coordinates": SQUARE_WITH_HOLE[0]}


def dask():
    pytest.importorskip("distributed")
    import plmimage.dask

    return plmimage.dask


def test_arrays_are_read_where_they_lie():
    photo = plmimage.read_image(PHOTOS[0])
    assert plmimage._plmimage._pixel_address(photo) == photo.ctypes.data
    frozen = photo.copy()
    frozen.flags.writeable = False
    assert plmimage._plmimage._pixel_address(frozen) == frozen.ctypes.data
    assert plmimage.main_colours(frozen) == plmimage.main_colours(photo)
    assert np.array_equal(frozen, photo)  # nothing written


def test_a_large_rgb_array_is_indexed_without_a_copy():
    # In a fresh process, so that the peak resident size is this photo's.
    script = """
import resource, numpy as np, plmimage
photo = np.zeros((8000, 8000, 3), np.uint8)
photo[1000:7000, 1000:7000] = (200, 30, 30)
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
assert plmimage.main_colours(photo) == [("red", 100)]
print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) * 1024 / photo.nbytes)
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert float(done.stdout) < 0.1  # a copy would add the photo's 192 MB again


def test_rgb_and_rgba_arrays_index_alike():
    pixels = np.zeros((10, 10, 3), np.uint8)
    pixels[2:, :] = (255, 0, 0)
    with_alpha = np.concatenate([pixels, np.full((10, 10, 1), 255, np.uint8)], axis=2)
    assert plmimage.main_colours(pixels) == plmimage.main_colours(with_alpha) == [("red", 100)]
    assert plmimage.colour_counts(with_alpha)["red"] == 80
    assert plmimage.main_colours(np.zeros((3, 3, 3), np.uint8)) == []  # background only


@pytest.mark.parametrize("faces", [
    SQUARE_WITH_HOLE,
    [[np.array(ring, float) for ring in SQUARE_WITH_HOLE[0]]],                       # N x 2 arrays
    SQUARE_WITH_HOLE[0],                                                             # Polygon coordinates
    [[ring + [ring[0]] for ring in SQUARE_WITH_HOLE[0]]],                            # closed rings
    [[[(x, y, 7.5) for x, y in ring] for ring in SQUARE_WITH_HOLE[0]]],              # z ignored
    {"type": "MultiPolygon", "coordinates": SQUARE_WITH_HOLE},
    {"type": "Feature", "properties": {}, "geometry": {"type": "Polygon", "coordinates": SQUARE_WITH_HOLE[0]}},
    type("Shape", (), {"__geo_interface__": {"type": "Polygon", "coordinates": SQUARE_WITH_HOLE[0]}})(),
    {"type": "GeometryCollection", "geometries": [POLYGON]},
    collections(126, POLYGON),  # its positions at level 256, as deep as the command reads
], ids=["pairs", "arrays", "polygon", "closed", "xyz", "multipolygon", "feature", "geo_interface",
        "geometry_collection", "nested_as_deep_as_allowed"])
def test_faces_in_every_form_give_one_picture(faces):
    assert np.array_equal(plmimage.section_image(faces), plmimage.section_image(SQUARE_WITH_HOLE))


def test_pictures_show_y_up_data_the_right_way_up(tmp_path):
    upright = plmimage.section_image(TRIANGLE)
    raster = plmimage.section_image(TRIANGLE, y_up=False)
    assert upright.shape == (200, 200, 4) and upright.dtype == np.uint8
    assert np.array_equal(upright, raster[::-1])
    black = (upright[:, :, :3] == 0).all(axis=2)
    assert black[100:].sum() > 2 * black[:100].sum()  # the wide base is at the bottom
    plmimage.save_section(TRIANGLE, tmp_path / "up.png")
    assert np.array_equal(plmimage.read_image(tmp_path / "up.png"), upright)
    plmimage.save_section(TRIANGLE, tmp_path / "rgb.png", rgb=True)
    assert np.array_equal(plmimage.read_image(tmp_path / "rgb.png"), upright[:, :, :3])


def test_picture_names_are_decided_by_what_the_path_is(tmp_path):
    # What is written into takes the picture whatever its name; any other
    # name must say PNG, as for the command's -o.
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        plmimage.save_section(TRIANGLE, fifo)
        assert os.read(reader, 1 << 16)[1:4] == b"PNG"
    finally:
        os.close(reader)
    plmimage.save_image("/dev/null", plmimage.section_image(TRIANGLE))
    (tmp_path / "notes").write_text("kept")
    for name in ["/dev/plm-no-such-device", tmp_path / "notes", tmp_path / "beam.PNG.txt"]:
        with pytest.raises(ValueError, match=rf"^'{re.escape(str(name))}' does not end in \.png: section pictures"):
            plmimage.save_section(TRIANGLE, name)
    assert (tmp_path / "notes").read_text() == "kept"
    plmimage.save_section(TRIANGLE, tmp_path / "beam.PNG")
    assert (tmp_path / "beam.PNG").read_bytes()[1:4] == b"PNG"


def test_circles_are_recognised_from_their_outline():
    angles = np.linspace(0, 2 * np.pi, 64, endpoint=False)
    ring = np.column_stack([30 + 20 * np.cos(angles), -10 + 20 * np.sin(angles)])
    centre_x, centre_y, radius = plmimage.is_circle([[ring]])
    assert (centre_x, centre_y, radius) == pytest.approx((30, -10, 20), abs=1e-9)
    assert plmimage.is_circle([[ring]]).rule == "fit"
    assert plmimage.is_circle(SQUARE_WITH_HOLE) is None

    # Twelve sides: the edge midpoints lie 3.4 % inside the circle.
    angles = np.linspace(0, 2 * np.pi, 12, endpoint=False)
    dodecagon = np.column_stack([5 * np.cos(angles), 5 * np.sin(angles)])
    assert plmimage.is_circle([[dodecagon]]) is None
    assert plmimage.is_circle([[dodecagon]], tolerance=3.5).diameter == pytest.approx(10)
    assert plmimage.is_circle([[dodecagon]], rule="letter") is None  # fewer than 21 vertices
    by_letter = plmimage.is_circle([[ring]], rule="letter")
    assert (by_letter.rule, by_letter.tolerance) == ("letter", None)

    bore = 15 + 4 * np.column_stack([np.cos(angles[::-1]), np.sin(angles[::-1])])
    plate = [(0, 0), (30, 0), (30, 30), (0, 30)]
    [[outline, hole]] = plmimage.ring_circles([[plate, bore]], tolerance=3.5)
    assert outline is None
    assert (hole.centre, hole.diameter) == (pytest.approx((15, 15)), pytest.approx(8))

    for arguments, error in [({"rule": "exact"}, ValueError), ({"tolerance": 0}, ValueError),
                             ({"tolerance": float("nan")}, ValueError), ({"tolerance": "3"}, TypeError)]:
        with pytest.raises(error):
            plmimage.is_circle([[ring]], **arguments)


def not_a_picture(tmp_path):
    path = tmp_path / "notes.png"
    path.write_text("not a picture")
    return path


def rgb_section(tmp_path):
    path = tmp_path / "rgb.png"
    plmimage.save_section(SQUARE_WITH_HOLE, path, rgb=True)
    return path


@pytest.mark.parametrize("call, message", [
    (lambda tmp: plmimage.main_colours(tmp / "missing.png"), r"cannot read image '.*missing\.png': cannot open"),
    (lambda tmp: plmimage.colour_counts(not_a_picture(tmp)), r"cannot read image '.*notes\.png': not a PNG or JPEG"),
    (lambda tmp: plmimage.read_image(tmp / "missing.png"), r"cannot read image '.*missing\.png'"),
    (lambda tmp: plmimage.learn("red", [PHOTOS[0], tmp / "missing.png"]), r"cannot read image '.*missing\.png'"),
    (lambda tmp: plmimage.save_section(SQUARE_WITH_HOLE, tmp / "no-folder" / "a.png"), r"cannot write '.*a\.png': the folder does not exist"),
    (lambda tmp: plmimage.signature(tmp / "missing.png"), r"cannot read image '.*missing\.png'"),
    (lambda tmp: plmimage.signature_text(rgb_section(tmp)), r"not a section image: 24 bits per pixel"),
    (lambda tmp: plmimage.load_table(tmp / "missing.json"), r"cannot read table '.*missing\.json'"),
    (lambda tmp: plmimage.save_table(tmp / "no-folder" / "t.json", [RECORD]), r"cannot write table '.*t\.json'"),
    (lambda tmp: plmimage.save_image(tmp / "no-folder" / "a.png", np.zeros((2, 2, 3), np.uint8)),
     r"cannot write '.*a\.png'"),
], ids=["missing", "not-an-image", "read-missing", "learn-sample", "save-folder", "signature-missing",
        "signature-rgb", "table-missing", "table-folder", "image-folder"])
def test_file_errors_raise_oserror_with_the_path(tmp_path, call, message):
    with pytest.raises(plmimage.FileError, match=message) as raised:
        call(tmp_path)
    assert isinstance(raised.value, OSError)
    assert str(tmp_path) in raised.value.filename
    assert str(raised.value).startswith("cannot ")  # the command's message alone


@pytest.mark.parametrize("content, message", [
    ("{", "not valid JSON"),
    ('{"colours": [{"name": "red", "centre": {"h": 0.1, "s": 0.5}, "width": {"h": 0.1, "s": 0.1, "v": 0.1}}]}',
     r'record 1 \("red"\), field "centre.v": is missing'),
])
def test_bad_table_files_raise_valueerror_naming_the_fault(tmp_path, content, message):
    path = tmp_path / "table.json"
    path.write_text(content)
    with pytest.raises(ValueError, match=message):
        plmimage.main_colours(PHOTOS[0], table=path)


def test_unusable_signature_settings_are_named_once(tmp_path):
    picture = tmp_path / "square.png"
    plmimage.save_section(SQUARE_WITH_HOLE, picture)
    # The settings are read once per process: try them in a fresh one.
    script = "import plmimage, sys\ntry:\n    plmimage.signature(sys.argv[1])\nexcept ValueError as e:\n    print(e)"
    environment = dict(os.environ, Signature2DRadialOrder="three")
    done = subprocess.run([sys.executable, "-c", script, str(picture)], env=environment, capture_output=True,
                          text=True, check=True)
    assert "Signature2DRadialOrder" in done.stdout


def test_samples_without_a_colour_to_learn_are_refused(tmp_path):
    flat = tmp_path / "flat.png"
    plmimage.save_image(flat, np.full((8, 8, 3), 200, np.uint8))
    with pytest.raises(ValueError, match="no pixel that differs from its first pixel"):
        plmimage.learn("beige", [flat])


def test_a_table_the_command_would_refuse_is_not_saved(tmp_path):
    path = tmp_path / "mine.json"
    plmimage.save_table(path, [RECORD])
    saved = path.read_bytes()
    with pytest.raises(ValueError, match=r'record 2 \("beige"\), field "width.s": is 2; it must lie from 0 to 1'):
        plmimage.save_table(path, [RECORD, dataclasses.replace(RECORD, ds=2.0)])
    assert path.read_bytes() == saved


@pytest.mark.parametrize("channels", [3, 4])
def test_saved_arrays_read_back_unchanged(tmp_path, channels):
    pixels = np.random.default_rng(channels).integers(0, 256, size=(17, 23, channels), dtype=np.uint8)
    plmimage.save_image(tmp_path / "a.png", pixels)
    assert np.array_equal(plmimage.read_image(tmp_path / "a.png"), pixels)


@pytest.mark.parametrize("call, error, message", [
    (lambda: plmimage.main_colours(np.zeros((4, 4, 3), np.int32)), ValueError, "dtype uint8, uint16 or a float"),
    (lambda: plmimage.main_colours(np.full((4, 4, 3), 1.5)), ValueError, "values from 0 to 1"),
    (lambda: plmimage.main_colours(np.full((4, 4, 3), np.nan)), ValueError, "values from 0 to 1"),
    (lambda: plmimage.main_colours(np.zeros((4, 4, 5), np.uint8)), ValueError, r"\(H, W, 4\), not \(4, 4, 5\)"),
    (lambda: plmimage.main_colours(np.zeros(4, np.uint8)), ValueError, r"not \(4,\)"),
    (lambda: plmimage.main_colours(42), TypeError, "image must be a path, the bytes of a PNG or JPEG file"),
    (lambda: plmimage.main_colours(PHOTOS[0], channels="bgra"), ValueError, "channels must be 'rgb' or 'bgr'"),
    (lambda: plmimage.main_colours(PHOTOS[0], channels="bgr"), ValueError, "a file says its own channel order"),
    (lambda: plmimage.main_colours(b"\x89PNG\r\n\x1a\n\0\0"), ValueError, "cannot read the image bytes"),
    (lambda: plmimage.main_colours(io.StringIO("text")), TypeError, "opened in binary mode"),
    (lambda: plmimage.save_image("a.jpg", np.zeros((2, 2, 3), np.uint8)), ValueError,
     "'a.jpg' does not end in .png: pictures are written as PNG"),
    (lambda: plmimage.save_image("a.png", PHOTOS[0]), TypeError, "not a path"),
    (lambda: plmimage.main_colours(""), ValueError, "path is empty"),
    (lambda: plmimage.main_colours(PHOTOS[0], background="corner"), ValueError, "unknown background mode 'corner'"),
    (lambda: plmimage.main_colours(PHOTOS[0], background="border", tolerance=256), ValueError, "between 0 and 255"),
    (lambda: plmimage.main_colours(PHOTOS[0], background="border", tolerance=2**70), ValueError,
     "between 0 and 255, not 1180591620717411303424"),
    (lambda: plmimage.main_colours(PHOTOS[0], tolerance=10), ValueError, "tolerance applies to background='border'"),
    (lambda: plmimage.main_colours(PHOTOS[0], background="border", tolerance=2.5), TypeError, "whole number"),
    (lambda: plmimage.colour_counts(PHOTOS[0], background="border", tolerance=True), TypeError, "whole number"),
    (lambda: plmimage.main_colours(PHOTOS[0], background=None), TypeError, "'first', 'border' or 'none'"),
    (lambda: plmimage.main_colours(PHOTOS[0], table=[("red", 0, 1, 1, 0.1, 0.1, 0.1)]), TypeError, "ColourRecord"),
    (lambda: plmimage.main_colours(PHOTOS[0], table=plmimage.predefined_table() + plmimage.predefined_table()[:8]),
     ValueError,
     r'table: record 33 \("black"\), field "name": the records of one colour must stand together'),
    (lambda: plmimage.main_colours(PHOTOS[0], table=[]), ValueError, "at least one ColourRecord"),
    (lambda: plmimage.colour_counts(PHOTOS[0], table=[dataclasses.replace(RECORD, h=1.5)]), ValueError,
     r'table: record 1 \("beige"\), field "centre.h": is 1.5; it must lie from 0 to 1'),
    (lambda: plmimage.Catalogue(":memory:").index([], table=[dataclasses.replace(RECORD, dv=float("nan"))]),
     ValueError, r'field "width.v": is not a number'),
    (lambda: plmimage.Catalogue(":memory:").similar("x.png", top=2**70), ValueError,
     "top must lie between 0 and 9223372036854775807, not 1180591620717411303424"),
    (lambda: plmimage.Catalogue(":memory:").search({"red": 40}, top=2**70), ValueError, "top must lie between"),
    (lambda: plmimage.Catalogue(":memory:").similar("x.png", top=2.5), TypeError, "top must be a whole number"),
    (lambda: plmimage.Catalogue(":memory:").index([PHOTOS[0]], threads=2.5), TypeError,
     "threads must be a whole number from 1 to 1024, not 2.5"),
    (lambda: plmimage.Catalogue(":memory:").index([PHOTOS[0]], threads=True), TypeError, "whole number"),
    (lambda: plmimage.Catalogue(":memory:").index([PHOTOS[0]], threads=0), ValueError, "between 1 and 1024, not 0"),
    (lambda: dask().index_catalogue([PHOTOS[0]], ":memory:", partition_size=2.5), TypeError,
     "partition_size must be a whole number of at least 1, not 2.5"),
    (lambda: dask().index_catalogue([PHOTOS[0]], ":memory:", partition_size=0), ValueError, "at least 1, not 0"),
    (lambda: plmimage.learn("red", []), ValueError, "at least one sample"),
    (lambda: plmimage.learn("", PHOTOS[:1]), ValueError, "needs a name"),
    (lambda: plmimage.merge_records(plmimage.predefined_table() + [RECORD] * 8, [dataclasses.replace(RECORD, name="new")]),
     ValueError, "would make 41"),
    (lambda: plmimage.section_image([]), ValueError, "no polygon"),
    (lambda: plmimage.section_image([[]]), ValueError, r"faces\[0\]: a polygon needs at least one ring"),
    (lambda: plmimage.section_image([[[]]]), ValueError, "a ring needs at least one position"),
    (lambda: plmimage.section_image([[[(0, 0), (1,)]]]), ValueError, r"faces\[0\]\[0\]: expected a ring"),
    (lambda: plmimage.is_circle([[[(0, 0), (1, float("nan")), (1, 1)]]]), ValueError, "not a finite number"),
    (lambda: plmimage.section_image({"type": "LineString", "coordinates": []}), ValueError, "'LineString'"),
    (lambda: plmimage.section_image({"type": "GeometryCollection", "geometries": [
        {"type": "Polygon", "coordinates": SQUARE_WITH_HOLE[0]}, {"type": "Point", "coordinates": [0, 0]}]}),
     ValueError, r'faces\["geometries"\]\[1\]: unsupported geometry type \'Point\''),
    (lambda: plmimage.section_image(collections(126, {"type": "MultiPolygon", "coordinates": SQUARE_WITH_HOLE})),
     ValueError, "^faces: nested deeper than 256 levels$"),
    (lambda: plmimage.section_image(collections(1000, POLYGON)), ValueError, "^faces: nested deeper than 256 levels$"),
    (lambda: plmimage.is_circle(containing_itself({"type": "GeometryCollection"}, "geometries")), ValueError,
     "nested deeper than 256 levels"),
    (lambda: plmimage.section_image(containing_itself({"type": "Feature"}, "geometry")), ValueError,
     "nested deeper than 256 levels"),
    (lambda: plmimage.section_image(nested(1000, 0)), ValueError, r"faces\[0\]\[0\]: expected a ring"),
    (lambda: plmimage.section_image(containing_itself([])), ValueError, r"faces\[0\]\[0\]: expected a ring"),
    (lambda: plmimage.section_image({"type": "Feature", "geometry": [POLYGON]}), ValueError, "expected a geometry"),
    (lambda: plmimage.section_image({"type": "FeatureCollection", "features": 3}), ValueError, 'needs "features"'),
    (lambda: plmimage.section_image({"type": "MultiPolygon", "coordinates": 5}), ValueError,
     "faces: expected a list of faces"),
    (lambda: plmimage.save_section(TRIANGLE, ""), ValueError, "does not end in .png"),
    (lambda: plmimage.save_section(TRIANGLE, "beam.jpg"), ValueError, "'beam.jpg' does not end in .png"),
])
def test_bad_arguments_raise(call, error, message):
    with pytest.raises(error, match=message):
        call()
