"""The figures of the plot tool, drawn with matplotlib's Agg canvas (no display).

Each function returns its Figure and, given `output`, saves it as a PNG file.
TL axes point down, as acousticians draw them (loud at the top).
"""

from __future__ import annotations

import numpy as np
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure

from .case import Case
from .errors import FileFormatError
from .input_file import read_input
from .labelled import archive_dataset, array_dataset, fallback_dataset
from .results import read_field, read_tl

TL_LABEL = "transmission loss (dB re 1 m)"


def _case(case) -> Case:
    return case if isinstance(case, Case) else read_input(case, check=False)


def _finish(figure: Figure, output) -> Figure:
    FigureCanvasAgg(figure)  # draw with Agg: no display is needed
    if output is not None:
        figure.savefig(output, dpi=120)
    return figure


def _run_line(case: Case) -> str:
    return f"{case.freq:g} Hz, source at {case.src_depth:g} m"


def plot_tl(paths, output=None, title=None, labels=None, case=None) -> Figure:
    """TL against range (km) of one or more transmission-loss files; the title gives the
    frequency, source and receiver depth when the run's input (`case`) is given."""
    case = _case(case) if case is not None else None
    figure = Figure(figsize=(8, 4.5), layout="constrained")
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
        axes.legend()
    if title is None:
        title = "Transmission loss at the receiver"
        if case is not None:
            title = (f"{case.title}\nTL at the receiver at {case.rcv_depth:g} m: "
                     f"{_run_line(case)}")
    axes.set_title(title, fontsize="medium")
    return _finish(figure, output)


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


def _seafloor(axes, case: Case) -> None:
    for colour, width in (("white", 1.5), ("black", 0.6)):
        axes.plot(case.bath_range / 1000.0, case.bath_depth, color=colour, linewidth=width,
                  label="seafloor" if colour == "black" else None)


def plot_field(input_path, field_path, output=None, title=None, limits=None,
               cmap="jet_r") -> Figure:
    """TL over range and depth from the field records, with the seafloor and the source."""
    case = _case(input_path)
    field = read_field(field_path, input_file=case)
    if field.pressure.size == 0:
        raise FileFormatError(field_path, None, "holds no field samples to draw")
    tl = field.tl_db
    low, high = limits if limits is not None else tl_limits(tl)

    # Cells centred on the samples; records stand every range_decim x dr.
    r_km = field.range_m / 1000.0
    dr_km = r_km[1] - r_km[0] if len(r_km) > 1 else r_km[0]
    dz = field.depth_m[1] - field.depth_m[0] if len(field.depth_m) > 1 else case.depth_step
    extent = (r_km[0] - dr_km / 2, r_km[-1] + dr_km / 2,
              field.depth_m[-1] + dz / 2, field.depth_m[0] - dz / 2)
    figure = Figure(figsize=(9, 4.5), layout="constrained")
    axes = figure.add_subplot()
    image = axes.imshow(np.ma.masked_invalid(tl.T), extent=extent, aspect="auto",
                        origin="upper", interpolation="nearest", cmap=cmap, vmin=low, vmax=high)
    figure.colorbar(image, ax=axes, label=TL_LABEL)
    _seafloor(axes, case)
    axes.plot([0], [case.src_depth], marker="*", markersize=14, color="white",
              markeredgecolor="black", linestyle="none", label="source", clip_on=False)
    axes.set_xlim(0, extent[1])
    axes.set_ylim(extent[2], 0)
    axes.set_xlabel("range (km)")
    axes.set_ylabel("depth (m)")
    axes.legend(loc="lower left", fontsize="small")
    axes.set_title(title if title is not None else f"{case.title}\n{_run_line(case)}",
                   fontsize="medium")
    return _finish(figure, output)


def plot_depth_cut(input_path, field_path, range_m, output=None, title=None) -> Figure:
    """TL against depth at the field record nearest to `range_m`, with the seafloor there."""
    case = _case(input_path)
    field = read_field(field_path, input_file=case)
    if field.pressure.size == 0:
        raise FileFormatError(field_path, None, "holds no field samples to draw")
    k = int(np.argmin(np.abs(field.range_m - range_m)))
    at = field.range_m[k]
    figure = Figure(figsize=(5, 7), layout="constrained")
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
    axes.legend(loc="lower left", fontsize="small")
    axes.set_title(title if title is not None else
                   f"TL against depth at {at / 1000:g} km\n{_run_line(case)}",
                   fontsize="medium")
    return _finish(figure, output)


