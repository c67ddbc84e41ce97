"""A pemarch case: every record of an input file, as Python values.

    case = Case(title="Pekeris", freq=150, src_depth=20, rcv_depth=45,
                range_max=8000, dr=5, range_decim=10,
                depth_max=260, depth_step=0.1, depth_decim=10, depth_plot=120,
                c_ref=1500, np=6, n_stab=1, stab_range=5,
                bathymetry=[(0, 60)],
                blocks=[EnvironmentBlock(water=[(0, 1500)], bottom_speed=[(0, 1650)],
                                         bottom_density=[(0, 1.7)],
                                         bottom_attenuation=[(0, 0.3), (195, 20)])])
    case.write("fort.1")

The units are those of the input file: m, m/s, Hz, degrees, element offsets in km,
density relative to water, attenuation in dB per wavelength.  Reals are kept as the
single-precision numbers the program stores, so a case read back from the file it
wrote is equal to it.  Construction checks every field's type and shape and raises
CaseError naming the field; when the program is found it also runs
`pemarch --check` on the case and turns its warnings into CaseWarning.
"""

from __future__ import annotations

import dataclasses
import math
import pathlib
import typing

import numpy

from .errors import CaseError
from .free_format import PROFILES as _PROFILES
from .limits import MAX_ELEMENTS, MAX_HEADINGS, RUN_MODES

_INT32 = (-(2**31), 2**31 - 1)


def real_text(value: float) -> str:
    """The shortest text that the program reads back as the same single-precision value."""
    v = numpy.float32(value)
    if v != 0 and not 1e-4 <= abs(v) < 1e16:
        return numpy.format_float_scientific(v, unique=True, trim="-")
    return numpy.format_float_positional(v, unique=True, trim="-")


def _real(field: str, value) -> float:
    if isinstance(value, (bool, numpy.bool_)) or not isinstance(value, (int, float, numpy.number)):
        raise CaseError(field, f"must be a real number, not {value!r}")
    if isinstance(value, (complex, numpy.complexfloating)):
        raise CaseError(field, f"must be a real number, not {value!r}")
    with numpy.errstate(over="ignore"):
        single = numpy.float32(value)
    if not math.isfinite(single):
        raise CaseError(field, f"{value!r} is not a finite single-precision number")
    return float(single)


def _integer(field: str, value) -> int:
    if isinstance(value, (bool, numpy.bool_)) or not isinstance(value, (int, numpy.integer)):
        raise CaseError(field, f"must be an integer, not {value!r}")
    if not _INT32[0] <= value <= _INT32[1]:
        raise CaseError(field, f"{value} does not fit a 4-byte integer")
    return int(value)


def _reals(field: str, values, columns: int | None) -> numpy.ndarray:
    """A list of reals (columns None) or of rows of `columns` reals, as float32."""
    try:
        array = numpy.array(values, dtype=numpy.float64)
    except (TypeError, ValueError):
        raise CaseError(field, f"must be a list of real numbers, not {values!r}") from None
    if array.size == 0:
        array = array.reshape((0,) if columns is None else (0, columns))
    if columns is None:
        if array.ndim != 1:
            raise CaseError(field, f"must be a list of reals, not an array of shape {array.shape}")
    elif array.ndim != 2 or array.shape[1] != columns:
        raise CaseError(field, f"must be a list of ({', '.join(['value'] * columns)}) "
                        f"pairs, not an array of shape {array.shape}")
    with numpy.errstate(over="ignore"):
        single = array.astype(numpy.float32)
    finite = numpy.isfinite(single)
    bad = numpy.flatnonzero(~(finite if finite.ndim == 1 else finite.all(axis=1)))
    if bad.size:
        raise CaseError(f"{field}[{bad[0]}]", "is not a finite single-precision number")
    return single


def _points(field: str, values, first_any: bool) -> numpy.ndarray:
    """Points of a list that ends with the first negative first column (bathymetry
    ranges, profile depths): none may be negative, except the first point of a
    profile, whose depth never ends it."""
    points = _reals(field, values, 2)
    if len(points) == 0:
        raise CaseError(field, "needs at least one point")
    negative = numpy.flatnonzero(points[1 if first_any else 0 :, 0] < 0)
    if negative.size:
        k = int(negative[0]) + (1 if first_any else 0)
        raise CaseError(f"{field}[{k}]", f"{points[k, 0]:g} is negative: a negative first "
                        "value ends the list in the input file")
    return points


