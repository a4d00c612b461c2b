#!/usr/bin/env python3
"""Shape queries from Python: plmimage.Catalogue.similar, the first call and the next ones.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/similar_queries.py [--pictures 100000] [--command build/cli/plmimage]

Makes a catalogue of generated section pictures in a temporary folder: the
bundled GeoJSON sections drawn as pictures and read as `plmimage index`
reads them, then copied to --pictures rows under made-up paths, each
coefficient of each copy's search descriptor scaled by its own random
factor (no two alike). Then, on a Catalogue opened afresh, times the ten
nearest to one of its pictures: the first query, which reads the search
descriptors from the file, and the median of the --queries after it. With
--command, the same query by one `plmimage similar QUERY --db FILE`
process, timed too, and checked to give the same answer.
"""

import argparse
import json
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy

import plmimage
from plmimage import _plmimage
from plmimage._catalogue import colour_options
from plmimage._indexing import finish, plan_index, read_rows

ROOT = pathlib.Path(__file__).resolve().parents[2]
NEAREST = 10
BATCH = 10000


def template_rows(folder, run, colours):
    """The rows `plmimage index` writes for the bundled GeoJSON sections, as their pickled fields."""
    return [row.__getstate__() for row in read_rows(run.work, colours)]


def section_pictures(folder):
    pictures = []
    for source in sorted((ROOT / "examples" / "sections").glob("*.geojson")):
        picture = folder / (source.stem + ".png")
        plmimage.save_section(json.loads(source.read_text()), picture)
        pictures.append(str(picture))
    return pictures


def varied(template, path, generator):
    """The row under another path, each coefficient scaled by its own factor."""
    coefficients = numpy.frombuffer(template["coefficients"], dtype="<c8")
    coefficients = (coefficients * generator.uniform(0.7, 1.3, coefficients.size)).astype("<c8")
    magnitudes = numpy.abs(coefficients).astype("<f4")
    row = _plmimage.IndexRow.__new__(_plmimage.IndexRow)
    row.__setstate__(dict(template, path=path.encode(), magnitudes=magnitudes.tobytes(),
                          coefficients=coefficients.tobytes()))
    return row


def make_catalogue(path, folder, pictures):
    """The made-up rows go through an indexing run of the pictures, which writes only what it is given."""
    generator = numpy.random.default_rng(pictures)
    colours = colour_options("first", None, None)
    with plmimage.Catalogue(path) as catalogue:
        run = plan_index(catalogue._store, section_pictures(folder), False, colours)
        templates = template_rows(folder, run, colours)
        rows = []
        for i in range(pictures):
            rows.append(varied(templates[i % len(templates)], f"/catalogue/sections/{i:07d}.png", generator))
            if len(rows) == BATCH:
                run.add_rows(rows)
                rows = []
        run.add_rows(rows)
        finish(run)


def timed(work):
    start = time.perf_counter()
    answer = work()
    return time.perf_counter() - start, answer


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pictures", type=int, default=100000)
    parser.add_argument("--queries", type=int, default=20)
    parser.add_argument("--command", help="the plmimage executable, to time and check against")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        path = scratch / "catalogue.db"
        spent, _ = timed(lambda: make_catalogue(path, scratch, options.pictures))
        print(f"catalogue of {options.pictures} section pictures made in {spent:.1f} s")
        query = f"/catalogue/sections/{options.pictures // 2:07d}.png"

        with plmimage.Catalogue(path) as catalogue:
            first, expected = timed(lambda: catalogue.similar(query, top=NEAREST))
            later = []
            for _ in range(options.queries):
                spent, answer = timed(lambda: catalogue.similar(query, top=NEAREST))
                assert answer == expected
                later.append(spent)
        print(f"Catalogue.similar, first query:           {first * 1000:8.1f} ms")
        print(f"Catalogue.similar, next {options.queries} (median):   {statistics.median(later) * 1000:8.1f} ms")

        if options.command:
            arguments = [options.command, "similar", query, "--db", str(path), "--top", str(NEAREST), "--json"]
            spent, done = timed(lambda: subprocess.run(arguments, capture_output=True, text=True, check=True))
            answer = [(hit["file"], hit["distance"]) for hit in json.loads(done.stdout)["results"]]
            assert answer == expected, (answer, expected)
            print(f"plmimage similar --db, one process:       {spent * 1000:8.1f} ms (same answer)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
