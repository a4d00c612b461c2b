#!/usr/bin/env python3
"""Draws the example product shots: flat-coloured objects on a white
background, lit from the left, with a soft grey shadow. Standard library
only; run from anywhere, writes the PNGs beside this script."""

import math
import os
import struct
import zlib

WIDTH, HEIGHT = 240, 180
WHITE = (255, 255, 255)


def write_png(path, pixels):
    rows = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", len(pixels[0]), len(pixels), 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def shaded(colour, light):
    return tuple(max(0, min(255, round(c * light))) for c in colour)


def cylinder_light(x, left, right):
    """Brightest a third from the left edge, darker towards both sides."""
    t = (x - left) / max(1, right - left)
    return 0.62 + 0.38 * math.cos((t - 0.33) * math.pi * 0.9)


def canvas():
    return [[WHITE for _ in range(WIDTH)] for _ in range(HEIGHT)]


def shadow(img, cx, cy, rx, ry):
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0:
                img[y][x] = (178, 178, 178)


def red_mug():
    img = canvas()
    shadow(img, 112, 152, 66, 10)
    red = (200, 24, 30)
    left, right, top, bottom = 62, 152, 48, 150
    for y in range(HEIGHT):
        for x in range(WIDTH):
            # Handle: a thick ring to the right of the body.
            d = math.hypot(x - 154, y - 98)
            if 18 <= d <= 30 and x > 150:
                img[y][x] = shaded(red, 0.7)
            if left <= x <= right and top <= y <= bottom:
                img[y][x] = shaded(red, cylinder_light(x, left, right))
            # Rim: a darker band at the top.
            if left <= x <= right and top <= y < top + 6:
                img[y][x] = shaded(red, 0.55)
    return img


def blue_shirt():
    img = canvas()
    shadow(img, 120, 166, 70, 8)
    blue = (30, 70, 190)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            body = 78 <= x <= 162 and 40 <= y <= 160
            # Short sleeves, slanting down and out from the shoulders.
            out_l, out_r = 78 - x, x - 162
            sleeve_l = 0 < out_l <= 38 and 40 + out_l * 0.8 <= y <= 80 + out_l * 0.5
            sleeve_r = 0 < out_r <= 38 and 40 + out_r * 0.8 <= y <= 80 + out_r * 0.5
            if body or sleeve_l or sleeve_r:
                img[y][x] = shaded(blue, 0.8 + 0.2 * math.cos((x - 110) / 90))
            # Collar: a white notch, then a darker band around it.
            d = math.hypot(x - 120, y - 36)
            if 40 <= y and d < 20:
                img[y][x] = WHITE
            elif 40 <= y and d < 25 and 78 <= x <= 162:
                img[y][x] = shaded(blue, 0.55)
    return img


def green_bottle():
    img = canvas()
    shadow(img, 120, 164, 40, 7)
    green = (20, 150, 60)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            shoulder = 70 <= y < 95 and abs(x - 120) <= 12 + (y - 70) * 0.84
            body = 95 <= y <= 160 and abs(x - 120) <= 33
            neck = 38 <= y < 70 and abs(x - 120) <= 12
            if shoulder or body or neck:
                img[y][x] = shaded(green, cylinder_light(x, 87, 153))
            if 22 <= y < 38 and abs(x - 120) <= 14:
                img[y][x] = (22, 22, 24)  # cap
            if 112 <= y <= 140 and abs(x - 120) <= 33:
                img[y][x] = (240, 232, 205) if (y - 112) % 28 else (190, 30, 40)  # label
    return img


def yellow_lamp():
    img = canvas()
    shadow(img, 120, 162, 50, 7)
    yellow = (240, 215, 20)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            # Shade: a truncated cone; stem and base in dark grey.
            half = 22 + (y - 30) * 0.55
            if 30 <= y <= 90 and abs(x - 120) <= half:
                img[y][x] = shaded(yellow, cylinder_light(x, 120 - half, 120 + half))
            if 90 < y <= 150 and abs(x - 120) <= 4:
                img[y][x] = (70, 70, 74)
            if 150 < y <= 158 and abs(x - 120) <= 40:
                img[y][x] = (60, 60, 64)
    return img


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, draw in [("red_mug", red_mug), ("blue_shirt", blue_shirt),
                       ("green_bottle", green_bottle), ("yellow_lamp", yellow_lamp)]:
        write_png(os.path.join(here, name + ".png"), draw())


if __name__ == "__main__":
    main()
