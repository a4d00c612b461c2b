"""The exception for a file the library could not read or write."""


class FileError(OSError):
    """A file that could not be read or written; ``filename`` is its path.

    ``str()`` gives the command's message alone, which already names the file.
    """

    def __init__(self, message, filename):
        super().__init__(message)
        self.filename = filename

    def __str__(self):
        return self.args[0]

    def __reduce__(self):
        # Raised on a Dask worker, it travels back to the client by pickle.
        return type(self), (self.args[0], self.filename)
