#!/usr/bin/env python3
"""Circles on real CAD: every ring of sections cut from OpenSCAD models, asked
of `plmimage section --holes` by both rules and held against a geometric truth.

    apt-get install -y openscad            # not a CI dependency
    scripts/real-cad-circles.py build/cli/plmimage [--work DIR] [--list]

Models: the examples shipped with Debian's openscad, parts of its MCAD
library, and primitives made here (cylinders, tubes, D-flat and keyed shafts,
hexagon bars at $fn 0 (OpenSCAD's defaults), 12 to 512 and radii 0.4 to
2000). Each is rendered once to STL, then cut at five heights
(projection(cut=true) of the imported mesh) and exported as SVG, whose
coordinates OpenSCAD writes with six significant digits. Each ring of a cut
becomes a face of its own, so that --holes answers for every ring.

The truth, computed here independently of the library, from a circle fitted
to the ring's vertices (algebraic start, Gauss-Newton on the distances):
- circle: every vertex within 0.1 % of the radius (plus the six-digit
  rounding of the coordinates), every edge midpoint within 3 %, and the ring
  once around the centre: a circle tessellated finely enough for the
  default tolerance. The fit's centre and radius must agree with the
  truth's within 0.1 % of the radius.
- round: not a circle so, but every vertex and midpoint within 3 % and once
  around (a cut through a sphere's mesh, a slanted cylinder, an ellipse of
  axis ratio 0.97): round within the tolerance, not a circle of the model.
  Either answer is right; the counts say which each rule gives.
- not a circle: everything else.
Not run in CI: it needs openscad and takes minutes.
"""

import argparse
import concurrent.futures
import json
import math
import os
import re
import subprocess
import sys
import tempfile

SHARE = "/usr/share/openscad"
CUT_FRACTIONS = (0.1, 0.3, 0.5, 0.7, 0.9)
OPENSCAD_SECONDS = 120
VERTEX_BOUND = 1e-3  # of the radius
MIDPOINT_BOUND = 0.03
ROUNDING = 1e-5  # six significant digits: half a unit of the sixth, doubled, of the largest coordinate
AGREEMENT = 1e-3  # centre and radius, of the radius


def mcad_models():
    """name -> OpenSCAD source of MCAD parts."""
    return {
        "mcad-bearing-608": "use <MCAD/bearing.scad>\nbearing(model=608);",
        "mcad-bearing-624": "use <MCAD/bearing.scad>\nbearing(model=624);",
        "mcad-bolt-m6": "include <MCAD/metric_fastners.scad>\nbolt(6, 20);",
        "mcad-washer-m6": "include <MCAD/metric_fastners.scad>\nwasher(6);",
        "mcad-flat-nut-m6": "include <MCAD/metric_fastners.scad>\nflat_nut(6);",
        "mcad-nut-hole-m3": "include <MCAD/nuts_and_bolts.scad>\nnutHole(3);\nboltHole(3, length=12);",
        "mcad-stepper-nema17": "include <MCAD/stepper.scad>\nmotor(Nema17);",
        "mcad-motor-mount": "include <MCAD/motors.scad>\nstepper_motor_mount(17);",
        "mcad-gear-17": "use <MCAD/involute_gears.scad>\n"
                        "gear(number_of_teeth=17, circular_pitch=500, bore_diameter=5, hub_diameter=15);",
        "mcad-tube": "include <MCAD/regular_shapes.scad>\ncylinder_tube(10, 5, 1);",
        "mcad-hexagon-tube": "include <MCAD/regular_shapes.scad>\nhexagon_tube(10, 5, 1);",
        "mcad-teardrop": "include <MCAD/teardrop.scad>\nteardrop(5, 20, 90);",
        "mcad-polyhole": "include <MCAD/polyholes.scad>\npolyhole(10, 5);",
        "mcad-servo-sg90": "include <MCAD/servos.scad>\ntowerprosg90([0, 0, 0], [0, 0, 0]);",
    }


