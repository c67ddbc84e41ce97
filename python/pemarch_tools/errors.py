"""The exceptions and warnings of the toolkit.

`FileFormatError` is raised by the readers for a file they cannot read as pemarch
wrote it (`WrongFileError` for a file of another kind); `CaseError` by a `Case`
whose fields the program could not read; `RunError` by `run()` for a run that the
program refused or that ended in a diagnostic.  `TornRecordWarning` tells that a
reader dropped the torn last record of a file cut short; `CaseWarning` carries a
plausibility warning of `pemarch --check`, and `NotCheckedWarning` says that a case
could not be checked; `MarchWarning` a warning of the march itself (a rational step
that amplifies, a field that grows), after which the run went on; `ArchiveWarning` a
warning about the archive (a value on a cell edge, an archive that cannot be
written).
"""


class FileFormatError(ValueError):
    """A file that does not hold what its reader expects.

    The message names the file and, where one is at fault, the record (records are
    numbered from 1 in the order they stand in the file, or named by the reader of
    the input file, e.g. "record 5 (rational line), line 5"); `path` and `record`
    keep them for callers that want to handle the error themselves.
    """

    def __init__(self, path, record, message):
        if record is None:
            where = f"{path}"
        elif isinstance(record, str):
            where = f"{path}: {record}"
        else:
            where = f"{path}: record {record}"
        super().__init__(f"{where}: {message}")
        self.path = str(path)
        self.record = record


class WrongFileError(FileFormatError):
    """A file of another kind than the one asked for (a run-mode-2 text given as a
    field file, say); `kind` is what the file holds, or None when it is no pemarch
    file at all."""

    def __init__(self, path, kind, message):
        super().__init__(path, None, message)
        self.kind = kind


class CaseError(ValueError):
    """A case that cannot be written as an input file the program reads, or that the
    program refuses; the message names the field (and the program's own words when
    it is the program that refuses)."""

    def __init__(self, field, message):
        super().__init__(f"{field}: {message}" if field else message)
        self.field = field


class CaseWarning(UserWarning):
    """A plausibility warning about a case, in the words of `pemarch --check`."""


class NotCheckedWarning(CaseWarning):
    """A case that could not be checked by `pemarch --check`: no program was found, or
    the one found has no --check; the message says which, and where it looked."""


class MarchWarning(UserWarning):
    """The program warned that its march amplifies (the rational step, or a field
    that grew along the march), in its own words; the results were written, but are
    not to be trusted as they stand."""


class ArchiveWarning(UserWarning):
    """The program warned about the archive, in its own words: a value of the run
    (frequency, range or source depth) lies within rounding of an edge of its archive
    cell (the record was written in the cell the program's rule gives), or the archive
    exists but cannot be written (the records went to the fallback file)."""


class TornRecordWarning(UserWarning):
    """The last record of a file is torn (the run that wrote it was interrupted, or
    the file was cut short): the reader returned the whole records before it."""


class OtherRecordsWarning(UserWarning):
    """A fallback file holds records of several element counts (runs of different
    arrays appended to one file): the reader returned the records of one count, and
    the message names how many of which other counts it skipped."""


class RunError(RuntimeError):
    """A run that did not give results: refused with a console message, or ended by
    a diagnostic or a signal.  `status` is the exit status (negative: the signal),
    `console` and `stderr` what the program printed, `workdir` where it ran."""

    def __init__(self, message, *, status, console, stderr, workdir):
        super().__init__(message)
        self.status = status
        self.console = console
        self.stderr = stderr
        self.workdir = workdir


class ProgramNotFoundError(FileNotFoundError):
    """No pemarch program where the toolkit looked for it; the message says where."""
