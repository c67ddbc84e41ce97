"""The figures of a run's transmission loss and field: TL against range at the
receiver, the TL image over range and depth with the seafloor and the source, TL
against depth at one range, and several runs compared on one axis or one colour
scale."""

from __future__ import annotations

import numpy as np
from matplotlib.figure import Figure

from . import figure_style as style
from .errors import FileFormatError
from .results import read_field, read_tl


def plot_tl(paths, output=None, title=None, labels=None, case=None, size=None,
            dpi=None) -> Figure:
    """TL against range (km) of one or more transmission-loss files; the title gives the
    frequency, source and receiver depth when the run's input (`case`) is given."""
    case = style.case_of(case) if case is not None else None
    figure = style.new_figure((8, 4.5), size)
    axes = figure.add_subplot()
    labels = list(labels) if labels else [str(p) for p in paths]
    for path, label in zip(paths, labels):
        ranges, tl = read_tl(path)
        if len(ranges) == 0:
            raise FileFormatError(path, None, "holds no transmission-loss record")
        axes.plot(ranges / 1000.0, tl, linewidth=0.8, label=label)
    axes.set_xlabel("range (km)")
    axes.set_ylabel(style.TL_LABEL)
    axes.set_xlim(left=0)
    axes.invert_yaxis()
    axes.grid(True, alpha=0.3)
    if len(paths) > 1:
        style.legend_below(axes, ncol=min(len(paths), 3))
    if title is None:
        title = "Transmission loss at the receiver"
        if case is not None:
            title = (f"{case.title}\nTL at the receiver at {case.rcv_depth:g} m: "
                     f"{style.run_line(case)}")
    axes.set_title(title, fontsize="medium")
    return style.finish(figure, output, dpi)


def _seafloor(axes, case: Case) -> None:
    for colour, width in (("white", 1.5), ("black", 0.6)):
        axes.plot(case.bath_range / 1000.0, case.bath_depth, color=colour, linewidth=width,
                  label="seafloor" if colour == "black" else None)


def _field_image(figure, axes, case, field, limits, cmap, colour_bar=True):
    """The TL image of a field on `axes`, with the seafloor and the source; returns the
    image and the colour limits."""
    tl = field.tl_db
    low, high = limits if limits is not None else style.tl_limits(tl)
    # Cells centred on the samples; records stand every range_decim x dr.
    r_km = field.range_m / 1000.0
    dr_km = r_km[1] - r_km[0] if len(r_km) > 1 else r_km[0]
    dz = field.depth_m[1] - field.depth_m[0] if len(field.depth_m) > 1 else case.depth_step
    extent = (r_km[0] - dr_km / 2, r_km[-1] + dr_km / 2,
              field.depth_m[-1] + dz / 2, field.depth_m[0] - dz / 2)
    image = axes.imshow(np.ma.masked_invalid(tl.T), extent=extent, aspect="auto",
                        origin="upper", interpolation="nearest", cmap=cmap, vmin=low, vmax=high)
    if colour_bar:
        figure.colorbar(image, ax=axes, label=style.TL_LABEL,
                        extend=style.colour_bar_extend(tl, low, high))
    _seafloor(axes, case)
    axes.plot([0], [case.src_depth], **style.SOURCE_MARKER)
    axes.set_xlim(0, extent[1])
    axes.set_ylim(extent[2], 0)
    axes.set_xlabel("range (km)")
    axes.set_ylabel("depth (m)")
    return image, (low, high)


def _field_of(input_path, field_path):
    case = style.case_of(input_path)
    field = read_field(field_path, input_file=case)
    if field.pressure.size == 0:
        raise FileFormatError(field_path, None, "holds no field samples to draw")
    return case, field


def plot_field(input_path, field_path, output=None, title=None, limits=None,
               cmap=style.TL_CMAP, size=None, dpi=None) -> Figure:
    """TL over range and depth from the field records, with the seafloor and the source."""
    case, field = _field_of(input_path, field_path)
    figure = style.new_figure((9, 4.8), size)
    axes = figure.add_subplot()
    _field_image(figure, axes, case, field, limits, cmap)
    style.legend_below(axes)
    axes.set_title(title if title is not None else f"{case.title}\n{style.run_line(case)}",
                   fontsize="medium")
    return style.finish(figure, output, dpi)


