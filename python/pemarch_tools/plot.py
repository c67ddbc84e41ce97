"""pemarch-plot: a PNG picture of every pemarch output, drawn without a display.

    pemarch-plot tl fort.2 [more fort.2 files] [--input fort.1] -o tl.png
    pemarch-plot field fort.1 fort.3 -o field.png
    pemarch-plot depth fort.1 fort.3 --range 5000 -o depth.png
    pemarch-plot array fort.3 | ARYRESPd.res | ARYRESPs.res -o array.png
    pemarch-plot cell ARYRESPd.res --against frequency --heading 45 -o cell.png
    pemarch-plot env fort.1 -o env.png

(also `python3 -m pemarch_tools.plot ...`).  Every file is told from its first bytes
before it is read: a file of another kind is refused with what it is and which
command draws it.  A file whose last record is torn is drawn from its whole records,
with a warning.
"""

from __future__ import annotations

import argparse
import sys
import warnings

from .errors import FileFormatError, WrongFileError
from .filekind import DESCRIPTIONS, file_kind

PROG = "pemarch-plot"
DRAWN_BY = {
    "tl": "pemarch-plot tl",
    "field": "pemarch-plot field FORT1 FORT3 (or depth)",
    "array": "pemarch-plot array",
    "archive": "pemarch-plot array or cell",
    "fallback": "pemarch-plot array",
    "input": "pemarch-plot env",
}


def expect(path, *kinds) -> str:
    """The kind of `path` when it is one of `kinds`; else WrongFileError saying what the
    file is and which command draws it."""
    kind = file_kind(path)
    if kind in kinds:
        return kind
    wanted = " or ".join(DESCRIPTIONS[k] for k in kinds)
    hint = f": draw it with `{DRAWN_BY[kind]}`" if kind in DRAWN_BY else ""
    raise WrongFileError(path, kind, f"this is {DESCRIPTIONS[kind]}, not {wanted}{hint}")


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog=PROG, description="Draws pemarch results to PNG files.")
    commands = parser.add_subparsers(dest="command", required=True)

    def command(name, help, output):
        sub = commands.add_parser(name, help=help)
        sub.set_defaults(output_default=output)
        return sub

    tl = command("tl", "transmission loss against range, from fort.2 files", "tl.png")
    tl.add_argument("tl_files", nargs="+", metavar="FORT2")
    tl.add_argument("--input", metavar="FORT1", help="the run's input: frequency and depths "
                    "in the title")
    tl.add_argument("--label", action="append", help="legend entry of each file, in order")
    field = command("field", "TL over range and depth, from fort.1 and fort.3", "field.png")
    depth = command("depth", "TL against depth at one range, from fort.1 and fort.3",
                    "depth.png")
    for sub in (field, depth):
        sub.add_argument("input_file", metavar="FORT1")
        sub.add_argument("field_file", metavar="FORT3")
    field.add_argument("--tl-limits", nargs=2, type=float, metavar=("LOW", "HIGH"),
                       help="colour scale in dB (default: from the data)")
    field.add_argument("--cmap", default="jet_r", help="matplotlib colour map (default jet_r)")
    depth.add_argument("--range", type=float, required=True, metavar="M",
                       help="range in m (the nearest field record is drawn)")
    array = command("array", "TL (or |p|) of each element against heading: run mode 2 text, "
                    "an archive or a fallback file", "array.png")
    array.add_argument("file", metavar="FILE")
    array.add_argument("--abs", action="store_true", help="draw |p| instead of TL")
    cell = command("cell", "TL against frequency or source depth for one heading and "
                   "element, from an archive", "cell.png")
    cell.add_argument("file", metavar="ARCHIVE")
    cell.add_argument("--against", choices=("frequency", "source-depth"), required=True)
    cell.add_argument("--heading", type=float, required=True, metavar="DEGREES")
    cell.add_argument("--element", type=int, default=1, help="element, from 1 (default 1)")
    for sub in (array, cell):
        sub.add_argument("--input", metavar="FORT1", help="the run's input, for the title")
        sub.add_argument("--frequency", type=float, metavar="HZ", help="archive cell (nearest)")
        sub.add_argument("--source-depth", type=float, metavar="M", help="archive cell")
        sub.add_argument("--range", type=float, metavar="M", help="archive cell (m)")
    env = command("env", "the environment of an input file: profiles, bathymetry, source "
                  "and receiver", "env.png")
    env.add_argument("input_file", metavar="FORT1")
    for sub in commands.choices.values():
        sub.add_argument("-o", "--output", help=f"PNG file (default {sub.get_default('output_default')})")
        sub.add_argument("--title")
    return parser


def _draw(args) -> None:
    from . import figures

    output = args.output or args.output_default
    if args.command == "tl":
        for path in args.tl_files:
            expect(path, "tl")
        if args.input:
            expect(args.input, "input")
        figures.plot_tl(args.tl_files, output, args.title, args.label, case=args.input)
    elif args.command in ("field", "depth"):
        expect(args.input_file, "input")
        expect(args.field_file, "field")
        if args.command == "field":
            figures.plot_field(args.input_file, args.field_file, output, args.title,
                               args.tl_limits, args.cmap)
        else:
            figures.plot_depth_cut(args.input_file, args.field_file, args.range, output,
                                   args.title)
    elif args.command in ("array", "cell"):
        if args.input:
            expect(args.input, "input")
        selection = {"frequency": args.frequency, "source_depth": args.source_depth,
                     "range": args.range}
        if args.command == "array":
            kind = expect(args.file, "array", "archive", "fallback")
            figures.plot_array(args.file, kind, output, "abs" if args.abs else "tl",
                               args.input, selection, args.title)
        else:
            expect(args.file, "archive")
            figures.plot_cell(args.file, args.against.replace("-", "_"), args.heading,
                              args.element, output, selection, args.input, args.title)
    else:
        expect(args.input_file, "input")
        figures.plot_environment(args.input_file, output, args.title)


def main(argv=None) -> int:
    parser = _parser()
    args = parser.parse_args(argv)
    if args.command == "tl" and args.label and len(args.label) != len(args.tl_files):
        parser.error("give one --label per file")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            _draw(args)
        except (FileFormatError, OSError, ValueError) as error:
            status, message = 1, str(error)
        else:
            status, message = 0, None
    for warning in caught:
        if issubclass(warning.category, UserWarning):
            print(f"{PROG}: warning: {warning.message}", file=sys.stderr)
    if message:
        print(f"{PROG}: {message}", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())
