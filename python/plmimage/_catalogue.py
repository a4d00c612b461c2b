"""plmimage.Catalogue: the catalogue file of ``plmimage index``, ``search`` and ``similar --db``."""

import collections.abc
import dataclasses
import os
import sys
from concurrent.futures import ThreadPoolExecutor
from typing import Dict, List, Optional, Tuple

import numpy as np

from . import _plmimage
from ._arguments import whole_number
from ._indexing import IndexSummary, finish, keeping_rows, plan_index, read_rows
from ._records import share_columns

LARGEST_SHARE = 100
# Images read from the catalogue at a time while iterating.
PAGE_ROWS = 1000
# As the command's -j.
MOST_THREADS = 1024
# Files a thread reads at a time, and chunks queued ahead at most, so that a
# large tree does not queue every file at once.
CHUNK_FILES = 16
CHUNKS_AHEAD = 256
RANKS = ("magnitudes", "aligned", "context")


class Catalogue:
    """A catalogue of images in one SQLite file, made when it is missing.

    ::

        with plmimage.Catalogue("shop.db") as catalogue:
            catalogue.index(["photos/", "sections/"])
            catalogue.search(colour={"red": 40})        # [('/.../red_mug.png', {'red': 88}), ...]
            catalogue.similar("sections/gear.png", top=10)   # [('/.../round-bar.png', 0.26), ...]

    It is the file the command reads and writes: a catalogue made here
    answers ``plmimage search --db`` and the other way round. A file that is
    not a catalogue, or is damaged, raises FileError and is left as it is.
    One catalogue object serves one thread at a time.
    """

    def __init__(self, path):
        self._store = _plmimage._Catalogue(path)

    @property
    def path(self):
        """The catalogue file's path, as given."""
        return os.fsdecode(self._store.path)

    def index(self, paths, prune=False, threads=None, background="first", table=None, tolerance=None):
        """Adds or updates images and folders (recursively), as ``plmimage index`` does.

        Files whose size and time (or content) are unchanged are not read
        again; with ``prune``, entries under the folders given whose files are
        gone are dropped (only those the system says are gone: one that
        cannot be seen, its folder unreadable, is kept and listed in the
        summary's ``failures``). Colours are counted with ``background``, ``table``
        and ``tolerance`` as :func:`plmimage.main_colours` counts them (and
        ``index --background --table --tolerance``); a file indexed with
        other options is read again. Files are read by ``threads`` threads
        (1 to 1024, as ``-j``; default: one per core) and written in batches, each one
        transaction. Unreadable files are kept with their error, so they are
        not read again until they change, and listed in the summary's
        ``failures`` and counted as ``unreadable``, by this run and by every
        later one while they are unchanged.
        """
        threads = os.cpu_count() if threads is None else whole_number(threads, "threads", 1, MOST_THREADS)
        colours = colour_options(background, table, tolerance)
        run = plan_index(self._store, path_list(paths), prune, colours)
        work = run.work
        chunks = [work[start:start + CHUNK_FILES] for start in range(0, len(work), CHUNK_FILES)]
        with ThreadPoolExecutor(threads) as pool, keeping_rows(run):
            for start in range(0, len(chunks), CHUNKS_AHEAD):
                for rows in pool.map(lambda chunk: read_rows(chunk, colours), chunks[start:start + CHUNKS_AHEAD]):
                    run.add_rows(rows)
        return finish(run)

    def search(self, colour, top=0):
        """The images with at least the given share of each colour, as ``plmimage search``.

        ``colour`` maps names to percentages, e.g. ``{"red": 40, "blue": 10}``;
        the images come by the first colour's share, highest first, then by
        path, each as ``(path, {name: share})``. ``top`` keeps the first ones
        (0: all).
        """
        if not isinstance(colour, collections.abc.Mapping):
            raise TypeError("colour maps colour names to percentages, such as {'red': 40}, "
                            f"not {type(colour).__name__} {colour!r}"[:200])
        criteria = []
        for name, share in colour.items():
            if isinstance(share, bool) or not isinstance(share, int) or not 0 <= share <= LARGEST_SHARE:
                raise ValueError(f"the percentage of '{name}' must be a whole number from 0 to 100, not {share!r}")
            criteria.append((name, share))
        if not criteria:
            raise ValueError("search needs at least one colour")
        # the names as the catalogue spells them ("red" for "Red")
        names, found = self._store.search(criteria, _top(top))
        return [(path, dict(zip(names, shares))) for path, shares in found]

    def similar(self, query, top=10, exact_order=False, rank="context"):
        """The catalogue's section pictures nearest in shape to ``query``, as ``plmimage similar --db``.

        ``query`` is a path the catalogue holds (its stored descriptor; it is
        left out of the ranking) or any section picture. Returns ``(path,
        distance)`` pairs, nearest first; ``top`` keeps the first ones (0:
        all). ``rank`` is the last stage that ranks, as ``similar --rank``:
        ``"magnitudes"``, ``"aligned"`` or ``"context"`` (the default, with
        distances from 0 for the nearest to 1); ``exact_order`` is
        ``rank="magnitudes"``, as ``similar --exact-order``.

        The first call reads the catalogue's search descriptors into memory
        (about 860 bytes a section picture, 0.86 GB for a million) and keeps
        them until :meth:`close`; later calls rank against them and read
        them again only when the catalogue changed since: indexed through
        this object, or written by another process or connection (such as
        ``plmimage index``). Calls from several threads take turns.
        """
        query = os.fspath(query)
        if rank not in RANKS:
            raise ValueError(f"rank must be one of {', '.join(RANKS)}, not {rank!r}")
        if exact_order:
            if rank != "context":
                raise ValueError("give exact_order or rank, not both")
            rank = "magnitudes"
        return self._store.similar(os.fsencode(query), _top(top), rank)

    def get(self, path, default=None):
        """What the catalogue holds of the image at ``path`` (a :class:`CatalogueImage`), or ``default``.

        ``path`` is taken as ``plmimage index`` keeps it: absolute and
        lexically normal, so a relative path or one with ``..`` finds it too.
        """
        row = self._store.image(os.fspath(path))
        return default if row is None else _image_of(row)

    def __contains__(self, path):
        return self.get(path) is not None

    def __iter__(self):
        """Every image the catalogue holds, as :class:`CatalogueImage`, in the order they were first indexed.

        The catalogue is read a page at a time, so iterating over a large one
        holds only a page in memory.
        """
        after = 0
        while True:
            page = self._store.images(after, PAGE_ROWS)
            for row in page:
                yield _image_of(row)
            if len(page) < PAGE_ROWS:
                return
            after = page[-1]["key"]

    def to_pandas(self):
        """The catalogue as a pandas DataFrame, one row per image.

        Columns ``path``, ``width``, ``height``, ``pixels``,
        ``processed_pixels``, ``error`` (None when read), ``signature`` (the
        numbers of a section picture's signature, else None), then a column
        per colour name with its main-colour share in percent (0 where the
        name is no main colour of the image, as ``search`` counts it).
        """
        import pandas

        images = list(self)
        names = share_columns(image.main_colours for image in images)
        rows = []
        for image in images:
            shares = dict((name, percent) for name, percent in image.main_colours if percent is not None)
            rows.append([image.path, image.width, image.height, image.pixels, image.processed_pixels, image.error,
                         image.signature] + [shares.get(name, 0) for name in names])
        return pandas.DataFrame(rows, columns=["path", "width", "height", "pixels", "processed_pixels", "error",
                                               "signature"] + names)

    def colour_names(self):
        """The colour names of the tables the catalogue's images were indexed with."""
        return self._store.colour_names()

    def __len__(self):
        return self._store.image_count()

    def close(self):
        """Closes the catalogue file; using the object afterwards raises ValueError."""
        self._store.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


