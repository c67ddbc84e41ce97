#!/usr/bin/env python3
"""The convergence study of the wedge: runs the wedge with its constraint
dropped after the first step (the example as it was) and kept for the whole
run (the shipped example, dz 0.5 m) on grids refined with dr = 10 dz, with the
program at --precision float, double and auto (the default) and the mixed
form of the precision probe (operators in double, field in float), and
compares the TL at 30 m and 150 m with a reference file of wedge.py, 500 m to
4 km.
Writes the table (markdown) and, with --plots, the figures.

    tools/reference/wedge_study.py --reference build/reference/wedge-0.025-0.25.txt \\
        --build build --out build/study/wedge --plots docs
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decks  # noqa: E402

RECEIVERS = (30.0, 150.0)
# (label, dz, dr, constraints dropped from (m); 0 keeps them)
DROPPED = "dz 0.5, dr 5, constraint dropped at 5 m"
GRIDS = [(DROPPED, 0.5, 5.0, 5.0)] + [
    (f"dz {dz:g}, dr {10 * dz:g}", dz, 10 * dz, 0.0)
    for dz in (0.5, 0.25, 0.125, 0.1, 0.0625, 0.05)]


def run_program(command, text):
    """Range and TL of unit 2; None when the run fails (an overflow, say)."""
    with tempfile.TemporaryDirectory() as d:
        open(os.path.join(d, "fort.1"), "w").write(text)
        done = subprocess.run(command, cwd=d, capture_output=True, text=True)
        path = os.path.join(d, "fort.2")
        if done.returncode != 0 or not os.path.exists(path):
            return None, (done.stderr or done.stdout).strip()
        data = np.loadtxt(path)
        return (data[:, 0], data[:, 1]), ""


def run_probe(probe, text):
    with tempfile.NamedTemporaryFile("w", suffix=".in", delete=False) as f:
        f.write(text)
    try:
        out = subprocess.run([probe[0], f.name, "ops=double,field=float", "5"], capture_output=True,
                             text=True, check=True).stdout
    finally:
        os.unlink(f.name)
    data = np.loadtxt(out.splitlines())
    return (data[:, 0], data[:, 1]), ""


def p90(curve, ref, col):
    """90th percentile of |TL - reference| at the 5-m ranges from 500 m to 4 km;
    col is the reference's column of the receiver."""
    r, tl = curve
    keep = (r >= 500 - 1e-3) & (r <= 4000 + 1e-3) & (np.abs(r / 5 - np.round(r / 5)) < 1e-6)
    lookup = dict(zip(np.round(ref[:, 0], 3), range(len(ref))))
    rows = [lookup.get(round(x, 3)) for x in r[keep]]
    ok = np.array([i is not None for i in rows])
    d = np.abs(tl[keep][ok] - ref[[i for i in rows if i is not None], col])
    d[~np.isfinite(d)] = np.inf
    return float(np.percentile(d, 90))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--reference", required=True)
    parser.add_argument("--build", default="build")
    parser.add_argument("--out", default="build/study/wedge")
    parser.add_argument("--plots", help="folder for the PNG figures")
    args = parser.parse_args()
    ref = np.loadtxt(args.reference)
    os.makedirs(args.out, exist_ok=True)
    build = os.path.abspath(args.build)
    pemarch = os.path.join(build, "pemarch")
    engines = {"float": [pemarch, "--precision", "float"],
               "double": [pemarch, "--precision", "double"],
               "auto": [pemarch],
               "mixed": [os.path.join(build, "precision_probe")]}
    results, curves = [], {}
    for label, dz, dr, stab in GRIDS:
        row = {"grid": label}
        for k, z in enumerate(RECEIVERS):
            text = decks.deck(dz, dr, receiver=z, stab_range=stab)
            for name, program in engines.items():
                curve, why = (run_probe(program, text) if name == "mixed"
                              else run_program(program, text))
                row[(name, z)] = p90(curve, ref, k + 1) if curve else None
                row[(name, z, "why")] = why
                curves[(label, name, z)] = curve
        results.append(row)

    lines = ["| grid | " + " | ".join(f"{name} {z:g} m" for name in engines for z in RECEIVERS)
             + " |", "|---" * (1 + 2 * len(engines)) + "|"]
    for row in results:
        cells = []
        for name in engines:
            for z in RECEIVERS:
                v = row[(name, z)]
                cells.append(f"{v:.2f}" if v is not None and np.isfinite(v)
                             else f"fails: {row[(name, z, 'why')][:40]}")
        lines.append(f"| {row['grid']} | " + " | ".join(cells) + " |")
    table = "\n".join(lines)
    open(os.path.join(args.out, "table.md"), "w").write(table + "\n")
    print(table)

    if args.plots:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        fig, axes = plt.subplots(1, 2, figsize=(11, 4.2), sharey=True)
        dzs = [g[1] for g in GRIDS[1:]]
        for ax, z in zip(axes, RECEIVERS):
            for name, style in (("float", "o-"), ("double", "s-"), ("auto", "^:"),
                                ("mixed", "x--")):
                ys = [row[(name, z)] for row in results[1:]]
                ys = [y if y is not None and np.isfinite(y) else np.nan for y in ys]
                ax.loglog(dzs, ys, style, label=name)
            ax.axhline(results[0][("float", z)], color="grey", ls=":",
                       label="dz 0.5, constraint dropped at 5 m")
            ax.set_xlabel("depth step dz (m), range step 10 dz")
            ax.set_title(f"receiver {z:g} m")
            ax.invert_xaxis()
            ax.grid(True, which="both", alpha=0.3)
        axes[0].set_ylabel("90th percentile |TL - reference| (dB), 0.5-4 km")
        axes[0].legend()
        fig.tight_layout()
        fig.savefig(os.path.join(args.plots, "wedge-convergence.png"), dpi=110)

        fig, axes = plt.subplots(2, 1, figsize=(10, 7), sharex=True)
        for ax, z, k in zip(axes, RECEIVERS, (1, 2)):
            ax.plot(ref[:, 0] / 1000, ref[:, k], "k-", lw=1.2, label="reference")
            for label, name, style in ((DROPPED, "float", "r-"),
                                       ("dz 0.5, dr 5", "auto", "g-"),
                                       ("dz 0.1, dr 1", "float", "m-"),
                                       ("dz 0.1, dr 1", "auto", "b--")):
                c = curves.get((label, name, z))
                if c:
                    shown = "shipped example" if label == "dz 0.5, dr 5" else label
                    ax.plot(c[0] / 1000, c[1], style, lw=0.8, label=f"{shown}, {name}")
            ax.set_ylim(110, 40)
            ax.set_ylabel(f"TL at {z:g} m (dB)")
            ax.grid(True, alpha=0.3)
            ax.legend(loc="lower left", fontsize=8)
        axes[-1].set_xlabel("range (km)")
        fig.tight_layout()
        fig.savefig(os.path.join(args.plots, "wedge-tl.png"), dpi=110)


if __name__ == "__main__":
    main()
