"""Readers of the results archive of run mode 3 (ARYRESPd.res, fixed records, record 1
the grid of cells) and of its fallback file (ARYRESPs.res, appended unformatted
records, read in fallback_file).

The archive reader holds what the file holds, not what its axes declare: the written
records, each with its record number, read extent by extent (the holes of a sparse
file are skipped) and a bounded number of records at a time.  Arrays over the whole
grid of cells are made only when asked for, and refused when they would be larger
than `DENSE_LIMIT` bytes, so that an archive whose record 1 declares a huge grid
reads in time and memory proportional to the file.
"""

from __future__ import annotations

import dataclasses
import errno
import functools
import math
import os
import typing

import numpy as np

from .errors import FileFormatError
from .filekind import expect_known
from .limits import MAX_ELEMENTS
from .fallback_file import Fallback, OtherRecordsWarning, read_fallback  # noqa: F401
from .records import HEADER_BYTES, HEADER_REALS, complex_samples, header_reals

HEADING_CELLS = 360  # one-degree heading cells from 0 degrees, unless record 1 asks for one
DENSE_LIMIT = 2**31  # bytes: the largest arrays over the whole grid made on request
_CHUNK_BYTES = 2**23  # bytes of records read at a time



class Axis(typing.NamedTuple):
    """One axis of the archive's cells: cell k holds values from first + (k - 1) step
    up to first + k step (first and last are the lower edges of the first and the last
    cell, as record 1 stores them)."""

    first: float
    last: float
    count: int

    @property
    def step(self) -> float:
        return (self.last - self.first) / (self.count - 1) if self.count > 1 else 0.0

    def cell(self, value: float) -> int:
        """The cell (from 1) that the program stores `value` in: floor((value - first) /
        step) + 1 in double precision, the step formed first; every value on an axis of one
        cell. A cell outside 1..count means the program archives nothing for the value."""
        if self.count == 1:
            return 1
        step = (float(self.last) - float(self.first)) / (self.count - 1)
        return math.floor((float(value) - float(self.first)) / step) + 1

    def centres(self) -> np.ndarray:
        """The middle of every cell: the values named to `pemarch-archive create`, which
        centres the cells on them by default; the one cell of a single-cell axis is its
        first value."""
        if self.count == 1:
            return np.array([float(self.first)])
        return float(self.first) + (np.arange(self.count, dtype=np.float64) + 0.5) * self.step


def heading_cell(heading_deg: float, n_heading_cells: int) -> int:
    """The heading cell (from 1) of a heading: one-degree cells from 0 degrees, negative
    headings counted from 360; an axis of one cell takes every heading."""
    if n_heading_cells == 1:
        return 1
    heading = float(heading_deg)
    if heading < 0.0:
        heading += 360.0
    return math.floor(heading) + 1


