#!/usr/bin/env python3
"""The discrete modes of the program's depth operator on the flat guides of
flat_study.py, against the exact modes: where the error of a flat guide comes
from, mode by mode.

build/operator_rows (configure with -DPEMARCH_STUDY_TOOLS=ON) prints the
program's rows of k_ref^2 X and its mass weights for a deck.  The discrete
horizontal wavenumbers are k_ref sqrt(1 + lambda) for the eigenvalues lambda
of A v = lambda M v (A the rows, M the mass weights; pressure release at both
ends of the grid), found next to each exact mode by shift and invert.  Their
error against the exact modes (pekeris.py) is compared with what the
elements alone give inside a homogeneous layer: piecewise-linear elements
with their consistent mass (1/6, 2/3, 1/6) turn the vertical wavenumber
xi^2 of a wave into xi^2 (1 + xi^2 h^2 / 12 + ...), so that k_r^2 is short by
xi^4 h^2 / 12 in the water (and by gamma^4 h^2 / 12 in the bottom, where the
mode decays as e^{-gamma z}), weighted by the share of the mode's energy in
each medium.  What the interior does not explain comes from the seafloor.

Then the TL those wavenumbers alone make: the exact mode sum with each mode's
wavenumber replaced by the discrete one, and by the discrete one less the
interior estimate (what a scheme with no interior error would leave), against
the exact mode sum, as flat_study.py measures the program (90th percentile of
|dTL| from 1.2 to 8 km, the deep nulls left out).

    tools/reference/discrete_modes.py --build build --guide hard --dz 0.1 0.05 0.025
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.sparse as sparse
import scipy.sparse.linalg as splinalg

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pekeris  # noqa: E402
from flat_study import DECK, GUIDES, compare  # noqa: E402
from pe_reference import ATTEN_FACTOR  # noqa: E402

DEPTH, C_WATER = 60.0, 1500.0


def operator(build, deck_text, rule):
    """A and M (sparse, the interior points 2..n_depth+1), k_ref, dz and the
    scale factors."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "deck.txt")
        open(path, "w").write(deck_text)
        out = subprocess.run([os.path.join(build, "operator_rows"), path, rule], check=True,
                             capture_output=True, text=True, cwd=d).stdout.split("\n")
    head = out[0].split()
    n, dz, k_ref, m_off, m_diag = int(head[0]), float(head[1]), float(head[2]), float(
        head[3]), float(head[4])
    rows = np.array([[float(v) for v in line.split()] for line in out[1:n + 1]])
    lower = rows[:, 1] + 1j * rows[:, 2]
    diag = rows[:, 3] + 1j * rows[:, 4]
    upper = rows[:, 5] + 1j * rows[:, 6]
    a = sparse.diags([lower[1:], diag, upper[:-1]], [-1, 0, 1], format="csc")
    m = sparse.diags([np.full(n - 1, m_off), np.full(n, m_diag), np.full(n - 1, m_off)],
                     [-1, 0, 1], format="csc").astype(complex)
    return a, m, k_ref, dz, rows[:, 7]


def discrete_wavenumbers(a, m, k_ref, exact):
    out = []
    for kr in exact:
        sigma = (kr / k_ref) ** 2 - 1
        lam = splinalg.eigs(a, k=1, M=m, sigma=sigma, which="LM", return_eigenvectors=False)[0]
        out.append(k_ref * np.sqrt(1 + lam))
    return np.array(out)


def interior_estimate(guide, kr, h):
    """The elements' error of k_r inside the layers: -(share_w xi^4 + share_b
    gamma^4) h^2 / (24 k_r), the shares of the mode's energy (int psi^2 / rho)
    in water and bottom."""
    g = GUIDES[guide]
    omega = 2 * np.pi * g["freq"]
    kw = omega / C_WATER
    kb = omega / g["c_b"] * (1 + 1j * ATTEN_FACTOR * g["att"])
    xi = np.sqrt(kw**2 - kr**2)
    gamma = np.sqrt(kr**2 - kb**2)
    gamma = np.where(gamma.real < 0, -gamma, gamma)
    water = DEPTH / 2 - np.sin(2 * xi * DEPTH) / (4 * xi)
    bottom = np.sin(xi * DEPTH) ** 2 / (2 * g["rho_b"] * gamma)
    share_w, share_b = water / (water + bottom), bottom / (water + bottom)
    return -(share_w * xi**4 + share_b * gamma**4) * h**2 / (24 * kr), xi


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--guide", default="hard", choices=list(GUIDES))
    parser.add_argument("--dz", nargs="+", type=float, default=[0.1, 0.05, 0.025])
    parser.add_argument("--dr", type=float, default=5.0)
    parser.add_argument("--range", type=float, default=8000.0,
                        help="range (m) at which the phase error is given")
    args = parser.parse_args()
    g = GUIDES[args.guide]
    mode_set = pekeris.modes(g["freq"], DEPTH, C_WATER, g["c_b"], g["rho_b"], g["att"])
    kr_exact, gw, norm = mode_set
    ranges = np.arange(1000.0, 8000.0 + 1, 5.0)
    exact_tl = pekeris.tl(mode_set, 20.0, 45.0, ranges)
    tl_lines = ["| dz (m) | rule | wavenumbers | less the interior estimate |", "|---|---|---:|---:|"]
    print(f"{args.guide} guide: {len(kr_exact)} trapped modes; phase errors at "
          f"{args.range / 1000:g} km, radians")
    for dz in args.dz:
        text = DECK.format(dr=args.dr, dz=f"{dz:.9g}", stab=args.dr, **g)
        print(f"\ndz {dz:g} m")
        print("| mode | xi (1/m) | interior estimate | midpoint | exact |")
        print("|---:|---:|---:|---:|---:|")
        found = {}
        for rule in ("midpoint", "exact"):
            a, m, k_ref, h, _ = operator(os.path.abspath(args.build), text, rule)
            found[rule] = discrete_wavenumbers(a, m, k_ref, kr_exact)
        estimate, xi = interior_estimate(args.guide, kr_exact, h)
        for j, kr in enumerate(kr_exact):
            cells = [f"{(estimate[j]).real * args.range:+.4f}"]
            for rule in ("midpoint", "exact"):
                cells.append(f"{(found[rule][j] - kr).real * args.range:+.4f}")
            print(f"| {j + 1} | {xi[j].real:.4f} | " + " | ".join(cells) + " |")
        for rule in ("midpoint", "exact"):
            cells = []
            for kr in (found[rule], found[rule] - estimate.real):
                tl = pekeris.tl((kr, gw, norm), 20.0, 45.0, ranges)
                cells.append(f"{compare(ranges, tl, exact_tl)[0]:.3f}")
            tl_lines.append(f"| {dz:g} | {rule} | " + " | ".join(cells) + " |")
    print("\nTL of the mode sum with the discrete wavenumbers, p90 |dTL| (dB), 1.2-8 km")
    print("\n".join(tl_lines))


if __name__ == "__main__":
    main()