def _select(dataset, selection: dict, keep: str | None = None):
    """One cell on each axis of an archive but `keep`: the given value (nearest cell), or
    the only one."""
    for name in ("frequency", "source_depth", "range"):
        if name not in dataset.dims or name == keep:
            continue
        value = selection.get(name)
        if value is None:
            if dataset.sizes[name] > 1:
                values = ", ".join(f"{v:g}" for v in dataset[name].values[:8])
                raise ValueError(f"the archive has {dataset.sizes[name]} {name} cells "
                                 f"({values}...): choose one with --{name.replace('_', '-')}")
            dataset = dataset.isel({name: 0})
        else:
            dataset = dataset.sel({name: value}, method="nearest")
    return dataset


def array_figure_data(path, kind: str, case=None, selection=None):
    """The (heading, element) Dataset of a run-mode-2 file, an archive or a fallback file."""
    from .results import read_archive, read_array_text, read_fallback

    if kind == "array":
        return array_dataset(read_array_text(path), case)
    if kind == "fallback":
        data = fallback_dataset(read_fallback(path), case)
        return data.swap_dims(record="heading")
    return _select(archive_dataset(read_archive(path), case), selection or {})


def plot_array(path, kind: str, output=None, quantity="tl", case=None, selection=None,
               title=None) -> Figure:
    """TL (or |p|) of each element against heading, as an image."""
    data = array_figure_data(path, kind, case, selection)
    if data.sizes["heading"] == 0 or data.sizes["element"] == 0:
        raise FileFormatError(path, None, "holds no array pressures to draw")
    if "written" in data:
        data = data.isel(heading=np.flatnonzero(data["written"].values))
        if data.sizes["heading"] == 0:
            raise FileFormatError(path, None, "no run wrote this cell")
    data = data.sortby("heading")
    values = data["tl"].values if quantity == "tl" else np.abs(data["pressure"].values)
    label = TL_LABEL if quantity == "tl" else "|p| (re the pressure at 1 m)"
    headings = data["heading"].values
    elements = data["element"].values
    figure = Figure(figsize=(9, 4.5), layout="constrained")
    axes = figure.add_subplot()
    edges = _edges(headings)
    mesh = axes.pcolormesh(edges, _edges(elements.astype(float)), np.ma.masked_invalid(values.T),
                           cmap="jet_r" if quantity == "tl" else "viridis", shading="flat")
    figure.colorbar(mesh, ax=axes, label=label)
    axes.set_xlabel("heading (degrees)")
    axes.set_ylabel("array element")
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
    return _finish(figure, output)


def _edges(centres: np.ndarray) -> np.ndarray:
    """Cell edges around sorted centres (one-degree cells around a single heading)."""
    if len(centres) == 1:
        return np.array([centres[0] - 0.5, centres[0] + 0.5])
    middles = (centres[1:] + centres[:-1]) / 2
    return np.concatenate([[2 * centres[0] - middles[0]], middles,
                           [2 * centres[-1] - middles[-1]]])


def plot_cell(path, against: str, heading: float, element: int = 1, output=None,
              selection=None, case=None, title=None) -> Figure:
    """TL of one element at one heading against frequency or source depth, from an archive."""
    from .results import read_archive

    data = archive_dataset(read_archive(path), case)
    other = {"frequency": "source_depth", "source_depth": "frequency"}[against]
    data = _select(data.sel(heading=heading, method="nearest").sel(element=element),
                   selection or {}, keep=against)
    written = data["written"].values
    if not written.any():
        raise FileFormatError(path, None, f"no run wrote a record at heading "
                              f"{float(data['heading']):g} for these cells")
    x = data[against].values[written]
    unit = "Hz" if against == "frequency" else "m"
    figure = Figure(figsize=(7, 4.5), layout="constrained")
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
    return _finish(figure, output)


def plot_environment(input_path, output=None, title=None) -> Figure:
    """The environment of an input file: the water sound speed of every block, the
    bathymetry with source and receiver, and the bottom's sound speed, density and
    attenuation of every block: the first check for a unit slip."""
    case = _case(input_path)
    figure = Figure(figsize=(12, 7), layout="constrained")
    grid = figure.add_gridspec(2, 4)
    track = figure.add_subplot(grid[0, :])
    track.fill_between(case.bath_range / 1000.0, case.bath_depth,
                       max(case.depth_max, float(case.bath_depth.max())), color="tan",
                       label="bottom")
    track.plot(case.bath_range / 1000.0, case.bath_depth, color="saddlebrown", linewidth=1.2)
    track.plot([0], [case.src_depth], marker="*", markersize=14, color="red",
               linestyle="none", label=f"source ({case.src_depth:g} m)", clip_on=False)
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
    track.legend(loc="lower left", fontsize="small")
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
            axes.legend(fontsize="x-small")
    figure.suptitle(title if title is not None else f"{case.title}\n{_run_line(case)}, "
                    f"receiver at {case.rcv_depth:g} m", fontsize="medium")
    return _finish(figure, output)
