"""plmimage.Catalogue and plmimage.dask.index_catalogue make the catalogue
`plmimage index` makes, row for row, and answer as `search` and `similar`
answer from it."""

import json
import os
import shutil
import sqlite3
import sys
from concurrent.futures import ThreadPoolExecutor

import pytest

import plmimage
from conftest import PHOTOS, SECTIONS, SOURCE_DIR


def catalogue_rows(path):
    """Every table's rows, with each reference to another row replaced by
    that row's content, so that two catalogues compare whatever order their
    rows were written in. The search revision is a random number that moves
    with every write, not content: left out."""
    connection = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    tables = [name for (name,) in connection.execute("SELECT name FROM sqlite_master WHERE type = 'table'")
              if name != "search_revision"]
    references = {table: {row[3]: row[2] for row in connection.execute(f"PRAGMA foreign_key_list({table})")}
                  for table in tables}
    referenced = {target for table in tables for target in references[table].values()}

    def columns(table):
        return [row[1] for row in connection.execute(f"PRAGMA table_info({table})")]

    def content(table, key):
        row = connection.execute(f"SELECT * FROM {table} WHERE id = ?", (key,)).fetchone()
        return resolved(table, dict(zip(columns(table), row)))

    def resolved(table, row):
        if table in referenced:
            row.pop("id")
        for column, target in references[table].items():
            row[column] = content(target, row[column])
        return tuple(sorted(row.items()))

    def path_of(key):
        return connection.execute("SELECT path FROM images WHERE id = ?", (key,)).fetchone()[0]

    def neighbours(blob):
        """A neighbour list names images by key: by path here (ShapeNeighbours.h)."""
        named = [blob[:8]]
        for start in range(8, len(blob), 10):
            named.append((path_of(int.from_bytes(blob[start:start + 8], "little", signed=True)),
                          blob[start + 8:start + 10]))
        return tuple(named)

    dump = {}
    for table in tables:
        names = columns(table)
        rows = [dict(zip(names, row)) for row in connection.execute(f"SELECT * FROM {table}")]
        for row in rows:
            if table == "shape_neighbours":
                row["neighbours"] = neighbours(row["neighbours"])
            if table == "shape_neighbour_state":
                row["made_for"] = row["made_for"].split(":")[0]  # its hash is of image keys
        dump[table] = sorted(resolved(table, row) for row in rows)
    connection.close()
    return dump


@pytest.fixture(scope="module")
def inputs(command, tmp_path_factory):
    """The bundled photos, the bundled sections as pictures, a file that is no
    picture, and a hidden one that no walk takes."""
    folder = tmp_path_factory.mktemp("inputs")
    command("section", *SECTIONS, "-o", folder)
    (folder / "notes.png").write_text("not a picture")
    (folder / ".preview.png").write_bytes(PHOTOS[0].read_bytes())
    return [*PHOTOS, folder]


@pytest.fixture(scope="module")
def by_command(command, inputs, tmp_path_factory):
    path = tmp_path_factory.mktemp("command") / "catalogue.db"
    command("index", "--db", path, *inputs, exit_codes=(1,))  # notes.png is unreadable
    return path


@pytest.fixture(scope="module")
def two_workers():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        yield client


def index_in_threads(inputs, path, client, **options):
    with plmimage.Catalogue(path) as catalogue:
        return catalogue.index(inputs, **options)


def index_on_dask(inputs, path, client, **options):
    import plmimage.dask
    return plmimage.dask.index_catalogue(inputs, path, client=client, partition_size=3, **options)


@pytest.mark.parametrize("index", [index_in_threads, index_on_dask], ids=["threads", "dask"])
def test_indexing_gives_the_command_catalogue_row_for_row(inputs, by_command, two_workers, tmp_path, index):
    path = tmp_path / "catalogue.db"
    summary = index(inputs, path, two_workers)
    assert catalogue_rows(path) == catalogue_rows(by_command)
    assert (summary.read, summary.unreadable, summary.files) == (len(PHOTOS) + len(SECTIONS), 1, len(PHOTOS) +
                                                                 len(SECTIONS) + 1)
    [(failed, error)] = summary.failures
    assert failed.endswith("notes.png") and "not a PNG or JPEG" in error

    again = index(inputs, path, two_workers)
    # notes.png is still unreadable, named from its record without being read again
    assert (again.read, again.unchanged, again.unreadable) == (0, summary.files - 1, 1)
    assert again.failures == summary.failures
    assert catalogue_rows(path) == catalogue_rows(by_command)


