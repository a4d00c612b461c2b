#!/usr/bin/env python3
"""Fits the basic colour vocabulary (toolkit/tables/basic.json) to the xkcd
colour survey, and prints how often a table gives the name people gave.

    scripts/fit-basic-colours.py                  fit, write, measure
    scripts/fit-basic-colours.py --measure FILE   measure a table only
    scripts/fit-basic-colours.py --measure predefined

The data (../shared/data/colour-names, or --data) are two files of the
survey (CC0):

- xkcd-satfaces.txt: the most common name at each of the 196 608 colours on
  the three faces of the RGB cube that have one channel at 0 (the fully
  saturated colours). Each colour counts once.
- xkcd-rgb.txt: the 949 most common names, each with the average colour of
  the answers that gave it, listed from the least to the most common. Each
  name counts by how many people gave it; the file has ranks, not counts, so
  a name of rank k (1 the most common) counts 1/k, as word frequencies fall
  off (Zipf's law).

A name belongs to a basic term by its head, the last word ("light blue" and
"navy blue" are blue, "gray" is grey); a name whose last word is no basic
term (teal, maroon, lilac, "green/yellow") belongs to none and is left out.

Agreement is the share of the counted colours (satfaces) or of the people
(names) whose colour the table names with the term of their name: the name
of the first box, in table order, that holds the colour; a colour in no box
disagrees. It is printed per term for both files, and overall.

The fit: every colour of both files with a basic term, labelled with it,
goes to `plmimage colours --fit-table`, with a grid inside the cube (see
grid_rows). The faces, the names as often as people gave them, the names
each once (--once) and the grid weigh the same in all, so that the rarer
shades ("rust red", "slate grey") are not traded for the common ones; the
two files stand for the same people. Each
term's weight is then evened out (--balance, by default fully) so that the
rare terms, black and white, are not traded for a little more green.
"""

import argparse
import colorsys
import json
import os
import subprocess
import sys
import tempfile

TERMS = ["black", "white", "grey", "red", "orange", "yellow", "green", "blue", "purple", "pink", "brown"]
ACHROMATIC = ("black", "grey", "white")
SYNONYMS = {"gray": "grey"}
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MEMBERSHIP = 0.501  # the library's membership test: within 0.501 of the width from the centre


def term_of(name):
    words = name.strip().split()
    if not words:
        return None
    head = SYNONYMS.get(words[-1], words[-1])
    return head if head in TERMS else None


def read_names(path):
    """(term, (r, g, b), weight) for each name with a basic term."""
    with open(path, encoding="utf-8") as f:
        entries = [e.strip() for e in f.read().split(",") if e.strip()]
    named = []
    for rank_from_end, entry in enumerate(reversed(entries), start=1):
        name, _, colour = entry.rpartition(" ")
        if len(colour) != 7 or not colour.startswith("#"):
            continue  # the one malformed entry ("bright red #ff000")
        term = term_of(name)
        if term:
            rgb = tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))
            named.append((term, rgb, 1.0 / rank_from_end))
    return named


def read_faces(path):
    faces = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) < 4:
                continue
            term = term_of(" ".join(fields[3:]))
            if term:
                faces.append((term, tuple(int(x) for x in fields[:3]), 1.0))
    return faces


def load_table(name):
    if name == "predefined":
        name = os.path.join(ROOT, "examples", "tables", "predefined.json")
    elif name == "basic":
        name = os.path.join(ROOT, "toolkit", "tables", "basic.json")
    with open(name, encoding="utf-8") as f:
        colours = json.load(f)["colours"]
    return [(c["name"], [c["centre"][a] for a in "hsv"], [c["width"][a] for a in "hsv"]) for c in colours]


def namer(table):
    cache = {}

    def name(rgb):
        if rgb not in cache:
            hsv = colorsys.rgb_to_hsv(*(x / 255.0 for x in rgb))
            cache[rgb] = next((n for n, c, w in table
                               if all(abs(p - c[i]) <= w[i] * MEMBERSHIP for i, p in enumerate(hsv))), None)
        return cache[rgb]

    return name


def agreement(table, data):
    """{term: (agreed, weight)} and the overall pair."""
    name = namer(table)
    per_term = {t: [0.0, 0.0] for t in TERMS}
    for term, rgb, weight in data:
        per_term[term][1] += weight
        if name(rgb) == term:
            per_term[term][0] += weight
    agreed = sum(a for a, _ in per_term.values())
    total = sum(w for _, w in per_term.values())
    return per_term, (agreed, total)


def percent(pair):
    agreed, total = pair
    return f"{100.0 * agreed / total:5.1f}" if total else "    -"


def measure(table, faces, names, label):
    """Prints agreement per term: on the faces, on the names as often as
    people gave them, and on the names each once (which weighs the rarer
    shades, "dusty pink" as much as "pink")."""
    columns = [agreement(table, faces), agreement(table, names),
               agreement(table, [(t, rgb, 1.0) for t, rgb, _ in names])]
    print(f"{label}: agreement in %")
    print("term     faces  names  names once")
    for term in TERMS:
        print(f"{term:7s}  " + "  ".join(percent(terms[term]) for terms, _ in columns))
    print("overall  " + "  ".join(percent(total) for _, total in columns))
    means = []
    for terms, _ in columns:
        shares = [100.0 * a / w for a, w in terms.values() if w]
        means.append(f"{sum(shares) / len(shares):5.1f}")
    print("per term " + "  ".join(means) + "   (mean of the terms' rows)")
    return columns


def lab(rgb):
    """CIE L*a*b* (D65) of an sRGB colour of bytes."""
    def linear(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    xyz = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047, 0.2126 * r + 0.7152 * g + 0.0722 * b, \
        (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883
    f = [t ** (1 / 3) if t > 0.008856 else 7.787 * t + 16 / 116 for t in xyz]
    return 116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])


