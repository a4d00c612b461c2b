"""The GIL is released around pixel work, so threads scale.

Seen two ways. While one thread is inside the library, another runs Python
code: that holds however busy the machine is. And four threads get through a
batch faster than one, by at least half what four threads gain on a peer
known to release the GIL (hashlib) at the same moment: both are timed in the
same rounds, taking turns, so that the load of a shared machine falls on
both alike."""

import hashlib
import os
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import plmimage

THREADS = 4
ROUNDS = 3
TRIES = 3
CALLS = 8


def noise(height, width, seed=7):
    # Every pixel is converted and tested against every box.
    return np.random.default_rng(seed).integers(0, 256, size=(height, width, 3), dtype=np.uint8)


@pytest.fixture(scope="module")
def large_photo(tmp_path_factory):
    """A 24 MP file: decoding and counting it takes a good part of a second."""
    path = tmp_path_factory.mktemp("photos") / "large.png"
    blocks = np.random.default_rng(5).integers(0, 256, size=(250, 375, 3), dtype=np.uint8)
    plmimage.save_image(path, np.ascontiguousarray(np.repeat(np.repeat(blocks, 16, axis=0), 16, axis=1)))
    return path


@pytest.fixture(scope="module")
def large_pixels():
    return noise(4000, 6000)


def ticks_during(call):
    """The times at which another thread ran Python code during `call`, and
    the call's start and end."""
    ticks = []
    done = threading.Event()

    def ticker():
        while not done.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.0002)

    thread = threading.Thread(target=ticker)
    thread.start()
    while not ticks:
        time.sleep(0.001)
    try:
        start = time.perf_counter()
        call()
        end = time.perf_counter()
    finally:
        done.set()
        thread.join()
    return [tick for tick in ticks if start < tick < end], start, end


def python_ran_in_the_middle(call):
    # With the GIL held through the library's part, no tick can fall in the
    # call's middle half: the ticker gets the GIL only before and after it.
    ticks, start, end = ticks_during(call)
    quarter = (end - start) / 4
    return any(start + quarter < tick < end - quarter for tick in ticks)


def index_into_new_catalogue(folder, photo):
    path = folder / f"{time.perf_counter_ns()}.db"
    with plmimage.Catalogue(path) as catalogue:
        assert catalogue.index([photo], threads=1).read == 1


@pytest.mark.parametrize("work", [
    lambda pixels, photo, folder: plmimage.colour_counts(pixels),
    lambda pixels, photo, folder: plmimage.main_colours(pixels, background="border"),
    lambda pixels, photo, folder: plmimage.main_colours(photo),
    lambda pixels, photo, folder: plmimage.read_image(photo),
    lambda pixels, photo, folder: index_into_new_catalogue(folder, photo),
], ids=["colour_counts-array", "main_colours-border-array", "main_colours-file", "read_image", "catalogue-index"])
def test_python_runs_while_the_library_works(large_pixels, large_photo, tmp_path, work):
    ran = sum(python_ran_in_the_middle(lambda: work(large_pixels, large_photo, tmp_path)) for _ in range(CALLS))
    # A held GIL gives none; a busy machine may keep the other thread waiting now and then.
    assert ran >= CALLS // 2, f"Python ran in the middle of {ran} of {CALLS} calls"


def best_seconds(rounds):
    """The best time of each (work, pool) over the rounds, each round timing them all in turn."""
    best = {}
    for _ in range(ROUNDS):
        for key, (pool, work, items) in rounds.items():
            start = time.perf_counter()
            list(pool.map(work, items))
            best[key] = min(best.get(key, float("inf")), time.perf_counter() - start)
    return best


@pytest.mark.skipif(len(os.sched_getaffinity(0)) < THREADS, reason=f"needs {THREADS} cores")
def test_four_threads_beat_one():
    photo = noise(2000, 3000)
    images = [photo] * (4 * THREADS)
    with ThreadPoolExecutor(1) as one, ThreadPoolExecutor(THREADS) as four:
        assert list(four.map(plmimage.colour_counts, images)) == [plmimage.colour_counts(photo)] * len(images)

        def peer(pixels):
            return hashlib.sha256(pixels).digest()  # releases the GIL for all but tiny inputs

        rounds = {(name, threads): (pool, work, images)
                  for name, work in (("ours", plmimage.colour_counts), ("peer", peer))
                  for threads, pool in ((1, one), (THREADS, four))}
        seen = []
        for _ in range(TRIES):
            best = best_seconds(rounds)
            ours = best["ours", 1] / best["ours", THREADS]
            possible = best["peer", 1] / best["peer", THREADS]
            seen.append((ours, possible))
            # A held GIL gains nothing; the floor is the margin for a busy machine.
            if possible >= 1.5 and ours >= max(1.25, 1 + (possible - 1) / 2):
                return
    figures = ", ".join(f"{ours:.2f}x (hashlib {possible:.2f}x)" for ours, possible in seen)
    if all(possible < 1.5 for _, possible in seen):
        pytest.skip(f"the machine gives {THREADS} threads no room now: {figures}")
    pytest.fail(f"{THREADS} threads against 1: {figures}")
