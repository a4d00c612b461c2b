"""The README's cluster recipe on this machine: a dask-scheduler and two
dask-worker processes started as a user starts them, and
examples/dask/index_on_cluster.py indexing through them into the catalogue
the threads make; the progress callback and n_workers of the LocalCluster."""

import json
import shutil
import subprocess
import sys
import time

import pytest

import plmimage
from conftest import PHOTOS, SOURCE_DIR

pytest.importorskip("distributed")


def wait_for(predicate, what, seconds=60):
    deadline = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > deadline:
            pytest.fail(f"no {what} after {seconds} s")
        time.sleep(0.1)


@pytest.fixture
def cluster(tmp_path):
    if not (shutil.which("dask-scheduler") and shutil.which("dask-worker")):
        pytest.skip("no dask-scheduler and dask-worker")
    scheduler_file = tmp_path / "scheduler.json"
    started = [subprocess.Popen(["dask-scheduler", "--port", "0", "--no-dashboard", "--scheduler-file",
                                 str(scheduler_file)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    try:
        wait_for(scheduler_file.exists, "scheduler file")
        wait_for(lambda: "address" in json.loads(scheduler_file.read_text() or "{}"), "scheduler address")
        for _ in range(2):
            started.append(subprocess.Popen(["dask-worker", "--scheduler-file", str(scheduler_file), "--nworkers", "1",
                                             "--nthreads", "1", "--no-dashboard"],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        import distributed

        with distributed.Client(scheduler_file=str(scheduler_file), timeout=30) as client:
            client.wait_for_workers(2, timeout=60)
        yield scheduler_file
    finally:
        for process in reversed(started):
            process.terminate()
        for process in started:
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()


def test_the_recipe_indexes_through_a_scheduler_and_two_workers(cluster, tmp_path):
    done = subprocess.run([sys.executable, SOURCE_DIR / "examples" / "dask" / "index_on_cluster.py", cluster,
                           tmp_path / "cluster.db", *PHOTOS], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert f"{len(PHOTOS)} read, 0 unchanged, 0 unreadable; {len(PHOTOS)} files" in done.stdout
    assert "indexing" in done.stderr  # the progress bar
    with plmimage.Catalogue(tmp_path / "threads.db") as by_threads, \
            plmimage.Catalogue(tmp_path / "cluster.db") as by_cluster:
        by_threads.index(PHOTOS)
        # the rows as the threads write them, in whatever order they came back
        assert sorted(by_cluster, key=lambda image: image.path) == list(by_threads)


def test_progress_and_workers_of_the_local_cluster(tmp_path):
    import plmimage.dask

    calls = []
    summary = plmimage.dask.index_catalogue(PHOTOS, tmp_path / "local.db", n_workers=1, partition_size=1,
                                            progress=lambda done, total: calls.append((done, total)))
    assert summary.read == len(PHOTOS)
    assert calls == [(done, len(PHOTOS)) for done in range(len(PHOTOS) + 1)]
    with pytest.raises(ValueError, match="n_workers is for the LocalCluster started without a client"):
        plmimage.dask.index_catalogue(PHOTOS, tmp_path / "x.db", client=object(), n_workers=2)
    with pytest.raises(TypeError, match="progress must be a function of"):
        plmimage.dask.index_catalogue(PHOTOS, tmp_path / "x.db", progress="yes")
