"""Indexing into a catalogue, the way ``plmimage index`` does it.

The catalogue's indexer (``_plmimage._Catalogue.plan_index``) finds the
files, compares them with the catalogue and writes the rows; all this module
does is have the files read (``_plmimage.read_index_rows``), here in threads
or on Dask workers (``plmimage.dask``), and hand the rows back to it.
"""

import contextlib
import dataclasses

from . import _plmimage


@dataclasses.dataclass
class IndexSummary:
    """What an indexing run did. ``failures`` are (path, error) pairs."""

    read: int = 0
    unchanged: int = 0
    unreadable: int = 0
    removed: int = 0
    files: int = 0
    failures: list = dataclasses.field(default_factory=list)


def plan_index(store, paths, prune, colours):
    """The run of ``store`` (a ``_plmimage._Catalogue``): its ``work``, ``add_rows(rows)`` in any order, then
    :func:`finish`. ``colours`` are (background, tolerance, table tuples or None)."""
    return store.plan_index(paths, prune, *colours)


def read_rows(work, colours):
    """The rows of some work items, read in this process; a file that fails outright gives a row with its error."""
    return _plmimage.read_index_rows(work, *colours)


def finish(run):
    """Writes what is left and, with prune, drops what is gone; returns the summary."""
    return IndexSummary(**run.finish())


@contextlib.contextmanager
def keeping_rows(run):
    """The rows a run took before it stopped on an exception (an interrupt, a row refused) are written all the same."""
    try:
        yield
    except BaseException:
        with contextlib.suppress(Exception):  # a catalogue that failed to write keeps its own error
            run.flush()
        raise
