"""Readers and plots for the results of pemarch.

    from pemarch_tools import read_tl, read_field
    ranges, tl = read_tl("fort.2")
    field = read_field("fort.3", input_file="fort.1")   # field.range_m, .depth_m, .pressure

The readers need numpy; the plots (`python3 -m pemarch_tools.plot`) need matplotlib.
"""

from .errors import FileFormatError
from .input_file import RunInput, read_input
from .results import (
    Archive,
    ArrayHeading,
    Axis,
    Fallback,
    Field,
    TlCurve,
    output_ranges,
    read_archive,
    read_array_text,
    read_fallback,
    read_field,
    read_field_records,
    read_tl,
    transmission_loss,
)

__all__ = [
    "Archive", "ArrayHeading", "Axis", "Fallback", "Field", "FileFormatError", "RunInput",
    "TlCurve", "output_ranges", "read_archive", "read_array_text", "read_fallback",
    "read_field", "read_field_records", "read_input", "read_tl", "transmission_loss",
]
