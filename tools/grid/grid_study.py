#!/usr/bin/env python3
"""How the grid and the rational step decide the error: the Pekeris waveguide of
examples/pekeris run on other depth steps, range steps, terms, reference speeds and
absorbing layers, each against the waveguide's normal-mode solution
(tools/reference/pekeris.py), as the table of docs/grid.md gives them.

Measure: the 90th percentile of |TL(program) - TL(modes)| at the receiver, 1.2 to
8 km, leaving out the deep nulls of the exact field (points more than 6 dB below its
intensity average over +-200 m), as tests/physics/pekeris_test.cpp does.

    tools/grid/grid_study.py [--program build/pemarch] [--rows dz,scheme,dr,c_ref,layer]
"""

import argparse
import pathlib
import sys
import time

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(CHECKOUT / "python"))
sys.path.insert(0, str(CHECKOUT / "tools" / "reference"))

import numpy as np  # noqa: E402

import pemarch_tools as pt  # noqa: E402
import pekeris  # noqa: E402

H, C_WATER, C_BOTTOM, RHO, ATTEN = 60.0, 1500.0, 1650.0, 1.7, 0.3
WAVELENGTH = C_WATER / 150.0  # 10 m


def seafloor_step(points_per_wavelength: float) -> float:
    """The depth step nearest to wavelength / points that puts the model's seafloor
    (midway between two grid points) at H: H / (n + 0.5)."""
    n = round(H / (WAVELENGTH / points_per_wavelength) - 0.5)
    return H / (n + 0.5)


def case(base, *, dz=None, dr=5.0, np_=6, c_ref=1500.0, layer=200.0, ramp=True,
         rotation=0.0, seafloor="midpoint"):
    """The example with another grid, rational step or absorbing layer: `layer` metres
    of bottom below the seafloor, the attenuation ramping to 20 dB per wavelength over
    its lower half when `ramp`, else 0.3 dB per wavelength throughout."""
    dz = dz or seafloor_step(100)
    grid = H + layer
    attenuation = ([(0, ATTEN), (layer / 2, ATTEN), (layer - 5, 20.0)] if ramp
                   else [(0, ATTEN)])
    block = pt.EnvironmentBlock(water=[(0, C_WATER)], bottom_speed=[(0, C_BOTTOM)],
                                bottom_density=[(0, RHO)], bottom_attenuation=attenuation)
    return base.replace(dr=dr, depth_max=grid, depth_step=dz, depth_plot=min(120.0, grid),
                        np=np_, c_ref=c_ref, stab_range=dr, blocks=[block], rotation=rotation,
                        seafloor=seafloor, check=False)


def p90(program, run_case, reference):
    results = pt.run(run_case, program=program, precision="double")
    ranges, tl = results.tl.range_m, results.tl.tl_db
    keep = (ranges >= 1200) & (ranges <= 8000)
    exact = reference(ranges[keep])
    intensity = 10 ** (-exact / 10)
    window = max(1, int(round(200 / run_case.dr)))
    average = np.convolve(intensity, np.ones(2 * window + 1) / (2 * window + 1), mode="same")
    deep = intensity < average * 10 ** (-0.6)
    return float(np.percentile(np.abs(tl[keep] - exact)[~deep], 90))


ROWS = {
    "dz": [dict(dz=seafloor_step(p), note=f"{p} points per wavelength") for p in
           (5, 10, 20, 50, 100)],
    "scheme": [dict(dz=dz, seafloor="exact", rotation=45.0,
                    note=f"{p} points per wavelength{where}, --seafloor exact --rotation 45")
               for p, dz, where in ((10, 1.0, ""), (20, 0.5, ""), (50, 0.2, ""), (100, 0.1, ""),
                                    (20, seafloor_step(20), ", seafloor placed"))],
    "dr": [dict(dz=seafloor_step(100), dr=dr, np_=n, note=f"dr {dr / WAVELENGTH:g} wavelengths")
           for n in (2, 4, 6) for dr in (2.5, 10.0, 50.0, 100.0)],
    "c_ref": [dict(dz=seafloor_step(100), dr=dr, np_=n, c_ref=c, note=f"c_ref {c:g} m/s")
              for n, dr in ((6, 10.0), (2, 10.0)) for c in (1400.0, 1500.0, 1650.0, 1800.0)],
    "layer": [dict(dz=seafloor_step(100), dr=10.0, layer=layer, ramp=ramp,
                   note=f"{layer:g} m of bottom" + (", attenuation ramped" if ramp else
                                                    ", no ramp"))
              for layer, ramp in ((200.0, True), (50.0, True), (20.0, True), (200.0, False),
                                  (50.0, False), (20.0, False))],
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=str(CHECKOUT / "build" / "pemarch"))
    parser.add_argument("--rows", default="dz,scheme,dr,c_ref,layer")
    args = parser.parse_args()
    base = pt.read_input(CHECKOUT / "examples" / "pekeris" / "input.txt", check=False)
    modes = pekeris.modes(150.0, H, C_WATER, C_BOTTOM, RHO, ATTEN)
    reference = lambda ranges: pekeris.tl(modes, 20.0, 45.0, ranges)  # noqa: E731
    print("| row | depth step (m) | dr (m) | np | c_ref (m/s) | what | p90 (dB) | run (s) |")
    print("|---|---|---|---|---|---|---|---|")
    for group in args.rows.split(","):
        for row in ROWS[group]:
            settings = {k: v for k, v in row.items() if k != "note"}
            run_case = case(base, **settings)
            start = time.perf_counter()
            error = p90(args.program, run_case, reference)
            took = time.perf_counter() - start
            print(f"| {group} | {run_case.depth_step:.4g} | {run_case.dr:g} | {run_case.np} | "
                  f"{run_case.c_ref:g} | {row['note']} | {error:.2f} | {took:.2f} |",
                  flush=True)


if __name__ == "__main__":
    main()