@dataclasses.dataclass(kw_only=True, eq=False)
class EnvironmentBlock:
    """One environment block: four depth profiles of (depth m, value) points and the
    range (m) at which the next block takes over (None: this block holds to the end
    of the march; only the last block may have None)."""

    water: typing.Any
    bottom_speed: typing.Any
    bottom_density: typing.Any
    bottom_attenuation: typing.Any
    next_range: float | None = None

    def _validate(self, name: str) -> None:
        for field in _PROFILES:
            setattr(self, field, _points(f"{name}.{field}", getattr(self, field), True))
        if self.next_range is not None:
            self.next_range = _real(f"{name}.next_range", self.next_range)

    def profiles(self) -> dict[str, numpy.ndarray]:
        return {field: getattr(self, field) for field in _PROFILES}

    def __eq__(self, other):
        if not isinstance(other, EnvironmentBlock):
            return NotImplemented
        return self.next_range == other.next_range and all(
            numpy.array_equal(a, b) for a, b in zip(self.profiles().values(),
                                                    other.profiles().values())
        )


@dataclasses.dataclass(kw_only=True, eq=False)
class Case:
    """Every input record of a pemarch run (see the module's text)."""

    title: str = ""
    freq: float  # Hz
    src_depth: float  # m
    rcv_depth: float  # m
    run_mode: int = 1  # 1 TL and field files, 2 array text, 3 results archive
    range_max: float  # m
    dr: float  # m, the range step
    range_decim: int = 1  # a field record every range_decim outputs
    depth_max: float  # m, the grid depth
    depth_step: float  # m
    depth_decim: int = 1  # a field sample every depth_decim grid points
    depth_plot: float | None = None  # m, the deepest sampled depth (default depth_max)
    c_ref: float  # m/s
    np: int  # rational terms
    n_stab: int = 0  # stability constraints
    stab_range: float = 0.0  # m, the constraints are dropped from here (below dr: never)
    elem_offsets: typing.Any = ()  # km, run modes 2 and 3
    headings: typing.Any = ()  # degrees, run modes 2 and 3
    bathymetry: typing.Any  # (range m, seafloor depth m) points
    blocks: list  # EnvironmentBlock, in range order
    # The march's scheme, given to the program on its command line (no record of
    # the file): the rational step rotated by `rotation` degrees (0 to 90; 0: not
    # rotated), and the seafloor rule, "midpoint" or "exact".
    rotation: float = 0.0
    seafloor: str = "midpoint"
    path: str | None = dataclasses.field(default=None, repr=False)  # the file it came from
    check: dataclasses.InitVar[bool] = True  # run `pemarch --check` when the program is found
    program: dataclasses.InitVar[str | None] = None  # the program to check with

    def __post_init__(self, check, program):
        self.validate()
        if check:
            from .program import check_case

            check_case(self, program)

    # --- what the program derives ---------------------------------------------------

    @property
    def bath_range(self) -> numpy.ndarray:
        """Bathymetry ranges as the program holds them: a last point at 2 x range_max."""
        return numpy.append(self.bathymetry[:, 0], numpy.float32(2 * self.range_max))

    @property
    def bath_depth(self) -> numpy.ndarray:
        """Seafloor depths as the program holds them: the last depth repeated."""
        return numpy.append(self.bathymetry[:, 1], self.bathymetry[-1, 1])

    @property
    def n_elem(self) -> int:
        return len(self.elem_offsets)

    @property
    def n_heading(self) -> int:
        return len(self.headings)

    @property
    def block_ranges(self) -> list[float]:
        """The range (m) from which each block applies: 0 for the first."""
        return [0.0] + [block.next_range for block in self.blocks[:-1]]

    @property
    def n_plot_depth(self) -> int:
        """The deepest grid point that a field record may sample (0 without a depth step)."""
        if not self.depth_step > 0:
            return 0
        return math.trunc(self.depth_plot / self.depth_step - 0.5)

    @property
    def n_grid_out(self) -> int:
        """The number of samples in each field record of run mode 1."""
        a, b = self.n_plot_depth, self.depth_decim
        if b == 0:
            return 0
        return max(0, math.trunc(a / b))

    # --- checks and writing ---------------------------------------------------------

    def validate(self) -> None:
        """Checks the type and shape of every field (reals rounded to single precision);
        raises CaseError naming the first field at fault."""
        if not isinstance(self.title, str) or "\n" in self.title or "\r" in self.title:
            raise CaseError("title", f"must be one line of text, not {self.title!r}")
        if self.depth_plot is None:
            self.depth_plot = self.depth_max
        for field in ("freq", "src_depth", "rcv_depth", "range_max", "dr", "depth_max",
                      "depth_step", "depth_plot", "c_ref", "stab_range"):
            setattr(self, field, _real(field, getattr(self, field)))
        for field in ("run_mode", "range_decim", "depth_decim", "np", "n_stab"):
            setattr(self, field, _integer(field, getattr(self, field)))
        if self.run_mode not in RUN_MODES:
            raise CaseError("run_mode", f"must be one of {RUN_MODES}, not {self.run_mode}")
        self.rotation = _real("rotation", self.rotation)
        if not 0 <= self.rotation <= 90:
            raise CaseError("rotation", f"must be an angle from 0 to 90 degrees, not {self.rotation}")
        if self.seafloor not in ("midpoint", "exact"):
            raise CaseError("seafloor", f"must be 'midpoint' or 'exact', not {self.seafloor!r}")
        for field, limit in (("elem_offsets", MAX_ELEMENTS), ("headings", MAX_HEADINGS)):
            values = _reals(field, getattr(self, field), None)
            if len(values) > limit:
                raise CaseError(field, f"{len(values)} values, at most {limit}")
            if len(values) and self.run_mode == 1:
                raise CaseError(field, "only run modes 2 and 3 have an array (run_mode is 1)")
            setattr(self, field, values)
        self.bathymetry = _points("bathymetry", self.bathymetry, False)
        if not isinstance(self.blocks, (list, tuple)) or not self.blocks:
            raise CaseError("blocks", "needs a list of at least one EnvironmentBlock")
        self.blocks = list(self.blocks)
        for k, block in enumerate(self.blocks):
            if not isinstance(block, EnvironmentBlock):
                raise CaseError(f"blocks[{k}]", f"must be an EnvironmentBlock, not {block!r}")
            block._validate(f"blocks[{k}]")
            if block.next_range is None and k + 1 < len(self.blocks):
                raise CaseError(f"blocks[{k}].next_range",
                                "is needed: a further block follows this one")

    def _source_line(self) -> str:
        # Three reals and an integer in their shortest forms: always well within the
        # 60 characters of the source line that the program reads.
        return " ".join([real_text(self.freq), real_text(self.src_depth),
                         real_text(self.rcv_depth), str(self.run_mode)])

    def text(self) -> str:
        """The input file of this case."""
        self.validate()
        r = real_text
        lines = [self.title, self._source_line(),
                 f"{r(self.range_max)} {r(self.dr)} {self.range_decim}",
                 f"{r(self.depth_max)} {r(self.depth_step)} {self.depth_decim} "
                 f"{r(self.depth_plot)}",
                 f"{r(self.c_ref)} {self.np} {self.n_stab} {r(self.stab_range)}"]
        if self.run_mode >= 2:
            lines += _list_records(self.elem_offsets) + _list_records(self.headings)
        lines += [f"{r(x)} {r(y)}" for x, y in self.bathymetry] + ["-1 0"]
        for block in self.blocks:
            for points in block.profiles().values():
                lines += [f"{r(z)} {r(v)}" for z, v in points] + ["-1 0"]
            if block.next_range is not None:
                lines.append(r(block.next_range))
        return "\n".join(lines) + "\n"

    def scheme_arguments(self) -> list[str]:
        """The march's scheme, which no record of the file holds, as the program's
        options: the rotation of the rational step and the seafloor rule."""
        arguments = []
        if self.rotation:
            arguments += ["--rotation", real_text(self.rotation)]
        if self.seafloor != "midpoint":
            arguments += ["--seafloor", self.seafloor]
        return arguments

    def write(self, path) -> pathlib.Path:
        """Writes the input file of this case to `path` (e.g. "fort.1") and returns it."""
        path = pathlib.Path(path)
        path.write_text(self.text(), encoding="ascii", newline="\n")
        return path

    def replace(self, *, check: bool = True, program=None, **changes) -> Case:
        """A copy with some fields changed, checked again as on construction."""
        return dataclasses.replace(self, check=check, program=program, **changes)

    def __eq__(self, other):
        if not isinstance(other, Case):
            return NotImplemented
        return not self.differences(other)

    def differences(self, other: Case) -> list[str]:
        """The names of the fields in which two cases differ."""
        return [field.name for field in dataclasses.fields(self) if field.name != "path"
                and not _same(getattr(self, field.name), getattr(other, field.name))]


def _same(a, b) -> bool:
    if isinstance(a, numpy.ndarray) or isinstance(b, numpy.ndarray):
        return numpy.array_equal(a, b)
    return a == b


def _list_records(values: numpy.ndarray) -> list[str]:
    """Records 6 or 7 for a list of values: first, last and count when the program's
    even spacing gives exactly these values, else a negative count and one value per
    record."""
    n = len(values)
    if n == 0:
        return ["0 0 0"]
    first, last = float(values[0]), float(values[-1])
    if n == 1:
        return [f"{real_text(first)} {real_text(first)} 1"]
    step = (last - first) / (n - 1)
    even = (first + numpy.arange(n, dtype=numpy.float64) * step).astype(numpy.float32)
    if numpy.array_equal(even, values):
        return [f"{real_text(first)} {real_text(last)} {n}"]
    return [f"0 0 {-n}"] + [real_text(v) for v in values]
