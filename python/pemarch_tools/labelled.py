"""Results as labelled arrays: an xarray Dataset for every kind of result file.

Coordinates carry their units (`range` and `depth` in m, `heading` in degrees,
`frequency` in Hz, `source_depth` in m, `element` counted from 1); `pressure` is the
complex pressure relative to the pressure at 1 m from the source and `tl` the
transmission loss -20 log10 |p| in dB re 1 m.  The values of the run's input file,
when it is given, are attributes of the Dataset.

The archive's coordinates are the values its runs stored (a heading counted from 0
to 360): a cell that no run wrote gets the middle of its cell on the axis of record 1
(the value named to `pemarch-archive create`, which centres the cells on the values
named), and `written` tells which cells hold results.
"""

from __future__ import annotations

import numpy as np
import xarray as xr

from . import results
from .case import Case
from .input_file import read_input

PRESSURE = {"long_name": "complex acoustic pressure relative to the pressure at 1 m from "
            "the source", "units": "1"}
TL = {"long_name": "transmission loss", "units": "dB", "comment": "-20 log10 |p|, re 1 m"}
COORDINATES = {
    "range": {"long_name": "range from the source", "units": "m"},
    "depth": {"long_name": "depth below the sea surface", "units": "m", "positive": "down"},
    "heading": {"long_name": "heading of the array line (0: pointing away from the source)",
                "units": "degree"},
    "element": {"long_name": "array element, counted from 1", "units": "1"},
    "frequency": {"long_name": "source frequency", "units": "Hz"},
    "source_depth": {"long_name": "source depth", "units": "m", "positive": "down"},
    "record": {"long_name": "record of the file, counted from 1", "units": "1"},
}


def _case(case) -> Case | None:
    if case is None or isinstance(case, Case):
        return case
    return read_input(case, check=False)


def case_attributes(case) -> dict:
    """The values of a case as Dataset attributes (NetCDF-safe: numbers and text)."""
    case = _case(case)
    if case is None:
        return {}
    return {
        "title": case.title, "run_mode": case.run_mode, "frequency_hz": case.freq,
        "source_depth_m": case.src_depth, "receiver_depth_m": case.rcv_depth,
        "range_max_m": case.range_max, "range_step_m": case.dr,
        "range_decimation": case.range_decim, "grid_depth_m": case.depth_max,
        "depth_step_m": case.depth_step, "depth_decimation": case.depth_decim,
        "plot_depth_m": case.depth_plot, "reference_sound_speed_m_s": case.c_ref,
        "rational_terms": case.np, "stability_constraints": case.n_stab,
        "stability_range_m": case.stab_range,
    }


def _dataset(variables: dict, coords: dict, case, source: str, **attrs) -> xr.Dataset:
    dataset = xr.Dataset(variables, coords=coords)
    for name in dataset.coords:
        dataset[name].attrs.update(COORDINATES.get(name, {}))
    dataset.attrs.update({"source": source, **attrs, **case_attributes(case)})
    return dataset


def _tl(pressure: np.ndarray) -> np.ndarray:
    return results.transmission_loss(pressure)


def tl_dataset(curve, case=None) -> xr.Dataset:
    return _dataset({"tl": ("range", np.asarray(curve.tl_db), TL)},
                    {"range": np.asarray(curve.range_m)}, case,
                    "pemarch transmission-loss file (unit 2, run mode 1)")


def field_dataset(field, case=None) -> xr.Dataset:
    return _dataset(
        {"pressure": (("range", "depth"), field.pressure, PRESSURE),
         "tl": (("range", "depth"), _tl(field.pressure), TL)},
        {"range": field.range_m, "depth": field.depth_m}, case,
        "pemarch field file (unit 3, run mode 1)")


def array_dataset(headings, case=None) -> xr.Dataset:
    """The headings of a run-mode-2 file on (heading, element)."""
    case = _case(case)
    counts = {len(h.pressure) for h in headings}
    if len(counts) > 1:
        raise ValueError(f"headings of different element counts {sorted(counts)}: "
                         "not the file of one run")
    count = counts.pop() if counts else (max(1, case.n_elem) if case else 0)
    # As the text gives them (8 significant digits), not rounded again.
    pressure = np.array([h.pressure for h in headings], dtype=np.complex128).reshape(-1, count)
    ranges = np.array([h.range_m for h in headings], dtype=np.float64).reshape(-1, count)
    attrs = {}
    if headings:
        attrs = {"range_end_m": headings[0].range_end_m,
                 "source_depth_m": headings[0].source_depth_m,
                 "elements": headings[0].n_elem}
    return _dataset(
        {"pressure": (("heading", "element"), pressure, PRESSURE),
         "tl": (("heading", "element"), _tl(pressure), TL),
         "element_range": (("heading", "element"), ranges,
                           {"long_name": "range of the element from the source", "units": "m"})},
        {"heading": np.array([h.heading_deg for h in headings], dtype=np.float64),
         "element": np.arange(1, count + 1)}, case,
        "pemarch array pressures (unit 3, run mode 2)", **attrs)


