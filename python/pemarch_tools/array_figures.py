"""The figures of the array pressures: TL (or |p|) of each element against heading
from run mode 2's file, the fallback file or one cell of an archive, one element
against frequency or source depth from an archive, and an archive's cells side by
side on one colour scale."""

from __future__ import annotations

import numpy as np
from matplotlib.figure import Figure
from matplotlib.ticker import MaxNLocator

from . import figure_style as style
from .errors import FileFormatError
from .labelled import archive_dataset, array_dataset, fallback_dataset
from .results import read_archive, read_array_text, read_fallback

MANY_HEADINGS = 10  # from this many evenly spaced headings on, a heading axis in degrees


def _axis_range(dataset, name: str) -> tuple[float, float, float]:
    """The values of an archive axis and half a cell: (lowest, highest, half width)."""
    values = np.sort(dataset[name].values.astype(np.float64))
    half = (values[1] - values[0]) / 2 if len(values) > 1 else max(abs(values[0]) * 1e-6, 1e-6)
    return float(values[0]), float(values[-1]), float(half)


def _select(dataset, selection: dict, keep: str | None = None):
    """One cell on each axis of an archive but `keep`: the given value (the nearest cell,
    refused when the value lies outside the cells), or the only one."""
    for name in ("frequency", "source_depth", "range"):
        if name not in dataset.dims or name == keep:
            continue
        value = selection.get(name)
        option = f"--{name.replace('_', '-')}"
        if value is None:
            if dataset.sizes[name] > 1:
                values = ", ".join(f"{v:g}" for v in dataset[name].values[:8])
                raise ValueError(f"the archive has {dataset.sizes[name]} {name} cells "
                                 f"({values}...): choose one with {option}")
            dataset = dataset.isel({name: 0})
            continue
        low, high, half = _axis_range(dataset, name)
        if not low - half <= value <= high + half:
            raise ValueError(f"{option} {value:g} lies outside the archive's {name} cells "
                             f"({low:g} to {high:g})")
        dataset = dataset.sel({name: value}, method="nearest")
    return dataset


def array_figure_data(path, kind: str, case=None, selection=None):
    """The (heading, element) Dataset of a run-mode-2 file, an archive or a fallback file."""
    if kind == "array":
        return array_dataset(read_array_text(path), case)
    if kind == "fallback":
        data = fallback_dataset(read_fallback(path), case)
        return data.swap_dims(record="heading")
    return _select(archive_dataset(read_archive(path), case), selection or {})


def heading_columns(headings: np.ndarray):
    """Where the columns of the headings stand: for many evenly spaced headings their
    degrees, each column one spacing wide; otherwise one column per heading, side by
    side, labelled with the heading it had.  Returns (edges, ticks, tick labels), ticks
    None for a degree axis."""
    if len(headings) >= MANY_HEADINGS:
        steps = np.diff(headings)
        if np.allclose(steps, steps[0], rtol=1e-3):
            return _edges(headings), None, None
    positions = np.arange(len(headings), dtype=np.float64)
    return _edges(positions), positions, [f"{h:g}" for h in headings]


def _array_image(figure, axes, data, quantity: str, path, colour_bar=True, limits=None):
    if "written" in data:
        data = data.isel(heading=np.flatnonzero(data["written"].values))
        if data.sizes["heading"] == 0:
            raise FileFormatError(path, None, "no run wrote this cell")
    data = data.sortby("heading")
    values = data["tl"].values if quantity == "tl" else np.abs(data["pressure"].values)
    edges, ticks, tick_labels = heading_columns(data["heading"].values)
    elements = data["element"].values
    low, high = limits if limits is not None else (
        style.tl_limits(values) if quantity == "tl" else (None, None))
    mesh = axes.pcolormesh(edges, _edges(elements.astype(float)), np.ma.masked_invalid(values.T),
                           cmap=style.TL_CMAP if quantity == "tl" else "viridis", shading="flat",
                           vmin=low, vmax=high)
    if ticks is not None:
        axes.set_xticks(ticks, tick_labels, rotation=90 if len(ticks) > 12 else 0)
    axes.yaxis.set_major_locator(MaxNLocator(integer=True))
    if colour_bar:
        label = style.TL_LABEL if quantity == "tl" else "|p| (re the pressure at 1 m)"
        extend = style.colour_bar_extend(values, low, high) if quantity == "tl" else "neither"
        figure.colorbar(mesh, ax=axes, label=label, extend=extend)
    axes.set_xlabel("heading (degrees)")
    axes.set_ylabel("array element")
    return mesh, data


def plot_array(path, kind: str, output=None, quantity="tl", case=None, selection=None,
               title=None, size=None, dpi=None) -> Figure:
    """TL (or |p|) of each element against heading, as an image: a column per heading
    as the run had them."""
    data = array_figure_data(path, kind, case, selection)
    if data.sizes["heading"] == 0 or data.sizes["element"] == 0:
        raise FileFormatError(path, None, "holds no array pressures to draw")
    figure = style.new_figure((9, 4.5), size)
    axes = figure.add_subplot()
    _, data = _array_image(figure, axes, data, quantity, path)
    if title is None:
        title = "TL of each element against heading" if quantity == "tl" else \
            "|p| of each element against heading"
        where = [f"{float(data[n]):g} {u}" for n, u in (("frequency", "Hz"),
                                                        ("source_depth", "m source depth"),
                                                        ("range", "m"))
                 if n in data.coords and data[n].ndim == 0]
        if where:
            title += "\n" + ", ".join(where)
        elif case is not None:
            title += "\n" + style.run_line(style.case_of(case))
    axes.set_title(title, fontsize="medium")
    return style.finish(figure, output, dpi)


