"""Pictures of run-mode-1 results, drawn to PNG files without a display.

    python3 -m pemarch_tools.plot tl fort.2 [more fort.2 files] -o tl.png
    python3 -m pemarch_tools.plot field fort.1 fort.3 -o field.png

`tl` draws transmission loss against range, the TL axis pointing down as
acousticians draw it (loud at the top); `field` draws TL over range and depth
as an image with a colour bar and the seafloor of the input's bathymetry.
"""

from __future__ import annotations

import argparse
import sys

import numpy as np
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure

from .errors import FileFormatError
from .input_file import read_input
from .results import read_field, read_tl


def _save(figure: Figure, output) -> None:
    FigureCanvasAgg(figure)  # draw with Agg: no display is needed
    figure.savefig(output, dpi=120)


def plot_tl(paths, output, title=None, labels=None) -> None:
    """TL against range (km) of one or more transmission-loss files."""
    figure = Figure(figsize=(8, 4.5), layout="constrained")
    axes = figure.add_subplot()
    labels = list(labels) if labels else [str(p) for p in paths]
    for path, label in zip(paths, labels):
        ranges, tl = read_tl(path)
        if len(ranges) == 0:
            raise FileFormatError(path, None, "holds no transmission-loss record")
        axes.plot(ranges / 1000.0, tl, linewidth=0.8, label=label)
    axes.set_xlabel("range (km)")
    axes.set_ylabel("transmission loss (dB re 1 m)")
    axes.set_xlim(left=0)
    axes.invert_yaxis()
    axes.grid(True, alpha=0.3)
    if len(paths) > 1:
        axes.legend()
    axes.set_title(title if title is not None else "Transmission loss at the receiver")
    _save(figure, output)


def _tl_limits(tl: np.ndarray):
    """Colour limits from the bulk of the finite values, rounded out to 5 dB and at most
    60 dB apart, so that the deep, strongly attenuated bottom does not wash out the
    water column."""
    finite = tl[np.isfinite(tl)]
    if finite.size == 0:
        return 0.0, 1.0
    low, high = np.percentile(finite, [1, 95])
    low, high = 5 * np.floor(low / 5), 5 * np.ceil(high / 5)
    return float(low), float(min(max(high, low + 5), low + 60))


def plot_field(input_path, field_path, output, title=None, tl_limits=None, cmap="jet_r") -> None:
    """TL over range and depth from the field records, with the seafloor drawn on it."""
    run = read_input(input_path)
    field = read_field(field_path, input_file=run)
    if field.pressure.size == 0:
        raise FileFormatError(field_path, None, "holds no field samples to draw")
    tl = field.tl_db
    low, high = tl_limits if tl_limits is not None else _tl_limits(tl)

    # Cells centred on the samples; records stand every range_decim x dr.
    r_km = field.range_m / 1000.0
    dr_km = r_km[1] - r_km[0] if len(r_km) > 1 else r_km[0]
    dz = field.depth_m[1] - field.depth_m[0] if len(field.depth_m) > 1 else run.depth_step
    extent = (
        r_km[0] - dr_km / 2, r_km[-1] + dr_km / 2,
        field.depth_m[-1] + dz / 2, field.depth_m[0] - dz / 2,
    )
    figure = Figure(figsize=(9, 4.5), layout="constrained")
    axes = figure.add_subplot()
    image = axes.imshow(
        np.ma.masked_invalid(tl.T), extent=extent, aspect="auto", origin="upper",
        interpolation="nearest", cmap=cmap, vmin=low, vmax=high,
    )
    figure.colorbar(image, ax=axes, label="transmission loss (dB re 1 m)")
    axes.plot(run.bath_range / 1000.0, run.bath_depth, color="white", linewidth=1.5)
    axes.plot(run.bath_range / 1000.0, run.bath_depth, color="black", linewidth=0.6)
    axes.set_xlim(0, extent[1])
    axes.set_ylim(extent[2], 0)
    axes.set_xlabel("range (km)")
    axes.set_ylabel("depth (m)")
    if title is None:
        title = f"{run.title}\n{run.freq:g} Hz, source at {run.src_depth:g} m"
    axes.set_title(title, fontsize="medium")
    _save(figure, output)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m pemarch_tools.plot", description="Draws pemarch results to PNG files."
    )
    commands = parser.add_subparsers(dest="command", required=True)
    tl = commands.add_parser("tl", help="transmission loss against range, from fort.2 files")
    tl.add_argument("tl_files", nargs="+", metavar="FORT2")
    tl.add_argument("-o", "--output", default="tl.png", help="PNG file (default tl.png)")
    tl.add_argument("--title")
    tl.add_argument("--label", action="append", help="legend entry of each file, in order")
    field = commands.add_parser("field", help="TL over range and depth, from fort.1 and fort.3")
    field.add_argument("input_file", metavar="FORT1")
    field.add_argument("field_file", metavar="FORT3")
    field.add_argument("-o", "--output", default="field.png", help="PNG file (default field.png)")
    field.add_argument("--title")
    field.add_argument("--tl-limits", nargs=2, type=float, metavar=("LOW", "HIGH"),
                       help="colour scale in dB (default: from the data)")
    field.add_argument("--cmap", default="jet_r", help="matplotlib colour map (default jet_r)")
    args = parser.parse_args(argv)

    try:
        if args.command == "tl":
            if args.label and len(args.label) != len(args.tl_files):
                parser.error("give one --label per file")
            plot_tl(args.tl_files, args.output, args.title, args.label)
        else:
            plot_field(args.input_file, args.field_file, args.output, args.title,
                       args.tl_limits, args.cmap)
    except (FileFormatError, OSError, ValueError) as error:
        print(f"pemarch_tools.plot: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
