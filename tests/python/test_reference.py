"""The independent reference solver of tools/reference: its rational step fits
the exact one-step propagator over the whole spectrum without amplifying, and
on the flat-bottom limit of the wedge (25 Hz, 200 m of water over a 1700 m/s,
density 1.5, 0.5 dB per wavelength half-space) it agrees with wavenumber
integration, on a coarse grid, to 0.05 dB (90th percentile, 1 to 8 km)."""

import pathlib
import sys

import numpy as np
import pytest

pytest.importorskip("scipy")
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools" / "reference"))

import pekeris  # noqa: E402
import rational_fit  # noqa: E402
from pe_reference import Environment, Grid, Solver  # noqa: E402

K0 = 2 * np.pi * 25 / 1500


@pytest.mark.parametrize("dr, dz", [(5.0, 0.5), (0.5, 0.05)])
def test_rational_step_fits_the_propagator_and_never_amplifies(dr, dz):
    solver_bound = -2 * (4 * 1.5 / (K0 * dz) ** 2 + 1)
    exact = rational_fit.step_function(K0 * dr, eps=0)
    step = rational_fit.fit_operator_function(rational_fit.step_function(K0 * dr), solver_bound)
    propagating = np.linspace(-0.9, 0.1, 2001)
    evanescent = -1 - np.logspace(-1, np.log10(-1 - solver_bound), 2001)
    attenuating = (np.linspace(-3, 0.1, 400)[:, None] + 1j * np.array([0.01, 0.1, 0.3])).ravel()
    assert np.abs(step(propagating) - exact(propagating)).max() < 1e-6 * K0 * dr
    assert np.abs(step(evanescent) - exact(evanescent)).max() < 1e-6
    every = np.concatenate([propagating, evanescent, attenuating])
    assert np.abs(step(every)).max() <= 1 + 1e-9


def test_flat_bottom_agrees_with_wavenumber_integration():
    ranges = np.arange(1000.0, 8000.1, 50.0)
    env = Environment(25.0, 1500.0, 1700.0, 1.5, [(0, 0.5), (1200, 0.5), (1700, 5.0)],
                      [(0, 200.0), (1e9, 200.0)])
    r, tl = Solver(env, Grid(2000.0, 0.5), 10.0).march(100.0, (30.0, 150.0), 8000.0)
    keep = np.isin(np.round(r, 6), ranges)
    for k, z in enumerate((30.0, 150.0)):
        exact = pekeris.wavenumber_integral_tl(25.0, 200.0, 1500.0, 1700.0, 1.5, 0.5, 100.0, z,
                                               ranges)
        assert np.percentile(np.abs(tl[keep, k] - exact), 90) < 0.05
