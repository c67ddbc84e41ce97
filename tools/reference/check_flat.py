#!/usr/bin/env python3
"""Checks the reference solver on the flat-bottom limit of the wedge against
wavenumber integration: 25 Hz, 200 m of 1500 m/s water over a half-space of
1700 m/s, density 1.5, 0.5 dB per wavelength; source 100 m, receivers 30 m
and 150 m, 0.5 to 8 km.  The half-space is emulated by 1800 m of bottom whose
attenuation ramps from 0.5 to 5 dB per wavelength between 1200 m and 1700 m
below the seafloor.  Prints the 90th percentile, median and maximum of the TL
difference for each grid.

    tools/reference/check_flat.py --grid 0.5 5 --grid 0.25 5
"""
import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pekeris  # noqa: E402
from pe_reference import Environment, Grid, Solver  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--grid", nargs=2, type=float, action="append", metavar=("DZ", "DR"),
                        help="depth and range step (m); repeatable")
    args = parser.parse_args()
    grids = args.grid or [(0.5, 5.0), (0.25, 5.0)]
    ranges = np.arange(500.0, 8000.1, 5.0)
    receivers = (30.0, 150.0)
    exact = [pekeris.wavenumber_integral_tl(25.0, 200.0, 1500.0, 1700.0, 1.5, 0.5, 100.0, z, ranges)
             for z in receivers]
    env = Environment(25.0, 1500.0, 1700.0, 1.5, [(0, 0.5), (1200, 0.5), (1700, 5.0)],
                      [(0, 200.0), (1e9, 200.0)])
    print("dz (m)  dr (m)  receiver  p90 |dTL|  median dTL  max |dTL|  (dB, 0.5-8 km)")
    for dz, dr in grids:
        r, tl = Solver(env, Grid(2000.0, dz), dr).march(100.0, receivers, 8000.0)
        keep = np.isin(np.round(r, 6), ranges)
        for k, z in enumerate(receivers):
            d = tl[keep, k] - exact[k]
            print(f"{dz:6.3f}  {dr:6.2f}  {z:6.0f} m  {np.percentile(np.abs(d), 90):9.4f}"
                  f"  {np.median(d):+10.4f}  {np.abs(d).max():9.4f}")


if __name__ == "__main__":
    main()
