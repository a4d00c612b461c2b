#!/usr/bin/env python3
"""Images per second: the Python module beside the plmimage command.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/throughput.py build/cli/plmimage [PHOTO...]

Colours: indexes the same batch (the photos given, by default the Kodak
photos of the shared data or else the bundled ones, repeated to at least 480
inputs) four ways: the command over the whole batch with --jobs N;
main_colours from N Python threads and from one; and one command process
per file, as a script that shells out would. Each figure is the best of
three runs.

Catalogue: the batch copied to distinct files, indexed into a new catalogue
by `plmimage index`, by plmimage.Catalogue.index, and by
plmimage.dask.index_catalogue on LocalClusters of 1, 2 and 4 worker
processes (one thread each; cluster start-up not counted).
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import plmimage

ROOT = pathlib.Path(__file__).resolve().parents[2]
# Large enough that a run lasts well beyond process and pool start-up.
MINIMUM_BATCH = 480
RUNS = 3


def default_photos():
    kodak = sorted((ROOT.parent / "shared" / "data" / "photos" / "kodak").glob("*.png"))
    return kodak or sorted((ROOT / "examples" / "photos").glob("*.png"))


def best_of(runs, work):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", help="the plmimage executable")
    parser.add_argument("photos", nargs="*", type=pathlib.Path)
    parser.add_argument("--jobs", type=int, default=min(8, len(os.sched_getaffinity(0))))
    options = parser.parse_args()
    photos = [str(path) for path in (options.photos or default_photos())]
    batch = photos * -(-MINIMUM_BATCH // len(photos))
    jobs = options.jobs

    def command_batch():
        subprocess.run([options.command, "-j", str(jobs), "colours", "--json", *batch],
                       check=True, stdout=subprocess.DEVNULL)

    def python_threads(threads):
        with ThreadPoolExecutor(threads) as pool:
            list(pool.map(plmimage.main_colours, batch))

    def process_per_file():
        for photo in photos:
            subprocess.run([options.command, "colours", "--json", photo], check=True, stdout=subprocess.DEVNULL)

    figures = [
        (f"plmimage -j {jobs} colours (one process)", len(batch), best_of(RUNS, command_batch)),
        (f"plmimage.main_colours, {jobs} threads", len(batch), best_of(RUNS, lambda: python_threads(jobs))),
        ("plmimage.main_colours, 1 thread", len(batch), best_of(RUNS, lambda: python_threads(1))),
        ("one plmimage process per file", len(photos), best_of(RUNS, process_per_file)),
    ]
    print(f"{len(batch)} inputs from {len(photos)} photos ({photos[0]} ...)")
    for name, count, seconds in figures:
        print(f"{name:45s} {count / seconds:8.1f} images/s")
    with tempfile.TemporaryDirectory() as folder:
        files = pathlib.Path(folder) / "files"
        files.mkdir()
        for number, photo in enumerate(batch):
            shutil.copyfile(photo, files / f"{number:04d}{pathlib.Path(photo).suffix}")
        print(f"catalogue of {len(batch)} files")
        for name, seconds in index_figures(options.command, jobs, files, pathlib.Path(folder)):
            print(f"{name:45s} {len(batch) / seconds:8.1f} images/s")
    return 0


def index_figures(command, jobs, files, folder):
    import distributed

    import plmimage.dask

    def fresh(name):
        path = folder / f"{name}.db"
        for leftover in folder.glob(f"{name}.db*"):
            leftover.unlink()
        return path

    def timed(work):
        start = time.perf_counter()
        work()
        return time.perf_counter() - start

    yield (f"plmimage -j {jobs} index",
           min(timed(lambda: subprocess.run([command, "-j", str(jobs), "index", "--db", str(fresh("command")),
                                             str(files)], check=True, stdout=subprocess.DEVNULL))
               for _ in range(RUNS)))
    yield (f"plmimage.Catalogue.index, {jobs} threads",
           min(timed(lambda: plmimage.Catalogue(fresh("threads")).index([files], threads=jobs)) for _ in range(RUNS)))
    for workers in (1, 2, 4):
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as cluster, distributed.Client(cluster) as client:
            yield (f"plmimage.dask.index_catalogue, {workers} workers",
                   min(timed(lambda: plmimage.dask.index_catalogue([files], fresh("dask"), client=client))
                       for _ in range(RUNS)))


if __name__ == "__main__":
    sys.exit(main())