_STORED = {  # archive header entry of each stored value, and its unit
    "heading": (1, "degree"), "frequency": (2, "Hz"), "range": (3, "m"),
    "source_depth": (4, "m"),
}


def _axis_values(archive, stored: np.ndarray, axis: int, cells: np.ndarray) -> np.ndarray:
    """Per cell along `axis`, the value the records written in it stored, else `cells`."""
    written = archive.written
    others = tuple(k for k in range(4) if k != axis)
    values = cells.astype(np.float64).copy()
    masked = np.where(written, stored, np.nan)
    any_written = written.any(axis=others)
    for k in np.flatnonzero(any_written):
        slab = np.take(masked, k, axis=axis)
        values[k] = slab[~np.isnan(slab)][0]
    return values


def archive_dataset(archive, case=None) -> xr.Dataset:
    """The archive on (heading, frequency, source_depth, range, element)."""
    nh, nf, nd, nr = archive.header.shape[:4]
    heading_cells = np.arange(nh, dtype=np.float64) if nh > 1 else np.array([archive.grid[10]])
    stored = {name: archive.header[..., entry].astype(np.float64)
              for name, (entry, _) in _STORED.items()}
    stored["heading"] = np.mod(stored["heading"], 360.0) if nh > 1 else stored["heading"]
    coords = {
        "heading": _axis_values(archive, stored["heading"], 0, heading_cells),
        "frequency": _axis_values(archive, stored["frequency"], 1, _cells(archive.freq_axis, nf)),
        "source_depth": _axis_values(archive, stored["source_depth"], 2,
                                     _cells(archive.depth_axis, nd)),
        "range": _axis_values(archive, stored["range"], 3, 1000.0 * _cells(archive.range_axis, nr)),
        "element": np.arange(1, archive.n_elem + 1),
    }
    cells = ("heading", "frequency", "source_depth", "range")
    written = archive.written
    tl = np.where(written[..., None], _tl(archive.pressure), np.nan)
    variables = {
        "pressure": (cells + ("element",), archive.pressure, PRESSURE),
        "tl": (cells + ("element",), tl, TL),
        "written": (cells, written, {"long_name": "the cell holds the record of a run"}),
    }
    for name, (entry, unit) in _STORED.items():
        values = np.where(written, archive.header[..., entry].astype(np.float64), np.nan)
        variables[f"stored_{name}"] = (cells, values, {
            "long_name": f"{name.replace('_', ' ')} stored in the record", "units": unit})
    axes = {}
    for name, axis in (("range_km", archive.range_axis), ("frequency_hz", archive.freq_axis),
                       ("source_depth_m", archive.depth_axis)):
        axes.update({f"{name}_axis_first": axis.first, f"{name}_axis_last": axis.last,
                     f"{name}_axis_cells": axis.count})
    return _dataset(variables, coords, case, "pemarch results archive (run mode 3)",
                    heading_cells=archive.n_heading_cells, elements=archive.n_elem, **axes)


def _cells(axis, count: int) -> np.ndarray:
    return axis.centres()[:count]


def fallback_dataset(fallback, case=None) -> xr.Dataset:
    n, n_elem = fallback.pressure.shape
    coords = {"record": np.arange(1, n + 1), "element": np.arange(1, n_elem + 1)}
    for name, (entry, _) in _STORED.items():
        coords[name] = ("record", fallback.header[:, entry].astype(np.float64))
    return _dataset(
        {"pressure": (("record", "element"), fallback.pressure, PRESSURE),
         "tl": (("record", "element"), _tl(fallback.pressure), TL)},
        coords, case, "pemarch archive fallback file (run mode 3)", elements=n_elem)


def to_xarray(value, case=None) -> xr.Dataset:
    """The Dataset of what a reader returned (a list of headings included)."""
    if isinstance(value, results.TlCurve):
        return tl_dataset(value, case)
    if isinstance(value, results.Field):
        return field_dataset(value, case)
    if isinstance(value, results.Archive):
        return archive_dataset(value, case)
    if isinstance(value, results.Fallback):
        return fallback_dataset(value, case)
    if isinstance(value, list) and all(isinstance(h, results.ArrayHeading) for h in value):
        return array_dataset(value, case)
    raise TypeError(f"no Dataset for a {type(value).__name__}")
