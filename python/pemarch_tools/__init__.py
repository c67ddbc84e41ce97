"""The Python toolkit of pemarch: cases written and run from Python, readers of every
result file (numpy arrays or xarray Datasets), export to NetCDF, MATLAB and CSV, and
plots.

    from pemarch_tools import Case, read_input, run, read_tl, read_field
    case = read_input("examples/pekeris/input.txt")
    results = run(case.replace(range_max=2000))
    results.to_xarray()                          # range (m), depth (m), pressure, tl
    ranges, tl = read_tl("fort.2")
    field = read_field("fort.3", input_file="fort.1", as_xarray=True)

It needs numpy (and scipy, matplotlib, xarray and netCDF4 for the export and the
plots): on Debian, the packages that the project's .ci/packages.txt marks "toolkit",
for /usr/bin/python3; a Python without numpy is told which.
"""

from ._requirements import require_numpy as _require_numpy

_require_numpy()

from ._release import release as _release  # noqa: E402
from .case import Case, EnvironmentBlock  # noqa: E402
from .errors import (  # noqa: E402
    ArchiveWarning,
    CaseError,
    CaseWarning,
    FileFormatError,
    MarchWarning,
    NotCheckedWarning,
    OtherRecordsWarning,
    ProgramNotFoundError,
    RunError,
    TornRecordWarning,
    WrongFileError,
)
from .filekind import file_kind  # noqa: E402
from .input_file import RunInput, read_input  # noqa: E402
from .program import check_case, find_program, program_version  # noqa: E402
from .results import (  # noqa: E402
    Archive,
    ArrayHeading,
    Axis,
    Fallback,
    Field,
    TlCurve,
    heading_cell,
    output_ranges,
    read_archive,
    read_array_text,
    read_fallback,
    read_field,
    read_field_records,
    read_tl,
    transmission_loss,
)
from .run import Results, run  # noqa: E402

__version__ = _release()


def to_xarray(value, case=None):
    """The xarray Dataset of what a reader returned (see `pemarch_tools.labelled`)."""
    from .labelled import to_xarray as convert

    return convert(value, case)


__all__ = [
    "Archive", "ArchiveWarning", "ArrayHeading", "Axis", "Case", "CaseError", "CaseWarning", "EnvironmentBlock",
    "Fallback", "Field", "FileFormatError", "MarchWarning", "NotCheckedWarning", "OtherRecordsWarning",
    "ProgramNotFoundError", "Results", "RunError",
    "RunInput", "TlCurve", "TornRecordWarning", "WrongFileError", "__version__", "check_case",
    "file_kind", "find_program", "heading_cell", "output_ranges", "program_version", "read_archive",
    "read_array_text", "read_fallback", "read_field", "read_field_records", "read_input",
    "read_tl", "run", "to_xarray", "transmission_loss",
]
