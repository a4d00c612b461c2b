"""Many images at once, as records, and records as a pandas DataFrame."""

import dataclasses
import os
from concurrent.futures import ThreadPoolExecutor
from typing import List, Optional, Tuple

from ._arguments import whole_number

# As the command's -j.
MOST_THREADS = 1024


@dataclasses.dataclass(frozen=True)
class ImageColours:
    """The main colours of one image of :func:`plmimage.main_colours_many`.

    ``image`` is the path as given (an image in memory: its place in the
    input, from 0); ``colours`` the ``(name, percent)`` pairs of
    :func:`plmimage.main_colours`, empty when the image failed; ``error`` the
    message then, else None.
    """

    image: object
    colours: List[Tuple[str, Optional[int]]]
    error: Optional[str] = None


def main_colours_many(images, threads=None, background="first", table=None, tolerance=None, channels="rgb"):
    """The main colours of many images, read by ``threads`` threads, as :class:`ImageColours` records.

    ``images`` are what :func:`plmimage.main_colours` takes (paths, arrays,
    ...), with its options; ``threads`` 1 to 1024, default one per core. The
    records come in the order of ``images``; an image that cannot be read is
    a record with its error, and the others are still done, as ``plmimage
    colours`` does. :func:`plmimage.to_pandas` makes a DataFrame of them.
    """
    from . import _colour_options, main_colours  # the package's, checked once for all

    threads = os.cpu_count() if threads is None else whole_number(threads, "threads", 1, MOST_THREADS)
    options = dict(background=background, table=table, tolerance=tolerance, channels=channels)
    _colour_options(background, table, tolerance)  # a bad option fails the call, not every image
    if table is not None and not isinstance(table, (str, bytes)) and not hasattr(table, "__fspath__"):
        options["table"] = list(table)
    images = list(images)

    def one(indexed):
        index, image = indexed
        name = os.fspath(image) if isinstance(image, str) or hasattr(image, "__fspath__") else index
        try:
            return ImageColours(name, main_colours(image, **options))
        except (OSError, ValueError, TypeError) as error:
            return ImageColours(name, [], str(error))

    with ThreadPoolExecutor(max(1, min(threads, len(images) or 1))) as pool:
        return list(pool.map(one, enumerate(images)))


def share_columns(rows):
    """The colour names of (name, percent) lists, in the order they first come, "unknown" left out."""
    names = {}
    for colours in rows:
        for name, percent in colours:
            if percent is not None:
                names.setdefault(name, None)
    return list(names)


def to_pandas(records):
    """The records of :func:`plmimage.main_colours_many` as a pandas DataFrame.

    One row per image: ``image``, ``error`` (None when read), then a column
    per colour name with its share in percent (0 where the name is no main
    colour of the image, as ``plmimage search`` counts it), so that
    ``frame[frame.red >= 40]`` finds the mainly red images.
    """
    import pandas

    records = list(records)
    names = share_columns(record.colours for record in records)
    rows = []
    for record in records:
        shares = dict((name, percent) for name, percent in record.colours if percent is not None)
        rows.append([record.image, record.error] + [shares.get(name, 0) for name in names])
    return pandas.DataFrame(rows, columns=["image", "error"] + names)
