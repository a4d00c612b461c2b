"""plmimage: colour indexing of product photos and section pictures, from Python.

The library's own code does the work, with the GIL released around all pixel
work, so threads run side by side::

    import plmimage
    plmimage.main_colours("red_mug.png")            # [('red', 88), ('grey', 11)]
    plmimage.main_colours(pixels)                   # numpy uint8 H x W x 3 or x 4, read in place
    picture = plmimage.section_image(coordinates)   # 200 x 200 x 4 uint8, GeoJSON coordinates
    plmimage.save_section(coordinates, "beam.png")
    plmimage.signature("beam.png")                  # numpy float64 array

The answers are those of the ``plmimage`` command. Files that cannot be read
or written raise :class:`FileError`, an OSError with the path in ``filename``;
bad arguments raise ValueError or TypeError; all with the command's messages.
"""

from dataclasses import dataclass

from . import _plmimage
from ._errors import FileError
from ._faces import normalise_faces

__all__ = [
    "ColourRecord",
    "FileError",
    "colour_counts",
    "is_circle",
    "learn",
    "main_colours",
    "read_image",
    "save_section",
    "section_image",
    "signature",
    "signature_text",
]

__version__ = _plmimage.library_version


@dataclass(frozen=True)
class ColourRecord:
    """One named HSV box: centre (h, s, v) and widths (dh, ds, dv), all in [0, 1].

    Hue is a fraction of a turn (red 0, green 1/3, blue 2/3) and never wraps
    around. ``r``, ``g`` and ``b`` are the record's display colour in [0, 1].
    """

    name: str
    h: float
    s: float
    v: float
    dh: float
    ds: float
    dv: float
    r: float = 0.0
    g: float = 0.0
    b: float = 0.0


def read_image(path):
    """A PNG or JPEG file decoded by the library, as a numpy uint8 array.

    Shape (H, W, 4) for images with an alpha channel or transparency,
    (H, W, 3) for all others; the array can go straight back to
    :func:`main_colours`.
    """
    return _plmimage.read_image(path)


def main_colours(image, background="first"):
    """The dominant colour names of an image with their shares in percent.

    ``image`` is a path (str, bytes or os.PathLike) of a PNG or JPEG file, or a
    numpy uint8 array of shape (H, W, 3) or (H, W, 4), C-contiguous, which is
    read in place without a copy. The first pixel is the background
    (``background="first"``): pixels of its colour are not counted.

    Returns a list of ``(name, percent)`` pairs, largest first, percentages
    truncated toward zero; an image whose counted pixels match no colour gives
    ``[("unknown", None)]``, an image of background only ``[]``.
    """
    return _plmimage.main_colours(image, background)


def colour_counts(image, background="first"):
    """The number of counted pixels of every colour name, as a dict.

    Takes the same ``image`` and ``background`` as :func:`main_colours`. Every
    name of the table is a key, largest count first. A pixel inside two
    overlapping boxes counts for both.
    """
    return _plmimage.colour_counts(image, background)


def learn(name, samples):
    """Learns the box of the colour ``name`` from sample images and returns it.

    ``samples`` are paths of crops of that colour (a whole photo learns the
    whole photo); their non-background pixels widen the box in order. Raises
    ValueError for a name the table does not have, OSError for an unreadable
    sample (before anything is learned).
    """
    if isinstance(samples, (str, bytes)) or hasattr(samples, "__fspath__"):
        samples = [samples]
    return ColourRecord(**_plmimage.learn(name, list(samples)))


def section_image(faces, y_up=True):
    """The 200 x 200 picture of a section as a numpy uint8 array (200, 200, 4), RGBA.

    ``faces`` is a list of faces, each a list of rings of (x, y) pairs or N x 2
    arrays, the outline first and its holes after: the coordinates of a
    GeoJSON MultiPolygon. A Polygon's coordinates, a GeoJSON geometry,
    Feature or FeatureCollection dict and objects with ``__geo_interface__`` work too. The material
    is black on white. With ``y_up`` (the default) y grows upwards, as in
    GeoJSON and WKT, and the picture shows the right way up; ``y_up=False``
    gives the library's raster rows unchanged (row 0 at the smallest y).
    """
    return _plmimage.section_image(normalise_faces(faces), bool(y_up))


def save_section(faces, path, y_up=True, rgb=False):
    """Saves the picture of :func:`section_image` as a PNG file at ``path``.

    Four bytes a pixel (what :func:`signature` reads back), or three with
    ``rgb=True``. The file is replaced whole or not at all; OSError when it
    cannot be written.
    """
    _plmimage.save_section(normalise_faces(faces), path, bool(y_up), bool(rgb))


def is_circle(faces):
    """``(cx, cy, radius)`` when the outline of the first face is a circle, else None."""
    return _plmimage.is_circle(normalise_faces(faces))


def signature(image):
    """The shape signature of a saved section picture, as a numpy float64 array.

    ``image`` is the path of a picture saved by :func:`save_section` (or
    ``plmimage section``). The numbers are those of :func:`signature_text`;
    the L1 distance between two signatures ranks shapes by likeness.
    """
    return _plmimage.signature(image)


def signature_text(image):
    """The shape signature of a saved section picture as the library's text."""
    return _plmimage.signature_text(image)
