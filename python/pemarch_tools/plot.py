"""pemarch-plot: a picture of every pemarch output, drawn without a display.

    pemarch-plot tl fort.2 [more fort.2 files] [--input fort.1] -o tl.png
    pemarch-plot field fort.1 fort.3 -o field.png
    pemarch-plot depth fort.1 fort.3 --range 5000 -o depth.png
    pemarch-plot array fort.3 | ARYRESPd.res | ARYRESPs.res -o array.png
    pemarch-plot cell ARYRESPd.res --against frequency --heading 45 -o cell.png
    pemarch-plot compare RUN_DIR RUN_DIR... -o compare.png      (fort.1 and fort.3 of each)
    pemarch-plot compare ARYRESPd.res --by frequency -o compare.png
    pemarch-plot env fort.1 -o env.png

(also `python3 -m pemarch_tools.plot ...`).  The output's extension chooses the format:
.png (at --dpi, 150 by default), .pdf, .svg or .eps; --size W H gives the figure's size
in inches.  Every file is told from its first bytes before it is read: a file of
another kind is refused with what it is and which command draws it.  A file whose
last record is torn is drawn from its whole records, with a warning.
"""

from __future__ import annotations

import argparse
import os
import sys
import warnings

from ._release import release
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
    parser = argparse.ArgumentParser(
        prog=PROG, description="Draws pemarch results to PNG, PDF or SVG files.",
        epilog="The output's extension chooses the format: .png, .pdf, .svg or .eps.")
    parser.add_argument("-V", "--version", action="version", version=f"{PROG} {release()}")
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
    compare = command("compare", "several runs side by side: the TL over range and depth "
                      "of run directories (each with fort.1 and fort.3; --tl: TL at the "
                      "receiver of each, fort.2, on one axis), or an archive's array images "
                      "by frequency or source depth", "compare.png")
    compare.add_argument("files", nargs="+", metavar="RUN_DIR|ARCHIVE")
    compare.add_argument("--tl", action="store_true", help="run directories: TL at the "
                         "receiver (fort.2) of each on one axis")
    compare.add_argument("--by", choices=("frequency", "source-depth"), default="frequency",
                         help="archive: one panel per cell of this axis (default frequency)")
    compare.add_argument("--tl-limits", nargs=2, type=float, metavar=("LOW", "HIGH"),
                         help="run directories: colour scale in dB (default: from the data)")
    compare.add_argument("--frequency", type=float, metavar="HZ", help="archive cell")
    compare.add_argument("--source-depth", type=float, metavar="M", help="archive cell")
    compare.add_argument("--range", type=float, metavar="M", help="archive cell (m)")
    env = command("env", "the environment of an input file: profiles, bathymetry, source "
                  "and receiver", "env.png")
    env.add_argument("input_file", metavar="FORT1")
    for sub in commands.choices.values():
        sub.add_argument("-o", "--output", help="the picture: .png, .pdf, .svg or .eps "
                         f"(default {sub.get_default('output_default')})")
        sub.add_argument("--title")
        sub.add_argument("--dpi", type=positive, default=None,
                         help="dots per inch of a PNG (default 150)")
        sub.add_argument("--size", nargs=2, type=positive, metavar=("WIDTH", "HEIGHT"),
                         help="figure size in inches")
    return parser


def positive(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not value > 0:
        raise argparse.ArgumentTypeError(f"must be positive, not {text}")
    return value


FORMATS = (".png", ".pdf", ".svg", ".eps")


def check_output(path: str) -> None:
    """Refuses an output that cannot be written, before any file is read."""
    extension = os.path.splitext(path)[1].lower()
    if extension not in FORMATS:
        raise ValueError(f"{path}: give a picture file ending in {', '.join(FORMATS)}")
    directory = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(directory):
        raise ValueError(f"cannot write {path}: the directory {directory} does not exist")


def _compare(args, output, style) -> None:
    from . import figures

    kinds = {path: "directory" if os.path.isdir(path) else file_kind(path)
             for path in args.files}
    if set(kinds.values()) == {"directory"}:
        runs = []
        for path in args.files:
            input_path = os.path.join(path, "fort.1")
            other = os.path.join(path, "fort.2" if args.tl else "fort.3")
            for needed in (input_path, other):
                if not os.path.exists(needed):
                    raise ValueError(f"{path}: a run directory must hold fort.1 and "
                                     f"{os.path.basename(other)}: {needed} is missing")
            expect(input_path, "input")
            expect(other, "tl" if args.tl else "field")
            runs.append((input_path, other))
        if args.tl:
            figures.compare_tl(runs, output, args.title, **style)
        else:
            figures.compare_fields(runs, output, args.title, args.tl_limits, **style)
        return
    if len(args.files) == 1:
        expect(args.files[0], "archive")
        selection = {"frequency": args.frequency, "source_depth": args.source_depth,
                     "range": args.range}
        figures.compare_archive(args.files[0], args.by.replace("-", "_"), output,
                                selection=selection, title=args.title, **style)
        return
    raise ValueError("compare takes run directories (each with fort.1 and fort.3), or one "
                     "archive")


def _draw(args) -> None:
    from . import figures

    output = args.output or args.output_default
    check_output(output)
    style = {"size": args.size, "dpi": args.dpi}
    if args.command == "compare":
        _compare(args, output, style)
    elif args.command == "tl":
        for path in args.tl_files:
            expect(path, "tl")
        if args.input:
            expect(args.input, "input")
        figures.plot_tl(args.tl_files, output, args.title, args.label, case=args.input, **style)
    elif args.command in ("field", "depth"):
        expect(args.input_file, "input")
        expect(args.field_file, "field")
        if args.command == "field":
            figures.plot_field(args.input_file, args.field_file, output, args.title,
                               args.tl_limits, args.cmap, **style)
        else:
            figures.plot_depth_cut(args.input_file, args.field_file, args.range, output,
                                   args.title, **style)
    elif args.command in ("array", "cell"):
        if args.input:
            expect(args.input, "input")
        selection = {"frequency": args.frequency, "source_depth": args.source_depth,
                     "range": args.range}
        if args.command == "array":
            kind = expect(args.file, "array", "archive", "fallback")
            figures.plot_array(args.file, kind, output, "abs" if args.abs else "tl",
                               args.input, selection, args.title, **style)
        else:
            expect(args.file, "archive")
            figures.plot_cell(args.file, args.against.replace("-", "_"), args.heading,
                              args.element, output, selection, args.input, args.title,
                              **style)
    else:
        expect(args.input_file, "input")
        figures.plot_environment(args.input_file, output, args.title, **style)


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
