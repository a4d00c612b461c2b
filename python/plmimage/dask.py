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
row with its error; a partition whose worker died gives such rows for all
its files (after Dask's own retries).
"""

import sys

import distributed

from ._arguments import whole_number
from ._catalogue import Catalogue, colour_options, path_list
from ._indexing import Plan, error_row, read_rows

# With no partition size given: about this many partitions per worker
# thread, so that a slow one does not hold up the end, and at most so many
# files each, so that rows come back (and are written) steadily.
PARTITIONS_PER_THREAD = 4
LARGEST_PARTITION = 256


def _read_partition(work, settings):
    return read_rows(work, settings)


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
        plan = Plan(catalogue._store, path_list(paths), prune, colour_options(background, table, tolerance))
        report = _ProgressBar(len(plan.work)) if progress is True else progress
        own_cluster = client is None and bool(plan.work)
        cluster = distributed.LocalCluster(processes=True, dashboard_address=None,
                                           n_workers=n_workers) if own_cluster else None
        try:
            if own_cluster:
                client = distributed.Client(cluster)
            if plan.work:
                size = partition_size or _partition_size(client, len(plan.work))
                partitions = [plan.work[start:start + size] for start in range(0, len(plan.work), size)]
                futures = client.map(_read_partition, partitions, [plan.settings] * len(partitions), pure=False)
                work_of = {future.key: partition for future, partition in zip(futures, partitions)}
                done = 0
                if report:
                    report(done, len(plan.work))
                for future in distributed.as_completed(futures):
                    plan.add_rows(_rows_of(future, work_of[future.key], plan.settings))
                    done += len(work_of[future.key])
                    if report:
                        report(done, len(plan.work))
        finally:
            if own_cluster:
                client.close()
                cluster.close()
            if progress is True:
                report.close()
        return plan.finish()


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


def _rows_of(future, work, settings):
    try:
        return future.result()
    except Exception as error:  # noqa: BLE001 - a lost partition becomes rows with its error
        return [error_row(item, settings, error) for item in work]
    finally:
        future.release()
