"""plmimage: colour indexing of product photos and section pictures, from Python.

The library's own code does the work, with the GIL released around all pixel
work, so threads run side by side::

    import plmimage
    plmimage.main_colours("red_mug.png")            # [('red', 88), ('grey', 11)]
    plmimage.main_colours(pixels)                   # numpy uint8 H x W x 3 or x 4, read in place
    plmimage.main_colours(cv2.imread("mug.jpg"), channels="bgr")   # OpenCV's arrays are BGR
    picture = plmimage.section_image(coordinates)   # 200 x 200 x 4 uint8, GeoJSON coordinates
    plmimage.save_section(coordinates, "beam.png")
    plmimage.signature("beam.png")                  # numpy float64 array

The answers are those of the ``plmimage`` command. Files that cannot be read
or written raise :class:`FileError`, an OSError with the path in ``filename``
(and FileNotFoundError, PermissionError or IsADirectoryError too when that is
the cause, with ``errno``); bad arguments raise ValueError or TypeError; all
with the command's messages.
"""

import contextlib
import math
import os
import tempfile
import warnings
from dataclasses import dataclass

import numpy as np

from . import _plmimage
from ._arguments import whole_number
from ._catalogue import Catalogue, CatalogueImage, IndexSummary
from ._errors import FileError, FilePermissionError, IsAFolderError, MissingFileError
from ._images import pixels as _pixels
from ._records import ImageColours, main_colours_many, to_pandas
from ._faces import normalise_faces

__all__ = [
    "Catalogue",
    "CatalogueImage",
    "ColourRecord",
    "FileError",
    "Circle",
    "FilePermissionError",
    "ImageColours",
    "IndexSummary",
    "IsAFolderError",
    "MissingFileError",
    "basic_table",
    "colour_counts",
    "fit_table",
    "is_circle",
    "learn",
    "load_table",
    "main_colours",
    "main_colours_many",
    "merge_records",
    "parse_section",
    "predefined_table",
    "read_image",
    "read_section",
    "ring_circles",
    "save_image",
    "save_section",
    "save_table",
    "section_image",
    "signature",
    "signature_text",
    "to_pandas",
]

__version__ = _plmimage.library_version


@dataclass(frozen=True)
class ColourRecord:
    """One named HSV box: centre (h, s, v) and full widths (dh, ds, dv).

    All in [0, 1]; hue is a fraction of a turn (red 0, green 1/3, blue 2/3)
    and never wraps around, so a colour either side of red needs two records.
    A table is a list of records, in order; several records may share a name.
    """

    name: str
    h: float
    s: float
    v: float
    dh: float
    ds: float
    dv: float


def _records(tuples):
    return [ColourRecord(*record) for record in tuples]


# Names that mean a table of the library, as for the command's --table; a
# file of such a name is given as "./basic" or as a pathlib.Path.
_BUILTIN_TABLES = ("basic", "predefined")


def _table_tuples(table):
    if table is None:
        return None
    if isinstance(table, str) and table in _BUILTIN_TABLES:
        return _plmimage.builtin_table(table)
    if isinstance(table, (str, bytes)) or hasattr(table, "__fspath__"):
        return _plmimage.load_table(table)
    records = []
    for record in table:
        if not isinstance(record, ColourRecord):
            raise TypeError(f"a table holds ColourRecord items, not {type(record).__name__}")
        records.append((record.name, record.h, record.s, record.v, record.dh, record.ds, record.dv))
    if not records:
        raise ValueError("a table needs at least one ColourRecord")
    # The rules of a table file, with the record and the field named.
    _plmimage.check_table(records)
    return records


def _colour_options(background, table, tolerance):
    if not isinstance(background, str):
        raise TypeError(f"background must be 'first', 'border' or 'none', not {type(background).__name__}")
    if tolerance is not None and background != "border":
        raise ValueError(f"tolerance applies to background='border' only, not {background!r}")
    if tolerance is None:
        tolerance = _plmimage.default_tolerance
    else:
        # as the command's --tolerance: 2.5 or "30" is no tolerance
        tolerance = whole_number(tolerance, "tolerance", 0, 255)
    return background, tolerance, _table_tuples(table)


