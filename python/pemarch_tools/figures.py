"""The figures of the plot tool, drawn with matplotlib's Agg canvas (no display).

Each function returns its Figure and, given `output`, saves it: PNG at `dpi` (150 by
default), or PDF, SVG or EPS as the output's extension says.  `size` is the figure's
(width, height) in inches.  TL axes point down, as acousticians draw them (loud at
the top); range is in km and depth points down; the colour bar of a TL image is
labelled and has an arrow at each end beyond which values were clipped; legends stand
beside or below the data, never on it.  A request outside what the file holds (a
range beyond the field records, a frequency outside the archive's axis, an element
the array does not have) is refused with what the file does hold.

The figures are written by family: `field_figures` (TL and field), `array_figures`
(the array pressures and the archive), `environment_figure`, and the look they share in
`figure_style`.
"""

from __future__ import annotations

from .array_figures import (  # noqa: F401
    MANY_HEADINGS,
    array_figure_data,
    compare_archive,
    heading_columns,
    plot_array,
    plot_cell,
)
from .environment_figure import plot_environment  # noqa: F401
from .field_figures import (  # noqa: F401
    compare_fields,
    compare_tl,
    nearest_record,
    plot_depth_cut,
    plot_field,
    plot_tl,
)
from .figure_style import (  # noqa: F401
    DPI,
    SOURCE_MARKER,
    TL_CMAP,
    TL_LABEL,
    colour_bar_extend,
    tl_limits,
)
