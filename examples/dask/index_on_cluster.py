"""Indexes images and folders into a catalogue on a running Dask cluster.

    python3 examples/dask/index_on_cluster.py SCHEDULER CATALOGUE PATH...

SCHEDULER is the scheduler's address (tcp://host:8786) or the file that
dask-scheduler --scheduler-file wrote. Every worker needs the files at the
same paths, the plmimage package, and the Signature2D* environment of this
process.
"""

import os
import sys

from distributed import Client

import plmimage.dask


def main(scheduler, catalogue, *paths):
    connect = {"scheduler_file": scheduler} if os.path.isfile(scheduler) else {"address": scheduler}
    with Client(**connect, timeout=10) as client:
        summary = plmimage.dask.index_catalogue(paths, catalogue, client=client, progress=True)
    print(f"{catalogue}: {summary.read} read, {summary.unchanged} unchanged, {summary.unreadable} unreadable; "
          f"{summary.files} files in the catalogue")
    for path, why in summary.failures[:5]:
        print(f"  {path}: {why}")


# The guard matters: a script that starts a LocalCluster (index_catalogue
# without a client) is imported again by every worker process it starts.
if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
