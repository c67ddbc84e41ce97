"""Record primitives shared by every reader: unformatted records checked field by
field, single-precision complex data, the 20-real block that opens every archive
record, and the rule for a torn last record (the whole records before it, with a
warning, or refused when strict).

This module knows bytes only: it imports no reader, no result type and no Dataset
code, so that every other module can build on it."""

from __future__ import annotations

import warnings

import numpy as np

from .errors import FileFormatError, TornRecordWarning

LENGTH = np.dtype("<i4")  # the 4-byte little-endian length fields of unformatted records
HEADER_REALS = 20  # the block of 20 reals that opens every archive record
HEADER_BYTES = 4 * HEADER_REALS


def transmission_loss(pressure) -> np.ndarray:
    """TL in dB re 1 m of complex pressures: -20 log10 |p|; a zero pressure gives inf."""
    with np.errstate(divide="ignore"):
        return -20.0 * np.log10(np.abs(np.asarray(pressure, dtype=np.complex128)))


def torn(path, strict: bool, record: int, detail: str, kept: str) -> None:
    """A torn last record: refused when `strict`, else a warning that it was dropped."""
    if strict:
        raise FileFormatError(path, record, detail)
    warnings.warn(f"{path}: record {record} is torn ({detail}): returning the {kept} "
                  "before it (strict=True refuses the file)", TornRecordWarning, stacklevel=3)


def fixed_records(path, data: np.ndarray, start: int, length: int, first: int,
                  what: str, strict: bool = True) -> np.ndarray:
    """The data of the unformatted records of `length` bytes from byte `start` to the
    end of `data`, as a (records, length) byte array.  `first` is the number of the
    first of them in the file.  A last record that the file cuts short is torn."""
    size = length + 8
    count, rest = divmod(len(data) - start, size)
    body = data[start : start + count * size].reshape(count, size)
    heads = body[:, :4].copy().view(LENGTH)[:, 0]
    tails = body[:, size - 4 :].copy().view(LENGTH)[:, 0]
    bad = np.flatnonzero((heads != length) | (tails != length))
    if rest:
        bad = np.append(bad, count)  # the record cut short at the end
    if bad.size:
        k = int(bad[0])
        number = first + k
        at = start + k * size
        kept = f"{k} whole records"
        if at + 4 > len(data):
            torn(path, strict, number, "the file ends inside the length field", kept)
            return body[:k, 4 : 4 + length]
        head = int(data[at : at + 4].view(LENGTH)[0])
        if head != length:
            raise FileFormatError(
                path, number, f"length field {head}, expected {length} ({what})"
            )
        if at + size > len(data):
            held = max(0, len(data) - at - 4)
            torn(path, strict, number,
                 f"cut short: the file ends after {held} of {length + 4} bytes", kept)
            return body[:k, 4 : 4 + length]
        tail = int(data[at + size - 4 : at + size].view(LENGTH)[0])
        raise FileFormatError(
            path, number, f"the closing length field {tail} does not match the opening {length}"
        )
    return body[:, 4 : 4 + length]


def read_bytes(path) -> np.ndarray:
    return np.fromfile(path, dtype=np.uint8)


def complex_samples(data: np.ndarray) -> np.ndarray:
    """Bytes holding (real, imaginary) single-precision pairs, as complex64 rows."""
    return np.ascontiguousarray(data).view("<c8").astype(np.complex64)


def header_reals(data: np.ndarray) -> np.ndarray:
    """Rows of bytes that open with the 20-real block, as float32 rows of 20."""
    return np.ascontiguousarray(data[..., :HEADER_BYTES]).view("<f4").astype(np.float32)
