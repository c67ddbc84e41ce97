"""Normal modes of the Pekeris waveguide (isovelocity water over a homogeneous,
attenuating fluid half-space), the flat-bottom check of the reference solver.

Trapped modes: roots of rho_b g_w cos(g_w H) + g_b sin(g_w H) = 0, with
g_w = sqrt(k_w^2 - k_r^2) and g_b = sqrt(k_r^2 - k_b^2) (Re g_b > 0),
bracketed on the lossless equation and followed to the lossy bottom by
Newton's method.  Modes normalised with int psi^2 / rho dz = 1 (unconjugated);
far-field mode sum p = i sqrt(2 pi / r) e^{-i pi/4} sum psi(zs) psi(z) e^{i k r} / sqrt(k).
"""
import numpy as np

from pe_reference import ATTEN_FACTOR


def modes(frequency, depth, c_water, c_bottom, rho_bottom, attenuation):
    omega = 2 * np.pi * frequency
    kw = omega / c_water
    kb_lossless = omega / c_bottom
    kb = kb_lossless * (1 + 1j * ATTEN_FACTOR * attenuation)

    def char(kr, kb):
        gw = np.sqrt(kw**2 - kr**2 + 0j)
        gb = np.sqrt(kr**2 - kb**2 + 0j)
        gb = np.where(gb.real < 0, -gb, gb)
        return rho_bottom * gw * np.cos(gw * depth) + gb * np.sin(gw * depth)

    scan = np.linspace(kw * (1 - 1e-12), kb_lossless * (1 + 1e-12), 200001)
    values = char(scan, kb_lossless).real
    roots = []
    for i in np.nonzero(np.sign(values[1:]) != np.sign(values[:-1]))[0]:
        lo, hi = scan[i + 1], scan[i]
        for _ in range(200):
            mid = 0.5 * (lo + hi)
            if np.sign(char(mid, kb_lossless).real) == np.sign(values[i + 1]):
                lo = mid
            else:
                hi = mid
        kr = complex(0.5 * (lo + hi))
        for _ in range(100):
            d = 1e-7 * kw
            step = char(kr, kb) / ((char(kr + d, kb) - char(kr - d, kb)) / (2 * d))
            kr -= step
            if abs(step) < 1e-15 * kw:
                break
        roots.append(kr)
    kr = np.array(roots)
    gw = np.sqrt(kw**2 - kr**2)
    gb = np.sqrt(kr**2 - kb**2)
    gb = np.where(gb.real < 0, -gb, gb)
    norm = depth / 2 - np.sin(2 * gw * depth) / (4 * gw) + np.sin(gw * depth) ** 2 / (2 * rho_bottom * gb)
    return kr, gw, norm


def tl(mode_set, source_depth, receiver_depth, ranges):
    kr, gw, norm = mode_set
    r = np.asarray(ranges, float)[:, None]
    terms = np.sin(gw * source_depth) * np.sin(gw * receiver_depth) / norm * np.exp(1j * kr * r) / np.sqrt(kr)
    p = np.sqrt(2 * np.pi / r[:, 0]) * terms.sum(1)
    return -20 * np.log10(np.abs(p))


def wavenumber_integral_tl(frequency, depth, c_water, c_bottom, rho_bottom, attenuation,
                           source_depth, receiver_depth, ranges, dk=5e-6, k_max_factor=4.0):
    """TL of the Pekeris waveguide by wavenumber integration: the trapped modes
    and the continuum together.  With G(k) = 2 phi1(z<) phi2(z>) / W,
    phi1 = sin(g z), phi2 = cos(g (H - z)) + g_b / (rho_b g) sin(g (H - z)),
    W = g cos(g H) + (g_b / rho_b) sin(g H), the far-field integral is
    p = int_0^inf G J0(k r) k dk ~ (1/2) sqrt(2 / (pi r)) e^{-i pi/4} int_0^inf G(k) sqrt(k) e^{i k r} dk
    (the outgoing half of J0 in its far-field form),
    evaluated on the contour k - i eps below the real axis (clear of the
    poles, which the attenuating bottom puts above it), by the trapezoid rule."""
    omega = 2 * np.pi * frequency
    kw = omega / c_water
    kb = omega / c_bottom * (1 + 1j * ATTEN_FACTOR * attenuation)
    ranges = np.asarray(ranges, float)
    eps = 3.0 / ranges.max()
    k = np.arange(dk, k_max_factor * kw, dk) - 1j * eps
    g = np.sqrt(kw**2 - k**2)
    gb = np.sqrt(k**2 - kb**2)
    gb = np.where(gb.real < 0, -gb, gb)
    z_lo, z_hi = min(source_depth, receiver_depth), max(source_depth, receiver_depth)
    phi1 = np.sin(g * z_lo)
    phi2 = np.cos(g * (depth - z_hi)) + gb / (rho_bottom * g) * np.sin(g * (depth - z_hi))
    wronskian = g * np.cos(g * depth) + gb / rho_bottom * np.sin(g * depth)
    integrand = 2 * phi1 * phi2 / wronskian * np.sqrt(k)
    weights = np.full(k.size, dk)
    weights[[0, -1]] *= 0.5
    out = np.empty(ranges.size)
    for start in range(0, ranges.size, 64):
        r = ranges[start:start + 64]
        total = (np.exp(1j * k[None, :] * r[:, None]) * (integrand * weights)[None, :]).sum(1)
        out[start:start + 64] = -20 * np.log10(0.5 * np.sqrt(2 / (np.pi * r)) * np.abs(total))
    return out