def read_image(path):
    """A PNG or JPEG file decoded by the library, as a numpy uint8 array.

    ``path`` is a path, or the file's bytes (bytes, or a binary file object
    such as io.BytesIO). Shape (H, W, 4) for images with an alpha channel or
    transparency, (H, W, 3) for all others; the array can go straight back
    to :func:`main_colours`.
    """
    image = _pixels(path)
    return _plmimage.read_image(image) if not hasattr(image, "shape") else image


def save_image(path, pixels, channels="rgb"):
    """Writes an image as a PNG file; the name must end in .png.

    ``pixels`` is any image :func:`main_colours` takes but a path (arrays
    of uint8, uint16 or floats, grey or not, PIL images, ``channels="bgr"``
    for OpenCV's arrays). A device or pipe such as /dev/stdout takes the
    picture whatever its name. The file is replaced whole or not at all;
    FileError when it cannot be written.
    """
    _check_png_name(path, "pictures")
    image = _pixels(pixels, channels)
    if not hasattr(image, "shape"):
        raise TypeError("save_image writes an image held in memory (an array, a PIL image or a file's bytes), "
                        "not a path")
    _plmimage.save_image(path, image)


def _check_png_name(path, what):
    name = os.fsdecode(os.fspath(path))
    if not _plmimage.picture_name_allowed(name):
        raise ValueError(f"'{name}' does not end in .png: {what} are written as PNG")


def main_colours(image, background="first", table=None, tolerance=None, channels="rgb"):
    """The dominant colour names of an image with their shares in percent.

    ``image`` is a path (str, bytes or os.PathLike) of a PNG or JPEG file, the
    file's bytes (bytes, or a binary file object such as io.BytesIO), a PIL
    image, or a numpy array (or any object with ``__array__``) of shape
    (H, W, 3) or (H, W, 4), or grey (H, W), (H, W, 1), or grey and alpha
    (H, W, 2); uint8, uint16 (scaled to 8 bits as the PNG reader scales
    16-bit samples) or floats from 0 to 1. ``channels="bgr"`` says the array
    is in OpenCV's order (BGR or BGRA). A C-contiguous uint8 RGB array is
    read in place, without a copy; views (crops, flips), other types and
    channel orders are copied once into that form; an RGBA one, or any
    array with ``background="border"``, is copied once, since the background
    is painted over before counting.

    ``background`` says which pixels are not counted: ``"first"`` those of the
    first pixel's colour (the library's rule), ``"border"`` the region joined
    to the image border within ``tolerance`` (0 to 255, default 24) of the
    border's dominant colour, ``"none"`` no pixel. Except with ``"none"``,
    transparent pixels (alpha below 128) are background too.

    ``table`` is a colour table file (JSON, as ``plmimage colours --table``
    reads) or a list of :class:`ColourRecord`, held to the rules of a table
    file (ValueError naming the record and the field); by default the 32
    predefined boxes.

    Returns a list of ``(name, percent)`` pairs, largest first, percentages
    truncated toward zero; an image whose counted pixels match no colour gives
    ``[("unknown", None)]``, an image of background only ``[]``.
    """
    return _plmimage.main_colours(_pixels(image, channels), *_colour_options(background, table, tolerance))


def colour_counts(image, background="first", table=None, tolerance=None, channels="rgb"):
    """The number of counted pixels of every colour name, as a dict.

    Takes the arguments of :func:`main_colours`. Every name of the table is a
    key, largest count first. A pixel inside two overlapping boxes counts
    for both.
    """
    return _plmimage.colour_counts(_pixels(image, channels), *_colour_options(background, table, tolerance))


def learn(name, samples):
    """Learns the box of the colour ``name`` from sample images.

    ``samples`` are paths of crops of that colour alone: each sample's first
    pixel is taken as its background and every other pixel widens the box
    (a whole photo learns the whole photo). The box covers the samples and
    nothing else; any name can be learned. Hue is taken as a circle: the
    samples' hues are gathered into the stretches they fill, and each
    stretch gets a box, so two shades of hue give two records and a red
    across hue 0 one box written as two records, one at each end of the hue
    range (hue does not wrap around in a table). Returns the records to put
    in a table. A box spanning more than half of the hue circle gives a
    UserWarning. Raises FileError for an unreadable
    sample and ValueError for one without a pixel to learn from, before
    anything is learned.
    """
    if isinstance(samples, (str, bytes)) or hasattr(samples, "__fspath__"):
        samples = [samples]
    records, warning = _plmimage.learn(name, list(samples))
    if warning:
        warnings.warn(warning, UserWarning, stacklevel=2)
    return _records(records)


