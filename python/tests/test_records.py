"""Many images at once as records, and the catalogue read back: by path,
by iteration and as pandas DataFrames, with the answers of the one-image
functions and of the command."""

import os

import numpy as np
import pytest

import plmimage
import plmimage._catalogue
from conftest import PHOTOS, section_geometry, GEOJSON_SECTIONS


def test_many_images_give_the_answers_of_one_each_in_order(tmp_path):
    missing = tmp_path / "missing.png"
    images = [*PHOTOS, missing, plmimage.read_image(PHOTOS[0])]
    records = plmimage.main_colours_many(images, threads=3, background="border")
    assert [record.image for record in records] == [*map(str, PHOTOS), str(missing), len(images) - 1]
    for record, image in zip(records[:len(PHOTOS)], PHOTOS):
        assert record.colours == plmimage.main_colours(image, background="border") and record.error is None
    assert records[len(PHOTOS)].colours == [] and records[len(PHOTOS)].error.startswith(f"cannot read image '{missing}'")
    assert records[-1].colours == records[0].colours
    with pytest.raises(ValueError, match="between 1 and 1024, not 0"):
        plmimage.main_colours_many(PHOTOS, threads=0)
    with pytest.raises(ValueError, match="tolerance applies to background='border'"):
        plmimage.main_colours_many(PHOTOS, tolerance=3)
    assert plmimage.main_colours_many([]) == []


def test_records_as_a_data_frame(tmp_path):
    pytest.importorskip("pandas")
    records = plmimage.main_colours_many([*PHOTOS, tmp_path / "missing.png"])
    frame = plmimage.to_pandas(records)
    assert list(frame.columns[:2]) == ["image", "error"]
    assert len(frame) == len(PHOTOS) + 1
    red_mug = str(PHOTOS[[path.name for path in PHOTOS].index("red_mug.png")])
    assert list(frame[frame.red >= 40].image) == [red_mug]
    assert frame.error.notna().sum() == 1
    for record, (_, row) in zip(records, frame.iterrows()):
        assert {name: row[name] for name, _ in record.colours} == dict(record.colours)


@pytest.fixture
def shop(tmp_path):
    sections = tmp_path / "sections"
    sections.mkdir()
    for path in GEOJSON_SECTIONS[:3]:
        plmimage.save_section(section_geometry(path), sections / (path.stem + ".png"))
    (tmp_path / "broken.png").write_bytes(b"\x89PNG but no more")
    with plmimage.Catalogue(tmp_path / "shop.db") as catalogue:
        catalogue.index([*PHOTOS, sections, tmp_path / "broken.png"])
        yield catalogue, sections, tmp_path


def test_the_catalogue_read_back(shop, monkeypatch):
    catalogue, sections, folder = shop
    mug = next(path for path in PHOTOS if path.name == "red_mug.png")
    image = catalogue.get(mug)
    assert image.path == str(mug) and image.main_colours == plmimage.main_colours(mug)
    assert image.colour_counts == {name: count for name, count in plmimage.colour_counts(mug).items() if count}
    assert (image.width, image.height, image.signature, image.error) == (240, 180, None, None)
    picture = next(sections.iterdir())
    assert np.array_equal(catalogue.get(picture).signature, plmimage.signature(picture))
    broken = catalogue.get(folder / "broken.png")
    assert broken.error and broken.main_colours == [] and broken.signature is None
    # as index keeps paths: absolute and normal
    monkeypatch.chdir(mug.parent)
    assert catalogue.get("red_mug.png") == catalogue.get(f"../{mug.parent.name}/./red_mug.png") == image
    assert catalogue.get(folder / "elsewhere.png") is None and catalogue.get(folder / "x.png", "none") == "none"
    assert mug in catalogue and folder / "x.png" not in catalogue
    # iteration, a page at a time
    everything = list(catalogue)
    monkeypatch.setattr(plmimage._catalogue, "PAGE_ROWS", 2)
    assert list(catalogue) == everything
    assert len(everything) == len(catalogue) == len(PHOTOS) + 4
    assert sorted(image.path for image in everything) == sorted(
        [*map(str, PHOTOS), *(str(path) for path in sections.iterdir()), str(folder / "broken.png")])


def test_the_catalogue_as_a_data_frame(shop):
    pytest.importorskip("pandas")
    catalogue, sections, folder = shop
    frame = catalogue.to_pandas()
    assert list(frame.columns[:7]) == ["path", "width", "height", "pixels", "processed_pixels", "error", "signature"]
    assert len(frame) == len(catalogue)
    by_search = [path for path, _ in catalogue.search({"red": 40})]
    assert list(frame[frame.red >= 40].path) == by_search
    assert frame.signature.notna().sum() == 3
