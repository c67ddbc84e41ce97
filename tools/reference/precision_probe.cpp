// Where the single-precision march loses the field, and what keeps it.
//
// Runs one input deck (unit 1, as the program reads it) with the program's own
// setup and range updates, and marches the field in one of these forms:
//   program      the program's march: float operators and field (march_step);
//   ops=P field=Q
//                a literal march in double arithmetic whose operator entries
//                are built in double and stored in precision P, and whose
//                field and work vector are stored in precision Q;
//   ops=row|rhs|lhs|pade|asm
//                operators built in double with only one stored quantity
//                rounded to float: the operator row L, D, U; the normalised
//                explicit entries; the normalised implicit entries; the
//                rational coefficients; the assembled rows m + c L, m + c D,
//                m + c U of both matrices before the elimination.  ops=all
//                rounds every one of them as the program stores it;
//   ops=delta    the difference form: row sums of the explicit matrix and
//                1 + the elimination multipliers stored in float (the
//                cancelling combinations formed in double), field in float;
//                ops=delta-float the same in float arithmetic.
// Prints, at every output range, the TL at the receiver and the field size
// sum |u|^2 dz (u the scaled field: the energy flux up to a constant).
//
//   precision_probe DECK FORM [every]      e.g. precision_probe flat.in ops=double,field=float 5
//   precision_probe DECK time [steps]      ns per point and term of three march forms
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "env/environment.h"
#include "io/run_end.h"
#include "march/march.h"
#include "rational/rational.h"
#include "run/run.h"

