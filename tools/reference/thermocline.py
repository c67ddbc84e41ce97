#!/usr/bin/env python3
"""A thermocline over a fluid bottom, and two references for it: its normal
modes from the mode equation, and its wavenumber integral (wavenumber.py),
which holds the continuous spectrum too.  50 Hz; water of 1501 m/s in a mixed
layer to 50 m, the speed then falling linearly to 1480 m/s at the seafloor at
200 m; a homogeneous half-space of 1700 m/s, density 1.6 and 0.5 dB per
wavelength; source 50 m, receiver 100 m, to 15 km.

Modes: psi'' + (omega^2 / c(z)^2 - k^2) psi = 0 in the water, psi(0) = 0,
and the half-space's condition psi'(H) = -(g_b / rho_b) psi(H), g_b =
sqrt(k^2 - k_b^2) with Re g_b > 0 (continuity of p and of p' / rho).  The
water equation is integrated from the surface (psi(0) = 0, psi'(0) = 1) to
the seafloor with an adaptive Runge-Kutta method at a relative tolerance of
1e-12; the roots of D(k) = psi'(H) + (g_b / rho_b) psi(H) are bracketed on the
lossless bottom and followed to the lossy one by the secant method.  Each
mode is normalised with int psi^2 dz + psi(H)^2 / (2 g_b rho_b)
(unconjugated); the far-field mode sum is that of pekeris.py.  The mode sum
leaves out the leaky modes of this fast, lightly damped bottom, which still
matter at 15 km (--check: 0.13 dB p90 at 11-16 km, below 0.001 dB from
25 km on).

Wavenumber integral: the same medium (`half-space`), and the medium of the
program's deck (`deck`), which emulates the half-space with 200 m of bottom,
its loss ramping from 0.5 to 20 dB per wavelength between 100 and 195 m below
the seafloor, over a pressure-release floor at 400 m: the march converges to
the latter, and the two differ by the emulation's own error.

The study runs the program on plain depth steps (0.5, 0.25, 0.1, 0.05 m,
dr = 10 dz) and on steps 200 / (n + 0.5) that put the midpoint rule's seafloor
at 200 m, with the schemes of flat_study.py, and writes the 90th percentile of
|dTL| from 8 to 15 km (leaving out the deep nulls, as flat_study.py does)
against each reference.  --check compares the references: the wavenumber
integral on the Pekeris guide of flat_study.py against its closed form and
its modes, on the thermocline against the mode sum out to 60 km, and against
itself with a finer depth step, a smaller contour offset and a longer
interval.

    tools/reference/thermocline.py --build build --out build/study/thermocline.md
    tools/reference/thermocline.py --check
    tools/reference/thermocline.py --deck 0.5 5 > build/thermocline.txt
"""
import argparse
import os
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from scipy.integrate import solve_ivp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pekeris  # noqa: E402
import wavenumber  # noqa: E402
from flat_study import GUIDES, SCHEMES, run  # noqa: E402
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


# The deck's bottom: loss in dB per wavelength against the depth below the
# seafloor (the last value holds to the floor), and the floor.
DECK_LOSS = ((0.0, ATTEN), (100.0, ATTEN), (195.0, 20.0))
DECK_FLOOR = 400.0
K_MAX = 1.5 * 2 * np.pi * FREQ / C_FLOOR  # beyond every propagating wavenumber


def media():
    """The thermocline over the half-space, and over the deck's bottom."""
    omega = 2 * np.pi * FREQ
    water = wavenumber.Layer(0.0, DEPTH, 1.0, lambda z: (omega / speed(z)) ** 2 + 0j,
                             kinks=[MIXED])
    kb = omega / C_BOTTOM * (1 + 1j * ATTEN_FACTOR * ATTEN)
    depths = [DEPTH + d for d, _ in DECK_LOSS]
    losses = [a for _, a in DECK_LOSS]

    def k2_deck(z):
        loss = np.interp(z, depths, losses)
        return (omega / C_BOTTOM * (1 + 1j * ATTEN_FACTOR * loss)) ** 2

    bottom = wavenumber.Layer(DEPTH, DECK_FLOOR, RHO_BOTTOM, k2_deck, kinks=depths)
    return {"half-space": wavenumber.Stratified([water], rho_half=RHO_BOTTOM, k2_half=kb**2),
            "deck": wavenumber.Stratified([water, bottom])}


def spectra(r_max, **options):
    return {name: wavenumber.Spectrum(medium, SOURCE, RECEIVER, r_max, K_MAX, **options)
            for name, medium in media().items()}


def compare(ranges, tl, exact, window=(8000, np.inf)):
    keep = (ranges >= window[0]) & (ranges <= window[1])
    r, d, e = ranges[keep], (tl - exact)[keep], exact[keep]
    intensity = 10 ** (-e / 10)
    mean = np.array([intensity[np.abs(r - x) <= 200].mean() for x in r])
    ok = e <= -10 * np.log10(mean) + 6
    return float(np.percentile(np.abs(d[ok]), 90))


