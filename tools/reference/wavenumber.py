"""Wavenumber integration for a horizontally stratified fluid: the trapped
modes and the continuous spectrum together, from the depth equation alone.

The medium is a list of layers from the surface down, each a depth interval
with its density and its squared wavenumber k^2(z) (any function of depth,
complex in a lossy layer), ending either on a homogeneous half-space or on a
pressure-release floor.  The surface is pressure release.

For a horizontal wavenumber k the depth-separated Green's function
    rho d/dz (1/rho dg/dz) + (k^2(z) - k_r^2) g = -2 delta(z - zs)
(normalised so that the free field is e^{ikR}/R, TL relative to 1 m) is
    g = 2 phi1(z<) phi2(z>) / W,   W = phi1' phi2 - phi1 phi2' (in the source's layer),
with phi1 the solution that vanishes at the surface, phi2 the one that meets
the lower boundary (e^{-g_b (z - H)} in the half-space, Re g_b > 0, or zero at
the floor); W / rho is their Wronskian, constant in depth.  phi1 is integrated from
the surface down and phi2 from the bottom up, each in the direction in which
an evanescent solution grows, by the classical fourth-order Runge-Kutta
method on a fixed step that puts a node on every interface and kink of the
profile; across an interface phi and phi'/rho are continuous.  Every
wavenumber of the contour is integrated at once (numpy arrays over k).

The far-field integral (the outgoing half of J0),
    p(r) = (1/2) sqrt(2 / (pi r)) e^{-i pi/4} int_0^inf g(k) sqrt(k) e^{i k r} dk,
is taken on the contour k - i eps below the real axis, clear of the poles and
of the branch point (which the losses put above it), by the trapezoid rule;
eps and the spacing dk keep the wrapped-around field (period 2 pi / dk) below
e^{-eps (2 pi / dk - r)} of the field.  The integrand is tapered to zero over
the last tenth of the interval, beyond every propagating wavenumber.
"""
import numpy as np


class Layer:
    """Depths top..bottom, density rho, squared wavenumber k2(z) (vectorised
    in z), and the depths inside the layer where k2 has a kink."""

    def __init__(self, top, bottom, rho, k2, kinks=()):
        self.top, self.bottom, self.rho, self.k2 = float(top), float(bottom), float(rho), k2
        self.kinks = sorted(float(z) for z in kinks if top < z < bottom)


class Stratified:
    """Layers from the surface down; below the last one either a half-space
    (rho_half, k2_half) or, when k2_half is None, a pressure-release floor."""

    def __init__(self, layers, rho_half=None, k2_half=None):
        self.layers, self.rho_half, self.k2_half = layers, rho_half, k2_half


def _nodes(layer, h):
    """Nodes of the fixed step: every kink is a node, steps at most h."""
    edges = [layer.top, *layer.kinks, layer.bottom]
    out = [np.array([layer.top])]
    for a, b in zip(edges[:-1], edges[1:]):
        n = max(1, int(np.ceil((b - a) / h - 1e-9)))
        out.append(np.linspace(a, b, n + 1)[1:])
    return np.concatenate(out)


def _rk4(layer, kr2, y, z_from, z_to, h, record=()):
    """Integrates phi'' = (kr2 - k2(z)) phi from z_from to z_to (either way)
    inside `layer`; y = (phi, phi') arrays over the wavenumbers.  Returns y at
    z_to and the values of phi at the depths of `record` on the way."""
    nodes = _nodes(layer, h)
    lo, hi = min(z_from, z_to), max(z_from, z_to)
    keep = {float(z) for z in record if lo <= z <= hi}
    path = nodes[(nodes >= lo - 1e-12) & (nodes <= hi + 1e-12)]
    path = np.unique(np.concatenate([path, [z_from, z_to], sorted(keep)]))
    if z_from > z_to:
        path = path[::-1]
    phi, dphi = y
    seen = {}
    if float(path[0]) in keep:
        seen[float(path[0])] = phi.copy()

    def f(z, p, dp):
        return dp, (kr2 - layer.k2(z)) * p

    for a, b in zip(path[:-1], path[1:]):
        s = b - a
        k1p, k1d = f(a, phi, dphi)
        k2p, k2d = f(a + s / 2, phi + s / 2 * k1p, dphi + s / 2 * k1d)
        k3p, k3d = f(a + s / 2, phi + s / 2 * k2p, dphi + s / 2 * k2d)
        k4p, k4d = f(b, phi + s * k3p, dphi + s * k3d)
        phi = phi + s / 6 * (k1p + 2 * k2p + 2 * k3p + k4p)
        dphi = dphi + s / 6 * (k1d + 2 * k2d + 2 * k3d + k4d)
        if float(b) in keep:
            seen[float(b)] = phi.copy()
    if not (np.all(np.isfinite(phi)) and np.all(np.isfinite(dphi))):
        raise FloatingPointError("the depth solution overflows: lower k_max")
    return (phi, dphi), [seen[float(z)] for z in record if float(z) in seen]


