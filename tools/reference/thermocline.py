#!/usr/bin/env python3
"""A thermocline over a fluid bottom, and its normal modes from the mode
equation: 50 Hz; water of 1501 m/s in a mixed layer to 50 m, the speed then
falling linearly to 1480 m/s at the seafloor at 200 m; a homogeneous
half-space of 1700 m/s, density 1.6 and 0.5 dB per wavelength; source 50 m,
receiver 100 m, to 15 km.

Modes: psi'' + (omega^2 / c(z)^2 - k^2) psi = 0 in the water, psi(0) = 0,
and the half-space's condition psi'(H) = -(g_b / rho_b) psi(H), g_b =
sqrt(k^2 - k_b^2) with Re g_b > 0 (continuity of p and of p' / rho).  The
water equation is integrated from the surface (psi(0) = 0, psi'(0) = 1) to
the seafloor with an adaptive Runge-Kutta method at a relative tolerance of
1e-12; the roots of D(k) = psi'(H) + (g_b / rho_b) psi(H) are bracketed on the
lossless bottom and followed to the lossy one by the secant method.  Each
mode is normalised with int psi^2 dz + psi(H)^2 / (2 g_b rho_b)
(unconjugated); the far-field mode sum is that of pekeris.py.

The program's deck emulates the half-space with 200 m of bottom ramping to
20 dB per wavelength below 100 m.  The study runs the program on plain depth
steps (0.5, 0.25, 0.1, 0.05 m, dr = 10 dz) and on steps 200 / (n + 0.5) that
put the midpoint rule's seafloor at 200 m, with the schemes of flat_study.py,
and writes the 90th percentile of |dTL| from 8 to 15 km, beyond 40 water
depths, where the leaky modes that the mode sum leaves out have died away
(leaving out the deep nulls, as flat_study.py does).

    tools/reference/thermocline.py --build build --out build/study/thermocline.md
    tools/reference/thermocline.py --deck 0.5 5 > build/thermocline.txt
"""
import argparse
import os
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from scipy.integrate import solve_ivp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flat_study import SCHEMES, run  # noqa: E402
from pe_reference import ATTEN_FACTOR  # noqa: E402

FREQ, DEPTH, SOURCE, RECEIVER, RANGE_MAX = 50.0, 200.0, 50.0, 100.0, 15000.0
MIXED, C_TOP, C_FLOOR = 50.0, 1501.0, 1480.0
C_BOTTOM, RHO_BOTTOM, ATTEN = 1700.0, 1.6, 0.5

DECK = f"""Thermocline: {FREQ:g} Hz, mixed layer over a thermocline to the seafloor at {DEPTH:g} m
{FREQ} {SOURCE} {RECEIVER} 1
{RANGE_MAX} {{dr}} 10
400.0 {{dz}} 10 300.0
1500.0 6 1 {{dr}}
0.0 {DEPTH}
-1 0
0.0 {C_TOP}
{MIXED} {C_TOP}
{DEPTH} {C_FLOOR}
-1 0
0.0 {C_BOTTOM}
-1 0
0.0 {RHO_BOTTOM}
-1 0
0.0 {ATTEN}
100.0 {ATTEN}
195.0 20.0
-1 0
"""


def speed(z):
    return np.where(z <= MIXED, C_TOP, C_TOP + (C_FLOOR - C_TOP) * (z - MIXED) / (DEPTH - MIXED))


def shoot(k, omega):
    """psi and psi' at the seafloor, psi(0) = 0, psi'(0) = 1."""
    k2 = complex(k) ** 2

    def rhs(z, y):
        return [y[1], -((omega / speed(z)) ** 2 - k2) * y[0]]

    # The kink of the profile at the mixed layer's base is a point of the
    # integration, so that no step straddles it.
    y = [0j, 1 + 0j]
    for a, b in ((0.0, MIXED), (MIXED, DEPTH)):
        y = solve_ivp(rhs, (a, b), y, method="DOP853", rtol=1e-12, atol=1e-14).y[:, -1]
    return y


def gamma_bottom(k, kb):
    g = np.sqrt(complex(k) ** 2 - kb**2)
    return -g if g.real < 0 else g