TABLE = SOURCE_DIR / "examples" / "tables" / "more-colours.json"


@pytest.mark.parametrize("index", [index_in_threads, index_on_dask], ids=["threads", "dask"])
@pytest.mark.parametrize("options, keywords", [
    (["--background", "border", "--tolerance", "30", "--table", TABLE],
     {"background": "border", "tolerance": 30, "table": TABLE}),
    (["--background", "none"], {"background": "none"}),
], ids=["border-30-table", "none"])
def test_colour_options_index_as_the_command_with_them(command, inputs, by_command, two_workers, tmp_path, index,
                                                       options, keywords):
    command("index", "--db", tmp_path / "command.db", *options, *inputs, exit_codes=(1,))
    index(inputs, tmp_path / "ours.db", two_workers, **keywords)
    ours = catalogue_rows(tmp_path / "ours.db")
    assert ours == catalogue_rows(tmp_path / "command.db")
    assert ours["images"] != catalogue_rows(by_command)["images"]  # the options were heard

    # Indexed again with the default options, every file is read again.
    command("index", "--db", tmp_path / "command.db", *inputs, exit_codes=(1,))
    summary = index(inputs, tmp_path / "ours.db", two_workers)
    assert summary.unchanged == 0
    assert catalogue_rows(tmp_path / "ours.db") == catalogue_rows(tmp_path / "command.db")
    assert catalogue_rows(tmp_path / "ours.db")["images"] == catalogue_rows(by_command)["images"]


def test_searches_answer_as_the_command(command, by_command, inputs):
    with plmimage.Catalogue(by_command) as catalogue:
        for asked in ({"red": 40}, {"grey": 5, "blue": 10}, {"black": 0}):
            options = [value for name, share in asked.items() for value in ("--colour", f"{name}:{share}")]
            expected = command("search", "--db", by_command, *options, "--json", json_output=True)
            answer = [(hit["file"], hit["shares"]) for hit in expected["results"]]
            assert catalogue.search(asked) == catalogue.search(asked, top=sys.maxsize) == answer
        query = next(path for path in (inputs[-1]).iterdir() if path.name == "gear.png")
        for top, exact, options in ((3, False, ["--top", 3]), (0, False, []), (sys.maxsize, False, []),
                                    (0, True, ["--exact-order"])):
            expected = command("similar", query, "--db", by_command, *options, "--json", json_output=True)
            assert catalogue.similar(query, top=top, exact_order=exact) == [
                (hit["file"], hit["distance"]) for hit in expected["results"]]
        for rank in ("magnitudes", "aligned", "context"):
            expected = command("similar", query, "--db", by_command, "--rank", rank, "--json", json_output=True)
            assert catalogue.similar(query, top=0, rank=rank) == [
                (hit["file"], hit["distance"]) for hit in expected["results"]]
        with pytest.raises(ValueError, match="rank must be one of"):
            catalogue.similar(query, rank="nearest")


def test_similar_keeps_its_descriptors_until_the_catalogue_changes(command, inputs, tmp_path):
    """Queries rank against the descriptors read by the first one; a file
    indexed by this object, or by another process, is in the next answer,
    and one pruned is gone from it."""
    folder, other = tmp_path / "sections", tmp_path / "other"
    folder.mkdir()
    other.mkdir()
    for source in SECTIONS:
        shutil.copy(inputs[-1] / (source.stem + ".png"), folder)
    db, query = tmp_path / "catalogue.db", folder / "gear.png"

    def ranked_as_the_command(catalogue):
        for top, exact, options in ((3, False, ["--top", 3]), (0, False, []), (0, True, ["--exact-order"])):
            expected = command("similar", query, "--db", db, *options, "--json", json_output=True)
            assert catalogue.similar(query, top=top, exact_order=exact) == [
                (hit["file"], hit["distance"]) for hit in expected["results"]]
        return [path for path, _ in catalogue.similar(query, top=0)]

    with plmimage.Catalogue(db) as catalogue:
        catalogue.index(folder)
        assert ranked_as_the_command(catalogue) == ranked_as_the_command(catalogue)

        shutil.copy(query, other / "gear-copy.png")
        command("index", "--db", db, other)
        assert ranked_as_the_command(catalogue)[0] == str(other / "gear-copy.png")

        shutil.copy(query, folder / "gear-again.png")
        catalogue.index(folder)
        assert str(folder / "gear-again.png") in ranked_as_the_command(catalogue)[:2]

        (folder / "gear-again.png").unlink()
        catalogue.index(folder, prune=True)
        assert str(folder / "gear-again.png") not in ranked_as_the_command(catalogue)


