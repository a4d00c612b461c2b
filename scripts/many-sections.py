#!/usr/bin/python3
"""Many distinct section pictures, for measuring `plmimage index` and its
neighbour lists at scale (bench/README.md, "indexing a million pictures").

usage: scripts/many-sections.py COUNT OUTPUT_FOLDER

Picture i is a glyph of one of Debian's font faces (as scripts/font-shapes.py
draws them: letters, digits and a few signs), stretched along one axis by a
factor of its own, turned by an angle of its own and mirrored for every
other picture, all drawn from a random stream seeded by i: no two pictures
alike, and the same folder every time. The pictures are 200 x 200, black on
white, four bytes a pixel, written a thousand to a folder (000/000000.png,
...) on all cores.

Needs python3-pil and the font packages of scripts/install-deps.sh --test.
"""
import functools
import importlib.util
import multiprocessing
import os
import random
import sys

from PIL import Image

_spec = importlib.util.spec_from_file_location(
    "font_shapes", os.path.join(os.path.dirname(os.path.abspath(__file__)), "font-shapes.py"))
font_shapes = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(font_shapes)

CHARACTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghkmnprstuvwy0123456789&?%#@"
PER_FOLDER = 1000


@functools.lru_cache(maxsize=None)
def glyph(face, character):
    return font_shapes.glyph(face, character)


def picture(args):
    index, out, faces = args
    stream = random.Random(index)
    while True:
        shape = glyph(stream.choice(faces), stream.choice(CHARACTERS))
        if shape is not None:
            break
    stretch = stream.uniform(0.6, 1.0)
    if stream.random() < 0.5:
        size = (max(1, round(shape.size[0] * stretch)), shape.size[1])
    else:
        size = (shape.size[0], max(1, round(shape.size[1] * stretch)))
    shape = shape.resize(size, Image.BILINEAR)
    path = os.path.join(out, "%03d" % (index // PER_FOLDER), "%06d.png" % index)
    font_shapes.section(shape, stream.uniform(0, 360), index % 2 == 1).save(path)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    count, out = int(sys.argv[1]), sys.argv[2]
    faces = font_shapes.faces()
    if not faces:
        sys.exit("many-sections: no fonts under /usr/share/fonts/truetype (scripts/install-deps.sh --test)")
    for folder in range((count + PER_FOLDER - 1) // PER_FOLDER):
        os.makedirs(os.path.join(out, "%03d" % folder), exist_ok=True)
    with multiprocessing.Pool() as pool:
        for _ in pool.imap_unordered(picture, ((i, out, faces) for i in range(count)), chunksize=256):
            pass
    print("%s: %d pictures" % (out, count))


if __name__ == "__main__":
    main()
