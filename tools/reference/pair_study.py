#!/usr/bin/env python3
"""What the difference between successive wedge grids is made of, with
--rotation 45 --seafloor exact: the pairs of scheme_study.py (dz 0.5, 0.25,
0.1, 0.05 m, dr = 10 dz) at --precision auto and double, with other rotations,
with dr halved at a fixed dz, and with the outputs compared at every common
range instead of every 5 m; and for each pair the arithmetic of its errors
against the reference (e = TL - reference: the pair's difference is
e_coarse - e_fine, so its p90 is at least that of | |e_fine| - |e_coarse| |).

    tools/reference/pair_study.py --reference tests/data/wedge-reference.txt \\
        --build build --out build/study/pairs
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decks  # noqa: E402

RECEIVERS = (30.0, 150.0)
GRIDS = (0.5, 0.25, 0.1, 0.05)
BASE = ["--seafloor", "exact"]


def run(program, options, text):
    """(ranges, TL) of fort.2, and the engine the run took (from its report)."""
    with tempfile.TemporaryDirectory() as d:
        open(os.path.join(d, "fort.1"), "w").write(text)
        done = subprocess.run([program, *options, "--report", "report.json"], cwd=d,
                              capture_output=True, text=True)
        if done.returncode != 0:
            return None
        data = np.loadtxt(os.path.join(d, "fort.2"))
        engine = json.load(open(os.path.join(d, "report.json")))["precision"]["engine"]
        return data[:, 0], data[:, 1], engine


def sampled(curve, every):
    r, tl, _ = curve
    keep = (r >= 500 - 1e-3) & (r <= 4000 + 1e-3)
    if every:
        keep &= np.abs(r / every - np.round(r / every)) < 1e-6
    return dict(zip(np.round(r[keep], 3), tl[keep]))


def p90(values):
    return float(np.percentile(np.abs(values), 90))


def common(a, b):
    keys = sorted(set(a) & set(b))
    return keys, np.array([a[k] for k in keys]), np.array([b[k] for k in keys])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--reference", required=True)
    parser.add_argument("--build", default="build")
    parser.add_argument("--out", default="build/study/pairs")
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()
    ref = np.loadtxt(args.reference)
    reference = {z: dict(zip(np.round(ref[:, 0], 3), ref[:, k + 1]))
                 for k, z in enumerate(RECEIVERS)}
    program = os.path.join(os.path.abspath(args.build), "pemarch")

    # variant name -> (options, dr as a multiple of dz)
    variants = {"auto, rotation 45": (["--rotation", "45"], 10),
                "double, rotation 45": (["--rotation", "45", "--precision", "double"], 10),
                "auto, rotation 30": (["--rotation", "30"], 10),
                "auto, rotation 35": (["--rotation", "35"], 10),
                "auto, rotation 40": (["--rotation", "40"], 10),
                "auto, rotation 45, dr = 5 dz": (["--rotation", "45"], 5)}
    jobs = [(v, dz, z) for v in variants for dz in GRIDS for z in RECEIVERS]
    with ThreadPoolExecutor(args.jobs) as pool:
        curves = list(pool.map(lambda j: run(
            program, BASE + variants[j[0]][0],
            decks.deck(j[1], variants[j[0]][1] * j[1], receiver=j[2])), jobs))
    curve = dict(zip(jobs, curves))
    lines = []
    out = lines.append

    out("Engines taken: " + ", ".join(
        f"{v} dz {dz:g}: {curve[(v, dz, 30.0)][2]}" for v in list(variants)[:1] for dz in GRIDS))
    out("")
    out("| variant | pair | 30 m | 150 m | points |")
    out("|---|---|---|---|---|")
    for v in variants:
        for i in range(len(GRIDS) - 1):
            cells, n = [], 0
            for z in RECEIVERS:
                _, a, b = common(sampled(curve[(v, GRIDS[i], z)], 5),
                                 sampled(curve[(v, GRIDS[i + 1], z)], 5))
                cells.append(f"{p90(a - b):.3f}")
                n = len(a)
            out(f"| {v} | dz {GRIDS[i]:g} / {GRIDS[i + 1]:g} | " + " | ".join(cells) + f" | {n} |")
    out("")
    out("Against the reference, each grid (p90 of |e|, e = TL - reference, every 5 m), dB:")
    out("")
    out("| variant | dz | 30 m | 150 m |")
    out("|---|---|---|---|")
    for v in variants:
        for dz in GRIDS:
            cells = []
            for z in RECEIVERS:
                _, a, b = common(sampled(curve[(v, dz, z)], 5), reference[z])
                cells.append(f"{p90(a - b):.3f}")
            out(f"| {v} | {dz:g} | " + " | ".join(cells) + " |")
    out("")
    out("dr against dr/2 at a fixed dz (auto, rotation 45), p90 of the difference, dB:")
    out("")
    out("| dz | 30 m | 150 m |")
    out("|---|---|---|")
    for dz in GRIDS:
        cells = []
        for z in RECEIVERS:
            _, a, b = common(sampled(curve[("auto, rotation 45", dz, z)], 5),
                             sampled(curve[("auto, rotation 45, dr = 5 dz", dz, z)], 5))
            cells.append(f"{p90(a - b):.3f}")
        out(f"| {dz:g} | " + " | ".join(cells) + " |")
    out("")
    out("The pairs' arithmetic (auto, rotation 45, every 5 m), dB: p90 of the pair's difference "
        "e_c - e_f; p90 of | |e_f| - |e_c| | (its floor); p90 of |e_c| and |e_f|; the mean of "
        "e_c and e_f; the pair's difference with the reference's own error on the finer grid "
        "removed is not measurable, so its p90 of |e_f| bounds how far the finer grid is from "
        "converged (if the reference is):")
    out("")
    out("| pair | receiver | p90 pair | p90 floor | p90 e_c | p90 e_f | mean e_c | mean e_f "
        "| p90 pair, all common ranges |")
    out("|---|---|---|---|---|---|---|---|---|")
    v = "auto, rotation 45"
    for i in range(len(GRIDS) - 1):
        for z in RECEIVERS:
            keys, tc, tf = common(sampled(curve[(v, GRIDS[i], z)], 5),
                                  sampled(curve[(v, GRIDS[i + 1], z)], 5))
            r = np.array([reference[z][k] for k in keys])
            ec, ef = tc - r, tf - r
            _, ac, af = common(sampled(curve[(v, GRIDS[i], z)], 0),
                               sampled(curve[(v, GRIDS[i + 1], z)], 0))
            out(f"| {GRIDS[i]:g} / {GRIDS[i + 1]:g} | {z:g} m | {p90(ec - ef):.3f} | "
                f"{p90(np.abs(ef) - np.abs(ec)):.3f} | {p90(ec):.3f} | {p90(ef):.3f} | "
                f"{ec.mean():+.3f} | {ef.mean():+.3f} | {p90(ac - af):.3f} ({len(ac)}) |")
    out("")
    out("The drift with the depth step (rotation 45, auto): against the reference at every 5 m, "
        "p90 of |e| and the mean of e, over 0.5-4 km and over the ranges before the seafloor "
        "reaches the receiver (150 m: below 0.9 km; 30 m: below 3.3 km), dB:")
    out("")
    out("| dz | dr | 30 m p90 | 30 m mean | before: p90 | before: mean | 150 m p90 | 150 m mean "
        "| before: p90 | before: mean |")
    out("|---|---|---|---|---|---|---|---|---|---|")
    drift = [(0.5, 5.0), (0.25, 2.5), (0.1, 1.0), (0.075, 0.75), (0.0625, 0.625), (0.05, 0.5),
             (0.04, 0.4), (0.1, 0.5), (0.05, 1.0)]
    more = [(dz, dr, z) for dz, dr in drift for z in RECEIVERS]
    with ThreadPoolExecutor(args.jobs) as pool:
        drift_curves = dict(zip(more, pool.map(lambda j: run(
            program, BASE + ["--rotation", "45"], decks.deck(j[0], j[1], receiver=j[2])), more)))
    for dz, dr in drift:
        cells = []
        for z in RECEIVERS:
            keys, a, b = common(sampled(drift_curves[(dz, dr, z)], 5), reference[z])
            e, before = a - b, np.array(keys) < (900 if z == 150.0 else 3300)
            cells += [f"{p90(e):.3f}", f"{e.mean():+.3f}", f"{p90(e[before]):.3f}",
                      f"{e[before].mean():+.3f}"]
        out(f"| {dz:g} | {dr:g} | " + " | ".join(cells) + " |")
    out("")
    out("Along the range (rotation 45, auto): the mean of e in windows, dB:")
    out("")
    edges = [500, 1000, 1500, 2000, 2500, 3000, 3400, 4000]
    out("| receiver | dz | " + " | ".join(f"{a / 1000:g}-{b / 1000:g} km"
                                          for a, b in zip(edges, edges[1:])) + " |")
    out("|---|---|" + "---|" * (len(edges) - 1))
    for z in RECEIVERS:
        for dz, dr in ((0.25, 2.5), (0.1, 1.0), (0.05, 0.5), (0.04, 0.4)):
            keys, a, b = common(sampled(drift_curves[(dz, dr, z)], 5), reference[z])
            keys, e = np.array(keys), a - b
            out(f"| {z:g} m | {dz:g} | " + " | ".join(
                f"{e[(keys >= lo) & (keys < hi)].mean():+.3f}"
                for lo, hi in zip(edges, edges[1:])) + " |")
    out("")
    out("The midpoint rule with the rotated step (--rotation 45 alone, auto): against the "
        "reference, p90 of |e|, the mean of e, and its mean at 3.4-4 km, dB:")
    out("")
    out("| dz | 30 m p90 | mean | mean 3.4-4 km | 150 m p90 | mean | mean 3.4-4 km |")
    out("|---|---|---|---|---|---|---|")
    mid_grids = ((0.25, 2.5), (0.1, 1.0), (0.05, 0.5), (0.04, 0.4))
    mid_jobs = [(dz, dr, z) for dz, dr in mid_grids for z in RECEIVERS]
    with ThreadPoolExecutor(args.jobs) as pool:
        midpoint = dict(zip(mid_jobs, pool.map(lambda j: run(
            program, ["--rotation", "45"], decks.deck(j[0], j[1], receiver=j[2])), mid_jobs)))
    for dz, dr in mid_grids:
        cells = []
        for z in RECEIVERS:
            keys, a, b = common(sampled(midpoint[(dz, dr, z)], 5), reference[z])
            e, far = a - b, np.array(keys) >= 3400
            cells += [f"{p90(e):.3f}", f"{e.mean():+.3f}", f"{e[far].mean():+.3f}"]
        out(f"| {dz:g} | " + " | ".join(cells) + " |")
    out("")
    out("The same deck with a flat seafloor at 200 m (rotation 45, auto), successive grids, dB:")
    out("")
    out("| receiver | pair | p90 | mean | mean 3.4-4 km |")
    out("|---|---|---|---|---|")
    flat_grids = ((0.25, 2.5), (0.1, 1.0), (0.05, 0.5), (0.04, 0.4))
    flat_jobs = [(dz, dr, z) for dz, dr in flat_grids for z in RECEIVERS]
    with ThreadPoolExecutor(args.jobs) as pool:
        flat = dict(zip(flat_jobs, pool.map(lambda j: run(
            program, BASE + ["--rotation", "45"],
            decks.deck(j[0], j[1], receiver=j[2], flat=True)), flat_jobs)))
    for z in RECEIVERS:
        for (c1, r1), (c2, r2) in zip(flat_grids, flat_grids[1:]):
            keys, a, b = common(sampled(flat[(c1, r1, z)], 5), sampled(flat[(c2, r2, z)], 5))
            d, far = a - b, np.array(keys) >= 3400
            out(f"| {z:g} m | dz {c1:g} / {c2:g} | {p90(d):.3f} | {d.mean():+.4f} | "
                f"{d[far].mean():+.4f} |")
    out("")
    out("The bottom's contrast: the wedge with its bottom's speed or density set to the water's, "
        "successive grids (rotation 45, auto; p90 of the difference, and the mean change of TL "
        "at 3.4-4 km from the coarser grid to the finer), dB:")
    out("")
    out("| bottom | seafloor | 30 m, dz 0.1 / 0.05 | 0.05 / 0.04 | 150 m, dz 0.1 / 0.05 "
        "| 0.05 / 0.04 |")
    out("|---|---|---|---|---|---|")
    bottoms = {"1700 m/s, density 1.5 (the wedge)": ("1700.0", "1.5"),
               "1500 m/s, density 1.5": ("1500.0", "1.5"), "1700 m/s, density 1": ("1700.0", "1.0")}
    rules = {"exact": ["--seafloor", "exact"], "midpoint": []}
    contrast_grids = ((0.1, 1.0), (0.05, 0.5), (0.04, 0.4))

    def contrast_deck(dz, dr, z, speed, density):
        return decks.deck(dz, dr, receiver=z).replace("0.0 1700.0\n", f"0.0 {speed}\n").replace(
            "0.0 1.5\n", f"0.0 {density}\n")
    contrast_jobs = [(b, rule, dz, dr, z) for b in bottoms for rule in rules
                     for dz, dr in contrast_grids for z in RECEIVERS]
    with ThreadPoolExecutor(args.jobs) as pool:
        contrast = dict(zip(contrast_jobs, pool.map(lambda j: run(
            program, ["--rotation", "45"] + rules[j[1]],
            contrast_deck(j[2], j[3], j[4], *bottoms[j[0]])), contrast_jobs)))
    for b in bottoms:
        for rule in rules:
            cells = []
            for z in RECEIVERS:
                for (c1, r1), (c2, r2) in zip(contrast_grids, contrast_grids[1:]):
                    keys, x, y = common(sampled(contrast[(b, rule, c1, r1, z)], 5),
                                        sampled(contrast[(b, rule, c2, r2, z)], 5))
                    far = np.array(keys) >= 3400
                    cells.append(f"{p90(x - y):.3f} ({(y - x)[far].mean():+.3f})")
            out(f"| {b} | {rule} | " + " | ".join(cells) + " |")
    table = "\n".join(lines)
    os.makedirs(args.out, exist_ok=True)
    open(os.path.join(args.out, "tables.md"), "w").write(table + "\n")
    print(table)


if __name__ == "__main__":
    main()
