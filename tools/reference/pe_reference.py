"""A wide-angle parabolic-equation solver in double precision, written as an
independent reference for pemarch (it shares no code and no discretisation
with it).

Depth: finite volumes on a uniform grid z_j = j h, j = 0..n (pressure release
at the surface and at the grid bottom).  Node j owns the control volume
[z_j - h/2, z_j + h/2]; the equation
    d/dz (1/rho dp/dz) + k^2/rho p = k_r^2 p / rho
becomes K p = k_r^2 M p with K tridiagonal (fluxes and the integral of k^2/rho
over each control volume) and M diagonal (the integral of 1/rho).  The
seafloor may lie anywhere inside a cell: the flux between two nodes uses the
series (harmonic) average of rho over the cell, and every control-volume
integral is split exactly at the seafloor, so the operator changes
continuously as the seafloor moves and no staircase appears.

Range: one step applies exp(i k0 dr (sqrt(1 + X) - 1)), X = M^-1 K / k0^2 - 1,
as a partial-fraction sum r_inf + sum_j a_j (X - p_j)^-1 (rational_fit.py):
one tridiagonal solve per pole, the results added.  The rational function is
fitted to the exact propagator over the whole spectrum the grid can hold, so
evanescent waves decay as they should and no stability constraint is needed.
Between steps the medium is taken at the middle of the next step, and the
flux variable v = p / sqrt(rho c) of every node (rho, c of the medium at the
node) is kept across the change: the one-way field's energy flux |p|^2/(rho c)
is continuous across the vertical interface that a node meets when the
seafloor passes it (energy conservation).

Start: the far field of a point source, (1 + X)^(-1/4) exp(i k0 r0 (sqrt(1 +
X) - 1)) applied to the discrete delta (M^-1 e_s) at the first range r0, also
as partial fractions.  TL = -20 log10 |p| with
|p| = sqrt(2 pi / (k0 r)) |psi|, relative to the free field at 1 m.
"""
import numpy as np
import scipy.linalg.lapack as lapack

from rational_fit import fit_operator_function, starter_function, step_function

ATTEN_FACTOR = 1 / (40 * np.pi * np.log10(np.e))  # dB per wavelength to imag(k)/k


class Environment:
    """Water of constant sound speed over a fluid bottom whose attenuation
    (dB per wavelength) is a piecewise-linear function of the depth below the
    seafloor; the seafloor depth is a piecewise-linear function of range."""

    def __init__(self, frequency, c_water, c_bottom, rho_bottom, attenuation, bathymetry,
                 c_ref=None):
        self.omega = 2 * np.pi * frequency
        self.c_water, self.c_bottom, self.rho_bottom = c_water, c_bottom, rho_bottom
        self.att_depth = np.array([p[0] for p in attenuation], float)
        self.att_value = np.array([p[1] for p in attenuation], float)
        self.bath_range = np.array([p[0] for p in bathymetry], float)
        self.bath_depth = np.array([p[1] for p in bathymetry], float)
        self.k0 = self.omega / (c_ref or c_water)

    def seafloor(self, r):
        return max(0.0, float(np.interp(r, self.bath_range, self.bath_depth)))

    def k2_bottom(self, zeta):
        """Square of the complex bottom wavenumber at depth zeta below the seafloor."""
        a = np.interp(zeta, self.att_depth, self.att_value)
        return (self.omega / self.c_bottom * (1 + 1j * ATTEN_FACTOR * a)) ** 2


class Grid:
    def __init__(self, depth_max, h):
        self.n = int(round(depth_max / h))
        self.h = depth_max / self.n
        self.z = self.h * np.arange(1, self.n)  # the unknowns, nodes 1..n-1


def _segment_integrals(env, s0, s1, seafloor):
    """Integrals of 1/rho, k^2/rho and rho over the segments [s0, s1]
    (arrays), split at the seafloor; the bottom part by 2-point Gauss."""
    rho_b = env.rho_bottom
    kw2 = (env.omega / env.c_water) ** 2
    w_len = np.clip(np.minimum(s1, seafloor) - s0, 0, None)
    b0 = np.maximum(s0, seafloor)
    b_len = np.clip(s1 - b0, 0, None)
    g = 0.5 / np.sqrt(3)
    k2b = 0.5 * (env.k2_bottom(b0 + (0.5 - g) * b_len - seafloor) +
                 env.k2_bottom(b0 + (0.5 + g) * b_len - seafloor))
    inv_rho = w_len + b_len / rho_b
    k2_rho = kw2 * w_len + k2b * b_len / rho_b
    rho_int = w_len + b_len * rho_b
    return inv_rho, k2_rho, rho_int


