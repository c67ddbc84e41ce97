"""The one exception the readers raise for a file they cannot read as pemarch wrote it."""


class FileFormatError(ValueError):
    """A file that does not hold what its reader expects.

    The message names the file and, where one is at fault, the record (records are
    numbered from 1 in the order they stand in the file); `path` and `record` keep
    them for callers that want to handle the error themselves.
    """

    def __init__(self, path, record, message):
        where = f"{path}: record {record}" if record is not None else f"{path}"
        super().__init__(f"{where}: {message}")
        self.path = str(path)
        self.record = record