def primitive_models():
    """name -> OpenSCAD source of parts whose round rings are known."""
    models = {}
    for fn in (0, 12, 13, 16, 30, 64, 128, 512):
        for r in (0.4, 2.5, 30, 2000):
            h = r
            resolution = f"$fn={fn}" if fn else "$fa=12, $fs=2"
            off = f"translate([{r * 3.7:.4g}, {-r * 1.3:.4g}, 0])"
            models[f"cylinder-fn{fn}-r{r}"] = f"{off} cylinder(r={r}, h={h}, {resolution});"
            models[f"tube-fn{fn}-r{r}"] = (f"{off} difference() {{ cylinder(r={r}, h={h}, {resolution}); "
                                           f"translate([0, 0, -1]) cylinder(r={r * 0.6}, h={h + 2}, {resolution}); }}")
            models[f"dflat-fn{fn}-r{r}"] = (f"{off} difference() {{ cylinder(r={r}, h={h}, {resolution}); "
                                            f"translate([-{r * 2}, {r * 0.8}, -1]) cube([{r * 4}, {r}, {h + 2}]); }}")
            models[f"keyed-fn{fn}-r{r}"] = (f"{off} difference() {{ cylinder(r={r}, h={h}, {resolution}); "
                                            f"translate([{r * 0.8}, -{r * 0.12}, -1]) "
                                            f"cube([{r}, {r * 0.24}, {h + 2}]); }}")
    for r in (3, 50):
        models[f"hexagon-bar-r{r}"] = f"cylinder(r={r}, h={r}, $fn=6);"
        models[f"rounded-square-r{r}"] = (f"linear_extrude({r}) offset(r={r / 5}, $fn=32) "
                                          f"square({r * 2}, center=true);")
        models[f"ellipse-0.97-r{r}"] = f"scale([1, 0.97, 1]) cylinder(r={r}, h={r}, $fn=96);"
        models[f"ellipse-0.9-r{r}"] = f"scale([1, 0.9, 1]) cylinder(r={r}, h={r}, $fn=96);"
    return models


def example_models():
    """name -> path of the shipped examples that make a solid."""
    models = {}
    folder = os.path.join(SHARE, "examples")
    for group in sorted(os.listdir(folder)):
        if not os.path.isdir(os.path.join(folder, group)):
            continue
        for name in sorted(os.listdir(os.path.join(folder, group))):
            if name.endswith(".scad"):
                models[f"example-{group}-{name[:-5]}"] = os.path.join(folder, group, name)
    return models


def openscad(source, output, work):
    if os.path.exists(output) and os.path.getsize(output) > 0:
        return True  # left by an earlier run in the same --work
    script = os.path.join(work, "model.scad")
    with open(script, "w") as file:
        file.write(source)
    try:
        done = subprocess.run(["openscad", "-o", output, script], cwd=work, capture_output=True, text=True,
                              timeout=OPENSCAD_SECONDS)
    except subprocess.TimeoutExpired:
        return False
    return done.returncode == 0 and os.path.exists(output) and os.path.getsize(output) > 0


def stl_height(path):
    low, high = math.inf, -math.inf
    with open(path, errors="replace") as file:
        for line in file:
            parts = line.split()
            if len(parts) == 4 and parts[0] == "vertex":
                z = float(parts[3])
                low, high = min(low, z), max(high, z)
    return low, high


NUMBER_PAIR = re.compile(r"([-+0-9.eE]+),([-+0-9.eE]+)")


def svg_rings(path):
    rings = []
    with open(path) as file:
        text = file.read()
    for data in re.findall(r'<path d="([^"]*)"', text):
        for subpath in data.split("M")[1:]:
            ring = [(float(x), -float(y)) for x, y in NUMBER_PAIR.findall(subpath)]
            if len(ring) >= 2 and ring[0] == ring[-1]:
                ring.pop()
            if ring:
                rings.append(ring)
    return rings


