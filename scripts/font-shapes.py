#!/usr/bin/python3
"""A second shape set for the retrieval figures of bench/README.md: glyphs
of Debian's fonts drawn as section pictures.

usage: scripts/font-shapes.py OUTPUT_FOLDER

Each class is one character, each member the character in one font face
(DejaVu, Liberation, Lato: the faces fc-list finds under /usr/share/fonts),
turned by an angle of its own and mirrored for every third face, so that
the ranking must see past rotation and mirror as well as past the faces'
designs. Characters that a turn or a mirror makes into one another (N and
Z, M and W, b d p q, 6 and 9) are left out. The pictures are 200 x 200,
black on white, four bytes a pixel (as `plmimage section` saves them),
named CLASS-FACE.png, with classes.csv beside them (file,class).
Also writes turned/: one copy of the first face's glyph of every class
turned by 37 degrees, for the "finds its original first" count.

Needs python3-pil and the font packages of scripts/install-deps.sh --test.
"""
import csv
import glob
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFont, ImageOps

SIDE = 200
MARGIN = 20  # as the library frames a section
CHARACTERS = "ABCEFGHJKLPRSTUVY2345&?"
FACE_PATTERNS = ("dejavu/DejaVu*.ttf", "liberation/Liberation*.ttf", "lato/Lato-*.ttf")
TURN_OF_COPIES = 37


def faces():
    found = []
    for pattern in FACE_PATTERNS:
        found.extend(sorted(glob.glob(os.path.join("/usr/share/fonts/truetype", pattern))))
    # Symbol and mathematics faces draw other shapes for the same letters.
    return [f for f in found if "Math" not in f and "Hairline" not in f and "Thin" not in f]


def glyph(face, character):
    font = ImageFont.truetype(face, 400)
    canvas = Image.new("L", (800, 800), 0)
    ImageDraw.Draw(canvas).text((200, 100), character, fill=255, font=font)
    box = canvas.getbbox()
    return canvas.crop(box) if box else None


def section(shape, turn, mirror):
    if mirror:
        shape = ImageOps.mirror(shape)
    shape = shape.rotate(turn, resample=Image.BILINEAR, expand=True)
    box = shape.getbbox()
    shape = shape.crop(box)
    usable = SIDE - 2 * MARGIN
    scale = usable / max(shape.size)
    size = (max(1, round(shape.size[0] * scale)), max(1, round(shape.size[1] * scale)))
    shape = shape.resize(size, Image.BILINEAR).point(lambda v: 255 if v >= 128 else 0)
    picture = Image.new("RGBA", (SIDE, SIDE), (255, 255, 255, 255))
    black = Image.new("RGBA", size, (0, 0, 0, 255))
    picture.paste(black, ((SIDE - size[0]) // 2, (SIDE - size[1]) // 2), shape)
    return picture


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(os.path.join(out, "turned"), exist_ok=True)
    random.seed(23)
    rows = []
    names = faces()
    if not names:
        sys.exit("font-shapes: no fonts under /usr/share/fonts/truetype (scripts/install-deps.sh --test)")
    for c_index, character in enumerate(CHARACTERS):
        label = "c%02d" % c_index
        for f_index, face in enumerate(names):
            shape = glyph(face, character)
            if shape is None:
                continue
            name = "%s-%02d.png" % (label, f_index)
            section(shape, random.uniform(0, 360), f_index % 3 == 2).save(os.path.join(out, name))
            rows.append((name, label))
            if f_index == 0:
                section(shape, TURN_OF_COPIES, False).save(os.path.join(out, "turned", name))
                # The original it must find: the same glyph, not turned.
                section(shape, 0, False).save(os.path.join(out, "%s-upright.png" % label))
                rows.append(("%s-upright.png" % label, label))
    with open(os.path.join(out, "classes.csv"), "w", newline="") as stream:
        writer = csv.writer(stream)
        writer.writerow(("file", "class"))
        writer.writerows(rows)
    print("%s: %d pictures in %d classes, %d faces" % (out, len(rows), len(CHARACTERS), len(names)))


if __name__ == "__main__":
    main()
