"""Images as callers have them: every form gives the answers of the file it
came from; and files that cannot be read or written raise Python's own
exceptions (FileNotFoundError, PermissionError, IsADirectoryError)."""

import errno
import io
import os
import pickle
import struct
import zlib

import numpy as np
import pytest

import plmimage
from conftest import PHOTOS, SOURCE_DIR

RED_MUG = SOURCE_DIR / "examples" / "photos" / "red_mug.png"


class Wrapped:
    """Something that is no array but gives one, as many libraries' images do."""

    def __init__(self, array):
        self._array = array

    def __array__(self, dtype=None):
        return self._array


def png_16_bit(path, pixels):
    """A 16-bit PNG (RGB or grey) written here, so no other library is needed."""
    height, width = pixels.shape[:2]
    colour_type = 2 if pixels.ndim == 3 else 0
    rows = b"".join(b"\0" + pixels[y].astype(">u2").tobytes() for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 16, colour_type, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


@pytest.fixture(scope="module")
def mug():
    return plmimage.read_image(RED_MUG)


def test_array_forms_answer_as_the_file(mug):
    expected = plmimage.main_colours(RED_MUG)
    fortran = np.asfortranarray(mug)
    reversed_twice = mug[::-1, ::-1][::-1, ::-1]
    alpha = np.dstack([mug, np.full(mug.shape[:2], 255, np.uint8)])
    for form in [fortran, reversed_twice, mug[..., ::-1][..., ::-1], mug / 255.0, (mug / 255.0).astype(np.float32),
                 mug.astype(np.uint16) * 257, Wrapped(mug), alpha[:, :, :4]]:
        assert plmimage.main_colours(form) == expected
        assert plmimage.colour_counts(form) == plmimage.colour_counts(RED_MUG)
    # a crop is the crop's answer, whether a view or a copy
    assert plmimage.main_colours(mug[20:160, 30:200]) == plmimage.main_colours(mug[20:160, 30:200].copy())


def test_only_views_and_other_forms_are_copied(mug):
    assert plmimage._images.pixels(mug) is mug
    assert plmimage._images.pixels(mug[:, ::2]).flags.c_contiguous


def test_opencv_order(mug):
    bgr = np.ascontiguousarray(mug[..., ::-1])
    assert plmimage.main_colours(bgr, channels="bgr") == plmimage.main_colours(RED_MUG)
    assert plmimage.main_colours(mug[..., ::-1], channels="BGR") == plmimage.main_colours(RED_MUG)
    # the fault the option is for: read as RGB, the mug's red is blue
    assert plmimage.main_colours(bgr)[0][0] == "blue"
    bgra = np.dstack([bgr, np.full(mug.shape[:2], 255, np.uint8)])
    assert plmimage.main_colours(bgra, channels="bgr") == plmimage.main_colours(RED_MUG)


def test_grey_forms_are_expanded():
    grey = np.random.default_rng(1).integers(0, 256, size=(31, 17), dtype=np.uint8)
    grey[0, 0] = 255
    rgb = np.repeat(grey[:, :, None], 3, axis=2)
    expected = plmimage.colour_counts(rgb)
    assert plmimage.colour_counts(grey) == expected
    assert plmimage.colour_counts(grey[:, :, None]) == expected
    alpha = np.where(grey > 100, 255, 0).astype(np.uint8)
    assert plmimage.colour_counts(np.dstack([grey, alpha])) == plmimage.colour_counts(np.dstack([rgb, alpha]))


@pytest.mark.parametrize("shape", [(256, 256), (64, 1024, 3)])
def test_uint16_is_scaled_as_the_png_reader_scales(tmp_path, shape):
    # every 16-bit value once
    values = np.arange(65536 * (3 if len(shape) == 3 else 1), dtype=np.uint32) % 65536
    samples = values.astype(np.uint16).reshape(shape)
    png_16_bit(tmp_path / "deep.png", samples)
    from_file = plmimage.read_image(tmp_path / "deep.png")
    assert np.array_equal(plmimage._images.pixels(samples), from_file)
    assert plmimage.colour_counts(samples) == plmimage.colour_counts(tmp_path / "deep.png")


def test_encoded_bytes_and_file_objects(tmp_path):
    for path in [RED_MUG, SOURCE_DIR / "examples" / "photos" / "green_bottle.png"]:
        data = path.read_bytes()
        expected = plmimage.main_colours(path)
        for form in [data, bytearray(data), memoryview(data), io.BytesIO(data), open(path, "rb")]:
            assert plmimage.main_colours(form) == expected
        assert np.array_equal(plmimage.read_image(data), plmimage.read_image(path))
    jpeg = tmp_path / "mug.jpg"
    pil = pytest.importorskip("PIL.Image")
    pil.open(RED_MUG).save(jpeg, quality=85)
    assert plmimage.main_colours(jpeg.read_bytes()) == plmimage.main_colours(jpeg)


def test_pil_images(tmp_path):
    pil = pytest.importorskip("PIL.Image")
    expected = plmimage.main_colours(RED_MUG)
    with pil.open(RED_MUG) as image:
        assert plmimage.main_colours(image) == expected
        assert plmimage.main_colours(image.convert("RGBA")) == expected
        palette = image.convert("P", palette=pil.ADAPTIVE, colors=256)
    palette.save(tmp_path / "palette.png")
    # a palette image is its colours, not its indices, as the file is
    assert plmimage.colour_counts(palette) == plmimage.colour_counts(tmp_path / "palette.png")
    with pil.open(tmp_path / "palette.png") as image:
        assert plmimage.colour_counts(image) == plmimage.colour_counts(tmp_path / "palette.png")


def test_saving_takes_the_same_forms(tmp_path, mug):
    plmimage.save_image(tmp_path / "bgr.png", np.ascontiguousarray(mug[..., ::-1]), channels="bgr")
    plmimage.save_image(tmp_path / "view.png", mug[::-1])
    assert np.array_equal(plmimage.read_image(tmp_path / "bgr.png"), mug)
    assert np.array_equal(plmimage.read_image(tmp_path / "view.png"), mug[::-1])


def test_signature_of_a_picture_in_memory(tmp_path):
    square = [[[(0, 0), (10, 0), (10, 6), (0, 6)], [(3, 2), (3, 4), (7, 4), (7, 2)]]]
    plmimage.save_section(square, tmp_path / "square.png")
    expected = plmimage.signature_text(tmp_path / "square.png")
    picture = plmimage.section_image(square)
    assert plmimage.signature_text(picture) == expected
    assert plmimage.signature_text(picture[:, :, :3]) == expected  # as saved with rgb=True
    assert np.array_equal(plmimage.signature(picture), plmimage.signature(tmp_path / "square.png"))
    with pytest.raises(ValueError, match="^cannot read image the picture: no dark pixel to describe$"):
        plmimage.signature(np.full((200, 200, 4), 255, np.uint8))


def raised(call):
    with pytest.raises(plmimage.FileError) as caught:
        call()
    return caught.value


def test_file_errors_are_pythons(tmp_path):
    missing = tmp_path / "missing.png"
    error = raised(lambda: plmimage.main_colours(missing))
    assert isinstance(error, FileNotFoundError) and isinstance(error, plmimage.MissingFileError)
    assert (error.errno, error.filename) == (errno.ENOENT, str(missing))
    assert str(error).startswith(f"cannot read image '{missing}'")
    for call in [lambda: plmimage.read_image(tmp_path), lambda: plmimage.signature(tmp_path)]:
        error = raised(call)
        assert isinstance(error, IsADirectoryError) and error.errno == errno.EISDIR
    error = raised(lambda: plmimage.save_image(tmp_path / "no-folder" / "a.png", np.zeros((2, 2, 3), np.uint8)))
    assert isinstance(error, FileNotFoundError) and error.errno == errno.ENOENT
    (tmp_path / "folder.png").mkdir()
    error = raised(lambda: plmimage.save_section([[(0, 0), (1, 0), (0, 1)]], tmp_path / "folder.png"))
    assert isinstance(error, IsADirectoryError)
    # content at fault: no errno, no built-in kind
    (tmp_path / "text.png").write_text("not a picture")
    error = raised(lambda: plmimage.main_colours(tmp_path / "text.png"))
    assert type(error) is plmimage.FileError and error.errno is None
    # they travel (from Dask's workers) as they are
    first = raised(lambda: plmimage.main_colours(missing))
    again = pickle.loads(pickle.dumps(first))
    assert type(again) is plmimage.MissingFileError
    assert (again.errno, again.filename, str(again)) == (first.errno, first.filename, str(first))


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads and writes whatever the permissions")
def test_permission_errors(tmp_path):
    locked = tmp_path / "locked.png"
    plmimage.save_image(locked, np.zeros((2, 2, 3), np.uint8))
    locked.chmod(0)
    error = raised(lambda: plmimage.main_colours(locked))
    assert isinstance(error, PermissionError) and error.errno == errno.EACCES
    tmp_path.chmod(0o500)
    try:
        error = raised(lambda: plmimage.save_image(tmp_path / "new.png", np.zeros((2, 2, 3), np.uint8)))
        assert isinstance(error, PermissionError) and error.errno == errno.EACCES
    finally:
        tmp_path.chmod(0o700)


def test_search_names_in_any_case_and_slips_get_the_nearest(tmp_path):
    with plmimage.Catalogue(tmp_path / "shop.db") as catalogue:
        catalogue.index([RED_MUG])
        with pytest.raises(TypeError, match=r"colour maps colour names to percentages, such as \{'red': 40\}, not str"):
            catalogue.search("red")
        assert catalogue.search({"Red": 40}) == [(str(RED_MUG), {"red": 88})]
        with pytest.raises(ValueError, match=r"no colour named 'rde' in catalogue '.*'; did you mean 'red'\? \(its colours"):
            catalogue.search({"rde": 40})


def test_sections_from_wkt_and_geojson_files_and_text(tmp_path, command):
    from conftest import SECTIONS

    for path in SECTIONS:
        faces = plmimage.read_section(path)
        picture = tmp_path / (path.stem + ".png")
        command("section", path, "-o", picture)
        plmimage.save_section(faces, tmp_path / "ours.png")
        assert (tmp_path / "ours.png").read_bytes() == picture.read_bytes(), path.name
        assert [[ring.tolist() for ring in face] for face in plmimage.parse_section(path.read_text())] == \
            [[ring.tolist() for ring in face] for face in faces]
    assert [ring.tolist() for ring in plmimage.parse_section("POLYGON ((0 0, 4 0, 4 3, 0 0))")[0]] == \
        [[[0, 0], [4, 0], [4, 3]]]
    with pytest.raises(ValueError, match=r"^text:1:20: expected ',' or '\)'$"):
        plmimage.parse_section("POLYGON (( 0 0, 1 1")
    (tmp_path / "bad.wkt").write_text("POLYGON ((0 0, 1 x))")
    with pytest.raises(ValueError, match=rf"^{tmp_path / 'bad.wkt'}:1:\d+: "):
        plmimage.read_section(tmp_path / "bad.wkt")
    with pytest.raises(FileNotFoundError, match="cannot read section"):
        plmimage.read_section(tmp_path / "missing.wkt")
    with pytest.raises(TypeError, match="str or bytes of WKT or GeoJSON"):
        plmimage.parse_section(42)