def solve3(m, b):
    m = [row[:] + [value] for row, value in zip(m, b)]
    for column in range(3):
        pivot = max(range(column, 3), key=lambda row: abs(m[row][column]))
        if abs(m[pivot][column]) < 1e-300:
            return None
        m[column], m[pivot] = m[pivot], m[column]
        for row in range(3):
            if row != column:
                factor = m[row][column] / m[column][column]
                m[row] = [a - factor * c for a, c in zip(m[row], m[column])]
    return [m[i][3] / m[i][i] for i in range(3)]


def truth(ring):
    """(kind, cx, cy, r, largest vertex residual / r, largest midpoint residual / r)."""
    n = len(ring)
    nothing = ("not a circle", 0, 0, 0, math.inf, math.inf)
    if n < 3:
        return nothing
    mx = sum(p[0] for p in ring) / n
    my = sum(p[1] for p in ring) / n
    pts = [(x - mx, y - my) for x, y in ring]
    scale = max(math.hypot(x, y) for x, y in pts) or 1.0
    pts = [(x / scale, y / scale) for x, y in pts]
    sums = [[0.0] * 3 for _ in range(3)]
    rhs = [0.0] * 3
    for x, y in pts:
        row = (x, y, 1.0)
        for i in range(3):
            for j in range(3):
                sums[i][j] += row[i] * row[j]
            rhs[i] -= row[i] * (x * x + y * y)
    solved = solve3(sums, rhs)
    if not solved:
        return nothing
    a, b = -solved[0] / 2, -solved[1] / 2
    squared = a * a + b * b - solved[2]
    if squared <= 0:
        return nothing
    r = math.sqrt(squared)
    for _ in range(20):  # Gauss-Newton on |p - c| - r
        jtj = [[0.0] * 3 for _ in range(3)]
        jtr = [0.0] * 3
        for x, y in pts:
            d = math.hypot(x - a, y - b) or 1e-300
            row = (-(x - a) / d, -(y - b) / d, -1.0)
            res = d - r
            for i in range(3):
                for j in range(3):
                    jtj[i][j] += row[i] * row[j]
                jtr[i] -= row[i] * res
        step = solve3(jtj, jtr)
        if not step:
            break
        a, b, r = a + step[0], b + step[1], r + step[2]
        if abs(step[0]) + abs(step[1]) + abs(step[2]) < 1e-15:
            break
    vertex = max(abs(math.hypot(x - a, y - b) - r) for x, y in pts) / r
    midpoint = max(abs(math.hypot((x + u) / 2 - a, (y + v) / 2 - b) - r)
                   for (x, y), (u, v) in zip(pts, pts[1:] + pts[:1])) / r
    largest = max(max(abs(x), abs(y)) for x, y in ring)
    rounding = ROUNDING * largest / (r * scale)
    turns = sum(math.atan2((x - a) * (v - b) - (y - b) * (u - a), (x - a) * (u - a) + (y - b) * (v - b))
                for (x, y), (u, v) in zip(pts, pts[1:] + pts[:1])) / (2 * math.pi)
    once = abs(abs(turns) - 1) < 0.5
    if once and vertex <= VERTEX_BOUND + rounding and midpoint <= MIDPOINT_BOUND + rounding:
        kind = "circle"
    elif once and vertex <= MIDPOINT_BOUND + rounding and midpoint <= MIDPOINT_BOUND + rounding:
        kind = "round"
    else:
        kind = "not a circle"
    return kind, mx + a * scale, my + b * scale, r * scale, vertex, midpoint