def predefined_table():
    """The 32 predefined boxes (ten names), as a list of :class:`ColourRecord`."""
    return _records(_plmimage.predefined_table())


def basic_table():
    """The built-in table of the eleven basic colour terms, as a list of :class:`ColourRecord`.

    black, white, grey, red, orange, yellow, green, blue, purple, pink and
    brown, fitted to how people name colours; its boxes do not overlap, so
    every colour has one name. ``table="basic"`` in every function that
    takes a table (as ``plmimage colours --table basic``).
    """
    return _records(_plmimage.builtin_table("basic"))


def fit_table(colours, names, weights=None, max_records=40):
    """Fits a whole colour table to labelled colours, as ``plmimage colours --fit-table``.

    ``colours`` is a numpy uint8 array of shape (N, 3) (red, green, blue),
    ``names`` the N names, ``weights`` N positive numbers (how many people or
    swatches gave each name; 1 each when None). The boxes cut the whole HSV
    cube without overlapping, several for a name as needed (a name around
    hue 0 has one at each end of the hue range); each piece is named after
    the greatest weight of colours in it, so a name that wins no piece has
    no box. At most ``max_records`` records (1 to 40), names in the order
    they first appear. Returns a list of :class:`ColourRecord`.
    """
    if isinstance(names, str):
        raise TypeError("names must be a list of names, one for each colour, not a str")
    names = list(names)
    if any(not isinstance(name, str) for name in names):
        raise TypeError("names must be texts")
    if weights is not None:
        weights = [float(weight) for weight in weights]
    max_records = whole_number(max_records, "max_records", 1, 40)
    return _records(_plmimage.fit_table(colours, names, weights, max_records))


def load_table(path):
    """A colour table file (JSON), as a list of :class:`ColourRecord`.

    Raises FileError when the file cannot be read and ValueError, naming the
    record and the field, when it is not a colour table.
    """
    return _records(_plmimage.load_table(path))


def save_table(path, table):
    """Writes a list of :class:`ColourRecord` as a colour table file (JSON).

    The file is replaced whole or not at all; every number reads back as the
    same float, so the table indexes exactly as before. A table the command
    would refuse to read raises ValueError, naming the record and the field,
    and nothing is written.
    """
    _plmimage.save_table(path, _table_tuples(table))