@pytest.mark.parametrize("call, error, message", [
    (lambda catalogue: catalogue.search({"beige": 10}), ValueError, "no colour named 'beige' in catalogue"),
    (lambda catalogue: catalogue.search({"red": 101}), ValueError, "whole number from 0 to 100"),
    (lambda catalogue: catalogue.search({}), ValueError, "at least one colour"),
    (lambda catalogue: catalogue.similar(PHOTOS[0]), OSError, "not a section picture in the catalogue"),
    (lambda catalogue: catalogue.similar("x.png", top=-1), ValueError, "top must lie between 0 and"),
])
def test_bad_queries_raise(by_command, call, error, message):
    with plmimage.Catalogue(by_command) as catalogue, pytest.raises(error, match=message):
        call(catalogue)


def test_a_file_that_is_no_catalogue_is_refused_and_kept(tmp_path):
    path = tmp_path / "notes.db"
    path.write_bytes(b"my notes, not a catalogue")
    with pytest.raises(plmimage.FileError, match="notes.db") as raised:
        plmimage.Catalogue(path)
    assert raised.value.filename == str(path)
    assert path.read_bytes() == b"my notes, not a catalogue"


def test_names_that_are_no_utf8_come_and_go_as_os_gives_them(command, tmp_path):
    folder = tmp_path / "names"
    folder.mkdir()
    names = [b"bad\xff.png", b"bad\xfe.png", b"line\nbreak.png", b"plain.png"]
    for name in names:
        with open(os.path.join(os.fsencode(folder), name), "wb") as file:
            file.write(PHOTOS[0].read_bytes())
    path = tmp_path / "names.db"
    with plmimage.Catalogue(path) as catalogue:
        summary = catalogue.index([folder])
        assert (summary.read, summary.failures) == (len(names), [])
        found = catalogue.search({"red": 0})
        # Read back, by iteration and by path, as str with surrogateescape.
        held = sorted(os.fsencode(os.path.basename(image.path)) for image in catalogue)
        bad = os.path.join(os.fsencode(folder), names[0])
        assert bad in catalogue and os.fsencode(catalogue.get(bad).path) == bad
        assert catalogue.get(os.fsdecode(bad)).path == os.fsdecode(bad)
    assert held == sorted(names)
    assert sorted(os.fsencode(os.path.basename(hit)) for hit, _ in found) == sorted(names)
    # The command's JSON names them alike, as \udcXX escapes.
    searched = command("search", "--db", path, "--colour", "red:0", "--json", json_output=True)
    assert sorted(os.fsencode(os.path.basename(hit["file"])) for hit in searched["results"]) == sorted(names)


def test_prune_forgets_only_what_is_known_to_be_gone(tmp_path):
    folder = tmp_path / "photos"
    (folder / "sub").mkdir(parents=True)
    shutil.copy(PHOTOS[0], folder / "kept.png")
    shutil.copy(PHOTOS[0], folder / "sub" / "hidden.png")
    path = tmp_path / "prune.db"
    with plmimage.Catalogue(path) as catalogue:
        assert catalogue.index([folder]).read == 2
        # The subfolder cannot be entered: a loop of links where it stood.
        (folder / "sub").rename(tmp_path / "moved")
        (folder / "sub").symlink_to("sub")
        summary = catalogue.index([folder], prune=True)
        assert (summary.removed, summary.files) == (0, 2)
        assert [why for hidden, why in summary.failures if hidden.endswith("hidden.png")] == [
            "kept in the catalogue: cannot tell whether it is there: Too many levels of symbolic links"]
        (folder / "sub").unlink()
        (folder / "kept.png").unlink()
        summary = catalogue.index([folder], prune=True)
        assert (summary.removed, summary.files) == (2, 0)


def test_queries_read_a_catalogue_they_may_not_write(by_command, tmp_path):
    folder = tmp_path / "read-only"
    folder.mkdir()
    path = folder / "catalogue.db"
    shutil.copy(by_command, path)
    path.chmod(0o444)
    folder.chmod(0o555)
    try:
        before = path.read_bytes()
        with plmimage.Catalogue(path) as catalogue:
            assert catalogue.search({"red": 40})
        assert path.read_bytes() == before
    finally:
        folder.chmod(0o755)


