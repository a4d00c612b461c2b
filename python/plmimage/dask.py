"""Indexing a catalogue on a Dask cluster.

::

    from distributed import Client
    import plmimage.dask

    client = Client("tcp://scheduler:8786")          # or none: a LocalCluster
    summary = plmimage.dask.index_catalogue(["/data/photos"], "shop.db", client=client)

The client walks the paths and compares them with the catalogue; the files
to read go to the workers in partitions of ``partition_size``. A worker
decodes each file, counts its colours and makes its signature, and sends
back compact rows (a few hundred bytes an image, no pixels). The client
writes the rows into the catalogue as they arrive, in batches, each one
transaction, so a run that stops half way keeps what it wrote and the next
run goes on from there.

Workers need the files at the same paths, this module importable and the
same Signature2D* environment as the client; a row made with other
signature settings is refused. A file that cannot be read comes back as a
row with its error. A partition that fails (its worker died, after Dask's
own retries, or it raised) loses nothing written: its files are read again
one at a time, so that only a file that fails on its own ends with an
error row, which names the worker's exception.
"""

import sys

import distributed

from ._arguments import whole_number
from ._catalogue import Catalogue, colour_options, path_list
from ._indexing import finish, keeping_rows, plan_index, read_rows

# With no partition size given: about this many partitions per worker
# thread, so that a slow one does not hold up the end, and at most so many
# files each, so that rows come back (and are written) steadily.
PARTITIONS_PER_THREAD = 4
LARGEST_PARTITION = 256


def _read_partition(work, colours):
    return read_rows(work, colours)


def _partition_size(client, files):
    threads = max(1, sum(client.nthreads().values()))
    return max(1, min(LARGEST_PARTITION, -(-files // (PARTITIONS_PER_THREAD * threads))))


def index_catalogue(paths, db, client=None, partition_size=None, prune=False, background="first", table=None,
                    tolerance=None, n_workers=None, progress=None):
    """Indexes images and folders into the catalogue file ``db`` on a Dask cluster.

    Gives the catalogue ``plmimage index --db DB PATHS`` would give, row for
    row, with the same ``prune``, ``background``, ``table`` and ``tolerance``
    (see :meth:`plmimage.Catalogue.index`). ``client`` is a ``distributed.Client``;
    without one, a LocalCluster of ``n_workers`` worker processes (default:
    Dask's choice for this machine) is started and closed again; a script
    that starts one must call this under ``if __name__ == "__main__":``, since
    each worker process imports the script again. ``partition_size`` files
    go to a worker at a time (default: about four partitions per worker
    thread, at most 256 files each).

    ``progress`` is called as ``progress(done, total)`` with the files read
    so far and those to read, once before the first partition and after
    each one is written; ``progress=True`` draws a bar on standard error
    instead (tqdm's, when it is installed). Returns the
    :class:`plmimage.IndexSummary` of the run.
    """
    if partition_size is not None:
        partition_size = whole_number(partition_size, "partition_size", 1)
    if n_workers is not None:
        n_workers = whole_number(n_workers, "n_workers", 1)
        if client is not None:
            raise ValueError("n_workers is for the LocalCluster started without a client; "
                             "a client's cluster has the workers it has")
    if progress is not None and progress is not True and not callable(progress):
        raise TypeError(f"progress must be a function of (done, total) or True, not {type(progress).__name__}")
    with Catalogue(db) as catalogue:
        colours = colour_options(background, table, tolerance)
        run = plan_index(catalogue._store, path_list(paths), prune, colours)
        work = run.work
        report = _ProgressBar(len(work)) if progress is True else progress
        own_cluster = client is None and bool(work)
        cluster = distributed.LocalCluster(processes=True, dashboard_address=None,
                                           n_workers=n_workers) if own_cluster else None
        try:
            if own_cluster:
                client = distributed.Client(cluster)
            if work:
                size = partition_size or _partition_size(client, len(work))
                with keeping_rows(run):
                    _read_on(client, [work[start:start + size] for start in range(0, len(work), size)], colours,
                             run, report, len(work))
        finally:
            if own_cluster:
                client.close()
                cluster.close()
            if progress is True:
                report.close()
        return finish(run)


def _read_on(client, partitions, colours, run, report, total):
    """Has the partitions read on the cluster and their rows written as they come back.

    The files of a partition that failed are read again afterwards, one at a
    time and with nothing else running, so that only a file that fails on
    its own (one whose reading kills its worker, say) ends with an error row.
    """
    done = 0

    def written(rows, files):
        nonlocal done
        run.add_rows(rows)
        done += files
        if report:
            report(done, total)

    if report:
        report(done, total)
    futures = client.map(_read_partition, partitions, [colours] * len(partitions), pure=False)
    work_of = {future.key: partition for future, partition in zip(futures, partitions)}
    failed = []
    for future in distributed.as_completed(futures):
        partition = work_of.pop(future.key)
        try:
            rows = future.result()
        except Exception:  # noqa: BLE001 - which of its files failed is found below
            failed.extend(partition)
            continue
        finally:
            future.release()
        written(rows, len(partition))
    for item in failed:
        future = client.submit(_read_partition, [item], colours, pure=False)
        try:
            rows = future.result()
        except Exception as error:  # noqa: BLE001 - the file's own failure is its row
            rows = [item.failed(_failure_text(error))]
        finally:
            future.release()
        written(rows, 1)


def _failure_text(error):
    """Why a file's worker gave no row: the exception the worker met, by type and text, and what caused it."""
    text = f"its worker failed: {type(error).__name__}: {error}"
    cause = error.__cause__
    if cause is not None:
        text += f" (caused by {type(cause).__name__}: {cause})"
    return text


class _ProgressBar:
    """progress=True: tqdm's bar on standard error, or a line of its own without tqdm."""

    def __init__(self, total):
        try:
            import tqdm
        except ImportError:
            self._bar = None
        else:
            self._bar = tqdm.tqdm(total=total, unit="file", desc="indexing")
        self._total = total
        self._done = 0

    def __call__(self, done, total):
        if self._bar is not None:
            self._bar.update(done - self._done)
        elif total:
            print(f"\rindexing: {done}/{total} files", end="", file=sys.stderr, flush=True)
        self._done = done

    def close(self):
        if self._bar is not None:
            self._bar.close()
        elif self._done:
            print(file=sys.stderr)
