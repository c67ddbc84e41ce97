"""Results as labelled arrays: an xarray Dataset for every kind of result file.

Coordinates carry their units and CF attributes (`range` and `depth` in m with their
`axis`, `heading` in degrees, `frequency` in Hz, `source_depth` in m, `element`
counted from 1); `pressure` is the complex pressure relative to the pressure at 1 m
from the source and `tl` the transmission loss -20 log10 |p| in dB re 1 m, NaN where
the pressure is zero (the surface) and TL has no value.  The run's frequency, source
and receiver depth are scalar coordinates where the file is of one run; the values
of the run's input file, when it is given, are attributes of the Dataset, and
`environment(case)` gives its bathymetry and profiles as variables.

The archive's coordinates are the values its runs stored (a heading counted from 0
to 360): a cell that no run wrote gets the middle of its cell on the axis of record 1
(the value named to `pemarch-archive create`, which centres the cells on the values
named), and `written` tells which cells hold results.  The input file given with an
archive (the template of a sweep) lends its values but not its frequency and source
depth, which are the archive's axes.

This module reads result objects by their fields only: it imports no reader.
"""

from __future__ import annotations

import numpy as np
import xarray as xr

from .case import Case
from .input_file import read_input
from .records import transmission_loss

PRESSURE = {"long_name": "complex acoustic pressure relative to the pressure at 1 m from "
            "the source", "units": "1"}
TL = {"long_name": "transmission loss", "units": "dB",
      "comment": "-20 log10 |p|, re 1 m; NaN where the pressure is zero"}
COORDINATES = {
    "range": {"long_name": "range from the source", "units": "m", "axis": "X"},
    "depth": {"long_name": "depth below the sea surface", "units": "m", "positive": "down",
              "standard_name": "depth", "axis": "Z"},
    "heading": {"long_name": "heading of the array line (0: pointing away from the source)",
                "units": "degree"},
    "element": {"long_name": "array element, counted from 1", "units": "1"},
    "frequency": {"long_name": "source frequency", "units": "Hz"},
    "source_depth": {"long_name": "source depth below the sea surface", "units": "m",
                     "positive": "down"},
    "receiver_depth": {"long_name": "receiver depth below the sea surface", "units": "m",
                       "positive": "down"},
    "record": {"long_name": "record of the file, counted from 1", "units": "1"},
    "receiver_range": {"long_name": "range from the source", "units": "m"},
}
# What an archive holds on its own axes: a template's values for them would mislabel it.
_AXIS_ATTRIBUTES = ("frequency_hz", "source_depth_m")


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


def _run_scalars(case, **known) -> dict:
    """Scalar coordinates of a file of one run: frequency, source and receiver depth,
    from the file where it holds them (`known`), else from the case."""
    case = _case(case)
    values = {}
    if case is not None:
        values = {"frequency": case.freq, "source_depth": case.src_depth,
                  "receiver_depth": case.rcv_depth}
    values.update({k: v for k, v in known.items() if v is not None})
    return {name: ((), np.float64(value)) for name, value in values.items()}


def _dataset(variables: dict, coords: dict, case, source: str, drop=(), **attrs) -> xr.Dataset:
    dataset = xr.Dataset(variables, coords=coords)
    for name in dataset.coords:
        dataset[name].attrs.update(COORDINATES.get(name, {}))
    values = {k: v for k, v in case_attributes(case).items() if k not in drop}
    dataset.attrs.update({"source": source, **attrs, **values})
    return dataset


def _tl(pressure: np.ndarray) -> np.ndarray:
    """TL of the pressures, NaN where the pressure is zero and TL has no value."""
    tl = transmission_loss(pressure)
    return np.where(np.isfinite(tl), tl, np.nan)


def tl_dataset(curve, case=None) -> xr.Dataset:
    return _dataset({"tl": ("range", np.asarray(curve.tl_db), TL)},
                    {"range": np.asarray(curve.range_m), **_run_scalars(case)}, case,
                    "pemarch transmission-loss file (unit 2, run mode 1)")