namespace pemarch {
namespace {

using cd = std::complex<double>;

struct Form {
  bool program = false;
  bool ops_float = false, field_float = false;
  bool round_row = false, round_rhs = false, round_lhs = false, round_pade = false;
  bool round_assembled = false;  // m + c L etc. rounded before the elimination
  bool delta = false;            // difference form: row sums and 1 + multipliers stored, in float
};

cd to_float(cd z) { return cd(float(z.real()), float(z.imag())); }

// Coefficients of the rational terms in double: the program's generator with
// the last rounding left out.
void pade_wide(int np, int n_constraints, int kind, double k_ref, double dr, std::vector<cd>& num,
               std::vector<cd>& den) {
  constexpr int cap = 40;
  const int n = 2 * np;
  const double sigma = k_ref * dr;
  const double nu = kind == 1 ? 0 : 1, alpha = kind == 1 ? 0 : -0.25;
  double fact[cap], binom[cap * cap];
  cd sys[cap * cap], rhs[cap], target[cap], phase[cap], power[cap], square[cap], poly[cap],
      roots[cap];
  auto b = [&](int i, int j) -> double& { return binom[(j - 1) * cap + (i - 1)]; };
  auto a = [&](int i, int j) -> cd& { return sys[(j - 1) * cap + (i - 1)]; };
  fact[0] = 1;
  for (int i = 2; i <= n; ++i) fact[i - 1] = fact[i - 2] * i;
  for (int i = 1; i <= n + 1; ++i) b(i, 1) = b(i, i) = 1;
  for (int i = 3; i <= n + 1; ++i)
    for (int j = 2; j <= i - 1; ++j) b(i, j) = b(i - 1, j - 1) + b(i - 1, j);
  propagator_derivatives(cap, n, sigma, alpha, target, phase, power, square, binom, nu);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a(i, j) = 0;
  for (int i = 1; i <= n; ++i) {
    rhs[i - 1] = target[i];
    if (2 * i - 1 <= n) a(i, 2 * i - 1) = fact[i - 1];
    for (int j = 1; j <= i && 2 * j <= n; ++j)
      a(i, 2 * j) = -(b(i + 1, j + 1) * fact[j - 1]) * target[i - j];
  }
  auto constrain = [&](int row, double point) {
    cd p = point;
    for (int k = 1; k <= np; ++k, p *= point) {
      a(row, 2 * k - 1) = p;
      a(row, 2 * k) = 0;
    }
    rhs[row - 1] = -1;
  };
  if (n_constraints >= 1) constrain(n, -3.0);
  if (n_constraints >= 2) constrain(n - 1, -1.5);
  if (!solve_complex_system(cap, n, sys, rhs)) std::abort();
  num.assign(np, 0);
  den.assign(np, 0);
  for (int pass = 0; pass < 2; ++pass) {
    poly[0] = 1;
    for (int k = 1; k <= np; ++k) poly[k] = rhs[2 * k - 2 + pass];
    polynomial_roots(poly, np, roots);
    for (int l = 0; l < np; ++l) (pass == 0 ? num : den)[l] = -1.0 / roots[l];
  }
}

// The operators of the march in double, the program's formulas.
struct WideOps {
  int n_depth = 0, np = 0;
  std::vector<double> scale;  // dens_fac3
  std::vector<std::vector<cd>> rl, rd, ru, ll, lu;
  // Difference form: rs = rl + rd + ru, dl = 1 + ll, du = 1 + lu, formed in
  // double and stored in float, with rl and ru in float.
  bool delta = false;
  std::vector<std::vector<cd>> rs, dl, du;
};

void build_wide(const Grid& grid, int np, int bottom_index, const Medium& medium,
                const std::vector<cd>& num_in, const std::vector<cd>& den_in, const Form& form,
                WideOps& ops) {
  const int n = grid.n_depth;
  ops.n_depth = n;
  ops.np = np;
  std::vector<double> d1(n + 3), d2(n + 3), d3(n + 3);
  std::vector<cd> q(n + 3);
  for (int i = 1; i <= n + 2; ++i) {
    if (i <= bottom_index) {
      d1[i] = 1.0 / medium.scale_water(i);
      d2[i] = 1;
      d3[i] = medium.scale_water(i);
      q[i] = medium.wavenum_sq_water(i);
    } else {
      const int j = i - bottom_index;
      d1[i] = double(medium.rho_bottom(j)) / medium.scale_bottom(j);
      d2[i] = 1.0 / medium.rho_bottom(j);
      d3[i] = medium.scale_bottom(j);
      q[i] = cd(medium.wavenum_sq_bottom(j));
    }
  }
  ops.scale = d3;
  const double h = grid.depth_step, k_sq = double(grid.k_ref) * grid.k_ref;
  const double a = 0.5 / (h * h), m_off = k_sq / 6, m_diag = k_sq * 2 / 3, t = 1.0 / 12;
  std::vector<cd> num = num_in, den = den_in;
  if (form.round_pade)
    for (int l = 0; l < np; ++l) num[l] = to_float(num[l]), den[l] = to_float(den[l]);
  auto rr = [&](cd z, bool on) { return on ? to_float(z) : z; };
  for (auto* m : {&ops.rl, &ops.rd, &ops.ru, &ops.ll, &ops.lu})
    m->assign(np, std::vector<cd>(n + 3));
  for (int l = 0; l < np; ++l) {
    cd upper_prev = 0;
    for (int k = 2; k <= n + 1; ++k) {
      const double s = a * d1[k];
      const cd L = rr(s * (d2[k - 1] + d2[k]) * d3[k - 1] + t * (q[k - 1] + q[k]), form.round_row);
      const cd D = rr(
          -s * (d2[k - 1] + 2 * d2[k] + d2[k + 1]) * d3[k] + t * (q[k - 1] + 6.0 * q[k] + q[k + 1]),
          form.round_row);
      const cd U = rr(s * (d2[k] + d2[k + 1]) * d3[k + 1] + t * (q[k] + q[k + 1]), form.round_row);
      const bool ra = form.round_assembled;
      const cd lhs_l = rr(m_off + den[l] * L, ra), lhs_d = rr(m_diag + den[l] * D, ra),
               lhs_u = rr(m_off + den[l] * U, ra);
      const cd w = lhs_d - lhs_l * upper_prev;
      const cd r = 1.0 / w;
      const bool lhs_round = form.round_lhs || form.ops_float;
      const bool rhs_round = form.round_rhs || form.ops_float;
      ops.ll[l][k] = rr(lhs_l * r, lhs_round);
      ops.lu[l][k] = rr(lhs_u * r, lhs_round);
      upper_prev = ops.lu[l][k];
      ops.rl[l][k] = rr(rr(m_off + num[l] * L, ra) * r, rhs_round);
      ops.rd[l][k] = rr(rr(m_diag + num[l] * D, ra) * r, rhs_round);
      ops.ru[l][k] = rr(rr(m_off + num[l] * U, ra) * r, rhs_round);
    }
  }
  ops.delta = form.delta;
  if (form.delta) {
    for (auto* m : {&ops.rs, &ops.dl, &ops.du}) m->assign(np, std::vector<cd>(n + 3));
    for (int l = 0; l < np; ++l)
      for (int k = 2; k <= n + 1; ++k) {
        ops.rs[l][k] = to_float(ops.rl[l][k] + ops.rd[l][k] + ops.ru[l][k]);
        ops.dl[l][k] = to_float(1.0 + ops.ll[l][k]);
        ops.du[l][k] = to_float(1.0 + ops.lu[l][k]);
        ops.rl[l][k] = to_float(ops.rl[l][k]);
        ops.ru[l][k] = to_float(ops.ru[l][k]);
      }
  }
}

// The literal three passes per term, in double arithmetic; each stored value
// of the field and the work vector rounded to float when field_float.
void march_wide(const WideOps& ops, int np, bool field_float, std::vector<cd>& u,
                std::vector<cd>& w) {
  const int n = ops.n_depth;
  auto st = [&](cd z) { return field_float ? to_float(z) : z; };
  if (ops.delta) {
    // The same three passes on the differences of neighbouring values, which
    // the smooth field keeps exact in float: b = rl (u- - u) + ru (u+ - u) + rs u,
    // y = b + y- - dl y-, u = y + u+ - du u+.
    for (int l = 0; l < np; ++l) {
      const auto &rl = ops.rl[l], &ru = ops.ru[l], &rs = ops.rs[l], &dl = ops.dl[l],
                 &du = ops.du[l];
      for (int k = 2; k <= n + 1; ++k)
        w[k] = st(rl[k] * st(u[k - 1] - u[k]) + ru[k] * st(u[k + 1] - u[k]) + rs[k] * u[k]);
      for (int k = 3; k <= n + 1; ++k) w[k] = st(w[k] + w[k - 1] - dl[k] * w[k - 1]);
      for (int k = n + 1; k >= 2; --k) u[k] = st(w[k] + u[k + 1] - du[k] * u[k + 1]);
    }
    return;
  }
  for (int l = 0; l < np; ++l) {
    const auto &rl = ops.rl[l], &rd = ops.rd[l], &ru = ops.ru[l], &ll = ops.ll[l], &lu = ops.lu[l];
    for (int k = 2; k <= n + 1; ++k) w[k] = st(rl[k] * u[k - 1] + rd[k] * u[k] + ru[k] * u[k + 1]);
    for (int k = 3; k <= n + 1; ++k) w[k] = st(w[k] - ll[k] * w[k - 1]);
    for (int k = n + 1; k >= 2; --k) u[k] = st(w[k] - lu[k] * u[k + 1]);
  }
}

struct Probe {
  ModelState& state;
  Form form;
  WideOps ops;
  std::vector<cd> u, w;
  std::vector<cd> num, den;

