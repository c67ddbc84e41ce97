#!/usr/bin/env python3
"""The wedge of examples/wedge on refined grids (dz 0.5, 0.25, 0.1, 0.05 m,
dr = 10 dz, the constraint kept), with the program's default scheme and with
--rotation 45 --seafloor exact, at --precision auto: the 90th percentile of
|dTL| at 30 m and 150 m from 500 m to 4 km against a reference file, and
between successive grids (no reference needed).  Writes the tables
(markdown) and, with --plots, the figure.

    tools/reference/scheme_study.py --reference tests/data/wedge-reference.txt \\
        --build build --out build/study/scheme --plots docs
"""
import argparse
import os
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decks  # noqa: E402
from flat_study import run  # noqa: E402

RECEIVERS = (30.0, 150.0)
GRIDS = (0.5, 0.25, 0.1, 0.05)
SCHEMES = {"default": [], "rotated 45 + exact": ["--rotation", "45", "--seafloor", "exact"]}


def on_5m(curve):
    r, tl = curve
    keep = (r >= 500 - 1e-3) & (r <= 4000 + 1e-3) & (np.abs(r / 5 - np.round(r / 5)) < 1e-6)
    return dict(zip(np.round(r[keep], 3), tl[keep]))


def p90(a, b):
    common = sorted(set(a) & set(b))
    d = np.abs(np.array([a[x] for x in common]) - np.array([b[x] for x in common]))
    d[~np.isfinite(d)] = np.inf
    return float(np.percentile(d, 90))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--reference", required=True)
    parser.add_argument("--build", default="build")
    parser.add_argument("--out", default="build/study/scheme")
    parser.add_argument("--plots")
    parser.add_argument("--jobs", type=int, default=6)
    args = parser.parse_args()
    ref = np.loadtxt(args.reference)
    reference = {z: dict(zip(np.round(ref[:, 0], 3), ref[:, k + 1]))
                 for k, z in enumerate(RECEIVERS)}
    program = os.path.join(os.path.abspath(args.build), "pemarch")
    jobs = [(s, dz, z) for s in SCHEMES for dz in GRIDS for z in RECEIVERS]
    with ThreadPoolExecutor(args.jobs) as pool:
        curves = list(pool.map(
            lambda j: run(program, SCHEMES[j[0]], decks.deck(j[1], 10 * j[1], receiver=j[2])),
            jobs))
    tl = {j: on_5m(c) if c else None for j, c in zip(jobs, curves)}
    lines = ["| scheme | grid | against the reference, 30 m | 150 m | against the next grid, 30 m "
             "| 150 m |", "|---|---|---|---|---|---|"]
    figures = {}
    for s in SCHEMES:
        for i, dz in enumerate(GRIDS):
            cells = []
            for z in RECEIVERS:
                figures[(s, dz, z)] = p90(tl[(s, dz, z)], reference[z])
                cells.append(f"{figures[(s, dz, z)]:.2f}")
            for z in RECEIVERS:
                cells.append(f"{p90(tl[(s, dz, z)], tl[(s, GRIDS[i + 1], z)]):.2f}"
                             if i + 1 < len(GRIDS) else "")
            lines.append(f"| {s} | dz {dz:g}, dr {10 * dz:g} | " + " | ".join(cells) + " |")
    table = "\n".join(lines)
    os.makedirs(args.out, exist_ok=True)
    open(os.path.join(args.out, "table.md"), "w").write(table + "\n")
    print(table)
    if args.plots:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        fig, axes = plt.subplots(1, 2, figsize=(11, 4.2), sharey=True)
        for ax, z in zip(axes, RECEIVERS):
            for s, style in zip(SCHEMES, ("o-", "s-")):
                ax.loglog(GRIDS, [figures[(s, dz, z)] for dz in GRIDS], style, label=s)
            ax.set_xlabel("depth step dz (m), range step 10 dz")
            ax.set_title(f"wedge, receiver {z:g} m")
            ax.invert_xaxis()
            ax.grid(True, which="both", alpha=0.3)
        axes[0].set_ylabel("90th percentile |TL - reference| (dB), 0.5-4 km")
        axes[0].legend()
        fig.tight_layout()
        fig.savefig(os.path.join(args.plots, "wedge-schemes.png"), dpi=110)


if __name__ == "__main__":
    main()
