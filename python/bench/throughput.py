#!/usr/bin/env python3
"""Images per second: the Python module beside the plmimage command.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/throughput.py build/cli/plmimage [PHOTO...]

Indexes the same batch (the photos given, by default the Kodak photos of
the shared data or else the bundled ones, repeated to at least 96 inputs)
four ways: the command over the whole batch with --jobs N; main_colours
from N Python threads and from one; and one command process per file, as
a script that shells out would. Each figure is the best of three runs.
"""

import argparse
import os
import pathlib
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import plmimage

ROOT = pathlib.Path(__file__).resolve().parents[2]
MINIMUM_BATCH = 96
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
    return 0


if __name__ == "__main__":
    sys.exit(main())
