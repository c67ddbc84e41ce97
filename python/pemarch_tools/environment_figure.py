"""The figure of an input file's environment: the first check for a unit slip."""

from __future__ import annotations

import numpy as np
from matplotlib.figure import Figure

from . import figure_style as style


def plot_environment(input_path, output=None, title=None, size=None, dpi=None) -> Figure:
    """The environment of an input file: the water sound speed of every block, the
    bathymetry with source and receiver, and the bottom's sound speed, density and
    attenuation of every block: the first check for a unit slip."""
    case = style.case_of(input_path)
    figure = style.new_figure((12, 7.5), size)
    grid = figure.add_gridspec(2, 4)
    track = figure.add_subplot(grid[0, :])
    track.fill_between(case.bath_range / 1000.0, case.bath_depth,
                       max(case.depth_max, float(case.bath_depth.max())), color="tan",
                       label="bottom")
    track.plot(case.bath_range / 1000.0, case.bath_depth, color="saddlebrown", linewidth=1.2)
    track.plot([0], [case.src_depth], **dict(style.SOURCE_MARKER, color="red",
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
            style.legend_below(axes, ncol=1)
    figure.suptitle(title if title is not None else f"{case.title}\n{style.run_line(case)}, "
                    f"receiver at {case.rcv_depth:g} m", fontsize="medium")
    return style.finish(figure, output, dpi)
