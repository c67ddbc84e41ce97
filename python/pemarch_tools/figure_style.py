"""The look shared by the plot tool's figures: the TL label and colour map, the
source marker, the figure and its Agg canvas, the legend under the axes, the line
naming a run, the colour limits of a TL image and the arrows of its colour bar."""

from __future__ import annotations

import numpy as np
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure

from .case import Case
from .input_file import read_input

TL_LABEL = "transmission loss (dB re 1 m)"
DPI = 150
TL_CMAP = "jet_r"  # loud (low TL) red, quiet blue
SOURCE_MARKER = dict(marker="*", markersize=14, color="white", markeredgecolor="black",
                     linestyle="none", label="source", clip_on=False, zorder=10)


def case_of(case) -> Case:
    """The Case itself, or the one an input file holds."""
    return case if isinstance(case, Case) else read_input(case, check=False)


def new_figure(default_size, size=None) -> Figure:
    """A figure of `size` inches (the figure's default when None), laid out to fit."""
    return Figure(figsize=tuple(size) if size else default_size, layout="constrained")


def finish(figure: Figure, output, dpi=None) -> Figure:
    """Every figure ends here: drawn, and saved when `output` is given."""
    FigureCanvasAgg(figure)  # draw with Agg: no display is needed
    if output is not None:
        figure.savefig(output, dpi=dpi or DPI)
    return figure


def legend_below(axes, ncol=3) -> None:
    """The legend under the axes, off the data."""
    axes.legend(loc="upper center", bbox_to_anchor=(0.5, -0.14), ncol=ncol, fontsize="small",
                frameon=False)


def run_line(case: Case) -> str:
    """The frequency and source depth of a run, as titles name them."""
    return f"{case.freq:g} Hz, source at {case.src_depth:g} m"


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


def panel_grid(count: int) -> tuple[int, int]:
    """Rows and columns for `count` panels side by side."""
    columns = 1 if count <= 3 else 2 if count <= 8 else 3
    return -(-count // columns), columns
