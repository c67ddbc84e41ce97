// Polynomial root finder: the slot order of the roots (Laguerre roots from the
// top slot down, the quadratic's -sqrt root in slot 1), roots of polynomials
// up to degree 6 with real and complex coefficients, and the non-convergence
// report of a Laguerre search that cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <string>
#include <vector>

#include "io/run_end.h"
#include "rational/rational.h"

namespace pemarch {
namespace {

using cd = std::complex<double>;

// Ascending coefficients of lead * prod (x - r).
std::vector<cd> from_roots(const std::vector<cd>& roots, cd lead = 1) {
  std::vector<cd> c = {lead};
  for (const cd& r : roots) {
    c.insert(c.begin(), cd(0));
    for (std::size_t k = 0; k + 1 < c.size(); ++k) c[k] -= r * c[k + 1];
  }
  return c;
}

std::vector<cd> find_roots(std::vector<cd> c) {
  std::vector<cd> roots(c.size() - 1);
  polynomial_roots(c.data(), static_cast<int>(roots.size()), roots.data());
  return roots;
}

const std::vector<std::string> non_convergence_report = {
    "  ", "    Laguerre method not converging.", "    Try a different combination of DR and NP.",
    "  "};

TEST(PolynomialRoots, DegreeOneLeavesTheCoefficients) {
  std::vector<cd> c = {{1, 2}, {3, -1}};
  cd root;
  polynomial_roots(c.data(), 1, &root);
  EXPECT_LT(std::abs(root + cd(1, 2) / cd(3, -1)), 1e-15);
  EXPECT_EQ(c, (std::vector<cd>{{1, 2}, {3, -1}}));
}

TEST(PolynomialRoots, FillsTheSlotsInTheirOrder) {
  // Degree 2: slot 1 holds (-b - sqrt(D)) / 2a.  From degree 3 on, Laguerre
  // from 0 on real roots right of 0 goes to the smallest one, which takes the
  // top slot; the quadratic left after deflation fills slots 1 and 2.
  struct Case {
    const char* name;
    std::vector<cd> coefficients;
    std::vector<cd> slots;
  };
  const std::vector<Case> cases = {
      {"x^2 - 3x + 2", {2, -3, 1}, {1, 2}},
      {"x^2 + 1", {1, 0, 1}, {{0, -1}, {0, 1}}},
      {"2x^2 - 2", {-2, 0, 2}, {-1, 1}},
      {"(x - i)(x - 2)", from_roots({{0, 1}, 2}), {{0, 1}, 2}},
      {"roots 1, 2, 3", from_roots({3, 1, 2}), {2, 3, 1}},
      {"roots 1, 2, 3, 4", from_roots({4, 2, 3, 1}), {3, 4, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<cd> roots = find_roots(c.coefficients);
    for (std::size_t s = 0; s < roots.size(); ++s) {
      EXPECT_LT(std::abs(roots[s] - c.slots[s]), 1e-12) << "slot " << s + 1 << ": " << roots[s];
    }
  }
}

TEST(PolynomialRoots, FindsKnownRootsUpToDegreeSix) {
  struct Case {
    const char* name;
    std::vector<cd> roots;
    cd lead;
  };
  const std::vector<Case> cases = {
      {"cubic, complex pair", {{1, 1}, {1, -1}, -2}, 1},
      {"quartic, complex lead", {{0.5, 0}, {-1, 2}, {0, -3}, {2, 0.25}}, {2, -1}},
      {"quintic, clustered", {{1, 0}, {1.1, 0}, {-1, 0}, {0, 1}, {0, -1.2}}, 1},
      {"sextic, spread", {{0.1, 0.1}, {-3, 0}, {2, 2}, {-1, -4}, {5, 0}, {0, 0.7}}, {0.5, 0.5}},
      {"sextic, real coefficients",
       {{1, 1}, {1, -1}, {-1, 1.5}, {-1, -1.5}, {2, 0}, {-2.5, 0}},
       -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<cd> found;
    try {
      found = find_roots(from_roots(c.roots, c.lead));
    } catch (const RunStop&) {
      ADD_FAILURE() << "no convergence";
      continue;
    }
    // Compared as sets: every expected root matched by a distinct computed one.
    std::vector<bool> used(found.size(), false);
    for (const cd& r : c.roots) {
      std::size_t best = found.size();
      for (std::size_t s = 0; s < found.size(); ++s) {
        if (!used[s] &&
            (best == found.size() || std::abs(found[s] - r) < std::abs(found[best] - r))) {
          best = s;
        }
      }
      ASSERT_LT(best, found.size());
      used[best] = true;
      EXPECT_LT(std::abs(found[best] - r), 1e-10 * std::max(1.0, std::abs(r))) << "root " << r;
    }
  }
}

TEST(LaguerreRoot, StartOnARootReturnsItUnchanged) {
  const std::vector<cd> c = from_roots({1, 2, 3});
  cd z = 2;
  laguerre_root(c.data(), 3, z, 1e-12, 1000);
  EXPECT_EQ(z, cd(2));
}

// 5 - x + 5x^6 has all its roots near the unit circle.  Near 0 it looks like
// its linear part 5 - x, so the first Laguerre step goes to about 5; there the
// x^6 term dominates and the step comes back to near 0.  This two-cycle
// attracts: the quarter turn at steps 10, 19, ... throws the iterate out to
// about 5 - 5i, from where it falls back onto the cycle, so the path repeats
// with period nine.  Traced step by step, every step is longer than 4.8 and
// |P| stays above 4.9 at every iterate: neither tolerance is ever met and the
// search reaches its 100th step.
const std::vector<cd> cycling = {5, -1, 0, 0, 0, 0, 5};

TEST(PolynomialRoots, ReportsASearchThatNeedsAHundredthStep) {
  try {
    find_roots(cycling);
    FAIL() << "no report";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.console_records, non_convergence_report);
  }
}

TEST(LaguerreRoot, TheHundredthStepEndsTheRun) {
  // With a limit of 99 steps the search just returns; with 100 the last step reports.
  cd z = 0;
  EXPECT_NO_THROW(laguerre_root(cycling.data(), 6, z, 1e-12, 99));
  z = 0;
  EXPECT_THROW(laguerre_root(cycling.data(), 6, z, 1e-12, 100), RunStop);
}

TEST(PolynomialRoots, ReportsAnUndefinedStep) {
  // 3 + x^3 at 0: P' = P'' = 0, so G + S and G - S are both zero.
  try {
    find_roots({3, 0, 0, 1});
    FAIL() << "no report";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.console_records, non_convergence_report);
  }
}

}  // namespace
}  // namespace pemarch
