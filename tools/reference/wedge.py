#!/usr/bin/env python3
"""The upslope wedge of examples/wedge with the reference solver: 25 Hz, source
at 100 m, 200 m of 1500 m/s water thinning linearly to nothing at 4 km over a
bottom of 1700 m/s, density 1.5 and 0.5 dB per wavelength down to 150 m below
the seafloor, ramping to 10 dB per wavelength at 195 m and constant below;
pressure release at 400 m.  Writes range (m) and TL (dB) at 30 m and 150 m.
With --flat, the same medium with 200 m of water all the way.

    tools/reference/wedge.py --dz 0.1 --dr 1 -o build/reference/wedge-0.1-1.txt
"""
import argparse
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_reference import Environment, Grid, Solver  # noqa: E402

RECEIVERS = (30.0, 150.0)


def wedge_environment(flat=False):
    shore = 200.0 if flat else 0.0
    return Environment(frequency=25.0, c_water=1500.0, c_bottom=1700.0, rho_bottom=1.5,
                       attenuation=[(0, 0.5), (150, 0.5), (195, 10.0)],
                       bathymetry=[(0, 200.0), (4000, shore), (1e9, shore)])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dz", type=float, required=True, help="depth step (m)")
    parser.add_argument("--dr", type=float, required=True, help="range step (m)")
    parser.add_argument("--range-max", type=float, default=4000.0)
    parser.add_argument("--every", type=float, default=5.0, help="output spacing (m)")
    parser.add_argument("--pressure-continuous", action="store_true",
                        help="keep the pressure, not the flux variable, across range changes")
    parser.add_argument("--flat", action="store_true",
                        help="the flat-bottom limit: 200 m of water all the way")
    parser.add_argument("--staircase", action="store_true",
                        help="snap the seafloor to the middle of a grid cell, as a stepped seafloor")
    parser.add_argument("--volume-weights", action="store_true",
                        help="the flux weight of a node from its control volume, split at the "
                             "seafloor, instead of the medium at the node")
    parser.add_argument("-o", "--output", required=True)
    args = parser.parse_args()
    start = time.time()
    env = wedge_environment(args.flat)
    if args.staircase:
        smooth = env.seafloor
        # The last water point is the grid point at or above the seafloor; the
        # modelled seafloor lies half a step below it.
        env.seafloor = lambda r: (np.floor(smooth(r) / args.dz) + 0.5) * args.dz
    solver = Solver(env, Grid(400.0, args.dz), args.dr,
                    energy_conserving=not args.pressure_continuous,
                    volume_weights=args.volume_weights)
    ranges, tl = solver.march(100.0, RECEIVERS, args.range_max)
    keep = np.abs(ranges / args.every - np.round(ranges / args.every)) < 1e-6
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    np.savetxt(args.output, np.column_stack([ranges[keep], tl[keep]]), fmt="%.1f %.5f %.5f",
               header=f"wedge reference dz {args.dz} dr {args.dr}: range (m), TL 30 m, TL 150 m (dB)")
    print(f"{args.output}: {keep.sum()} ranges, {time.time() - start:.0f} s")


if __name__ == "__main__":
    main()
