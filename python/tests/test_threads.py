"""The GIL is released around pixel work: four threads get through a batch
faster than one. Both runs happen here, one after the other, on the same
batch; the best of a few rounds of each is compared."""

import os
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import plmimage

THREADS = 4
ROUNDS = 5


def batch():
    # One noisy photo many times over: every pixel is converted and tested.
    photo = np.random.default_rng(7).integers(0, 256, size=(1500, 1500, 3), dtype=np.uint8)
    return [photo] * (6 * THREADS)


def best_time(images, threads):
    best = float("inf")
    with ThreadPoolExecutor(threads) as pool:
        for _ in range(ROUNDS):
            start = time.perf_counter()
            answers = list(pool.map(plmimage.colour_counts, images))
            best = min(best, time.perf_counter() - start)
    assert answers == [plmimage.colour_counts(image) for image in images]
    return best


@pytest.mark.skipif(len(os.sched_getaffinity(0)) < THREADS, reason=f"needs {THREADS} cores")
def test_four_threads_beat_one():
    images = batch()
    one = best_time(images, 1)
    four = best_time(images, THREADS)
    # Perfect scaling would give a quarter, a held GIL no gain at all; the
    # margin is for a machine that others share.
    assert four < 0.8 * one, f"1 thread {one:.3f} s, {THREADS} threads {four:.3f} s"