def assemble(env, grid, seafloor, volume_weights=False):
    """K (sub-, main, super-diagonal), M and the flux weight W = c_water/(rho c)
    of every node, for the unknowns 1..n-1.  With volume_weights, W is the mean
    of c_water/(rho c) over the node's control volume, split at the seafloor,
    so that it changes continuously as the seafloor crosses the volume instead
    of once when the seafloor passes the node."""
    h = grid.h
    zc = h * np.arange(grid.n + 1)  # all nodes 0..n
    mid = zc[:-1] + 0.5 * h
    # Cell j = [z_j, z_j+1], j = 0..n-1: its upper and lower halves.
    up = _segment_integrals(env, zc[:-1], mid, seafloor)
    lo = _segment_integrals(env, mid, zc[1:], seafloor)
    flux = h / (up[2] + lo[2])  # 1 / <rho>_harmonic over each cell: h / int rho
    # Control volume of node j: lower half of cell j-1 and upper half of cell j.
    inv_rho = lo[0][:-1] + up[0][1:]
    k2_rho = lo[1][:-1] + up[1][1:]
    off = flux[1:-1] / h
    diag = -(flux[:-1] + flux[1:]) / h + k2_rho
    # The flux weight 1/(rho c) of the medium at each node: it changes once,
    # when the seafloor passes the node.
    in_bottom = zc[1:-1] > seafloor
    weight = np.where(in_bottom, 1 / (env.rho_bottom * env.c_bottom), 1 / env.c_water)
    if volume_weights:
        lo_edge, hi_edge = zc[1:-1] - 0.5 * h, zc[1:-1] + 0.5 * h
        water = np.clip(np.minimum(hi_edge, seafloor) - lo_edge, 0, h) / h
        weight = water / env.c_water + (1 - water) / (env.rho_bottom * env.c_bottom)
    return off.astype(complex), diag, inv_rho, weight * env.c_water


class Solver:
    """Marches one environment on one grid; output at every range step."""

    def __init__(self, env, grid, dr, energy_conserving=True, volume_weights=False):
        self.env, self.grid, self.dr = env, grid, dr
        self.energy_conserving = energy_conserving
        self.volume_weights = volume_weights
        k0 = env.k0
        # The spectrum of X lies above -(4 / (k0 h)^2) max(rho) / min(rho) - 1
        # (Gershgorin); twice that leaves a margin.
        ratio = max(env.rho_bottom, 1 / env.rho_bottom)
        self.x_min = -2 * (4 * ratio / (k0 * grid.h) ** 2 + 1)
        self.step = fit_operator_function(step_function(k0 * dr), self.x_min)

    def _operator(self, r):
        off, diag, m, w = assemble(self.env, self.grid, self.env.seafloor(r), self.volume_weights)
        if not self.energy_conserving:
            w = np.ones_like(w)
        return off, diag, m, w

    def _apply(self, pf, op, p):
        """pf(X) p for the partial fractions pf and X = M^-1 K / k0^2 - 1."""
        off, diag, m, _ = op
        k0sq = self.env.k0**2
        lower = off / k0sq
        out = pf.r_inf * p
        mp = m * p
        for a, pole in zip(pf.residues, pf.poles):
            # (X - pole)^-1 p = (K / k0^2 - (1 + pole) M)^-1 M p
            _, _, _, x, info = lapack.zgtsv(lower, diag / k0sq - (1 + pole) * m, lower, mp)
            if info != 0:
                raise RuntimeError(f"tridiagonal solve failed ({info})")
            out += a * x
        return out

    def start(self, source_depth, r0):
        """Field psi at range r0 of a unit point source."""
        op = self._operator(0.5 * r0)
        g = self.grid
        q = source_depth / g.h
        j = int(np.floor(q))
        f = q - j
        delta = np.zeros(g.n - 1, complex)
        off, diag, m, w = op
        for node, weight in ((j, 1 - f), (j + 1, f)):
            if 1 <= node <= g.n - 1 and weight > 0:
                delta[node - 1] += weight / m[node - 1]
        starter = fit_operator_function(starter_function(self.env.k0 * r0), self.x_min,
                                        nearest=1e-6)
        return self._apply(starter, op, delta)

    def march(self, source_depth, receiver_depths, r_max, r0=None):
        """TL (dB) at the receiver depths at ranges r0, r0 + dr, ..., r_max."""
        r0 = self.dr if r0 is None else r0
        psi = self.start(source_depth, r0)
        n_steps = int(round((r_max - r0) / self.dr))
        ranges = r0 + self.dr * np.arange(n_steps + 1)
        tl = np.empty((n_steps + 1, len(receiver_depths)))
        zr = np.asarray(receiver_depths, float) / self.grid.h
        idx = np.floor(zr).astype(int)
        frac = zr - idx
        k0 = self.env.k0

        def record(i, p, r):
            full = np.concatenate([[0], p, [0]])  # nodes 0..n
            value = (1 - frac) * full[idx] + frac * full[np.minimum(idx + 1, self.grid.n)]
            amp = np.sqrt(2 * np.pi / (k0 * r)) * np.abs(value)
            tl[i] = -20 * np.log10(amp + 1e-300)

        record(0, psi, r0)
        op = self._operator(0.5 * r0)
        v = psi * np.sqrt(op[3])
        for i in range(1, n_steps + 1):
            r = ranges[i - 1]
            op = self._operator(r + 0.5 * self.dr)
            p = v / np.sqrt(op[3])
            p = self._apply(self.step, op, p)
            v = p * np.sqrt(op[3])
            record(i, p, ranges[i])
        return ranges, tl
