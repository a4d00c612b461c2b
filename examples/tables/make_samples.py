#!/usr/bin/env python3
"""Draws the sample crops the example colour table is learned from: one
small patch per colour, lit from the top left, with the slight variations
of a real surface. Standard library only; writes samples/<colour>-<n>.png
beside this script."""

import colorsys
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "photos"))
from make_photos import write_png  # noqa: E402  (the examples' one PNG writer)

SIDE = 24

# name: patches of (hue in turns, saturation, value) at their centre, from
# the colour's light to its dark side, so that the learned box covers it
COLOURS = {
    "brown": [(0.08, 0.55, 0.62), (0.07, 0.65, 0.45), (0.06, 0.75, 0.32)],
    "beige": [(0.10, 0.16, 0.94), (0.11, 0.22, 0.88), (0.12, 0.30, 0.80)],
    "pink": [(0.96, 0.22, 0.98), (0.94, 0.33, 0.95), (0.92, 0.45, 0.90)],
    "cyan": [(0.50, 0.60, 0.92), (0.51, 0.80, 0.82), (0.52, 0.92, 0.70)],
}


def patch(name, hue, saturation, value):
    rng = random.Random(name)
    rows = []
    for y in range(SIDE):
        row = []
        for x in range(SIDE):
            light = 1.0 + 0.10 * (0.5 - (x + y) / (2 * SIDE))  # brighter towards the top left
            h = (hue + rng.uniform(-0.006, 0.006)) % 1.0
            s = min(1.0, max(0.0, saturation * rng.uniform(0.92, 1.08)))
            v = min(1.0, max(0.0, value * light * rng.uniform(0.97, 1.03)))
            row.append(tuple(round(c * 255) for c in colorsys.hsv_to_rgb(h, s, v)))
        rows.append(row)
    return rows


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "samples")
    os.makedirs(folder, exist_ok=True)
    for name, patches in COLOURS.items():
        for number, (hue, saturation, value) in enumerate(patches, 1):
            label = "%s-%d" % (name, number)
            write_png(os.path.join(folder, label + ".png"), patch(label, hue, saturation, value))


if __name__ == "__main__":
    main()