def _edges(centres: np.ndarray) -> np.ndarray:
    """Cell edges around sorted centres (one-degree cells around a single heading)."""
    if len(centres) == 1:
        return np.array([centres[0] - 0.5, centres[0] + 0.5])
    middles = (centres[1:] + centres[:-1]) / 2
    return np.concatenate([[2 * centres[0] - middles[0]], middles,
                           [2 * centres[-1] - middles[-1]]])


def _heading_cell(data, heading: float, path):
    """The archive's cell of `heading`, refused when no run wrote a record at a heading
    of that cell."""
    written = data["written"].any(dim=[d for d in data["written"].dims if d != "heading"])
    cells = data["heading"].values[written.values]
    if len(cells) == 0:
        raise FileFormatError(path, None, "no run wrote a record into the archive")
    if data.sizes["heading"] > 1:
        wanted = np.floor(np.mod(heading, 360.0))
        if not np.any(np.floor(np.mod(cells, 360.0)) == wanted):
            raise ValueError(f"--heading {heading:g}: no run wrote a record at a heading of "
                             f"that one-degree cell; the archive holds headings "
                             f"{', '.join(f'{h:g}' for h in cells[:12])}")
    return data.sel(heading=heading, method="nearest")


def plot_cell(path, against: str, heading: float, element: int = 1, output=None,
              selection=None, case=None, title=None, size=None, dpi=None) -> Figure:
    """TL of one element at one heading against frequency or source depth, from an archive."""
    data = archive_dataset(read_archive(path), case)
    if not 1 <= element <= data.sizes["element"]:
        raise ValueError(f"--element {element}: the archive's records hold elements 1 to "
                         f"{data.sizes['element']}")
    other = {"frequency": "source_depth", "source_depth": "frequency"}[against]
    data = _select(_heading_cell(data, heading, path).sel(element=element), selection or {},
                   keep=against)
    written = data["written"].values
    if not written.any():
        raise FileFormatError(path, None, f"no run wrote a record at heading "
                              f"{float(data['heading']):g} for these cells")
    x = data[against].values[written]
    unit = "Hz" if against == "frequency" else "m"
    figure = style.new_figure((7, 4.5), size)
    axes = figure.add_subplot()
    axes.plot(x, data["tl"].values[written], marker="o", linewidth=1.0)
    axes.invert_yaxis()
    axes.set_xlabel(f"{against.replace('_', ' ')} ({unit})")
    axes.set_ylabel(style.TL_LABEL)
    axes.grid(True, alpha=0.3)
    if title is None:
        fixed = {"frequency": "Hz", "source_depth": "m source depth"}[other]
        title = (f"TL against {against.replace('_', ' ')}: element {element}, heading "
                 f"{float(data['heading']):g} degrees\n{float(data[other]):g} {fixed}, "
                 f"range {float(data['range']):g} m")
    axes.set_title(title, fontsize="medium")
    return style.finish(figure, output, dpi)


def compare_archive(path, by: str, output=None, quantity="tl", selection=None, case=None,
                    title=None, size=None, dpi=None) -> Figure:
    """The array image (TL of each element against heading) of every written cell along
    `by` (frequency or source_depth), one panel each, on one colour scale."""
    data = archive_dataset(read_archive(path), case)
    written = data["written"].any(dim=[d for d in data["written"].dims if d != by])
    cells = data[by].values[written.values]
    if len(cells) == 0:
        raise FileFormatError(path, None, "no run wrote a record into the archive")
    others = {k: v for k, v in (selection or {}).items() if k != by}
    panels_data = [_select(data.sel({by: value}), others) for value in cells]
    every = np.concatenate([d["tl"].values.ravel() for d in panels_data])  # NaN: not written
    limits = style.tl_limits(every) if quantity == "tl" else None
    rows, columns = style.panel_grid(len(cells))
    figure = style.new_figure((6 * columns + 1, 2.8 * rows + 0.8), size)
    panels = figure.subplots(rows, columns, squeeze=False)
    mesh = None
    unit = "Hz" if by == "frequency" else "m source depth"
    for axes, value, panel in zip(panels.flat, cells, panels_data):
        mesh, _ = _array_image(figure, axes, panel, quantity, path, colour_bar=False,
                               limits=limits)
        axes.set_title(f"{value:g} {unit}", fontsize="small")
    for axes in panels.flat[len(cells):]:
        axes.set_visible(False)
    label = style.TL_LABEL if quantity == "tl" else "|p| (re the pressure at 1 m)"
    extend = style.colour_bar_extend(every, *limits) if quantity == "tl" else "neither"
    figure.colorbar(mesh, ax=panels, label=label, extend=extend, shrink=0.8)
    figure.suptitle(title if title is not None else
                    f"TL of each element against heading, by {by.replace('_', ' ')}",
                    fontsize="medium")
    return style.finish(figure, output, dpi)
