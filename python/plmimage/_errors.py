"""The exceptions for a file the library could not read or write.

Every one is a :class:`FileError`; those whose cause Python has a built-in
exception for are that exception too, so ``except FileNotFoundError`` works
as it does for ``open()``.
"""

import errno as errnos
import os
import stat


class FileError(OSError):
    """A file that could not be read or written; ``filename`` is its path and
    ``errno`` the error number of the cause, when there is one (else None).

    ``str()`` gives the command's message alone, which already names the file.
    """

    def __init__(self, message, filename, errno=None):
        if errno is None:
            super().__init__(message)
        else:
            super().__init__(errno, message)
        self.filename = filename
        self.message = message

    def __str__(self):
        return self.message

    def __reduce__(self):
        # Raised on a Dask worker, it travels back to the client by pickle.
        return type(self), (self.message, self.filename, self.errno)


class MissingFileError(FileError, FileNotFoundError):
    """A file or folder that does not exist (ENOENT)."""


class FilePermissionError(FileError, PermissionError):
    """A file the process may not read or write (EACCES, EPERM)."""


class IsAFolderError(FileError, IsADirectoryError):
    """A folder where a file was wanted (EISDIR)."""


_CLASSES = {errnos.ENOENT: MissingFileError, errnos.ENOTDIR: MissingFileError, errnos.EACCES: FilePermissionError,
            errnos.EPERM: FilePermissionError, errnos.EISDIR: IsAFolderError}


def _read_errno(path):
    """Why a file the library could not read cannot be read, as far as the file system says."""
    try:
        info = os.stat(path)
    except OSError as error:
        return error.errno
    except ValueError:  # a path no file system holds
        return None
    if stat.S_ISDIR(info.st_mode):
        return errnos.EISDIR
    if not os.access(path, os.R_OK):
        return errnos.EACCES
    return None  # there and readable: its content is at fault


def file_error(message, filename, errno=None, reading=True):
    """The FileError for ``message``; for a read whose cause is not known, the
    file system is asked (a missing file, a folder, no permission)."""
    if errno is None and reading:
        errno = _read_errno(filename)
    return _CLASSES.get(errno, FileError)(message, filename, errno)
