"""Turning the faces a caller gives into what the extension draws.

A section is a list of faces; a face is a list of rings, its outline first
and its holes after; a ring is a sequence of (x, y) pairs or an N x 2 array.
That is the "coordinates" of a GeoJSON MultiPolygon. The coordinates of a
single Polygon (a list of rings), a GeoJSON geometry (a GeometryCollection of
polygons too), Feature or FeatureCollection dict, and any
object with ``__geo_interface__`` are taken too. Positions may carry further
numbers (z, m), which are ignored, as GeoJSON allows.
"""

import numbers

import numpy as np

_GEOMETRY_TYPES = ("Polygon", "MultiPolygon")


# As deep as the command's JSON reader goes, counted as it counts: every dict
# and every list or array level, the outermost dict being level 1. The walk
# keeps its own stack, so a deep (or self-containing) collection is refused
# here instead of exhausting Python's.
MAX_DEPTH = 256
# Container levels from a geometry's dict down to its positions.
_POSITION_LEVELS = {"Polygon": 3, "MultiPolygon": 4}


def _coordinates_of_mapping(mapping, where):
    faces = []
    pending = [(mapping, where, 1, None)]  # (item, where, level, what it must be)
    while pending:
        item, where, level, expected = pending.pop()
        if level > MAX_DEPTH:
            raise ValueError(f"faces: nested deeper than {MAX_DEPTH} levels")
        kind = item.get("type") if isinstance(item, dict) else None
        if expected == "Feature" and kind != "Feature":
            raise ValueError(f"{where}: expected a Feature")
        if expected == "geometry" and (not isinstance(item, dict) or kind in ("Feature", "FeatureCollection")):
            raise ValueError(f"{where}: expected a geometry")
        if kind == "FeatureCollection":
            features = item.get("features", [])
            if not isinstance(features, (list, tuple)):
                raise ValueError(f"{where}: a FeatureCollection needs \"features\"")
            pending.extend((feature, f"{where}[\"features\"][{i}]", level + 2, "Feature")
                           for i, feature in reversed(list(enumerate(features))))
        elif kind == "Feature":
            geometry = item.get("geometry")
            if geometry is None:
                raise ValueError(f"{where}: the feature has no geometry")
            if not isinstance(geometry, dict):
                raise ValueError(f"{where}: expected a geometry")
            pending.append((geometry, where, level + 1, None))
        elif kind == "GeometryCollection":
            geometries = item.get("geometries")
            if not isinstance(geometries, (list, tuple)):
                raise ValueError(f"{where}: a GeometryCollection needs \"geometries\"")
            pending.extend((geometry, f"{where}[\"geometries\"][{i}]", level + 2, "geometry")
                           for i, geometry in reversed(list(enumerate(geometries))))
        elif kind not in _GEOMETRY_TYPES:
            raise ValueError(f"{where}: unsupported geometry type {kind!r}: "
                             "expected Polygon, MultiPolygon or GeometryCollection")
        elif "coordinates" not in item:
            raise ValueError(f"{where}: a {kind} needs \"coordinates\"")
        elif level + _POSITION_LEVELS[kind] > MAX_DEPTH:
            raise ValueError(f"faces: nested deeper than {MAX_DEPTH} levels")
        elif kind == "Polygon":
            faces.append(item["coordinates"])
        elif isinstance(item["coordinates"], (str, bytes)) or not hasattr(item["coordinates"], "__len__"):
            raise ValueError(f"{where}: expected a list of faces, each a list of rings of (x, y) positions")
        else:
            faces.extend(item["coordinates"])
    return faces


def _is_position(value):
    if isinstance(value, np.ndarray):
        return value.ndim == 1
    return isinstance(value, (list, tuple)) and len(value) > 0 and isinstance(value[0], numbers.Number)


def _is_ring(value):
    if isinstance(value, np.ndarray):
        return value.ndim == 2
    return isinstance(value, (list, tuple)) and len(value) > 0 and _is_position(value[0])


def _ring(value, where):
    try:
        points = np.asarray(value, dtype=np.float64)
    except (TypeError, ValueError):
        raise ValueError(f"{where}: expected a ring of (x, y) positions") from None
    if points.size == 0:
        raise ValueError(f"{where}: a ring needs at least one position")
    if points.ndim != 2:
        raise ValueError(f"{where}: expected a ring of (x, y) positions")
    if points.shape[1] < 2:
        raise ValueError(f"{where}: a position needs two numbers, x and y")
    points = np.ascontiguousarray(points[:, :2])
    if not np.isfinite(points).all():
        raise ValueError(f"{where}: coordinate is not a finite number")
    return points


def normalise_faces(faces):
    """The faces as lists of C-contiguous float64 N x 2 arrays, or ValueError."""
    if hasattr(faces, "__geo_interface__"):
        faces = faces.__geo_interface__
    if isinstance(faces, dict):
        faces = _coordinates_of_mapping(faces, "faces")
    if isinstance(faces, (str, bytes)) or not hasattr(faces, "__len__"):
        raise ValueError("faces: expected a list of faces, each a list of rings of (x, y) positions")
    faces = list(faces)
    if not faces:
        raise ValueError("faces: no polygon in the section")
    if _is_ring(faces[0]):
        faces = [faces]  # the coordinates of one Polygon
    result = []
    for f, face in enumerate(faces):
        if not hasattr(face, "__len__") or _is_position(face) or (isinstance(face, np.ndarray) and face.ndim != 3):
            raise ValueError(f"faces[{f}]: expected an array of rings")
        if len(face) == 0:
            raise ValueError(f"faces[{f}]: a polygon needs at least one ring")
        result.append([_ring(ring, f"faces[{f}][{r}]") for r, ring in enumerate(face)])
    return result
