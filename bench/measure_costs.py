#!/usr/bin/env python3
"""Measures the costs the run estimate uses and writes them to
src/check/measured_costs.h, the one place the estimate reads them from.

Usage (after a Release build in BUILD, from the checkout root):
    python3 bench/measure_costs.py BUILD [--cpus 3] [--runs 5]

It runs the kernel benchmarks of BUILD/bench/pemarch_bench (medians of
interleaved repetitions) and whole runs of BUILD/pemarch on the cases of
bench/cases (medians, peak resident memory from /usr/bin/time -v, Debian
package `time`), and writes the header with the machine's name and the date.
`--cpus` pins everything to those processors with taskset, as the figures of
docs/performance.md are measured on a shared machine.  Commit the header with
the figures of docs/performance.md that the same session measured.
"""

import argparse
import datetime
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CASES = ROOT / "bench" / "cases"
HEADER = ROOT / "src" / "check" / "measured_costs.h"


def pinned(cpus, command):
    return (["taskset", "-c", cpus] if cpus else []) + command


def kernel_medians(build, cpus):
    """Median per_point_term (ns) of every benchmark of interest, by name."""
    pattern = ("^(march_step|build_operators|pade_coefficients|march_lanes|"
               "march_step_fields|march_lanes_depths|rebuild_below_seafloor|"
               "rebuild_within_cell)/")
    out = subprocess.run(
        pinned(cpus, [str(build / "bench" / "pemarch_bench"),
                      "--benchmark_filter=" + pattern,
                      "--benchmark_repetitions=5",
                      "--benchmark_enable_random_interleaving=true",
                      "--benchmark_report_aggregates_only=true",
                      "--benchmark_min_time=0.1", "--benchmark_format=json"]),
        check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]
        if "per_point_term" in b:
            medians[name] = b["per_point_term"] * 1e9
        else:
            medians[name] = b["real_time"] * {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
    return medians


def whole_run(program, deck, cpus, runs, env_extra):
    """Median wall seconds and largest peak RSS (KiB) of `runs` runs of `deck`."""
    walls, peaks = [], []
    for _ in range(runs):
        with tempfile.TemporaryDirectory() as work:
            env = dict(os.environ, FORT1=str(deck), **env_extra)
            done = subprocess.run(
                pinned(cpus, ["/usr/bin/time", "-v", str(program)]), cwd=work, env=env,
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
            text = done.stderr
            clock = re.search(r"Elapsed \(wall clock\) time.*: (\S+)", text).group(1)
            seconds = 0.0
            for part in clock.split(":"):
                seconds = seconds * 60 + float(part)
            walls.append(seconds)
            peaks.append(int(re.search(r"Maximum resident set size \(kbytes\): (\d+)",
                                       text).group(1)))
    return statistics.median(walls), max(peaks)


def mean(values):
    return sum(values) / len(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", type=Path)
    parser.add_argument("--cpus", default="", help="taskset processor list, e.g. 3 or 3,4")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    build = args.build.resolve()
    program = build / "pemarch"
    cpus = args.cpus

    k = kernel_medians(build, cpus)
    ns = {}
    ns["march_step"] = mean([k[f"march_step/{n}/{np}"] for n in (2000, 11999) for np in (4, 6)])
    ns["one_term_rebuild"] = mean([k[f"build_operators/{n}/1"] for n in (500, 2000, 11999)])
    ns["rebuild"] = mean([k[f"build_operators/{n}/{np}"] for n in (500, 2000, 11999)
                          for np in (4, 6)])
    # A move of the exact seafloor within its cell against a rebuild of the same
    # rows from the seafloor down (it keeps their assembly, and eliminates again).
    ns["within_cell_share"] = mean([k[f"rebuild_within_cell/{n}/{np}"] /
                                    k[f"rebuild_below_seafloor/{n}/{np}"]
                                    for n in (500, 2000, 11999) for np in (4, 6)])
    pade = [k[f"pade_coefficients/{np}"] for np in range(1, 7)]
    # march_lanes on the code this machine runs by default: the last runnable one
    # of the fused codes (the benchmark names carry the code's index).
    lanes = {}
    for name, value in k.items():
        m = re.match(r"march_lanes/(\d+)/(\d+)/(\d+)$", name)
        if m:
            lanes.setdefault(int(m.group(3)), []).append(value)
    best = 4 if 4 in lanes else 2 if 2 in lanes else max(lanes)
    ns["element_step"] = mean(lanes[best])
    # The depth kernels: per field, for ten depths together.
    ns["element_step_depths"] = mean(
        [k[f"march_lanes_depths/{n}/{np}/10/1"] for n, np in ((999, 4), (2000, 6))])
    ns["march_step_depths"] = mean(
        [k[f"march_step_fields/{n}/{np}/10/1"] for n, np in ((999, 4), (2000, 6))])

    env_float = {"PEMARCH_PRECISION": "float", "PEMARCH_THREADS": "1"}
    ri = CASES / "range-independent.txt"
    # 2000 points, 6 terms, 4999 march steps after the start.
    ri_work = 4999 * 2000 * 6
    wall_float, peak_float = whole_run(program, ri, cpus, args.runs, env_float)
    wall_double, peak_double = whole_run(program, ri, cpus, args.runs,
                                         dict(env_float, PEMARCH_PRECISION="double"))
    ns["whole_run"] = wall_float / ri_work * 1e9

    # The array phase on one and on four threads, less the main march alone.
    half = CASES / "array-half-circle.txt"
    march_alone, _ = whole_run(program, CASES / "array-march-only.txt", cpus, args.runs, env_float)
    one, peak_half = whole_run(program, half, cpus, args.runs, env_float)
    threads = 4
    many, _ = whole_run(program, half, "", args.runs, dict(env_float, PEMARCH_THREADS=str(threads)))
    per_thread = (one - march_alone) / (many - march_alone) / threads

    machine = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
    model = re.search(r"Model name:\s*(.*)", machine).group(1).strip()
    today = datetime.date.today().isoformat()
    peak_mib_float = max(peak_float, peak_half) / 1024
    peak_mib_double = peak_double / 1024

    def f(x):
        return f"{x:.3g}"

    text = f"""// The costs the run estimate uses, measured by the benchmarks.  Made by
// bench/measure_costs.py on {model}, {today}{", processors " + cpus if cpus else ""};
// run `python3 bench/measure_costs.py build` after a Release build to measure
// them again (docs/performance.md).  Do not edit by hand.
#pragma once

namespace pemarch::measured {{

// Whole runs of bench/cases/range-independent.txt (run mode 1, float): the
// march step and the output together, ns per grid point and rational term.
inline constexpr double whole_run_ns_per_point_term = {f(ns["whole_run"])};
// march_step at n_depth 2000 and 11999, np 4 and 6: ns per point and term.
inline constexpr double march_step_ns_per_point_term = {f(ns["march_step"])};
// build_operators: ns per point for one term (by rows), per point and term for more.
inline constexpr double one_term_rebuild_ns_per_point = {f(ns["one_term_rebuild"])};
inline constexpr double rebuild_ns_per_point_term = {f(ns["rebuild"])};
// rebuild_operators_within_cell against rebuild_operators_below on the same
// rows (n_depth 500, 2000 and 11999, np 4 and 6): the share of a rebuild that a
// move of the exact seafloor within its cell costs.
inline constexpr double within_cell_rebuild_share = {f(ns["within_cell_share"])};
// pade_coefficients per call for np = 1..6, microseconds.
inline constexpr double pade_coefficients_us[6] = {{{", ".join(f(x) for x in pade)}}};
// march_lanes, the array phase's element step in lanes (rebuild and step):
// ns per point, term and heading.
inline constexpr double element_step_ns_per_point_term = {f(ns["element_step"])};
// The same with ten source depths in every lane: ns per point, term and field.
inline constexpr double element_step_depths_ns_per_point_term = {f(ns["element_step_depths"])};
// march_step_fields with ten source depths: ns per point, term and field.
inline constexpr double march_step_depths_ns_per_point_term = {f(ns["march_step_depths"])};
// The array phase of bench/cases/array-half-circle.txt on {threads} threads
// against one, less the main march alone: speed-up per thread.
inline constexpr double array_phase_speedup_per_thread = {f(per_thread)};
// The double engine's whole run of the range-independent case against the float one's.
inline constexpr double double_engine_march_factor = {f(wall_double / wall_float)};
// Peak resident memory of a sequential run, MiB (float: the largest of the
// cases above; double: the range-independent case).
inline constexpr double sequential_run_peak_mib_float = {f(peak_mib_float)};
inline constexpr double sequential_run_peak_mib_double = {f(peak_mib_double)};

}}  // namespace pemarch::measured
"""
    HEADER.parent.mkdir(parents=True, exist_ok=True)
    HEADER.write_text(text)
    print(text)
    print(f"written: {HEADER.relative_to(ROOT)}", file=sys.stderr)


if __name__ == "__main__":
    main()