def ask(plmimage, geojson, work, rule):
    picture = os.path.join(work, "cut.png")
    done = subprocess.run([plmimage, "section", "--holes", "--json", "--circle-rule", rule, geojson, "-o", picture],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(done.stderr)
    return json.loads(done.stdout)[0]["rings"]


def cut_and_ask(plmimage, name, source, work):
    """(rule, truth's kind, answer right, wrong answer's text or "", fit's centre and radius off) per ring and
    rule, or None when the model does not render."""
    work = os.path.join(work, name)
    os.makedirs(work, exist_ok=True)
    stl = os.path.join(work, "model.stl")
    if not openscad(source, stl, work):
        return None
    low, high = stl_height(stl)
    if not low < high:
        return None
    results = []
    for fraction in CUT_FRACTIONS:
        z = low + fraction * (high - low)
        svg = os.path.join(work, f"cut-{fraction}.svg")
        cut = f'projection(cut=true) translate([0, 0, {-z!r}]) import("{stl}");'
        if not openscad(cut, svg, work):
            continue
        rings = svg_rings(svg)
        if not rings:
            continue
        geojson = os.path.join(work, f"cut-{fraction}.geojson")
        with open(geojson, "w") as file:
            json.dump({"type": "MultiPolygon", "coordinates": [[[list(p) for p in ring + ring[:1]]] for ring in rings]},
                      file)
        truths = [truth(ring) for ring in rings]
        for rule in ("fit", "letter"):
            for ring, real, answer in zip(rings, truths, ask(plmimage, geojson, work, rule)):
                kind = real[0]
                where = (f"{name} z={z:.4g}: {len(ring)} vertices, truth {kind} "
                         f"(vertices {real[4]:.2e}, midpoints {real[5]:.2e} of r={real[3]:.4g})")
                if kind == "round":
                    results.append((rule, kind, answer["circle"], "", None))
                    continue
                if answer["circle"] != (kind == "circle"):
                    results.append((rule, kind, False, where, None))
                    continue
                off = None
                message = ""
                if kind == "circle" and rule == "fit":
                    off = max(math.hypot(answer["centre"]["x"] - real[1], answer["centre"]["y"] - real[2]),
                              abs(answer["radius"] - real[3])) / real[3]
                    if off > AGREEMENT:
                        message = f"{where}: centre or radius off by {off:.2e} of r"
                results.append((rule, kind, True, message, off))
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("plmimage")
    parser.add_argument("--work", default=None,
                        help="folder for the cuts, reused by a later run (default: a temporary one)")
    parser.add_argument("--list", action="store_true", help="print every wrong answer")
    parser.add_argument("-j", "--jobs", type=int, default=4, help="models worked on at once (default 4)")
    arguments = parser.parse_args()
    work = arguments.work or tempfile.mkdtemp(prefix="cad-circles-")
    os.makedirs(work, exist_ok=True)

    models = {}
    for name, path in example_models().items():
        models[name] = f'include <{path}>\n'
    models.update(mcad_models())
    models.update(primitive_models())

    tally = {rule: {"circle": [0, 0], "round": [0, 0], "not a circle": [0, 0]} for rule in ("fit", "letter")}
    wrong = {"fit": [], "letter": []}
    disagreement = 0.0
    cut_models = 0
    skipped = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=arguments.jobs) as pool:
        futures = {name: pool.submit(cut_and_ask, arguments.plmimage, name, source, work)
                   for name, source in models.items()}
        for name, future in futures.items():
            answers = future.result()
            if answers is None:
                skipped.append(name)
                continue
            cut_models += 1
            for rule, kind, right, message, off in answers:
                tally[rule][kind][0] += 1
                tally[rule][kind][1] += not right  # for "round": answered "not a circle"
                if message:
                    wrong[rule].append(message)
                if off is not None:
                    disagreement = max(disagreement, off)

    print(f"models cut: {cut_models} of {len(models)} (not rendered: {len(skipped)})")
    for rule in ("fit", "letter"):
        circles, round_, not_circles = (tally[rule][kind] for kind in ("circle", "round", "not a circle"))
        print(f"{rule:>6}: circles missed {circles[1]} of {circles[0]}; "
              f"non-circles called circles {not_circles[1]} of {not_circles[0]}; "
              f"round within 3 % called circles {round_[0] - round_[1]} of {round_[0]}")
    print(f"fit's centre and radius against the truth's: at most {disagreement:.2e} of the radius")
    if arguments.list:
        for rule in ("fit", "letter"):
            print(f"\nwrong answers of {rule}:")
            for line in wrong[rule]:
                print("  " + line)
        print("\nnot rendered: " + ", ".join(skipped))


if __name__ == "__main__":
    sys.exit(main())