def grid_rows(names, steps, spread):
    """The inside of the cube, which the faces do not reach and the names only
    dot: each point of a grid takes the term whose names, weighed by how
    common they are, lie nearest it (a Gaussian of `spread` L*a*b* units)."""
    import math
    prototypes = [(t, lab(rgb), w) for t, rgb, w in names]
    levels = [round(255 * i / (steps - 1)) for i in range(steps)]
    points = [(r, g, b) for r in levels for g in levels for b in levels]
    # Every neutral grey too: the conversion puts them all at hue 0 and
    # saturation 0, a line that the grid crosses at only `steps` points,
    # and product shots hold many of them (shadows, grounds, metal). A
    # neutral colour takes an achromatic term, the nearest of black, grey
    # and white: near white the many names of pale blues would otherwise
    # outweigh "white" and "light grey" together.
    points += [(v, v, v) for v in range(256) if v not in levels]
    rows = []
    for r, g, b in points:
        here = lab((r, g, b))
        score = {}
        for t, p, w in prototypes:
            if r == g == b and t not in ACHROMATIC:
                continue
            d2 = (here[0] - p[0]) ** 2 + (here[1] - p[1]) ** 2 + (here[2] - p[2]) ** 2
            score[t] = score.get(t, 0.0) + w * math.exp(-d2 / (2 * spread * spread))
        rows.append((max(score, key=score.get), (r, g, b), 1.0))
    return rows


def training_rows(faces, names, balance, grid, once=0.0):
    face_total = sum(w for _, _, w in faces)
    name_total = sum(w for _, _, w in names)
    grid_total = sum(w for _, _, w in grid) or 1.0
    rows = [(t, rgb, w / face_total) for t, rgb, w in faces] + [(t, rgb, w / name_total) for t, rgb, w in names] + \
        [(t, rgb, w / grid_total) for t, rgb, w in grid]
    if once:
        rows += [(t, rgb, once / len(names)) for t, rgb, _ in names]
    term_total = {t: 0.0 for t in TERMS}
    for t, _, w in rows:
        term_total[t] += w
    mean = sum(term_total.values()) / len(TERMS)
    return [(t, rgb, w * (mean / term_total[t]) ** balance) for t, rgb, w in rows]


def fit(rows, plmimage, out):
    with tempfile.NamedTemporaryFile("w", suffix=".csv", delete=False) as csv:
        csv.write("r,g,b,name,weight\n")
        for term in TERMS:  # the names in this order in the table
            for t, (r, g, b), w in rows:
                if t == term:
                    csv.write(f"{r},{g},{b},{t},{w:.9g}\n")
    try:
        subprocess.run([plmimage, "colours", "--fit-table", csv.name, "--table-out", out], check=True,
                       stdout=subprocess.DEVNULL)
    finally:
        os.unlink(csv.name)
    with open(out, encoding="utf-8") as f:
        table = json.load(f)
    table["description"] = ("The eleven basic colour terms, fitted to the xkcd colour survey (CC0) by "
                            "scripts/fit-basic-colours.py; boxes that do not overlap")
    with open(out, "w", encoding="utf-8") as f:
        f.write(json.dumps({"description": table["description"]}, indent=2)[:-2] + ",\n")
        f.write('  "colours": [\n')
        f.write(",\n".join("    " + json.dumps(c) for c in table["colours"]) + "\n  ]\n}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data", default=os.path.join(ROOT, "..", "shared", "data", "colour-names"))
    parser.add_argument("--plmimage", default=os.path.join(ROOT, "build", "cli", "plmimage"))
    parser.add_argument("--out", default=os.path.join(ROOT, "toolkit", "tables", "basic.json"))
    parser.add_argument("--balance", type=float, default=1.0,
                        help="0 keeps the terms' weights as people gave them, 1 makes every term weigh the same")
    parser.add_argument("--once", type=float, default=1.0,
                        help="weight of the names each counted once, beside the faces and the names as often as "
                             "people gave them, 1 each (0: none)")
    parser.add_argument("--grid", type=int, default=16, help="points a side of the grid inside the cube (0: none)")
    parser.add_argument("--spread", type=float, default=10.0, help="reach of a name in the grid, L*a*b* units")
    parser.add_argument("--hold-out", action="store_true",
                        help="fit to every other name only and measure on the others (the faces are fitted to "
                             "either way), to see how the table does on colours it has not seen; writes nothing "
                             "unless --out is given")
    parser.add_argument("--measure", metavar="TABLE", help="measure TABLE (a file, 'predefined' or 'basic') only")
    args = parser.parse_args()

    faces = read_faces(os.path.join(args.data, "xkcd-satfaces.txt"))
    names = read_names(os.path.join(args.data, "xkcd-rgb.txt"))
    if args.measure:
        measure(load_table(args.measure), faces, names, args.measure)
        return 0
    if args.hold_out:
        fitted, held = names[0::2], names[1::2]
        out = args.out if "--out" in sys.argv else tempfile.mktemp(suffix=".json")
        grid = grid_rows(fitted, args.grid, args.spread) if args.grid else []
        fit(training_rows(faces, fitted, args.balance, grid, args.once), args.plmimage, out)
        measure(load_table(out), faces, held, "fitted to every other name, measured on the others")
        measure(load_table("predefined"), faces, held, "predefined, on the same names")
        if out != args.out:
            os.unlink(out)
        return 0
    grid = grid_rows(names, args.grid, args.spread) if args.grid else []
    fit(training_rows(faces, names, args.balance, grid, args.once), args.plmimage, args.out)
    measure(load_table(args.out), faces, names, os.path.relpath(args.out, ROOT))
    return 0


if __name__ == "__main__":
    sys.exit(main())