def modes():
    omega = 2 * np.pi * FREQ
    kb_lossless = omega / C_BOTTOM
    kb = kb_lossless * (1 + 1j * ATTEN_FACTOR * ATTEN)

    def char(k, kb_):
        psi, dpsi = shoot(k, omega)
        return dpsi + gamma_bottom(k, kb_) / RHO_BOTTOM * psi

    k_max = omega / min(C_TOP, C_FLOOR)
    scan = np.linspace(kb_lossless * (1 + 1e-9), k_max * (1 - 1e-9), 1500)
    values = np.array([char(k, kb_lossless).real for k in scan])
    found = []
    for i in np.nonzero(np.sign(values[1:]) != np.sign(values[:-1]))[0]:
        lo, hi, flo = scan[i], scan[i + 1], values[i]
        for _ in range(60):
            mid = 0.5 * (lo + hi)
            fm = char(mid, kb_lossless).real
            if np.sign(fm) == np.sign(flo):
                lo, flo = mid, fm
            else:
                hi = mid
        # Secant steps to the root with the lossy bottom.
        k0, k1 = complex(0.5 * (lo + hi)), complex(0.5 * (lo + hi)) * (1 + 1e-7)
        f0, f1 = char(k0, kb), char(k1, kb)
        for _ in range(50):
            k2 = k1 - f1 * (k1 - k0) / (f1 - f0)
            k0, f0, k1, f1 = k1, f1, k2, char(k2, kb)
            if abs(k1 - k0) < 1e-14 * abs(k1):
                break
        found.append(k1)
    return np.array(found), kb


def mode_values(k, kb, depths):
    """psi at `depths` (water) and the normalisation of the mode."""
    omega = 2 * np.pi * FREQ
    k2 = complex(k) ** 2

    def rhs(z, y):
        return [y[1], -((omega / speed(z)) ** 2 - k2) * y[0], y[0] ** 2]

    y = [0j, 1 + 0j, 0j]
    values = {}
    for a, b in ((0.0, MIXED), (MIXED, DEPTH)):
        inside = [z for z in depths if a < z <= b]
        sol = solve_ivp(rhs, (a, b), y, method="DOP853", rtol=1e-12, atol=1e-14,
                        t_eval=sorted(set(inside + [b])))
        for z, v in zip(sol.t, sol.y[0]):
            values[round(z, 9)] = v
        y = sol.y[:, -1]
    norm = y[2] + y[0] ** 2 / (2 * gamma_bottom(k, kb) * RHO_BOTTOM)
    return [values[round(z, 9)] for z in depths], norm


def reference_tl(ranges):
    ks, kb = modes()
    r = np.asarray(ranges, float)
    total = np.zeros(r.size, complex)
    for k in ks:
        (ps, pr), norm = mode_values(k, kb, [SOURCE, RECEIVER])
        total += ps * pr / norm * np.exp(1j * k * r) / np.sqrt(k)
    return -20 * np.log10(np.abs(np.sqrt(2 * np.pi / r) * total)), ks


def compare(ranges, tl, exact):
    keep = ranges >= 8000  # beyond 40 water depths: the leaky modes have died away
    r, d, e = ranges[keep], (tl - exact)[keep], exact[keep]
    intensity = 10 ** (-e / 10)
    mean = np.array([intensity[np.abs(r - x) <= 200].mean() for x in r])
    ok = e <= -10 * np.log10(mean) + 6
    return float(np.percentile(np.abs(d[ok]), 90))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--out", default="build/study/thermocline.md")
    parser.add_argument("--schemes", nargs="+", default=["default", "rotated+exact"])
    parser.add_argument("--deck", nargs=2, type=float, metavar=("DZ", "DR"),
                        help="print the program's input for this grid and stop")
    parser.add_argument("--jobs", type=int, default=6)
    args = parser.parse_args()
    if args.deck:
        print(DECK.format(dz=f"{args.deck[0]:.9g}", dr=f"{args.deck[1]:g}"), end="")
        return
    program = os.path.join(os.path.abspath(args.build), "pemarch")
    grids = []
    for dz in (0.5, 0.25, 0.1, 0.05):
        grids.append((f"{dz:g}", dz, 10 * dz))
        aligned = DEPTH / (round(DEPTH / dz) + 0.5)
        grids.append((f"200/{round(DEPTH / dz) + 0.5:g}", aligned, 10 * dz))
    jobs = [(label, dz, dr, s) for label, dz, dr in grids for s in args.schemes]
    with ThreadPoolExecutor(args.jobs) as pool:
        curves = list(pool.map(lambda j: run(program, ["--precision", "auto", *SCHEMES[j[3]]],
                                             DECK.format(dz=f"{j[1]:.9g}", dr=f"{j[2]:g}")),
                               jobs))
    exact = {}
    cells = {}
    for (label, dz, dr, s), c in zip(jobs, curves):
        if c is None:
            cells[(label, s)] = "fails"
            continue
        key = tuple(np.round(c[0], 3))
        if key not in exact:
            exact[key] = reference_tl(c[0])[0]
        cells[(label, s)] = f"{compare(c[0], c[1], exact[key]):.3f}"
    lines = ["| dz (m) | dr (m) | " + " | ".join(args.schemes) + " |",
             "|---|---|" + "---|" * len(args.schemes)]
    for label, dz, dr in grids:
        lines.append(f"| {label} | {dr:g} | " + " | ".join(cells[(label, s)] for s in args.schemes)
                     + " |")
    text = "\n".join(lines)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    open(args.out, "w").write(text + "\n")
    print(text)


if __name__ == "__main__":
    main()
