"""The reader of the archive's fallback file (ARYRESPs.res): unformatted records that
every run without an archive appends, 80 + 8 n bytes each, n the element count of
the run that appended it.  Runs of different arrays append to one file, so the
records are walked by each one's own length fields and those of one count are read.
The file is read whole into memory, as the other unformatted readers do.
"""

from __future__ import annotations

import typing
import warnings

import numpy as np

from .errors import FileFormatError, OtherRecordsWarning
from .filekind import expect_known
from .limits import MAX_ELEMENTS
from .records import (HEADER_BYTES, HEADER_REALS, LENGTH, complex_samples, header_reals,
                      read_bytes, torn)


class Fallback(typing.NamedTuple):
    """The records of a fallback file (ARYRESPs.res), in the order they were appended."""

    header: np.ndarray  # float32 (records, 20)
    pressure: np.ndarray  # complex64 (records, n_elem)

    @property
    def heading_deg(self) -> np.ndarray:
        return self.header[:, 1]

    @property
    def frequency_hz(self) -> np.ndarray:
        return self.header[:, 2]

    @property
    def range_m(self) -> np.ndarray:
        return self.header[:, 3]

    @property
    def source_depth_m(self) -> np.ndarray:
        return self.header[:, 4]

    def to_xarray(self, case=None):
        """A Dataset on (record, element); see `labelled`."""
        from .labelled import fallback_dataset

        return fallback_dataset(self, case)


def _records_alike(data: np.ndarray, at: int, length: int) -> int:
    """How many whole records of `length` bytes (both length fields `length`) follow
    one another from byte `at`: looked at in blocks that double, so that a file of
    one count is read at numpy's pace and one of many short runs in time
    proportional to its records."""
    size = length + 8
    count, block = 0, 16
    while (k := min(block, (len(data) - at) // size)) > 0:
        body = data[at : at + k * size].reshape(k, size)
        heads = body[:, :4].copy().view(LENGTH)[:, 0]
        tails = body[:, size - 4 :].copy().view(LENGTH)[:, 0]
        bad = np.flatnonzero((heads != length) | (tails != length))
        if bad.size:
            return count + int(bad[0])
        count, at, block = count + k, at + k * size, 2 * block
    return count


def _elements_of(path, number: int, length: int) -> int:
    n_elem, odd = divmod(length - HEADER_BYTES, 8)
    if odd or not 0 <= n_elem <= MAX_ELEMENTS:
        raise FileFormatError(path, number, f"length field {length} fits no element count")
    return n_elem


def _fallback_runs(path, data: np.ndarray):
    """The fallback file walked from its start by each record's own length fields, as
    runs of whole records of one element count, (first byte, records, count) each, and
    the torn record that ends it, (its number, what is wrong), or None.  A length
    that fits no element count, or a closing length field that disagrees, is
    refused."""
    runs, at, number = [], 0, 1
    while at < len(data):
        if at + 4 > len(data):
            return runs, (number, "the file ends inside the length field")
        length = int(data[at : at + 4].view(LENGTH)[0])
        n_elem = _elements_of(path, number, length)
        count = _records_alike(data, at, length)
        if count == 0:
            if at + length + 8 > len(data):
                held = max(0, len(data) - at - 4)
                return runs, (number, f"cut short: the file ends after {held} of {length + 4} "
                                      "bytes")
            tail = int(data[at + length + 4 : at + length + 8].view(LENGTH)[0])
            raise FileFormatError(
                path, number, f"the closing length field {tail} does not match the opening {length}"
            )
        runs.append((at, count, n_elem))
        at, number = at + count * (length + 8), number + count
    return runs, None


def _records_text(count: int) -> str:
    return f"{count} record" + ("" if count == 1 else "s")


def skipped_text(path, n_elem: int, read: int, others: dict[int, int]) -> str:
    """The message of records of other counts skipped, as every reader words it."""
    counts = sorted(others)
    listed = (str(counts[0]) if len(counts) == 1 else
              ", ".join(map(str, counts[:-1])) + f" and {counts[-1]}")
    return (f"{path}: {_records_text(read)} of element count {n_elem} read, "
            f"{_records_text(sum(others.values()))} of element count"
            f"{'' if len(counts) == 1 else 's'} {listed} skipped")


def read_fallback(path, n_elem=None, *, strict=False, as_xarray=False, case=None) -> Fallback:
    """Reads a fallback file: unformatted records of 80 + 8 n bytes, n the element count
    of the run that appended each.  Every record is walked by its own length fields,
    and the records of one count are returned: `n_elem`, else the first record's;
    those of other counts are skipped with one `OtherRecordsWarning`.  With
    `as_xarray` a Dataset on (record, element)."""
    expect_known(path, "fallback")
    data = read_bytes(path)
    if n_elem is not None and not 0 <= n_elem <= MAX_ELEMENTS:
        raise ValueError(f"n_elem must lie in 0..{MAX_ELEMENTS}, not {n_elem}")
    if n_elem is None:
        if len(data) == 0:
            raise FileFormatError(path, None, "empty: no record to take the element count from")
        if len(data) < 4:
            raise FileFormatError(path, 1, "the file ends inside the length field")
        n_elem = _elements_of(path, 1, int(data[:4].view(LENGTH)[0]))
    runs, tear = _fallback_runs(path, data)
    chosen = [(at, count) for at, count, m in runs if m == n_elem]
    read = sum(count for _, count in chosen)
    header = np.empty((read, HEADER_REALS), np.float32)
    pressure = np.empty((read, n_elem), np.complex64)
    size, k = HEADER_BYTES + 8 * n_elem + 8, 0
    for at, count in chosen:
        body = data[at : at + count * size].reshape(count, size)[:, 4 : size - 4]
        header[k : k + count] = header_reals(body)
        pressure[k : k + count] = complex_samples(body[:, HEADER_BYTES:]).reshape(count, n_elem)
        k += count
    if tear:
        torn(path, strict, *tear, f"{read} whole records of {n_elem} elements")
    others: dict[int, int] = {}
    for _, count, m in runs:
        if m != n_elem:
            others[m] = others.get(m, 0) + count
    if others:
        warnings.warn(skipped_text(path, n_elem, read, others), OtherRecordsWarning,
                      stacklevel=2)
    fallback = Fallback(header, pressure)
    return fallback.to_xarray(case) if as_xarray else fallback
