// Dense complex solver: solutions of small systems, the pivot rule (strictly
// larger modulus, topmost row on ties, columns left of k never exchanged),
// what the factored matrix holds on return, and the refusal of a pivot that
// cannot be inverted.
#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "rational/rational.h"

namespace pemarch {
namespace {

using cd = std::complex<double>;

// A column-major matrix with leading dimension m, 1-based like the solver.
struct Matrix {
  int m;
  std::vector<cd> data;
  Matrix(int m, int n) : m(m), data(static_cast<std::size_t>(m) * n) {}
  cd& operator()(int i, int j) { return data[static_cast<std::size_t>((j - 1) * m + (i - 1))]; }
};

// Rows given top to bottom, stored with a leading dimension larger than n so
// that a mix-up of m and n shows.
Matrix from_rows(const std::vector<std::vector<cd>>& rows) {
  int n = static_cast<int>(rows.size());
  Matrix a(n + 3, n);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) a(i, j) = rows[i - 1][j - 1];
  }
  return a;
}

TEST(SolveComplexSystem, SolvesSystemsWithKnownSolutions) {
  struct Case {
    const char* name;
    std::vector<std::vector<cd>> rows;
    std::vector<cd> solution;
  };
  const cd i(0, 1);
  const std::vector<Case> cases = {
      {"real 2x2", {{2, 1}, {1, 3}}, {1, -2}},
      {"zero leading pivot", {{0, 1, 2}, {1, 0, 3}, {4, -3, 8}}, {1, 2, 3}},
      {"complex 3x3",
       {{1.0 + i, 2, -i}, {3, 1.0 - 2.0 * i, 4}, {-i, 5, 2.0 + i}},
       {1.0 - i, 2.0 * i, -3.0 + 0.5 * i}},
      {"complex 4x4 with zero diagonal",
       {{0, 1, 2.0 * i, 1}, {1, 0, 1, -i}, {3.0 + i, 1, 0, 2}, {1, -2, 1.0 + i, 0}},
       {2, -1.0 + i, 0.5, 3.0 * i}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.rows.size());
    Matrix a = from_rows(c.rows);
    std::vector<cd> b(n);
    for (int r = 0; r < n; ++r) {
      for (int k = 0; k < n; ++k) b[r] += c.rows[r][k] * c.solution[k];
    }
    ASSERT_TRUE(solve_complex_system(a.m, n, a.data.data(), b.data()));
    for (int r = 0; r < n; ++r) EXPECT_LT(std::abs(b[r] - c.solution[r]), 1e-13) << "x" << r + 1;
  }
}

TEST(SwapPivotRow, TakesTheTopmostRowOfLargestModulus) {
  // Column k holds moduli 1, 5, 5 (3+4i and 5i); the first 5 wins.  When row
  // k itself is among the largest, nothing moves.
  struct Case {
    const char* name;
    std::vector<std::vector<cd>> rows;
    int k;
    int pivot;
  };
  const std::vector<Case> cases = {
      {"upper of two equal rows", {{1, 7, 8}, {{3, 4}, 9, 10}, {{0, 5}, 11, 12}}, 1, 2},
      {"row k among the equals", {{{0, 5}, 7, 8}, {{3, 4}, 9, 10}, {5, 11, 12}}, 1, 1},
      {"larger row below, k = 2", {{1, 2, 3}, {4, 1, 6}, {7, -2, 9}}, 2, 3},
      {"last rows equal, k = 2", {{1, 2, 3}, {4, {0, 2}, 6}, {7, -2, 9}}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix a = from_rows(c.rows);
    std::vector<cd> b = {101, 102, 103};
    swap_pivot_row(a.m, 3, c.k, a.data.data(), b.data());
    for (int i = 1; i <= 3; ++i) {
      // Row k and the pivot row trade places from column k on; columns left of k stay.
      int from = i == c.k ? c.pivot : i == c.pivot ? c.k : i;
      EXPECT_EQ(b[i - 1], cd(100 + from)) << "b row " << i;
      for (int j = 1; j <= 3; ++j) {
        int source = j < c.k ? i : from;
        EXPECT_EQ(a(i, j), c.rows[source - 1][j - 1]) << "a(" << i << ", " << j << ")";
      }
    }
  }
}

TEST(SolveComplexSystem, LeavesReciprocalPivotsAndMultipliersInPlace) {
  // Diagonally dominant: no exchange, so row i of the result is still row i.
  // The diagonal holds 1/pivot, the upper triangle the scaled pivot rows, and
  // below the diagonal the entries as they stood when their column was eliminated.
  const std::vector<std::vector<cd>> rows = {{{4, 1}, 1, 0.5}, {1, {5, -1}, 2}, {-1, 0.5, 6}};
  Matrix a = from_rows(rows);
  std::vector<cd> b = {1, 2, 3};
  ASSERT_TRUE(solve_complex_system(a.m, 3, a.data.data(), b.data()));

  const cd p1 = rows[0][0];
  EXPECT_LT(std::abs(a(1, 1) - 1.0 / p1), 1e-15);
  EXPECT_LT(std::abs(a(1, 2) - rows[0][1] / p1), 1e-15);
  EXPECT_EQ(a(2, 1), rows[1][0]);
  EXPECT_EQ(a(3, 1), rows[2][0]);
  const cd a32 = rows[2][1] - rows[2][0] * rows[0][1] / p1;
  const cd p2 = rows[1][1] - rows[1][0] * rows[0][1] / p1;
  EXPECT_LT(std::abs(a(3, 2) - a32), 1e-14);
  EXPECT_LT(std::abs(a(2, 2) - 1.0 / p2), 1e-14);
}

TEST(SolveComplexSystem, OrderOneDividesByTheOnlyEntry) {
  Matrix a(1, 1);
  a(1, 1) = cd(2, -1);
  cd b(3, 4);
  ASSERT_TRUE(solve_complex_system(1, 1, a.data.data(), &b));
  EXPECT_LT(std::abs(b - cd(3, 4) / cd(2, -1)), 1e-15);
  EXPECT_LT(std::abs(a(1, 1) - 1.0 / cd(2, -1)), 1e-15);
}

TEST(SolveComplexSystem, EmptyOrderTouchesNothing) {
  for (int n : {0, -2}) {
    Matrix a = from_rows({{1, 2}, {3, 4}});
    std::vector<cd> b = {5, 6};
    const std::vector<cd> a_before = a.data;
    EXPECT_TRUE(solve_complex_system(a.m, n, a.data.data(), b.data()));
    EXPECT_EQ(a.data, a_before);
    EXPECT_EQ(b, (std::vector<cd>{5, 6}));
  }
}

TEST(SolveComplexSystem, RefusesAPivotThatCannotBeInverted) {
  struct Case {
    const char* name;
    std::vector<std::vector<cd>> rows;
  };
  const std::vector<Case> cases = {
      {"zero entry", {{0}}},
      {"dependent rows", {{1, 2}, {2, 4}}},
      {"empty column", {{1, 0, 2}, {3, 0, 1}, {2, 0, 5}}},
      // A nonzero pivot whose squared modulus underflows to zero.
      {"pivot below the square's range", {{{1e-200, -1e-200}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.rows.size());
    Matrix a = from_rows(c.rows);
    std::vector<cd> b(n, 1);
    EXPECT_FALSE(solve_complex_system(a.m, n, a.data.data(), b.data()));
  }
}

}  // namespace
}  // namespace pemarch
