#!/usr/bin/env python3
"""The precision study: for each grid (dz, dr), number of terms and number of
constraints (kept for the whole run), marches the flat-bottom limit of the
wedge (or the wedge) with build/precision_probe in three forms, the program's
float march, the double-precision march and the float difference form, and
tabulates the growth of the field size sum |u|^2 dz beyond its value at
500 m and beyond its value at the first output range, the range at which the
growth guard's rule (3 dB over the first output) fires (-1: never), and the
90th percentile of |dTL| against the double march, 500 m to 4 km.

    tools/reference/precision_sweep.py --probe build/precision_probe --out build/study/flat.csv
"""
import argparse
import concurrent.futures
import itertools
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decks  # noqa: E402

FORMS = {"float": "program", "double": "ops=double,field=double",
         "delta": "ops=delta,field=float"}
GUARD_DB = 3.0  # the growth guard's limit, dB over the first output range


def run(probe, text, form):
    with tempfile.NamedTemporaryFile("w", suffix=".in", delete=False) as f:
        f.write(text)
        name = f.name
    try:
        out = subprocess.run([probe, name, FORMS[form], "5"], capture_output=True, text=True,
                             check=True).stdout
    finally:
        os.unlink(name)
    data = np.loadtxt(out.splitlines())
    return data[:, 0], data[:, 1], data[:, 2]


def growth_db(r, size, after=500.0):
    """Largest growth of the field size beyond its value at range `after` (the
    first output range when 0), dB: 10 log10 of the ratio of the flux."""
    first = np.argmin(np.abs(r - after)) if after > 0 else 0
    base = size[first]
    later = size[first:]
    with np.errstate(all="ignore"):
        g = 10 * np.log10(np.nanmax(later) / base) if np.all(np.isfinite(later)) else math.inf
    return g


def case(args):
    probe, dz, dr, np_, n_stab, flat, receiver, forms = args
    text = decks.deck(dz, dr, receiver=receiver, np=np_, n_stab=n_stab, flat=flat)
    result = {"dz": dz, "dr": dr, "np": np_, "n_stab": n_stab}
    curves = {form: run(probe, text, form) for form in forms}
    r, tl_d, size_d = curves["double"]
    sel = r >= 500
    for form, (rf, tl, size) in curves.items():
        result[f"growth_{form}"] = growth_db(rf, size)
        result[f"start_growth_{form}"] = growth_db(rf, size, 0)
        bad = ~np.isfinite(size) | (size > size[0] * 10 ** (GUARD_DB / 10))
        result[f"guard_{form}"] = float(rf[np.argmax(bad)]) if bad.any() else -1.0
        if form != "double":
            diff = np.abs(tl[sel] - tl_d[sel])
            diff[~np.isfinite(diff)] = 999
            result[f"p90_{form}"] = float(np.percentile(diff, 90))
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--probe", default="build/precision_probe")
    parser.add_argument("--out", required=True)
    parser.add_argument("--wedge", action="store_true", help="the sloping seafloor instead of flat")
    parser.add_argument("--receiver", type=float, default=150.0)
    parser.add_argument("--dz", type=float, nargs="+", default=[0.5, 0.25, 0.1, 0.05])
    parser.add_argument("--dr", type=float, nargs="+", default=[5.0, 2.5, 1.0, 0.5])
    parser.add_argument("--np", type=int, nargs="+", default=[4, 6])
    parser.add_argument("--n-stab", type=int, nargs="+", default=[0, 1, 2])
    parser.add_argument("--forms", nargs="+", default=list(FORMS), choices=list(FORMS))
    parser.add_argument("-j", type=int, default=4)
    args = parser.parse_args()
    jobs = [(args.probe, dz, dr, n, s, not args.wedge, args.receiver, args.forms)
            for dz, dr, n, s in itertools.product(args.dz, args.dr, args.np, args.n_stab)]
    with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
        results = list(pool.map(case, jobs))
    keys = list(results[0])
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w") as f:
        f.write(",".join(keys) + "\n")
        for res in results:
            f.write(",".join(f"{res[k]:.4g}" if isinstance(res[k], float) else str(res[k])
                             for k in keys) + "\n")
    print(open(args.out).read())


if __name__ == "__main__":
    main()