  void rebuild(int n_constraints) {
    const Grid& g = state.grid;
    pade_wide(g.np, n_constraints, 1, g.k_ref, g.dr, num, den);
    build_wide(g, g.np, state.track.bottom_index, state.medium, num, den, form, ops);
  }

  // The self-starter in the wide form: two steps of (1 - X)^-1, then the
  // starting operator's rational terms.
  void start() {
    const Grid& g = state.grid;
    const int n = g.n_depth;
    u.assign(n + 3, 0);
    w.assign(n + 3, 0);
    Field source;
    place_source(g, state.medium, source);
    for (int i = 1; i <= n + 2; ++i) u[i] = cd(source.field(i));
    std::vector<cd> one_num{0.0}, one_den{-1.0};
    build_wide(g, 1, state.track.bottom_index, state.medium, one_num, one_den, form, ops);
    march_wide(ops, 1, form.field_float, u, w);
    march_wide(ops, 1, form.field_float, u, w);
    pade_wide(g.np, g.n_stab, 2, g.k_ref, g.dr, num, den);
    build_wide(g, g.np, state.track.bottom_index, state.medium, num, den, form, ops);
    march_wide(ops, g.np, form.field_float, u, w);
  }

  cd receiver_field(const std::vector<double>& scale, const auto& field) const {
    const Receiver& rc = state.receiver;
    const int i = rc.rcv_index;
    const double f = rc.rcv_frac;
    return (1 - f) * scale[i] * cd(field[i]) + f * scale[i + 1] * cd(field[i + 1]);
  }
};

using cf = std::complex<float>;

struct DeltaOps {
  std::vector<std::vector<cf>> rl, ru, rs, dl, du;
};

[[gnu::target("arch=x86-64-v3")]] void march_delta(int n, int np, const DeltaOps& ops,
                                                   std::vector<cf>& u, std::vector<cf>& w) {
  const cf eps(1e-30f, 0);
  for (int l = 0; l < np; ++l) {
    const cf *rl = ops.rl[l].data(), *ru = ops.ru[l].data(), *rs = ops.rs[l].data(),
             *dl = ops.dl[l].data(), *du = ops.du[l].data();
    cf* __restrict uu = u.data();
    cf* __restrict ww = w.data();
    cf y = rl[2] * (uu[1] - uu[2]) + ru[2] * (uu[3] - uu[2]) + rs[2] * uu[2] + eps;
    ww[2] = y;
    for (int k = 3; k <= n + 1; ++k) {
      const cf b = rl[k] * (uu[k - 1] - uu[k]) + ru[k] * (uu[k + 1] - uu[k]) + rs[k] * uu[k] + eps;
      y = (b + y) - dl[k] * y;
      ww[k] = y;
    }
    cf x = uu[n + 2];
    for (int k = n + 1; k >= 2; --k) {
      x = (ww[k] + x) - du[k] * x + eps;
      uu[k] = x;
    }
  }
}

DeltaOps to_delta(const WideOps& ops) {
  DeltaOps d;
  for (auto [to, from] : {std::pair{&d.rl, &ops.rl},
                          {&d.ru, &ops.ru},
                          {&d.rs, &ops.rs},
                          {&d.dl, &ops.dl},
                          {&d.du, &ops.du}}) {
    to->assign(ops.np, std::vector<cf>(ops.n_depth + 3));
    for (int l = 0; l < ops.np; ++l)
      for (int k = 0; k <= ops.n_depth + 2; ++k) (*to)[l][k] = cf((*from)[l][k]);
  }
  return d;
}

int run(const char* form_text, double every) {
  auto state = std::make_unique<ModelState>();
  Units units;
  setup_model(*state, units);
  Grid& grid = state->grid;
  Probe probe{*state, {}, {}, {}, {}, {}, {}};
  Form& form = probe.form;
  const std::string f = form_text;
  form.program = f == "program";
  form.ops_float = f.find("ops=float") != std::string::npos;
  form.field_float = f.find("field=float") != std::string::npos;
  form.round_row = f.find("ops=row") != std::string::npos;
  form.round_rhs = f.find("ops=rhs") != std::string::npos;
  form.round_lhs = f.find("ops=lhs") != std::string::npos;
  form.round_pade = f.find("ops=pade") != std::string::npos;
  form.round_assembled = f.find("asm") != std::string::npos;
  form.delta = f.find("ops=delta") != std::string::npos;
  if (f.find("ops=all") != std::string::npos)
    form.ops_float = form.round_row = form.round_pade = form.round_assembled = true;

  if (!form.program) {
    probe.start();
    probe.rebuild(grid.n_stab);
  }
  const int n = grid.n_depth;
  // ops=delta-float: the difference form in float arithmetic (march_delta).
  const bool true_float = f.find("delta-float") != std::string::npos;
  DeltaOps delta_ops;
  std::vector<cf> fu(n + 3), fw(n + 3);
  if (true_float) {
    delta_ops = to_delta(probe.ops);
    for (int i = 1; i <= n + 2; ++i) fu[i] = cf(probe.u[i]);
  }
  std::vector<double> program_scale(n + 3);
  auto report = [&]() {
    double size = 0;
    cd g;
    if (form.program) {
      for (int i = 1; i <= n + 2; ++i) program_scale[i] = state->operators.dens_fac3(i);
      for (int i = 2; i <= n + 1; ++i) size += std::norm(cd(state->field.field(i)));
      std::vector<cd> fld(n + 3);
      for (int i = 1; i <= n + 2; ++i) fld[i] = cd(state->field.field(i));
      g = probe.receiver_field(program_scale, fld);
    } else {
      for (int i = 2; i <= n + 1; ++i) size += std::norm(probe.u[i]);
      g = probe.receiver_field(probe.ops.scale, probe.u);
    }
    const double r = grid.range_now;
    const double tl = 10 * std::log10(r) - 20 * std::log10(std::abs(g) + 1e-300);
    std::printf("%.2f %.5f %.6e\n", r, tl, size * grid.depth_step);
  };
  bool first = true;
  auto on_output = [&]() {
    const double k = grid.range_now / every;
    if (first || std::abs(k - std::round(k)) < 1e-6) report();
    first = false;
  };
  on_output();
  while (grid.range_max > grid.range_now) {
    const int old_bottom = state->track.bottom_index;
    const Real old_stab = state->track.stab_range;
    range_update(units.input, grid, state->track, state->medium, state->pade, state->operators);
    if (form.program) {
      march_step(n, grid.np, state->operators, state->field);
    } else {
      if (state->track.stab_range != old_stab)
        probe.rebuild(0);
      else if (state->track.bottom_index != old_bottom)
        build_wide(grid, grid.np, state->track.bottom_index, state->medium, probe.num, probe.den,
                   form, probe.ops);
      if (true_float) {
        if (state->track.stab_range != old_stab || state->track.bottom_index != old_bottom)
          delta_ops = to_delta(probe.ops);
        march_delta(n, grid.np, delta_ops, fu, fw);
        for (int i = 1; i <= n + 2; ++i) probe.u[i] = cd(fu[i]);
      } else {
        march_wide(probe.ops, grid.np, form.field_float, probe.u, probe.w);
      }
    }
    grid.range_now = grid.range_now + grid.dr;
    on_output();
  }
  return 0;
}

// Timing of the march forms on the deck's grid, all terms: the program's
// march_step; the difference form with float entries and field; the literal
// form with double entries and a float field.  Prints ns per point per term.
[[gnu::target("arch=x86-64-v3")]] void march_mixed(int n, int np, const WideOps& ops,
                                                   std::vector<cf>& u, std::vector<cf>& w) {
  for (int l = 0; l < np; ++l) {
    const cd *rl = ops.rl[l].data(), *rd = ops.rd[l].data(), *ru = ops.ru[l].data(),
             *ll = ops.ll[l].data(), *lu = ops.lu[l].data();
    cf* __restrict uu = u.data();
    cf* __restrict ww = w.data();
    cd y = rl[2] * cd(uu[1]) + rd[2] * cd(uu[2]) + ru[2] * cd(uu[3]);
    ww[2] = cf(y);
    for (int k = 3; k <= n + 1; ++k) {
      const cd b = rl[k] * cd(uu[k - 1]) + rd[k] * cd(uu[k]) + ru[k] * cd(uu[k + 1]);
      y = b - ll[k] * y;
      ww[k] = cf(y);
    }
    cd x = cd(uu[n + 2]);
    for (int k = n + 1; k >= 2; --k) {
      x = cd(ww[k]) - lu[k] * x;
      uu[k] = cf(x);
    }
  }
}

int time_forms(int steps) {
  auto state = std::make_unique<ModelState>();
  Units units;
  setup_model(*state, units);
  const Grid& g = state->grid;
  const int n = g.n_depth, np = g.np;
  Probe probe{*state, {}, {}, {}, {}, {}, {}};
  probe.rebuild(g.n_stab);  // double entries
  WideOps wide = probe.ops;
  probe.form.delta = true;
  probe.rebuild(g.n_stab);  // difference form, rounded to float
  const DeltaOps delta = to_delta(probe.ops);
  std::vector<cf> u(n + 3), w(n + 3);
  for (int i = 1; i <= n + 2; ++i) u[i] = cf(state->field.field(i));
  const std::vector<cf> u0 = u;
  Field saved = state->field;
  auto clock = [] { return std::chrono::steady_clock::now(); };
  auto per_point = [&](auto body) {
    double best = 1e30;
    for (int rep = 0; rep < 5; ++rep) {
      u = u0;
      state->field = saved;
      const auto t0 = clock();
      for (int s = 0; s < steps; ++s) body();
      const double ns = std::chrono::duration<double, std::nano>(clock() - t0).count();
      best = std::min(best, ns / (double(steps) * n * np));
    }
    return best;
  };
  const double program = per_point([&] { march_step(n, np, state->operators, state->field); });
  const double diff = per_point([&] { march_delta(n, np, delta, u, w); });
  const double mixed = per_point([&] { march_mixed(n, np, wide, u, w); });
  std::printf(
      "n_depth %d np %d: ns per point per term: program %.2f, difference form %.2f, "
      "double entries with float field %.2f\n",
      n, np, program, diff, mixed);
  return 0;
}

}  // namespace
}  // namespace pemarch

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: precision_probe DECK FORM [every]\n");
    return 2;
  }
  setenv("FORT1", argv[1], 1);
  setenv("FORT2", "/dev/null", 1);
  setenv("FORT3", "/dev/null", 1);
  try {
    if (std::strcmp(argv[2], "time") == 0)
      return pemarch::time_forms(argc > 3 ? std::atoi(argv[3]) : 100);
    return pemarch::run(argv[2], argc > 3 ? std::atof(argv[3]) : 5.0);
  } catch (const pemarch::RunStop& stop) {
    for (const auto& record : stop.console_records) std::fprintf(stderr, "%s\n", record.c_str());
    return 1;
  }
}
