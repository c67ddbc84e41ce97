"""The figures of the plot tool, drawn with matplotlib's Agg canvas (no display).

Each function returns its Figure and, given `output`, saves it: PNG at `dpi` (150 by
default), or PDF, SVG or EPS as the output's extension says.  `size` is the figure's
(width, height) in inches.  TL axes point down, as acousticians draw them (loud at
the top); range is in km and depth points down; the colour bar of a TL image is
labelled and has an arrow at each end beyond which values were clipped; legends stand
beside or below the data, never on it.  A request outside what the file holds (a
range beyond the field records, a frequency outside the archive's axis, an element
the array does not have) is refused with what the file does hold.
"""

from __future__ import annotations

import numpy as np
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.ticker import MaxNLocator

from .case import Case
from .errors import FileFormatError
from .input_file import read_input
from .labelled import archive_dataset, array_dataset, fallback_dataset
from .results import read_archive, read_array_text, read_fallback, read_field, read_tl

TL_LABEL = "transmission loss (dB re 1 m)"
DPI = 150
TL_CMAP = "jet_r"  # loud (low TL) red, quiet blue
SOURCE_MARKER = dict(marker="*", markersize=14, color="white", markeredgecolor="black",
                     linestyle="none", label="source", clip_on=False, zorder=10)
MANY_HEADINGS = 10  # from this many evenly spaced headings on, a heading axis in degrees


def _case(case) -> Case:
    return case if isinstance(case, Case) else read_input(case, check=False)


def _figure(default_size, size=None) -> Figure:
    return Figure(figsize=tuple(size) if size else default_size, layout="constrained")


def _finish(figure: Figure, output, dpi=None) -> Figure:
    FigureCanvasAgg(figure)  # draw with Agg: no display is needed
    if output is not None:
        figure.savefig(output, dpi=dpi or DPI)
    return figure


def _legend_below(axes, ncol=3) -> None:
    """The legend under the axes, off the data."""
    axes.legend(loc="upper center", bbox_to_anchor=(0.5, -0.14), ncol=ncol, fontsize="small",
                frameon=False)


def _run_line(case: Case) -> str:
    return f"{case.freq:g} Hz, source at {case.src_depth:g} m"


def plot_tl(paths, output=None, title=None, labels=None, case=None, size=None,
            dpi=None) -> Figure:
    """TL against range (km) of one or more transmission-loss files; the title gives the
    frequency, source and receiver depth when the run's input (`case`) is given."""
    case = _case(case) if case is not None else None
    figure = _figure((8, 4.5), size)
    axes = figure.add_subplot()
    labels = list(labels) if labels else [str(p) for p in paths]
    for path, label in zip(paths, labels):
        ranges, tl = read_tl(path)
        if len(ranges) == 0:
            raise FileFormatError(path, None, "holds no transmission-loss record")
        axes.plot(ranges / 1000.0, tl, linewidth=0.8, label=label)
    axes.set_xlabel("range (km)")
    axes.set_ylabel(TL_LABEL)
    axes.set_xlim(left=0)
    axes.invert_yaxis()
    axes.grid(True, alpha=0.3)
    if len(paths) > 1:
        _legend_below(axes, ncol=min(len(paths), 3))
    if title is None:
        title = "Transmission loss at the receiver"
        if case is not None:
            title = (f"{case.title}\nTL at the receiver at {case.rcv_depth:g} m: "
                     f"{_run_line(case)}")
    axes.set_title(title, fontsize="medium")
    return _finish(figure, output, dpi)


def tl_limits(tl: np.ndarray):
    """Colour limits from the bulk of the finite values, rounded out to 5 dB and at most
    60 dB apart, so that the deep, strongly attenuated bottom does not wash out the
    water column."""
    finite = tl[np.isfinite(tl)]
    if finite.size == 0:
        return 0.0, 1.0
    low, high = np.percentile(finite, [1, 95])
    low, high = 5 * np.floor(low / 5), 5 * np.ceil(high / 5)
    return float(low), float(min(max(high, low + 5), low + 60))