def nearest_record(field, range_m: float, path) -> int:
    """The field record nearest to `range_m`; a range outside the records (beyond half a
    record spacing from the first or the last) is refused."""
    ranges = field.range_m
    half = (ranges[1] - ranges[0]) / 2 if len(ranges) > 1 else ranges[0] / 2
    if not ranges[0] - half <= range_m <= ranges[-1] + half:
        raise ValueError(f"{path}: range {range_m:g} m lies outside the field records, which "
                         f"stand from {ranges[0]:g} to {ranges[-1]:g} m")
    return int(np.argmin(np.abs(ranges - range_m)))


def plot_depth_cut(input_path, field_path, range_m, output=None, title=None, size=None,
                   dpi=None) -> Figure:
    """TL against depth at the field record nearest to `range_m`, with the seafloor there."""
    case, field = _field_of(input_path, field_path)
    k = nearest_record(field, range_m, field_path)
    at = field.range_m[k]
    figure = style.new_figure((5, 7), size)
    axes = figure.add_subplot()
    axes.plot(field.tl_db[k], field.depth_m, linewidth=1.0, label="TL")
    floor = float(np.interp(at, case.bath_range, case.bath_depth))
    axes.axhline(floor, color="saddlebrown", linewidth=1.2, label=f"seafloor ({floor:g} m)")
    axes.axhline(case.rcv_depth, color="grey", linestyle=":", label="receiver depth")
    axes.set_ylim(field.depth_m[-1], 0)
    axes.invert_xaxis()
    axes.set_xlabel(style.TL_LABEL)
    axes.set_ylabel("depth (m)")
    axes.grid(True, alpha=0.3)
    style.legend_below(axes, ncol=2)
    axes.set_title(title if title is not None else
                   f"TL against depth at {at / 1000:g} km\n{style.run_line(case)}",
                   fontsize="medium")
    return style.finish(figure, output, dpi)


def compare_fields(runs, output=None, title=None, limits=None, size=None, dpi=None) -> Figure:
    """TL over range and depth of several runs, one panel each, on one colour scale
    (`runs`: (input file, field file) pairs); each panel titled with its frequency and
    source depth."""
    loaded = [_field_of(input_path, field_path) for input_path, field_path in runs]
    if limits is None:
        lows, highs = zip(*(style.tl_limits(field.tl_db) for _, field in loaded))
        limits = (min(lows), max(highs))
    rows, columns = style.panel_grid(len(loaded))
    figure = style.new_figure((6 * columns + 1, 2.8 * rows + 0.8), size)
    panels = figure.subplots(rows, columns, sharex=True, sharey=True, squeeze=False)
    image = None
    for axes, (case, field) in zip(panels.flat, loaded):
        image, _ = _field_image(figure, axes, case, field, limits, style.TL_CMAP,
                                colour_bar=False)
        axes.set_title(style.run_line(case), fontsize="small")
        axes.label_outer()
    for axes in panels.flat[len(loaded):]:
        axes.set_visible(False)
    every = np.concatenate([field.tl_db.ravel() for _, field in loaded])
    figure.colorbar(image, ax=panels, label=style.TL_LABEL, shrink=0.8,
                    extend=style.colour_bar_extend(every, *limits))
    figure.suptitle(title if title is not None else
                    "Transmission loss: " + ", ".join(f"{c.freq:g} Hz" for c, _ in loaded),
                    fontsize="medium")
    return style.finish(figure, output, dpi)


def compare_tl(runs, output=None, title=None, size=None, dpi=None) -> Figure:
    """TL at the receiver of several runs on one axis (`runs`: (input file, TL file)
    pairs), each curve labelled with its frequency and depths."""
    labels = []
    for input_path, _ in runs:
        case = style.case_of(input_path)
        labels.append(f"{style.run_line(case)}, receiver at {case.rcv_depth:g} m")
    return plot_tl([tl for _, tl in runs], output, title or "TL at the receiver", labels,
                   size=size, dpi=dpi)
