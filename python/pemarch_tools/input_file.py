"""Reads a pemarch input file into a Case: every record, the environment blocks included,
by the reading rules of the program (`free_format`)."""

from __future__ import annotations

from .case import Case, EnvironmentBlock
from .filekind import expect_known
from .free_format import Reader, case_field, line_fields, records  # noqa: F401

# The input of a run, as earlier versions of the toolkit named it.
RunInput = Case


def read_input(path, *, check: bool = True, program=None) -> Case:
    """Reads the input file at `path` into a Case (records 1 to 8 and every environment
    block).

    Raises FileFormatError naming the file, the record and its line when a record cannot
    be read as the program would read it.  `check` and `program` are handed to the
    Case: the plausibility check of `pemarch --check`, when the program is found.
    """
    expect_known(path, "input")
    with open(path, encoding="utf-8", errors="replace") as f:
        reader = Reader(path, f.read())
    fields = records(reader)
    fields["blocks"] = [EnvironmentBlock(**block) for block in fields["blocks"]]
    return Case(path=str(path), **fields, check=check, program=program)
