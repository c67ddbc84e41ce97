#!/usr/bin/env python3
"""Where the float march of a damping step loses accuracy: the program at
--precision float against --precision double, for the constrained step (the
default) and the rotated one (--rotation 30 and 45, with the exact seafloor),
on the decks of the studies (the wedge and its flat limit on grids from
dz 0.5 m to 0.1 m with several dr, the Pekeris example, the thermocline), with
E = (range_max / dr) x 2^-24 / (k_ref dz)^2, the figure auto's rule uses.
Prints one row per deck and scheme: E and the 90th percentile of |TL(float)
- TL(double)| beyond 500 m; the bound that keeps every deck within 0.1 dB is
the largest E below which no row exceeds it.

    tools/reference/float_bound.py --build build --out build/study/float-bound.md
"""
import argparse
import os
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decks  # noqa: E402
import flat_study  # noqa: E402
import thermocline  # noqa: E402
from flat_study import run  # noqa: E402

SCHEMES = {"constrained": [], "rotated 30": ["--rotation", "30", "--seafloor", "exact"],
           "rotated 45": ["--rotation", "45", "--seafloor", "exact"]}


def bound_of(text):
    """E of a deck: steps x 2^-24 / (k_ref dz)^2, from records 2 to 5."""
    lines = text.splitlines()
    freq = float(lines[1].split()[0])
    range_max, dr = (float(v) for v in lines[2].split()[:2])
    dz = float(lines[3].split()[1])
    c_ref = float(lines[4].split()[0])
    k_dz = 2 * np.pi * freq / c_ref * dz
    return range_max / dr * 2.0**-24 / k_dz**2


def the_decks():
    out = []
    for dz, dr in ((0.5, 5), (0.5, 10), (0.5, 2.5), (0.25, 5), (0.25, 10), (0.25, 2.5),
                   (0.1, 10), (0.1, 5)):
        for flat in (False, True):
            out.append((f"{'flat' if flat else 'wedge'} dz {dz:g} dr {dr:g}",
                        decks.deck(dz, dr, receiver=150.0, flat=flat)))
    pekeris = flat_study.DECK.format(dr=5.0, dz="0.09991674", stab=5.0, **flat_study.GUIDES["pekeris"])
    out.append(("Pekeris example (dz 0.0999 dr 5)", pekeris))
    for dz, dr in ((0.5, 5), (0.25, 2.5), (0.5, 2.5)):
        out.append((f"thermocline dz {dz:g} dr {dr:g}",
                    thermocline.DECK.format(dz=f"{dz:g}", dr=f"{dr:g}")))
    return out


def p90(a, b):
    ra, ta = a
    rb, tb = b
    keep = ra >= 500
    return float(np.percentile(np.abs(ta[keep] - tb[keep]), 90))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--out", default="build/study/float-bound.md")
    parser.add_argument("--jobs", type=int, default=6)
    args = parser.parse_args()
    program = os.path.join(os.path.abspath(args.build), "pemarch")
    jobs = [(name, text, s, p) for name, text in the_decks() for s in SCHEMES
            for p in ("float", "double")]
    with ThreadPoolExecutor(args.jobs) as pool:
        curves = list(pool.map(lambda j: run(program, ["--precision", j[3], *SCHEMES[j[2]]], j[1]),
                               jobs))
    got = {(j[0], j[2], j[3]): c for j, c in zip(jobs, curves)}
    rows = []
    for name, text in the_decks():
        e = bound_of(text)
        cells = []
        for s in SCHEMES:
            f, d = got[(name, s, "float")], got[(name, s, "double")]
            cells.append(f"{p90(f, d):.3f}" if f is not None and d is not None else "fails")
        rows.append((e, name, cells))
    rows.sort()
    lines = ["| deck | E | " + " | ".join(SCHEMES) + " |", "|---|---|" + "---|" * len(SCHEMES)]
    lines += [f"| {name} | {e:.4f} | " + " | ".join(cells) + " |" for e, name, cells in rows]
    text = "\n".join(lines)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    open(args.out, "w").write(text + "\n")
    print(text)


if __name__ == "__main__":
    main()
