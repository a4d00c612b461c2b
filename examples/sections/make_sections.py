#!/usr/bin/env python3
"""Writes the example sections of this folder (WKT and GeoJSON).

Run from anywhere: python3 make_sections.py. Coordinates are millimetres,
rounded to 0.001; every ring is closed by repeating its first point.
"""
import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def circle(cx, cy, r, n, clockwise=False):
    step = -1 if clockwise else 1
    return [(cx + r * math.cos(2 * math.pi * i * step / n), cy + r * math.sin(2 * math.pi * i * step / n))
            for i in range(n)]


def rectangle(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def closed(ring):
    ring = [(round(x, 3) + 0.0, round(y, 3) + 0.0) for x, y in ring]
    return ring + [ring[0]]


def number(v):
    return ('%.3f' % v).rstrip('0').rstrip('.')


def wkt_ring(ring):
    return '(' + ', '.join(number(x) + ' ' + number(y) for x, y in closed(ring)) + ')'


def wkt_polygon(rings):
    return '(' + ', '.join(wkt_ring(r) for r in rings) + ')'


def geojson_polygon(rings):
    return [[[x, y] for x, y in closed(r)] for r in rings]


def write(name, text):
    with open(os.path.join(HERE, name), 'w') as f:
        f.write(text)


def gear(teeth, root, tip):
    pitch = 2 * math.pi / teeth
    points = []
    for i in range(teeth):
        a = i * pitch
        for fraction, radius in ((-0.5, root), (-0.3, root), (-0.15, tip), (0.15, tip), (0.3, root)):
            points.append((radius * math.cos(a + fraction * pitch), radius * math.sin(a + fraction * pitch)))
    return points


def main():
    # I-beam: flanges 120 x 18, web 14 thick, 200 high.
    ibeam = [(0, 0), (120, 0), (120, 18), (67, 18), (67, 182), (120, 182), (120, 200), (0, 200), (0, 182),
             (53, 182), (53, 18), (0, 18)]
    write('ibeam.wkt', 'POLYGON ' + wkt_polygon([ibeam]) + '\n')

    # Equal-leg angle, 60 x 60 x 6.
    angle = [(0, 0), (60, 0), (60, 6), (6, 6), (6, 60), (0, 60)]
    write('angle.wkt', 'POLYGON ' + wkt_polygon([angle]) + '\n')

    # Plate 120 x 60 with a slot, a square hole and a round hole.
    plate = [rectangle(0, 0, 120, 60), rectangle(10, 20, 50, 40), rectangle(60, 20, 80, 40), circle(100, 30, 10, 24)]
    write('plate-with-holes.wkt', 'POLYGON (' + ',\n  '.join(wkt_polygon([r])[1:-1] for r in plate) + ')\n')

    # Two separate bars: two faces.
    bars = 'MULTIPOLYGON (' + wkt_polygon([rectangle(0, 0, 20, 80)]) + ', ' + wkt_polygon([rectangle(40, 0, 60, 80)]) + ')'
    write('twin-bars.wkt', bars + '\n')

    # Round bar of radius 25 as a GeoJSON Feature.
    feature = {'type': 'Feature', 'properties': {'name': 'round bar 50'},
               'geometry': {'type': 'Polygon', 'coordinates': geojson_polygon([circle(0, 0, 25, 64)])}}
    write('round-bar.geojson', json.dumps(feature, indent=1) + '\n')

    # Tube 60 x 5 as a bare GeoJSON Polygon (outer ring, then the bore).
    tube = {'type': 'Polygon', 'coordinates': geojson_polygon([circle(0, 0, 30, 64), circle(0, 0, 25, 64, True)])}
    write('tube.geojson', json.dumps(tube) + '\n')

    # Channel as a one-polygon MultiPolygon.
    channel = [(0, 0), (50, 0), (50, 8), (8, 8), (8, 92), (50, 92), (50, 100), (0, 100)]
    write('channel.geojson', json.dumps({'type': 'MultiPolygon', 'coordinates': [geojson_polygon([channel])]}) + '\n')

    # Flange, an inverted T, with holes where plain flood fills go wrong: two
    # bolt slots 0.05 and 0.1 above the bottom edge, a square sharing the top
    # edge of the flange, and a diamond touching the top of the web at a point.
    flange = [(0, 0), (40, 0), (40, 10), (25, 10), (25, 30), (15, 30), (15, 10), (0, 10)]
    holes = [rectangle(2, 0.05, 6, 4), rectangle(34, 0.1, 38, 4), rectangle(9, 6, 13, 10),
             [(18, 26), (20, 22), (22, 26), (20, 30)]]
    write('flange-holes-at-edge.wkt', 'POLYGON (' + ',\n  '.join(wkt_polygon([r])[1:-1] for r in [flange] + holes) + ')\n')

    # Spur gear of 18 teeth with its bore, in a FeatureCollection.
    gear_feature = {'type': 'Feature', 'properties': {'name': 'spur gear, 18 teeth'},
                    'geometry': {'type': 'Polygon',
                                 'coordinates': geojson_polygon([gear(18, 40, 50), circle(0, 0, 12, 32, True)])}}
    write('gear.geojson', json.dumps({'type': 'FeatureCollection', 'features': [gear_feature]}) + '\n')


if __name__ == '__main__':
    main()
