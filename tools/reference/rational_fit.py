"""Rational approximation of an operator function by the AAA algorithm,
returned as a partial-fraction sum  r_inf + sum_j a_j / (x - p_j).

The reference solver applies one range step as such a sum (one tridiagonal
solve per pole, the results added), so the function it approximates is the
exact one-way propagator on the whole spectrum the depth grid can hold,
evanescent part included, instead of a Taylor match at x = 0.
"""
import numpy as np


def aaa(z, f, tol=1e-13, mmax=60):
    """AAA rational approximation of samples f at points z (1-D arrays).

    Returns (support points, values, weights) of the barycentric form
    r(x) = sum w_j f_j / (x - z_j) / sum w_j / (x - z_j).
    """
    z, keep = np.unique(np.asarray(z, complex), return_index=True)
    f = np.asarray(f, complex)[keep]
    mask = np.ones(z.size, bool)
    r = np.full(z.size, f.mean())
    zj, fj = [], []
    scale = np.abs(f).max()
    for _ in range(mmax):
        j = np.argmax(np.abs(f - r) * mask)
        zj.append(z[j])
        fj.append(f[j])
        mask[j] = False
        zs, fs = np.array(zj), np.array(fj)
        cauchy = 1.0 / (z[mask, None] - zs[None, :])
        loewner = f[mask, None] * cauchy - cauchy * fs[None, :]
        _, _, vh = np.linalg.svd(loewner, full_matrices=False)
        w = vh[-1].conj()
        num = cauchy @ (w * fs)
        den = cauchy @ w
        r = f.copy()
        r[mask] = num / den
        if np.abs(f - r).max() <= tol * scale:
            break
    return np.array(zj), np.array(fj), w


def poles_of(zj, wj):
    """Poles of the barycentric form: eigenvalues of its arrowhead pencil."""
    import scipy.linalg

    m = zj.size
    a = np.zeros((m + 1, m + 1), complex)
    b = np.eye(m + 1, dtype=complex)
    b[0, 0] = 0
    a[0, 1:] = wj
    a[1:, 0] = 1
    a[1:, 1:] = np.diag(zj)
    ev = scipy.linalg.eigvals(a, b)
    return ev[np.isfinite(ev)]


class PartialFractions:
    """r(x) = r_inf + sum_j residues_j / (x - poles_j)."""

    def __init__(self, poles, residues, r_inf):
        self.poles = np.asarray(poles, complex)
        self.residues = np.asarray(residues, complex)
        self.r_inf = complex(r_inf)

    def __call__(self, x):
        x = np.asarray(x, complex)
        return self.r_inf + (self.residues / (x[..., None] - self.poles)).sum(-1)


def sqrt_branch(x, eps=0.0):
    """sqrt(1 + x + i eps) on the branch of a wave that decays for x < -1 and
    in the attenuating half-plane Im x > 0 (the root with Im >= 0).  eps > 0
    moves the branch point off the real axis, into the lower half-plane."""
    s = np.sqrt(np.asarray(x, complex) + 1 + 1j * eps)
    return np.where(s.imag < 0, -s, s)


# Branch-point offsets: the step function is smoothed by 1e-7 (a damping of
# sigma 1e-7 / (2 sqrt(1 + x)) per step, 1e-8 at the modal cutoffs of the
# wedge), the starting operator, applied once, by 1e-5.
step_eps = 1e-7
starter_eps = 1e-5


def step_function(sigma, eps=step_eps):
    """exp(i sigma (sqrt(1 + x) - 1)): one range step of k0 dr = sigma."""
    return lambda x: np.exp(1j * sigma * (sqrt_branch(x, eps) - 1))


def starter_function(sigma, eps=starter_eps):
    """(1 + x)^(-1/4) exp(i sigma (sqrt(1 + x) - 1)): the far field of a point
    source at range sigma / k0."""
    return lambda x: np.exp(1j * sigma * (sqrt_branch(x, eps) - 1)) / np.sqrt(sqrt_branch(x, eps))


def fit_operator_function(func, x_min, x_max=0.2, tol=1e-11, mmax=70, nearest=1e-8):
    """Partial fractions of func on the real interval [x_min, x_max] (x_min < -1).

    The fit is made in y = 1 / (1 - x), which maps the whole half-line onto
    (0, 1]: the samples cluster at the branch point x = -1 from both sides,
    and a rational function of y is one of x of the same degree."""
    t_left = np.logspace(np.log10(nearest), np.log10(-1 - x_min), 600)
    t_right = np.logspace(np.log10(nearest), np.log10(1 + x_max), 400)
    x = np.concatenate([-1 - t_left, -1 + t_right, np.linspace(-3, x_max, 301), [-1.0]])
    y = 1 / (1 - x)
    zj, fj, wj = aaa(y, func(x), tol, mmax)
    q = poles_of(zj, wj)
    # Residues of the barycentric form, N(q) / D'(q); spurious poles that sit
    # on a support point are dropped.
    with np.errstate(all="ignore"):
        b = (wj * fj / (q[:, None] - zj)).sum(1) / -(wj / (q[:, None] - zj) ** 2).sum(1)
    keep = np.isfinite(b) & (np.abs(b) > 0)
    q, b = q[keep], b[keep]
    c_inf = (wj * fj).sum() / wj.sum()
    # b / (y - q) with y = 1 / (1 - x) is (b / q^2) / (x - p) - b / q, p = 1 - 1 / q.
    return PartialFractions(1 - 1 / q, b / q**2, c_inf - (b / q).sum())