@dataclasses.dataclass(frozen=True, eq=False)
class CatalogueImage:
    """An image as the catalogue holds it.

    ``main_colours`` are the ``(name, percent)`` pairs of
    :func:`plmimage.main_colours`, ``colour_counts`` the pixels of each
    colour name (zero counts left out), ``signature`` the numbers of a
    section picture's signature (else None), ``error`` why the file could
    not be read (then the other fields are empty), else None.
    """

    path: str
    width: int
    height: int
    pixels: int
    processed_pixels: int
    main_colours: List[Tuple[str, Optional[int]]]
    colour_counts: Dict[str, int]
    signature: Optional[np.ndarray]
    error: Optional[str]

    def __eq__(self, other):
        # The generated comparison would ask numpy for one truth value of an array.
        if not isinstance(other, CatalogueImage):
            return NotImplemented
        fields = [field.name for field in dataclasses.fields(self) if field.name != "signature"]
        same_signature = (self.signature is None) == (other.signature is None) and (
            self.signature is None or np.array_equal(self.signature, other.signature))
        return same_signature and all(getattr(self, name) == getattr(other, name) for name in fields)


def _image_of(row):
    signature = row["signature"]
    numbers = None if signature is None else np.array([float(word) for word in signature.split()])
    return CatalogueImage(row["path"], row["width"], row["height"], row["pixels"], row["processed_pixels"],
                          list(row["main_colours"]), dict(row["colour_counts"]), numbers, row["error"] or None)


def path_list(paths):
    """One path or many, as a list of file system paths."""
    if isinstance(paths, (str, bytes)) or hasattr(paths, "__fspath__"):
        paths = [paths]
    return [os.fspath(path) for path in paths]


def colour_options(background, table, tolerance):
    """(background, tolerance, table tuples or None), checked as the colour functions check them."""
    from . import _colour_options  # the package's, which the colour functions use too

    return _colour_options(background, table, tolerance)


def _top(top):
    # 0 is all; above sys.maxsize no catalogue has so many rows, and the
    # extension's size_t (and SQLite's LIMIT) would not hold it.
    return whole_number(top, "top", 0, sys.maxsize)


__all__ = ["Catalogue", "CatalogueImage", "IndexSummary"]