def test_without_a_client_a_local_cluster_of_its_own_indexes(command, tmp_path):
    pytest.importorskip("distributed")
    import plmimage.dask

    command("index", "--db", tmp_path / "command.db", *PHOTOS)
    summary = plmimage.dask.index_catalogue(PHOTOS, tmp_path / "ours.db")
    assert (summary.read, summary.failures) == (len(PHOTOS), [])
    assert catalogue_rows(tmp_path / "ours.db") == catalogue_rows(tmp_path / "command.db")


@pytest.fixture
def fragile_workers():
    """Two worker processes whose scheduler gives up on a task the first time its worker dies."""
    distributed = pytest.importorskip("distributed")
    import dask

    with dask.config.set({"distributed.scheduler.allowed-failures": 0}), \
            distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                     dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        yield client


@pytest.mark.parametrize("failure, named", [
    ("exit", "its worker failed: KilledWorker: Attempted to run task"),
    ("raise", "its worker failed: RuntimeError: the reader broke"),
])
def test_a_file_that_fails_its_worker_is_the_one_file_lost(fragile_workers, tmp_path, failure, named):
    """A reader that kills its worker process, or raises, on one file: every
    other file is read and committed, and that file's row names the worker's
    exception."""
    import distributed
    import plmimage.dask

    folder = tmp_path / "photos"
    folder.mkdir()
    for photo in PHOTOS:
        shutil.copy(photo, folder)
    bad = folder / "fails-its-worker.png"
    shutil.copy(PHOTOS[0], bad)

    class FailOnOneFile(distributed.WorkerPlugin):
        """Gives each worker process (restarted ones too) a reader that fails on the bad file."""

        def setup(self, worker):
            import os
            import plmimage.dask as on_worker

            read = on_worker.read_rows

            def read_rows(work, colours):
                if any(item.path.endswith("fails-its-worker.png") for item in work):
                    if failure == "exit":
                        os._exit(1)
                    raise RuntimeError("the reader broke")
                return read(work, colours)

            on_worker.read_rows = read_rows

    fragile_workers.register_worker_plugin(FailOnOneFile(), name="fail-on-one-file")
    db = tmp_path / "catalogue.db"
    summary = plmimage.dask.index_catalogue([folder], db, client=fragile_workers, partition_size=2)
    assert (summary.read, summary.unreadable, summary.files) == (len(PHOTOS), 1, len(PHOTOS) + 1)
    [(path, error)] = summary.failures
    assert path == str(bad) and error.startswith(named), error
    with plmimage.Catalogue(db) as catalogue:
        assert sorted(image.path for image in catalogue if image.error is None) == sorted(
            str(folder / photo.name) for photo in PHOTOS)
        assert catalogue.get(bad).error == error


def test_a_run_stopped_by_an_exception_keeps_the_rows_it_took(monkeypatch, tmp_path):
    import plmimage._catalogue

    read = plmimage._catalogue.read_rows

    def read_rows(work, colours):
        if any(item.path.endswith(PHOTOS[-1].name) for item in work):
            raise RuntimeError("stopped")
        return read(work, colours)

    monkeypatch.setattr(plmimage._catalogue, "read_rows", read_rows)
    monkeypatch.setattr(plmimage._catalogue, "CHUNK_FILES", 1)
    db = tmp_path / "stopped.db"
    with plmimage.Catalogue(db) as catalogue:
        with pytest.raises(RuntimeError, match="stopped"):
            catalogue.index(PHOTOS, threads=1)
        assert sorted(image.path for image in catalogue) == [os.path.abspath(photo) for photo in PHOTOS[:-1]]


def test_threads_may_share_a_catalogue(by_command, inputs, tmp_path):
    files = [*PHOTOS, *sorted(path for path in inputs[-1].iterdir() if not path.name.startswith("."))]
    with plmimage.Catalogue(tmp_path / "shared.db") as catalogue:
        def index_one(path):
            catalogue.index([path], threads=1)
            return catalogue.search({"grey": 0})

        with ThreadPoolExecutor(4) as pool:
            list(pool.map(index_one, files * 3))
    assert catalogue_rows(tmp_path / "shared.db") == catalogue_rows(by_command)
