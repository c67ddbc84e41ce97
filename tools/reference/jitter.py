#!/usr/bin/env python3
"""The near-floor jitter of the wedge (examples/wedge): right after the
seafloor passes a receiver (150 m at 1.00 km, 30 m at 3.40 km), how much the
TL jumps from one 5 m output to the next, and the rms of the step-to-step
change of its error against a reference file over the 100 m after the passage
and the 100 m before, with the default scheme, each option alone and both
(--precision auto), on dz 0.5 m (the example), 0.25 m and
0.1 m (dr = 10 dz), the receivers on grid points and a quarter step above.

    tools/reference/jitter.py --reference tests/data/wedge-reference.txt --build build
"""
import argparse
import os
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decks  # noqa: E402
from pair_study import run  # noqa: E402

PASSES = {150.0: 1000.0, 30.0: 3400.0}  # where the seafloor, 200 (1 - r / 4 km) m, reaches them
SCHEMES = {"default": [], "`--rotation 45`": ["--rotation", "45"],
           "`--seafloor exact`": ["--seafloor", "exact"],
           "`--rotation 45 --seafloor exact`": ["--rotation", "45", "--seafloor", "exact"]}
GRIDS = (0.5, 0.25, 0.1)


def on_5m(curve):
    r, tl, _ = curve
    keep = np.abs(r / 5 - np.round(r / 5)) < 1e-6
    return dict(zip(np.round(r[keep], 3), tl[keep]))


def figures(tl, reference, receiver):
    """Largest jump after the passage, rms of the error's change after and before."""
    passage = PASSES[receiver]
    after = [passage + 5 * i for i in range(21)]
    before = [passage - 100 + 5 * i for i in range(21)]
    jump = max(abs(tl[b] - tl[a]) for a, b in zip(after, after[1:]))

    def rms_change(window):
        e = np.array([tl[r] - reference[r] for r in window])
        return float(np.sqrt(np.mean(np.diff(e) ** 2)))
    return jump, rms_change(after), rms_change(before)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--reference", required=True)
    parser.add_argument("--build", default="build")
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    ref = np.loadtxt(args.reference)
    # The reference's columns: range, TL at 30 m, TL at 150 m.
    reference = {z: dict(zip(np.round(ref[:, 0], 3), ref[:, k + 1]))
                 for k, z in enumerate((30.0, 150.0))}
    program = os.path.join(os.path.abspath(args.build), "pemarch")
    jobs = [(s, dz, z, off) for s in SCHEMES for dz in GRIDS for z in PASSES for off in (0, 0.25)]
    with ThreadPoolExecutor(args.jobs) as pool:
        curves = list(pool.map(lambda j: run(program, SCHEMES[j[0]], decks.deck(
            j[1], 10 * j[1], receiver=j[2] - j[3] * j[1])), jobs))
    for z in PASSES:
        jump, _, _ = figures(reference[z], reference[z], z)
        print(f"The reference's own largest 5 m jump after the passage, {z:g} m: {jump:.2f} dB")
    print()
    print("| scheme | grid | engine | receiver | largest 5 m jump after | rms change of the error, "
          "100 m after | 100 m before | a quarter step above: rms after |")
    print("|---|---|---|---|---|---|---|---|")
    result = dict(zip(jobs, curves))
    for s in SCHEMES:
        for dz in GRIDS:
            for z in PASSES:
                on = result[(s, dz, z, 0)]
                jump, after, before = figures(on_5m(on), reference[z], z)
                _, off_after, _ = figures(on_5m(result[(s, dz, z, 0.25)]), reference[z], z)
                print(f"| {s} | dz {dz:g}, dr {10 * dz:g} | {on[2]} | {z:g} m | {jump:.2f} | "
                      f"{after:.2f} | {before:.2f} | {off_after:.2f} |")


if __name__ == "__main__":
    main()