def check():
    """The wavenumber integral against the closed forms, the mode sum and itself."""
    lines = ["| check | window (km) | p90 |dTL| (dB) |", "|---|---|---|"]
    # The guides of flat_study.py, with the depth equation integrated.
    for name, g in GUIDES.items():
        omega = 2 * np.pi * g["freq"]
        kb = omega / g["c_b"] * (1 + 1j * ATTEN_FACTOR * g["att"])
        guide = wavenumber.Stratified(
            [wavenumber.Layer(0.0, 60.0, 1.0, lambda z, k=omega / 1500.0: k**2 + 0j)],
            rho_half=g["rho_b"], k2_half=kb**2)
        r = np.arange(1000.0, 8000.0 + 1, 5.0)
        wi = wavenumber.transmission_loss(guide, 20.0, 45.0, r, 1.6 * omega / 1500.0)
        closed = pekeris.wavenumber_integral_tl(g["freq"], 60.0, 1500.0, g["c_b"], g["rho_b"],
                                                g["att"], 20.0, 45.0, r)
        modes = pekeris.tl(pekeris.modes(g["freq"], 60.0, 1500.0, g["c_b"], g["rho_b"],
                                         g["att"]), 20.0, 45.0, r)
        lines.append(f"| {name} guide: integrated against the closed-form integral | 1-8 | "
                     f"{compare(r, wi, closed, (1000, 8000)):.4f} |")
        for window in ((1200, 8000), (1200, 3000), (3000, 8000)):
            lines.append(f"| {name} guide: its modes against the integral | "
                         f"{window[0] / 1000:g}-{window[1] / 1000:g} | "
                         f"{compare(r, modes, wi, window):.4f} |")
    # The thermocline: the mode sum, out to where the leaky part has died out.
    r = np.arange(1000.0, 60000.0 + 1, 10.0)
    base = spectra(r.max())
    half = base["half-space"].transmission_loss(r)
    modes = reference_tl(r)[0]
    for lo in (1000, 4000, 8000, 11000, 16000, 21000, 26000, 40000):
        hi = {1000: 4000, 4000: 8000, 8000: 15000}.get(lo, lo + 5000)
        lines.append(f"| thermocline: mode sum against the integral (half-space) | "
                     f"{lo / 1000:g}-{hi / 1000:g} | {compare(r, modes, half, (lo, hi)):.4f} |")
    window = (8000, 15000)
    deck = base["deck"].transmission_loss(r)
    lines.append(f"| thermocline: the deck's bottom against the half-space | 8-15 | "
                 f"{compare(r, deck, half, window):.4f} |")
    # The integral against itself: finer depth step, smaller offset, longer interval.
    for label, options in (("depth step 0.05 m instead of 0.1 m", dict(h=0.05)),
                           ("contour offset halved", dict(eps=0.75 / r.max())),
                           ("interval to 1.3 times k_max", None)):
        if options is None:
            other = wavenumber.Spectrum(media()["half-space"], SOURCE, RECEIVER, r.max(),
                                        1.3 * K_MAX)
        else:
            other = wavenumber.Spectrum(media()["half-space"], SOURCE, RECEIVER, r.max(), K_MAX,
                                        **options)
        lines.append(f"| thermocline integral, {label} | 1-60 | "
                     f"{compare(r, other.transmission_loss(r), half, (1000, 60000)):.5f} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--out", default="build/study/thermocline.md")
    parser.add_argument("--schemes", nargs="+", default=["default", "rotated+exact"])
    parser.add_argument("--deck", nargs=2, type=float, metavar=("DZ", "DR"),
                        help="print the program's input for this grid and stop")
    parser.add_argument("--check", action="store_true",
                        help="compare the references with each other and stop")
    parser.add_argument("--jobs", type=int, default=6)
    args = parser.parse_args()
    if args.deck:
        print(DECK.format(dz=f"{args.deck[0]:.9g}", dr=f"{args.deck[1]:g}"), end="")
        return
    if args.check:
        print(check())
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
    references = ("half-space", "deck", "modes")
    spectrum = spectra(RANGE_MAX)
    exact = {}
    cells = {}
    for (label, dz, dr, s), c in zip(jobs, curves):
        if c is None:
            for ref in references:
                cells[(label, s, ref)] = "fails"
            continue
        key = tuple(np.round(c[0], 3))
        if key not in exact:
            exact[key] = {name: sp.transmission_loss(c[0]) for name, sp in spectrum.items()}
            exact[key]["modes"] = reference_tl(c[0])[0]
        for ref in references:
            cells[(label, s, ref)] = f"{compare(c[0], c[1], exact[key][ref]):.3f}"
    lines = ["| dz (m) | dr (m) | " + " | ".join(args.schemes) + " |",
             "|---|---|" + "---|" * len(args.schemes)]
    for label, dz, dr in grids:
        lines.append(f"| {label} | {dr:g} | " + " | ".join(
            " / ".join(cells[(label, s, ref)] for ref in references) for s in args.schemes) + " |")
    text = ("Each cell: against the integral over the half-space / over the deck's bottom / "
            "the mode sum.\n\n" + "\n".join(lines))
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    open(args.out, "w").write(text + "\n")
    print(text)


if __name__ == "__main__":
    main()