def colour_bar_extend(values: np.ndarray, low: float, high: float) -> str:
    """Which ends of the colour bar get an arrow: those beyond which values were clipped."""
    finite = values[np.isfinite(values)]
    below, above = bool((finite < low).any()), bool((finite > high).any())
    return {(False, False): "neither", (True, False): "min", (False, True): "max",
            (True, True): "both"}[(below, above)]


def _seafloor(axes, case: Case) -> None:
    for colour, width in (("white", 1.5), ("black", 0.6)):
        axes.plot(case.bath_range / 1000.0, case.bath_depth, color=colour, linewidth=width,
                  label="seafloor" if colour == "black" else None)


def _field_image(figure, axes, case, field, limits, cmap, colour_bar=True):
    """The TL image of a field on `axes`, with the seafloor and the source; returns the
    image and the colour limits."""
    tl = field.tl_db
    low, high = limits if limits is not None else tl_limits(tl)
    # Cells centred on the samples; records stand every range_decim x dr.
    r_km = field.range_m / 1000.0
    dr_km = r_km[1] - r_km[0] if len(r_km) > 1 else r_km[0]
    dz = field.depth_m[1] - field.depth_m[0] if len(field.depth_m) > 1 else case.depth_step
    extent = (r_km[0] - dr_km / 2, r_km[-1] + dr_km / 2,
              field.depth_m[-1] + dz / 2, field.depth_m[0] - dz / 2)
    image = axes.imshow(np.ma.masked_invalid(tl.T), extent=extent, aspect="auto",
                        origin="upper", interpolation="nearest", cmap=cmap, vmin=low, vmax=high)
    if colour_bar:
        figure.colorbar(image, ax=axes, label=TL_LABEL,
                        extend=colour_bar_extend(tl, low, high))
    _seafloor(axes, case)
    axes.plot([0], [case.src_depth], **SOURCE_MARKER)
    axes.set_xlim(0, extent[1])
    axes.set_ylim(extent[2], 0)
    axes.set_xlabel("range (km)")
    axes.set_ylabel("depth (m)")
    return image, (low, high)


def _field_of(input_path, field_path):
    case = _case(input_path)
    field = read_field(field_path, input_file=case)
    if field.pressure.size == 0:
        raise FileFormatError(field_path, None, "holds no field samples to draw")
    return case, field


def plot_field(input_path, field_path, output=None, title=None, limits=None,
               cmap=TL_CMAP, size=None, dpi=None) -> Figure:
    """TL over range and depth from the field records, with the seafloor and the source."""
    case, field = _field_of(input_path, field_path)
    figure = _figure((9, 4.8), size)
    axes = figure.add_subplot()
    _field_image(figure, axes, case, field, limits, cmap)
    _legend_below(axes)
    axes.set_title(title if title is not None else f"{case.title}\n{_run_line(case)}",
                   fontsize="medium")
    return _finish(figure, output, dpi)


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
    figure = _figure((5, 7), size)
    axes = figure.add_subplot()
    axes.plot(field.tl_db[k], field.depth_m, linewidth=1.0, label="TL")
    floor = float(np.interp(at, case.bath_range, case.bath_depth))
    axes.axhline(floor, color="saddlebrown", linewidth=1.2, label=f"seafloor ({floor:g} m)")
    axes.axhline(case.rcv_depth, color="grey", linestyle=":", label="receiver depth")
    axes.set_ylim(field.depth_m[-1], 0)
    axes.invert_xaxis()
    axes.set_xlabel(TL_LABEL)
    axes.set_ylabel("depth (m)")
    axes.grid(True, alpha=0.3)
    _legend_below(axes, ncol=2)
    axes.set_title(title if title is not None else
                   f"TL against depth at {at / 1000:g} km\n{_run_line(case)}",
                   fontsize="medium")
    return _finish(figure, output, dpi)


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
        tl_limits(values) if quantity == "tl" else (None, None))
    mesh = axes.pcolormesh(edges, _edges(elements.astype(float)), np.ma.masked_invalid(values.T),
                           cmap=TL_CMAP if quantity == "tl" else "viridis", shading="flat",
                           vmin=low, vmax=high)
    if ticks is not None:
        axes.set_xticks(ticks, tick_labels, rotation=90 if len(ticks) > 12 else 0)
    axes.yaxis.set_major_locator(MaxNLocator(integer=True))
    if colour_bar:
        label = TL_LABEL if quantity == "tl" else "|p| (re the pressure at 1 m)"
        extend = colour_bar_extend(values, low, high) if quantity == "tl" else "neither"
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
    figure = _figure((9, 4.5), size)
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
            title += "\n" + _run_line(_case(case))
    axes.set_title(title, fontsize="medium")
    return _finish(figure, output, dpi)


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
    figure = _figure((7, 4.5), size)
    axes = figure.add_subplot()
    axes.plot(x, data["tl"].values[written], marker="o", linewidth=1.0)
    axes.invert_yaxis()
    axes.set_xlabel(f"{against.replace('_', ' ')} ({unit})")
    axes.set_ylabel(TL_LABEL)
    axes.grid(True, alpha=0.3)
    if title is None:
        fixed = {"frequency": "Hz", "source_depth": "m source depth"}[other]
        title = (f"TL against {against.replace('_', ' ')}: element {element}, heading "
                 f"{float(data['heading']):g} degrees\n{float(data[other]):g} {fixed}, "
                 f"range {float(data['range']):g} m")
    axes.set_title(title, fontsize="medium")
    return _finish(figure, output, dpi)