def field_dataset(field, case=None) -> xr.Dataset:
    return _dataset(
        {"pressure": (("range", "depth"), field.pressure, PRESSURE),
         "tl": (("range", "depth"), _tl(field.pressure), TL)},
        {"range": field.range_m, "depth": field.depth_m, **_run_scalars(case)}, case,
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
        attrs = {"range_end_m": headings[0].range_end_m, "elements": headings[0].n_elem}
    source_depth = headings[0].source_depth_m if headings else None
    return _dataset(
        {"pressure": (("heading", "element"), pressure, PRESSURE),
         "tl": (("heading", "element"), _tl(pressure), TL),
         "element_range": (("heading", "element"), ranges,
                           {"long_name": "range of the element from the source", "units": "m"})},
        {"heading": np.array([h.heading_deg for h in headings], dtype=np.float64),
         "element": np.arange(1, count + 1), **_run_scalars(case, source_depth=source_depth)},
        case, "pemarch array pressures (unit 3, run mode 2)", **attrs)


_STORED = {  # archive header entry of each stored value, and its unit
    "heading": (1, "degree"), "frequency": (2, "Hz"), "range": (3, "m"),
    "source_depth": (4, "m"),
}


def _axis_values(archive, entry: int, axis: int, cells: np.ndarray, wrap=False) -> np.ndarray:
    """Per cell along `axis`, the value that the first record written in it stored,
    else `cells` (the middle of the cell)."""
    values = cells.astype(np.float64).copy()
    stored = archive.record_header[:, entry].astype(np.float64)
    if wrap:
        stored = np.mod(stored, 360.0)
    along = archive.cells[:, axis]
    first = np.unique(along, return_index=True)
    values[first[0]] = stored[first[1]]
    return values


def archive_dataset(archive, case=None) -> xr.Dataset:
    """The archive on (heading, frequency, source_depth, range, element)."""
    nh, nf, nd, nr = archive.shape
    heading_cells = np.arange(nh, dtype=np.float64) if nh > 1 else np.array([archive.grid[10]])
    coords = {
        "heading": _axis_values(archive, 1, 0, heading_cells, wrap=nh > 1),
        "frequency": _axis_values(archive, 2, 1, _cells(archive.freq_axis, nf)),
        "source_depth": _axis_values(archive, 4, 2, _cells(archive.depth_axis, nd)),
        "range": _axis_values(archive, 3, 3, 1000.0 * _cells(archive.range_axis, nr)),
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
                    drop=_AXIS_ATTRIBUTES, heading_cells=archive.n_heading_cells,
                    elements=archive.n_elem, **axes)


def archive_records_dataset(archive, case=None) -> xr.Dataset:
    """The written records of an archive on (record, element), each with its cell and
    the values it stored: what the file holds, whatever the size of its grid."""
    coords = {"record": archive.records, "element": np.arange(1, archive.n_elem + 1)}
    for name, (entry, _) in _STORED.items():
        coords[name] = ("record", archive.record_header[:, entry].astype(np.float64))
    for k, name in enumerate(("heading", "frequency", "source_depth", "range")):
        coords[f"{name}_cell"] = ("record", archive.cells[:, k] + 1,
                                  {"long_name": f"{name.replace('_', ' ')} cell, from 1",
                                   "units": "1"})
    return _dataset(
        {"pressure": (("record", "element"), archive.record_pressure, PRESSURE),
         "tl": (("record", "element"), _tl(archive.record_pressure), TL)},
        coords, case, "pemarch results archive (run mode 3), its written records",
        drop=_AXIS_ATTRIBUTES, elements=archive.n_elem,
        cells=" x ".join(map(str, archive.shape)))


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
        coords, case, "pemarch archive fallback file (run mode 3)", drop=_AXIS_ATTRIBUTES,
        elements=n_elem)


_PROFILE_VARIABLES = {  # Case field: (variable, depth variable, attributes)
    "water": ("water_sound_speed", "water_sound_speed_depth",
              {"long_name": "water sound speed", "units": "m s-1",
               "standard_name": "speed_of_sound_in_sea_water"}),
    "bottom_speed": ("bottom_sound_speed", "bottom_sound_speed_depth",
                     {"long_name": "bottom sound speed", "units": "m s-1"}),
    "bottom_density": ("bottom_density", "bottom_density_depth",
                       {"long_name": "bottom density relative to water", "units": "1"}),
    "bottom_attenuation": ("bottom_attenuation", "bottom_attenuation_depth",
                           {"long_name": "bottom attenuation", "units": "dB per wavelength"}),
}


def environment(case) -> xr.Dataset:
    """The environment of an input file as variables: the bathymetry, the range from
    which each block applies, and every profile of every block, its points on a
    dimension of their own (NaN beyond a block's last point)."""
    case = _case(case)
    points = case.bathymetry
    variables = {
        "bathymetry_range": ("bathymetry_point", points[:, 0].astype(np.float64),
                             {"long_name": "range of the bathymetry point", "units": "m"}),
        "bathymetry_depth": ("bathymetry_point", points[:, 1].astype(np.float64),
                             {"long_name": "seafloor depth", "units": "m", "positive": "down",
                              "standard_name": "sea_floor_depth_below_sea_surface"}),
        "block_range": ("block", np.array(case.block_ranges, dtype=np.float64),
                        {"long_name": "range from which the environment block applies",
                         "units": "m"}),
    }
    for field, (name, depth_name, attrs) in _PROFILE_VARIABLES.items():
        profiles = [getattr(block, field) for block in case.blocks]
        size = max(len(p) for p in profiles)
        depth = np.full((len(profiles), size), np.nan)
        value = np.full((len(profiles), size), np.nan)
        for k, profile in enumerate(profiles):
            depth[k, : len(profile)] = profile[:, 0]
            value[k, : len(profile)] = profile[:, 1]
        below = "the sea surface" if field == "water" else "the seafloor"
        dim = f"{field}_point"
        variables[depth_name] = (("block", dim), depth, {
            "long_name": f"depth of the {attrs['long_name']} point below {below}",
            "units": "m", "positive": "down"})
        variables[name] = (("block", dim), value, attrs)
    return xr.Dataset(variables)


def to_xarray(value, case=None) -> xr.Dataset:
    """The Dataset of what a reader returned (a list of headings included)."""
    if isinstance(value, list):
        return array_dataset(value, case)
    convert = getattr(value, "to_xarray", None)
    if convert is None:
        raise TypeError(f"no Dataset for a {type(value).__name__}")
    return convert(case)
