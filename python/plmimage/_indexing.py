"""Indexing into a catalogue, the way ``plmimage index`` does it.

The files are found and compared with the catalogue here; each file that
changed is read into a row by ``_plmimage.read_row`` (anywhere: a thread
here, a Dask worker elsewhere), and the rows are written here, in batches,
each batch one transaction.
"""

import dataclasses
import os
import stat

from . import _plmimage

IMAGE_EXTENSIONS = (".png", ".jpg", ".jpeg")
# Rows per transaction: a killed run loses at most one batch.
BATCH_ROWS = 256


def catalogue_form(path):
    """Absolute and lexically normal, symbolic links left as named."""
    path = os.fsdecode(path)
    normal = os.path.normpath(os.path.join(os.getcwd(), path))
    # POSIX keeps a leading "//"; the catalogue does not.
    return "/" + normal.lstrip("/") if normal.startswith("//") else normal


NO_IMAGES = "no PNG or JPEG files (.png, .jpg, .jpeg) in this folder"


def _is_image_name(name):
    return os.path.splitext(name)[1].lower() in IMAGE_EXTENSIONS


def _images_below(folder, problems):
    """The image files below a folder as every command walks them: recursively,
    hidden files and folders left out, links to folders not entered."""
    files = []
    failed = []
    for parent, folders, names in os.walk(folder, onerror=failed.append):
        folders[:] = [name for name in folders if not name.startswith(".")]
        files.extend(os.path.join(parent, name) for name in names
                     if not name.startswith(".") and _is_image_name(name) and
                     os.path.isfile(os.path.join(parent, name)))
    for error in failed:
        problems.append((error.filename, f"cannot read this folder: {error.strerror}"))
    if not files and not failed:
        problems.append((folder, NO_IMAGES))
    return files


@dataclasses.dataclass
class Walk:
    files: list
    folders: list
    missing: list
    problems: list  # (path, why): folders that could not be read or hold no image


def walk_paths(paths, catalogue_path):
    """The image files under the paths, sorted, each once; the catalogue itself left out."""
    walk = Walk([], [], [], [])
    for given in paths:
        path = catalogue_form(given)
        if os.path.isdir(path):
            walk.folders.append(path)
            walk.files.extend(_images_below(path, walk.problems))
        elif os.path.exists(path):
            walk.files.append(path)
        else:
            walk.missing.append(path)
    own = catalogue_form(catalogue_path)
    walk.files = sorted(set(walk.files) - {own}, key=os.fsencode)
    return walk


@dataclasses.dataclass(frozen=True)
class Work:
    """One file to read: its stamp and what the catalogue knew of it."""

    path: str
    size: int
    modified_ns: int
    stored_hash: object  # None for a new file
    same_settings: bool

@dataclasses.dataclass(frozen=True)
class Settings:
    """What every file of a run is read with: the catalogue's keys for the
    colour options and the signature settings, and the colour options
    themselves (background, tolerance, table as record tuples or None)."""

    colour_key: int
    signature_key: int
    parameters: tuple
    colours: tuple


def read_rows(work, settings):
    """The rows of some files; a file that fails outright gives a row with its error."""
    rows = []
    for item in work:
        try:
            rows.append(_plmimage.read_row(item.path, item.size, item.modified_ns, item.stored_hash,
                                           item.same_settings, settings.colour_key, settings.signature_key,
                                           *settings.colours))
        except Exception as error:  # noqa: BLE001 - every failure belongs in the file's row
            rows.append(error_row(item, settings, error))
    return rows


def error_row(item, settings, error):
    """The row of a file that could not be read at all (out of memory, a lost worker)."""
    message = str(error) or type(error).__name__
    return ("image", item.path, item.size, item.modified_ns, "", settings.colour_key, settings.signature_key,
            message, 0, 0, 0, 0, [], [], None, tuple(settings.parameters))


@dataclasses.dataclass
class IndexSummary:
    """What an indexing run did. ``failures`` are (path, error) pairs."""

    read: int = 0
    unchanged: int = 0
    unreadable: int = 0
    removed: int = 0
    files: int = 0
    failures: list = dataclasses.field(default_factory=list)