def _panel_grid(count: int) -> tuple[int, int]:
    columns = 1 if count <= 3 else 2 if count <= 8 else 3
    return -(-count // columns), columns


def compare_fields(runs, output=None, title=None, limits=None, size=None, dpi=None) -> Figure:
    """TL over range and depth of several runs, one panel each, on one colour scale
    (`runs`: (input file, field file) pairs); each panel titled with its frequency and
    source depth."""
    loaded = [_field_of(input_path, field_path) for input_path, field_path in runs]
    if limits is None:
        lows, highs = zip(*(tl_limits(field.tl_db) for _, field in loaded))
        limits = (min(lows), max(highs))
    rows, columns = _panel_grid(len(loaded))
    figure = _figure((6 * columns + 1, 2.8 * rows + 0.8), size)
    panels = figure.subplots(rows, columns, sharex=True, sharey=True, squeeze=False)
    image = None
    for axes, (case, field) in zip(panels.flat, loaded):
        image, _ = _field_image(figure, axes, case, field, limits, TL_CMAP, colour_bar=False)
        axes.set_title(_run_line(case), fontsize="small")
        axes.label_outer()
    for axes in panels.flat[len(loaded):]:
        axes.set_visible(False)
    every = np.concatenate([field.tl_db.ravel() for _, field in loaded])
    figure.colorbar(image, ax=panels, label=TL_LABEL, shrink=0.8,
                    extend=colour_bar_extend(every, *limits))
    figure.suptitle(title if title is not None else
                    "Transmission loss: " + ", ".join(f"{c.freq:g} Hz" for c, _ in loaded),
                    fontsize="medium")
    return _finish(figure, output, dpi)


def compare_tl(runs, output=None, title=None, size=None, dpi=None) -> Figure:
    """TL at the receiver of several runs on one axis (`runs`: (input file, TL file)
    pairs), each curve labelled with its frequency and depths."""
    labels = []
    for input_path, _ in runs:
        case = _case(input_path)
        labels.append(f"{_run_line(case)}, receiver at {case.rcv_depth:g} m")
    return plot_tl([tl for _, tl in runs], output, title or "TL at the receiver", labels,
                   size=size, dpi=dpi)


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
    limits = tl_limits(every) if quantity == "tl" else None
    rows, columns = _panel_grid(len(cells))
    figure = _figure((6 * columns + 1, 2.8 * rows + 0.8), size)
    panels = figure.subplots(rows, columns, squeeze=False)
    mesh = None
    unit = "Hz" if by == "frequency" else "m source depth"
    for axes, value, panel in zip(panels.flat, cells, panels_data):
        mesh, _ = _array_image(figure, axes, panel, quantity, path, colour_bar=False,
                               limits=limits)
        axes.set_title(f"{value:g} {unit}", fontsize="small")
    for axes in panels.flat[len(cells):]:
        axes.set_visible(False)
    label = TL_LABEL if quantity == "tl" else "|p| (re the pressure at 1 m)"
    extend = colour_bar_extend(every, *limits) if quantity == "tl" else "neither"
    figure.colorbar(mesh, ax=panels, label=label, extend=extend, shrink=0.8)
    figure.suptitle(title if title is not None else
                    f"TL of each element against heading, by {by.replace('_', ' ')}",
                    fontsize="medium")
    return _finish(figure, output, dpi)


def plot_environment(input_path, output=None, title=None, size=None, dpi=None) -> Figure:
    """The environment of an input file: the water sound speed of every block, the
    bathymetry with source and receiver, and the bottom's sound speed, density and
    attenuation of every block: the first check for a unit slip."""
    case = _case(input_path)
    figure = _figure((12, 7.5), size)
    grid = figure.add_gridspec(2, 4)
    track = figure.add_subplot(grid[0, :])
    track.fill_between(case.bath_range / 1000.0, case.bath_depth,
                       max(case.depth_max, float(case.bath_depth.max())), color="tan",
                       label="bottom")
    track.plot(case.bath_range / 1000.0, case.bath_depth, color="saddlebrown", linewidth=1.2)
    track.plot([0], [case.src_depth], **dict(SOURCE_MARKER, color="red",
                                             label=f"source ({case.src_depth:g} m)"))
    track.axhline(case.rcv_depth, color="blue", linestyle=":",
                  label=f"receiver depth ({case.rcv_depth:g} m)")
    for start in case.block_ranges[1:]:
        track.axvline(start / 1000.0, color="grey", linestyle="--", linewidth=0.8)
    track.set_xlim(0, case.range_max / 1000.0)
    track.set_ylim(case.depth_max, 0)
    track.set_xlabel("range (km)")
    track.set_ylabel("depth (m)")
    track.set_title("bathymetry, source and receiver (dashed: new environment blocks)",
                    fontsize="medium")
    track.legend(loc="upper left", bbox_to_anchor=(1.0, 1.0), fontsize="small")
    panels = [("water", "water sound speed (m/s)", "depth (m)"),
              ("bottom_speed", "bottom sound speed (m/s)", "depth below the seafloor (m)"),
              ("bottom_density", "bottom density (relative to water)",
               "depth below the seafloor (m)"),
              ("bottom_attenuation", "bottom attenuation (dB per wavelength)",
               "depth below the seafloor (m)")]
    for column, (field, xlabel, ylabel) in enumerate(panels):
        axes = figure.add_subplot(grid[1, column])
        # Down to the grid bottom (below the shallowest seafloor for the bottom), the
        # profile holding its last value below its last point, as the program grids it.
        bottom = case.depth_max - (0 if field == "water" else float(case.bathymetry[:, 1].min()))
        for start, block in zip(case.block_ranges, case.blocks):
            points = getattr(block, field)
            depths = np.concatenate([[0.0], points[:, 0], [max(bottom, points[-1, 0])]])
            values = np.concatenate([[points[0, 1]], points[:, 1], [points[-1, 1]]])
            line, = axes.plot(values, depths, linewidth=1.0, label=f"from {start / 1000:g} km")
            axes.plot(points[:, 1], points[:, 0], marker="o", markersize=3, linestyle="none",
                      color=line.get_color())
        axes.set_ylim(max(bottom, 0.0), 0)
        axes.set_xlabel(xlabel, fontsize="small")
        axes.set_ylabel(ylabel, fontsize="small")
        axes.grid(True, alpha=0.3)
        if len(case.blocks) > 1:
            _legend_below(axes, ncol=1)
    figure.suptitle(title if title is not None else f"{case.title}\n{_run_line(case)}, "
                    f"receiver at {case.rcv_depth:g} m", fontsize="medium")
    return _finish(figure, output, dpi)