def green(medium, k, zs, zr, h):
    """g(k; zr, zs) on the wavenumbers k (complex array), zs and zr in the
    first layer (the water)."""
    kr2 = k * k
    layers = medium.layers
    z_lo, z_hi = min(zs, zr), max(zs, zr)
    # phi1 from the surface to z_lo and on to the seafloor of layer 0.
    first = layers[0]
    y = (np.zeros_like(k), np.ones_like(k))
    (p1, d1), (phi1_lo,) = _rk4(first, kr2, y, first.top, first.bottom, h, record=[z_lo])
    # phi2 from the lower boundary up to the bottom of layer 0.
    last = layers[-1]
    if medium.k2_half is None:
        y = (np.zeros_like(k), -np.ones_like(k))
    else:
        gb = np.sqrt(kr2 - medium.k2_half)
        gb = np.where(gb.real < 0, -gb, gb)
        # phi2 = e^{-gb (z - H)}; the flux phi'/rho continuous into the last layer.
        y = (np.ones_like(k), -gb / medium.rho_half * last.rho)
    for j in range(len(layers) - 1, 0, -1):
        lay = layers[j]
        y, _ = _rk4(lay, kr2, y, lay.bottom, lay.top, h)
        # Into the layer above: phi and phi'/rho continuous.
        y = (y[0], y[1] / lay.rho * layers[j - 1].rho)
    p2_h, d2_h = y
    # The Wronskian at the bottom of layer 0, both solutions on its side
    # (phi1' phi2 - phi1 phi2' is constant inside the layer of the source,
    # and the jump of g' at the source is -2).
    wronskian = d1 * p2_h - p1 * d2_h
    # phi2 up to z_hi inside layer 0.
    _, (phi2_hi,) = _rk4(first, kr2, (p2_h, d2_h), first.bottom, first.top, h, record=[z_hi])
    return 2 * phi1_lo * phi2_hi / wronskian


class Spectrum:
    """The integrand of the far-field integral on its contour, for one source
    and receiver depth, good for ranges up to r_max."""

    def __init__(self, medium, zs, zr, r_max, k_max, h=0.1, dk=None, eps=None, chunk=4000):
        self.eps = 1.5 / r_max if eps is None else eps
        # The wrapped field e^{-eps (2 pi / dk - r_max)} down by e^-25 or more.
        self.dk = 2 * np.pi / (r_max + 25 / self.eps) if dk is None else dk
        x = np.arange(self.dk, k_max, self.dk)
        self.k = x - 1j * self.eps
        g = np.concatenate([green(medium, self.k[i:i + chunk], zs, zr, h)
                            for i in range(0, x.size, chunk)])
        taper = np.ones(x.size)
        tail = x > 0.9 * k_max
        taper[tail] = 0.5 * (1 + np.cos(np.pi * (x[tail] - 0.9 * k_max) / (0.1 * k_max)))
        self.integrand = g * np.sqrt(self.k) * taper * self.dk

    def transmission_loss(self, ranges):
        """TL(r) = -20 log10 |p| at `ranges` (m)."""
        ranges = np.asarray(ranges, float)
        out = np.empty(ranges.size)
        for start in range(0, ranges.size, 256):
            r = ranges[start:start + 256]
            total = np.exp(1j * self.k[None, :] * r[:, None]) @ self.integrand
            out[start:start + 256] = -20 * np.log10(0.5 * np.sqrt(2 / (np.pi * r)) * np.abs(total))
        return out


def transmission_loss(medium, zs, zr, ranges, k_max, **options):
    """TL(r) by the far-field wavenumber integral (Spectrum's options)."""
    ranges = np.asarray(ranges, float)
    return Spectrum(medium, zs, zr, ranges.max(), k_max, **options).transmission_loss(ranges)