class Plan:
    """The files of an indexing run that must be read, and the writing of their rows.

    ``work`` lists the files to read; give their rows (from :func:`read_rows`)
    to :meth:`add_rows` in any order, then call :meth:`finish`.
    """

    def __init__(self, store, paths, prune, colours):
        self.store = store
        self.settings = Settings(*store.settings(*colours), colours)
        self.summary = IndexSummary()
        self._walk = walk_paths(paths, store.path)
        self._prune = prune
        for path in self._walk.missing:
            if not prune:
                self.summary.failures.append((path, "no such file or folder"))
        for path, why in self._walk.problems:
            # A folder left empty is no fault when its entries are to be pruned.
            if not (prune and why == NO_IMAGES):
                self.summary.failures.append((path, why))
        self._stored = store.stored_files()
        self.work = []
        for path in self._walk.files:
            try:
                info = os.stat(path)
            except OSError:
                self.summary.failures.append((path, "it went away"))
                continue
            known = self._stored.get(path)
            same_settings = known is not None and known[3:5] == (self.settings.colour_key, self.settings.signature_key)
            # A file whose bytes could not be read at all has no hash: it is tried again.
            if (known is not None and known[:2] == (info.st_size, info.st_mtime_ns) and same_settings
                    and (not known[5] or known[2])):
                if known[5]:
                    self._unreadable(path, known[5])  # as recorded, not read again
                else:
                    self.summary.unchanged += 1
                continue
            self.work.append(Work(path, info.st_size, info.st_mtime_ns, known and known[2], same_settings))
        self._pending_rows = []

    def add_rows(self, rows):
        """Takes rows as they come back; writes them a batch at a time."""
        for row in rows:
            self._count(row)
            self._pending_rows.append(row)
            if len(self._pending_rows) >= BATCH_ROWS:
                self._flush()

    def _count(self, row):
        if row[0] == "restamp":
            recorded_error = self._stored[row[1]][5]
            if recorded_error:
                self._unreadable(row[1], recorded_error)  # the same content as recorded
            else:
                self.summary.unchanged += 1
            return
        if tuple(row[15]) != tuple(self.settings.parameters):
            raise ValueError(f"'{row[1]}' was read with Signature2D* settings {tuple(row[15])}, not this "
                             f"process's {tuple(self.settings.parameters)}: give every worker the same environment")
        if row[7]:
            self._unreadable(row[1], row[7])
        else:
            self.summary.read += 1

    def _known_gone(self, path):
        """Only a file the system says is not there is forgotten; one that cannot be seen is kept, and named."""
        try:
            os.lstat(path)
        except (FileNotFoundError, NotADirectoryError):
            return True
        except OSError as error:
            self.summary.failures.append((path, f"kept in the catalogue: cannot tell whether it is there: "
                                                f"{error.strerror}"))
            return False
        self.summary.failures.append((path, "kept in the catalogue: it is there, but its folder could not be read"))
        return False

    def _unreadable(self, path, error):
        self.summary.unreadable += 1
        self.summary.failures.append((path, error))

    def _flush(self, removed=()):
        if self._pending_rows or removed:
            self.store.write_rows(self._pending_rows, list(removed))
        self._pending_rows = []

    def finish(self):
        """Writes what is left and, with prune, drops what is gone; returns the summary."""
        self._flush()
        if self._prune:
            present = set(self._walk.files)
            roots = self._walk.folders + self._walk.missing
            unseen = [path for path in self._stored if path not in present and
                      any(path == root or path.startswith(root.rstrip("/") + "/") for root in roots)]
            gone = [path for path in unseen if self._known_gone(path)]
            for start in range(0, len(gone), BATCH_ROWS):
                self._flush(gone[start:start + BATCH_ROWS])
            self.summary.removed = len(gone)
        # As ``plmimage index``: the neighbour lists made for what is stored now.
        self.store.refresh_neighbours()
        self.summary.files = self.store.image_count()
        return self.summary

