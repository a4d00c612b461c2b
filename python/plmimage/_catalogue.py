"""plmimage.Catalogue: the catalogue file of ``plmimage index``, ``search`` and ``similar --db``."""

import os
import sys
from concurrent.futures import ThreadPoolExecutor

from . import _plmimage
from ._arguments import whole_number
from ._indexing import BATCH_ROWS, IndexSummary, Plan, catalogue_form, read_rows

LARGEST_SHARE = 100
# As the command's -j.
MOST_THREADS = 1024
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
        plan = Plan(self._store, path_list(paths), prune, colour_options(background, table, tolerance))
        chunks = [plan.work[start:start + 16] for start in range(0, len(plan.work), 16)]
        with ThreadPoolExecutor(threads) as pool:
            # A few batches ahead at most, so a large tree does not queue every file at once.
            for start in range(0, len(chunks), BATCH_ROWS):
                for rows in pool.map(lambda chunk: read_rows(chunk, plan.settings), chunks[start:start + BATCH_ROWS]):
                    plan.add_rows(rows)
        return plan.finish()

    def search(self, colour, top=0):
        """The images with at least the given share of each colour, as ``plmimage search``.

        ``colour`` maps names to percentages, e.g. ``{"red": 40, "blue": 10}``;
        the images come by the first colour's share, highest first, then by
        path, each as ``(path, {name: share})``. ``top`` keeps the first ones
        (0: all).
        """
        criteria = []
        for name, share in dict(colour).items():
            if isinstance(share, bool) or not isinstance(share, int) or not 0 <= share <= LARGEST_SHARE:
                raise ValueError(f"the percentage of '{name}' must be a whole number from 0 to 100, not {share!r}")
            criteria.append((name, share))
        if not criteria:
            raise ValueError("search needs at least one colour")
        names = [name for name, _ in criteria]
        return [(path, dict(zip(names, shares))) for path, shares in self._store.search(criteria, _top(top))]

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
        return self._store.similar(os.fsencode(query), os.fsencode(catalogue_form(query)), _top(top), rank)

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


__all__ = ["Catalogue", "IndexSummary"]