@dataclasses.dataclass(eq=False)
class Archive:
    """A results archive: record 1 and the records that runs wrote.

    The written records are held as they stand in the file: `records` their numbers
    (from 2, ascending), `record_header` their 20 reals and `record_pressure` their
    element pressures.  `cells` gives the cell of each, and `shape` the grid of cells
    (headings, frequencies, source depths, ranges).

    `header`, `pressure` and `written` are arrays over the whole grid, indexed
    [heading, frequency, depth, range] (zero-based cells, the order of the records in
    the file), made on first use; unwritten cells hold zeros and `written` False.  An
    archive whose grid is too large for them (more than DENSE_LIMIT bytes) refuses
    them with a ValueError: use the per-record arrays instead.
    """

    grid: np.ndarray  # the 20 reals of record 1
    range_axis: Axis  # km
    freq_axis: Axis  # Hz
    depth_axis: Axis  # m
    n_heading_cells: int  # 1, or 360 one-degree cells from 0 degrees
    n_elem: int
    records: np.ndarray  # int64 (written,): record numbers, from 2
    record_header: np.ndarray  # float32 (written, 20)
    record_pressure: np.ndarray  # complex64 (written, n_elem)

    @property
    def shape(self) -> tuple[int, int, int, int]:
        """Cells on each axis: (headings, frequencies, source depths, ranges)."""
        return (self.n_heading_cells, self.freq_axis.count, self.depth_axis.count,
                self.range_axis.count)

    @property
    def n_records(self) -> int:
        """Records of the whole grid, record 1 included."""
        return 1 + math.prod(self.shape)

    @property
    def cells(self) -> np.ndarray:
        """The zero-based cell [heading, frequency, depth, range] of every written record."""
        _, nf, nd, nr = self.shape
        k = self.records - 2
        return np.stack([k // (nr * nd * nf), k // (nr * nd) % nf, k // nr % nd, k % nr],
                        axis=1)

    @property
    def written_cells(self) -> np.ndarray:
        """Cell numbers (from 1) [heading, frequency, depth, range] of the written
        records, in the order of the records."""
        return self.cells + 1

    def dense_bytes(self) -> int:
        """The size of `header` and `pressure` together."""
        return math.prod(self.shape) * (HEADER_BYTES + 8 * self.n_elem)

    def _dense(self, values: np.ndarray, fill=0) -> np.ndarray:
        size = self.dense_bytes()
        if size > DENSE_LIMIT:
            raise ValueError(
                f"the archive's grid has {math.prod(self.shape)} cells "
                f"({' x '.join(map(str, self.shape))}): {size / 2**30:.1f} GiB as arrays over "
                f"the grid, of which its file holds {len(self.records)} written records; use "
                "the per-record arrays (records, cells, record_header, record_pressure)")
        dense = np.full(self.shape + values.shape[1:], fill, dtype=values.dtype)
        dense[tuple(self.cells.T)] = values
        return dense

    @functools.cached_property
    def header(self) -> np.ndarray:
        """float32 (headings, freqs, depths, ranges, 20); zeros in unwritten cells."""
        return self._dense(self.record_header)

    @functools.cached_property
    def pressure(self) -> np.ndarray:
        """complex64 (headings, freqs, depths, ranges, n_elem); zeros in unwritten cells."""
        return self._dense(self.record_pressure)

    @functools.cached_property
    def written(self) -> np.ndarray:
        return self._dense(np.ones(len(self.records), dtype=bool), fill=False)

    @property
    def heading_deg(self) -> np.ndarray:
        return self.header[..., 1]

    @property
    def frequency_hz(self) -> np.ndarray:
        return self.header[..., 2]

    @property
    def range_m(self) -> np.ndarray:
        return self.header[..., 3]

    @property
    def source_depth_m(self) -> np.ndarray:
        return self.header[..., 4]

    def to_xarray(self, case=None):
        """A Dataset on (heading, frequency, source_depth, range, element); see `labelled`."""
        from .labelled import archive_dataset

        return archive_dataset(self, case)

    def record_number(self, heading_cell, freq_cell, depth_cell, range_cell) -> int:
        """The record (from 1) of a cell, cells counted from 1."""
        _, nf, nd, nr = self.shape
        cells_before = (depth_cell - 1) + nd * ((freq_cell - 1) + nf * (heading_cell - 1))
        return 1 + range_cell + nr * cells_before


def _integer_part(value) -> int:
    value = float(value)
    return math.trunc(value) if math.isfinite(value) and abs(value) < 2**31 else 0


def _data_extents(fd: int, size: int) -> list[tuple[int, int]]:
    """The byte ranges of the file that hold data: the holes of a sparse file are
    skipped where the file system tells them (SEEK_DATA), else the whole file."""
    if not hasattr(os, "SEEK_DATA"):
        return [(0, size)]
    extents, at = [], 0
    try:
        while at < size:
            start = os.lseek(fd, at, os.SEEK_DATA)
            end = min(os.lseek(fd, start, os.SEEK_HOLE), size)
            extents.append((start, end))
            at = end
    except OSError as error:
        if error.errno != errno.ENXIO:  # ENXIO: no data after `at`
            return [(0, size)]
    return extents


# The signature that pemarch-archive create writes after the 80-byte header of record 1
# (where runs neither read nor write): a magic text, the element count (int32) and a
# 32-bit FNV-1a checksum of the 92 bytes before it, so that it cannot occur by chance.
SIGNATURE_MAGIC = b"PEMARCH\x01"
SIGNED_BYTES = HEADER_BYTES + 16
_MIN_SIGNED_ELEMENTS = 2  # 8 n_elem bytes after the header hold the 16 of the signature


def _fnv1a(data: bytes) -> int:
    value = 2166136261
    for byte in data:
        value = ((value ^ byte) * 16777619) & 0xFFFFFFFF
    return value


def signed_element_count(first: bytes) -> int | None:
    """The element count that the signature in the first bytes of an archive gives, or
    None when they hold no valid signature."""
    if len(first) < SIGNED_BYTES or first[HEADER_BYTES:HEADER_BYTES + 8] != SIGNATURE_MAGIC:
        return None
    count = int.from_bytes(first[HEADER_BYTES + 8:HEADER_BYTES + 12], "little", signed=True)
    checksum = int.from_bytes(first[HEADER_BYTES + 12:SIGNED_BYTES], "little")
    if checksum != _fnv1a(first[:HEADER_BYTES + 12]):
        return None
    return count if _MIN_SIGNED_ELEMENTS <= count <= MAX_ELEMENTS else None


def _element_count(path, size: int, n_records: int) -> int:
    """The element count that the file's length gives: the count for which the file
    holds the whole grid, else the only count whose records fill the file exactly.
    Record 1's entries beyond its axes are not read for it: other tools may hold
    anything there."""
    fits = [n for n in range(MAX_ELEMENTS + 1)
            if size % (HEADER_BYTES + 8 * n) == 0 and size // (HEADER_BYTES + 8 * n) <= n_records]
    whole = [n for n in fits if size == n_records * (HEADER_BYTES + 8 * n)]
    if whole:
        return whole[0]
    if len(fits) == 1:
        return fits[0]
    if not fits:
        raise FileFormatError(
            path, None, f"{size} bytes fit no element count for the {n_records} records of "
            "its grid: cut short, or not of this grid")
    raise FileFormatError(
        path, None, f"{size} bytes hold fewer records than the {n_records} of its grid, and "
        f"fit records of {', '.join(map(str, fits))} elements: give n_elem")


def read_archive(path, n_elem=None, *, as_xarray=False, case=None) -> Archive:
    """Reads a results archive (ARYRESPd.res): records of 80 + 8 n_elem bytes, record 1
    the grid of cells.  Without `n_elem` the element count is that of the signature of
    `pemarch-archive create` in record 1, else it follows from the file's length: the
    count for which it holds every record of its grid, or the only count whose records
    fill it (an archive of another tool shorter than its grid may need `n_elem`).  Records
    beyond the end of a short file are not written.  With `as_xarray` a Dataset on
    (heading, frequency, source_depth, range, element)."""
    expect_known(path, "archive")
    with open(path, "rb") as file:
        size = os.fstat(file.fileno()).st_size
        first = file.read(SIGNED_BYTES)
        head = first[:HEADER_BYTES]
        if len(head) < HEADER_BYTES:
            raise FileFormatError(
                path, 1, f"cut short: {len(head)} bytes, record 1 needs {HEADER_BYTES}")
        grid = np.frombuffer(head, dtype="<f4").astype(np.float32)
        if _integer_part(grid[0]) != 1:
            raise FileFormatError(path, 1, f"no grid: the marker is {grid[0]}, expected 1")
        axes = []
        for k, name in ((1, "range"), (4, "frequency"), (7, "source-depth")):
            axis = Axis(float(grid[k]), float(grid[k + 1]), _integer_part(grid[k + 2]))
            if axis.count < 1:
                raise FileFormatError(path, 1, f"the {name} axis has {axis.count} cells")
            axes.append(axis)
        n_heading = 1 if _integer_part(grid[12]) == 1 else HEADING_CELLS
        n_records = 1 + math.prod((n_heading, axes[1].count, axes[2].count, axes[0].count))

        signed = signed_element_count(first)
        if n_elem is not None and not 0 <= n_elem <= MAX_ELEMENTS:
            raise ValueError(f"n_elem must lie in 0..{MAX_ELEMENTS}, not {n_elem}")
        if n_elem is not None and signed is not None and n_elem != signed:
            raise FileFormatError(path, 1, f"made for {signed} elements (its signature in "
                                  f"record 1), not {n_elem}")
        if n_elem is None:
            n_elem = signed if signed is not None else _element_count(path, size, n_records)
        record_bytes = HEADER_BYTES + 8 * n_elem
        full, rest = divmod(size, record_bytes)
        if rest or full != n_records:
            # A file that is exactly the whole grid for another count is that archive.
            other = [n for n in range(MAX_ELEMENTS + 1)
                     if size == n_records * (HEADER_BYTES + 8 * n) and n != n_elem]
            if other:
                raise FileFormatError(
                    path, None, f"{size} bytes are the {n_records} records of its grid "
                    f"for {other[0]} elements, not {n_elem}")
            if rest:
                raise FileFormatError(
                    path, full + 1, f"cut short: {rest} of {record_bytes} bytes "
                    f"(records of {n_elem} elements)")
            if full > n_records:
                raise FileFormatError(
                    path, None, f"{full} records of {n_elem} elements, but its grid needs "
                    f"{n_records}")
        records, headers, pressures = _written_records(file, size, record_bytes, n_elem)
    archive = Archive(grid, axes[0], axes[1], axes[2], n_heading, n_elem, records, headers,
                      pressures)
    return archive.to_xarray(case) if as_xarray else archive


def _written_records(file, size: int, record_bytes: int, n_elem: int):
    """The numbers, 20 reals and pressures of the records whose marker (entry 1) is
    not zero, read from the file's data extents a bounded slab at a time."""
    numbers, headers, pressures = [], [], []
    per_chunk = max(1, _CHUNK_BYTES // record_bytes)
    next_record = 1  # zero-based: record 1 (the grid) is not a data record
    for start, end in _data_extents(file.fileno(), size):
        first = max(next_record, start // record_bytes)
        stop = -(-end // record_bytes)
        for at in range(first, stop, per_chunk):
            count = min(per_chunk, stop - at)
            # pread: the extents were found by moving the descriptor's offset
            slab = np.frombuffer(os.pread(file.fileno(), count * record_bytes,
                                          at * record_bytes), dtype=np.uint8)
            slab = slab[: len(slab) // record_bytes * record_bytes].reshape(-1, record_bytes)
            marker = slab[:, :4].copy().view("<f4")[:, 0]
            keep = np.flatnonzero(marker != 0)
            if keep.size:
                numbers.append(at + keep + 1)
                headers.append(header_reals(slab[keep]))
                samples = complex_samples(slab[keep, HEADER_BYTES:])
                pressures.append(samples.reshape(len(keep), n_elem))
        next_record = max(next_record, stop)
    if not numbers:
        return (np.zeros(0, np.int64), np.zeros((0, HEADER_REALS), np.float32),
                np.zeros((0, n_elem), np.complex64))
    return (np.concatenate(numbers).astype(np.int64), np.concatenate(headers),
            np.concatenate(pressures))

