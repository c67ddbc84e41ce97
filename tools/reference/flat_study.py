#!/usr/bin/env python3
"""Convergence of the program on flat-bottom guides against their normal
modes: the Pekeris guide of examples/pekeris (150 Hz, 60 m of 1500 m/s water
over 1650 m/s, density 1.7, 0.3 dB per wavelength; source 20 m, receiver
45 m) and the same guide over a hard, low-loss bottom (2500 m/s, density 2.5,
0.01 dB per wavelength).  The program emulates the half-space with 200 m of
bottom ramping to 20 dB per wavelength below 100 m.  Measure: 90th percentile
of |TL - TL(modes)| from 1.2 to 8 km, leaving out the deep nulls of the exact
field (points more than 6 dB below its intensity average over +-200 m), as
tests/physics/pekeris_test.cpp does.

    tools/reference/flat_study.py --build build --out build/study/flat.md

Each case runs the program with the options given (--schemes), on depth steps
that leave the seafloor off a cell midpoint (dz 0.1, 0.05, 0.025 m) and on the
steps 60 / (n + 0.5) that put the midpoint rule's seafloor at 60 m.
"""
import argparse
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pekeris  # noqa: E402

DECK = """Flat guide: {freq} Hz, 60 m of water over a fluid half-space
{freq} 20.0 45.0 1
8000.0 {dr} 10
260.0 {dz} 10 120.0
1500.0 6 1 {stab}
0.0 60.0
-1 0
0.0 1500.0
-1 0
0.0 {c_b}
-1 0
0.0 {rho_b}
-1 0
0.0 {att}
100.0 {att}
195.0 20.0
-1 0
"""

GUIDES = {
    "pekeris": dict(freq=150.0, c_b=1650.0, rho_b=1.7, att=0.3),
    "hard": dict(freq=150.0, c_b=2500.0, rho_b=2.5, att=0.01),
}
SCHEMES = {
    "default": [],
    "exact": ["--seafloor", "exact"],
    "rotated": ["--rotation", "45"],
    "rotated+exact": ["--rotation", "45", "--seafloor", "exact"],
}


def exact_tl(guide, ranges):
    g = GUIDES[guide]
    m = pekeris.modes(g["freq"], 60.0, 1500.0, g["c_b"], g["rho_b"], g["att"])
    return pekeris.tl(m, 20.0, 45.0, ranges)


def compare(ranges, tl, exact):
    keep = ranges >= 1200
    r, d, e = ranges[keep], (tl - exact)[keep], exact[keep]
    intensity = 10 ** (-e / 10)
    mean = np.array([intensity[np.abs(r - x) <= 200].mean() for x in r])
    ok = e <= -10 * np.log10(mean) + 6
    return float(np.percentile(np.abs(d[ok]), 90)), float(np.median(d[ok]))


def run(program, options, text):
    with tempfile.TemporaryDirectory() as d:
        open(os.path.join(d, "fort.1"), "w").write(text)
        done = subprocess.run([program, *options], cwd=d, capture_output=True, text=True)
        if done.returncode != 0:
            return None
        data = np.loadtxt(os.path.join(d, "fort.2"))
        return data[:, 0], data[:, 1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--out", default="build/study/flat.md")
    parser.add_argument("--precision", default="double", help="float, double or auto")
    parser.add_argument("--schemes", nargs="+", default=list(SCHEMES))
    parser.add_argument("--guides", nargs="+", default=list(GUIDES))
    parser.add_argument("--dr", type=float, default=5.0)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--plots", help="folder for the figure of p90 against the depth step")
    args = parser.parse_args()
    program = os.path.join(os.path.abspath(args.build), "pemarch")
    steps = [("0.1", 0.1), ("60/600.5", 60 / 600.5), ("0.05", 0.05), ("60/1200.5", 60 / 1200.5),
             ("0.025", 0.025), ("60/2400.5", 60 / 2400.5)]
    jobs = []
    for guide in args.guides:
        for label, dz in steps:
            text = DECK.format(dr=args.dr, dz=f"{dz:.9g}", stab=args.dr, **GUIDES[guide])
            for scheme in args.schemes:
                jobs.append((guide, label, scheme, text))
    exact = {}
    with ThreadPoolExecutor(args.jobs) as pool:
        curves = list(pool.map(lambda j: run(program, ["--precision", args.precision,
                                                       *SCHEMES[j[2]]], j[3]), jobs))
    lines = [f"| guide | dz (m) | " + " | ".join(args.schemes) + " |",
             "|---|---|" + "---|" * len(args.schemes)]
    table = {}
    for (guide, label, scheme, _), curve in zip(jobs, curves):
        if curve is None:
            table[(guide, label, scheme)] = "fails"
            continue
        if guide not in exact:
            exact[guide] = exact_tl(guide, curve[0])
        p90, median = compare(curve[0], curve[1], exact[guide])
        table[(guide, label, scheme)] = f"{p90:.3f} ({median:+.3f})"
    for guide in args.guides:
        for label, _ in steps:
            cells = [table[(guide, label, s)] for s in args.schemes]
            lines.append(f"| {guide} | {label} | " + " | ".join(cells) + " |")
    text = "\n".join(lines)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    open(args.out, "w").write(text + "\n")
    print(text)
    if args.plots:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        fig, axes = plt.subplots(1, len(args.guides), figsize=(5.5 * len(args.guides), 4.2))
        for ax, guide in zip(np.atleast_1d(axes), args.guides):
            for scheme in args.schemes:
                for aligned, style in ((False, "o-"), (True, "s--")):
                    pts = [(dz, float(table[(guide, label, scheme)].split()[0]))
                           for label, dz in steps if ("/" in label) == aligned
                           and table[(guide, label, scheme)] != "fails"]
                    ax.loglog(*zip(*pts), style, label=f"{scheme}" + (", dz = 60/(n+0.5)"
                                                                       if aligned else ""))
            ax.set_title(f"{guide}: 90th percentile |TL - modes|, 1.2-8 km")
            ax.set_xlabel("depth step dz (m), dr 5 m")
            ax.invert_xaxis()
            ax.grid(True, which="both", alpha=0.3)
            ax.legend(fontsize=7)
        fig.tight_layout()
        fig.savefig(os.path.join(args.plots, "flat-seafloor.png"), dpi=110)


if __name__ == "__main__":
    main()