def merge_records(table, records):
    """A new table with ``records`` (of one name) in the place of the records of that name.

    They go where the first record of the name stood, and the others of the
    name go; a new name is added at the end. This is what ``plmimage colours
    --learn NAME ... --table-out`` does with the learned records; as the
    command does, a UserWarning names the other names whose boxes they
    overlap.
    """
    records = _table_tuples(records)
    merged = _plmimage.merge_records(_table_tuples(table), records)
    overlapped = _plmimage.overlapped_names(merged, records)
    if overlapped:
        names = ", ".join(f"'{name}'" for name in overlapped)
        warnings.warn(f"the records of '{records[0][0]}' overlap those of {names}: their colours are counted "
                      "under both names", UserWarning, stacklevel=2)
    return _records(merged)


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
    ``rgb=True``. The name must end in .png (a device or pipe such as
    /dev/stdout takes the picture whatever its name). The file is replaced
    whole or not at all; FileError when it cannot be written.
    """
    _check_png_name(path, "section pictures")
    _plmimage.save_section(normalise_faces(faces), path, bool(y_up), bool(rgb))


class Circle(tuple):
    """``(cx, cy, radius)`` of a ring that is a circle; ``rule`` says which rule told it.

    ``rule`` is "fit" (the circle fitted to the whole ring, every vertex and
    edge midpoint within ``tolerance`` percent of its radius) or "letter"
    (the library's ``isItACircle``); ``tolerance`` is None for "letter".
    """

    def __new__(cls, answer, rule, tolerance):
        circle = super().__new__(cls, answer)
        circle.rule = rule
        circle.tolerance = tolerance
        return circle

    @property
    def centre(self):
        """``(cx, cy)``."""
        return self[0], self[1]

    @property
    def radius(self):
        """The circle's radius."""
        return self[2]

    @property
    def diameter(self):
        """Twice the radius: what a bore or a bar is known by."""
        return 2.0 * self[2]


def _circle_rule(rule, tolerance):
    """The rule's name and its tolerance in percent, as the extension takes them."""
    if not isinstance(rule, str) or rule not in _plmimage.CIRCLE_RULES:
        raise ValueError(f"rule must be 'fit' or 'letter', not {rule!r}")
    if isinstance(tolerance, bool) or not isinstance(tolerance, (int, float)):
        raise TypeError(f"tolerance must be a number of percent above 0 and at most 100, not {tolerance!r}")
    try:
        percent = float(tolerance)
    except OverflowError:  # a whole number past every float is past 100 too
        percent = math.inf
    if not _plmimage.circle_tolerance_allowed(percent):
        raise ValueError(f"tolerance must be a number of percent above 0 and at most 100, not {tolerance!r}")
    return rule, percent


def _circle(answer, rule, tolerance):
    if answer is None:
        return None
    return Circle(answer, rule, None if rule == "letter" else float(tolerance))


def is_circle(faces, rule="fit", tolerance=3.0):
    """A :class:`Circle` when the outline of the first face is a circle, else None.

    ``rule="fit"`` (default) fits a circle to the whole outline and accepts it
    when every vertex and edge midpoint lies within ``tolerance`` percent of
    its radius; ``rule="letter"`` gives the library's ``isItACircle`` answer
    (``section --circle-rule``, ``--circle-tolerance``).
    """
    rule, percent = _circle_rule(rule, tolerance)
    return _circle(_plmimage.is_circle(normalise_faces(faces), rule, percent), rule, tolerance)


def ring_circles(faces, rule="fit", tolerance=3.0):
    """For each face, for each of its rings (outline first, then holes), a :class:`Circle` or None.

    The rules are those of :func:`is_circle` (``section --holes``).
    """
    rule, percent = _circle_rule(rule, tolerance)
    answers = _plmimage.ring_circles(normalise_faces(faces), rule, percent)
    return [[_circle(answer, rule, tolerance) for answer in face] for face in answers]


def read_section(path):
    """The faces of a section file, WKT or GeoJSON (told apart by content), as ``plmimage section`` reads it.

    Returns a list of faces, each a list of rings (N x 2 float64 arrays, the
    outline first, the closing point that repeats the first left out), which
    :func:`section_image`, :func:`save_section` and :func:`is_circle` take.
    FileError when the file cannot be read (within 640 MB, as the command by default);
    ValueError "PATH:LINE:COLUMN: why" when it holds no section.
    """
    return _plmimage.read_section_file(path)


def parse_section(text):
    """The faces of a section given as WKT (``POLYGON``, ``MULTIPOLYGON``) or GeoJSON text.

    As :func:`read_section`, for text in memory; ValueError "text:LINE:COLUMN:
    why" for text that is no section.
    """
    if not isinstance(text, (str, bytes)):
        raise TypeError(f"text must be a str or bytes of WKT or GeoJSON, not {type(text).__name__}")
    return _plmimage.read_section_text(text)


def signature(image):
    """The shape signature of a section picture, as a numpy float64 array.

    ``image`` is the path of a picture saved by :func:`save_section` (or
    ``plmimage section``), or the picture itself as :func:`save_image` takes
    it (the array of :func:`section_image`, a PIL image, a file's bytes).
    Section pictures are opaque, so one without alpha (``rgb=True``,
    ``section --rgb``) in memory gets the signature of the same picture with
    it. The numbers are those of :func:`signature_text`; the L1 distance
    between two signatures ranks shapes by likeness.
    """
    with _section_picture(image) as path:
        return _plmimage.signature(path)


def signature_text(image):
    """The shape signature of a section picture as the library's text; ``image`` as for :func:`signature`."""
    with _section_picture(image) as path:
        return _plmimage.signature_text(path)


@contextlib.contextmanager
def _section_picture(image):
    # The library reads signatures from files: a picture in memory is saved
    # for it, with an opaque alpha channel when it has none.
    picture = _pixels(image)
    if not hasattr(picture, "shape"):
        yield picture
        return
    if picture.shape[2] == 3:
        picture = np.dstack([picture, np.full(picture.shape[:2], 255, np.uint8)])
    with tempfile.TemporaryDirectory(prefix="plmimage-") as folder:
        path = os.path.join(folder, "section.png")
        _plmimage.save_image(path, np.ascontiguousarray(picture))
        try:
            yield path
        except FileError as error:
            # The message names the file, which the caller never saw.
            raise ValueError(str(error).replace(f"'{path}'", "the picture")) from None
