#include "lib/condition.hpp"

#include <algorithm>

#include "lib/cholesky.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"

namespace klib {

bool condition_state(int n, std::span<double> x, std::span<double> p, std::span<const int> idx, int m,
                     std::span<const double> e, std::span<const double> t, std::vector<double>& u) {
  const int k = static_cast<int>(idx.size());
  const auto ek = [&](int i, int j) { return e[static_cast<std::size_t>(i * k + j)]; };
  // G by rows: g[r*m + i] = sum_j P(r, idx_j) E(i, j).
  std::vector<double> g(static_cast<std::size_t>(n) * static_cast<std::size_t>(m), 0.0);
  std::vector<double> pcol(static_cast<std::size_t>(n));
  for (int j = 0; j < k; ++j) {
    const int c = at1(idx, j + 1);
    for (int r = 1; r <= n; ++r) pcol[static_cast<std::size_t>(r - 1)] = p[packed_index_sym(r, c)];
    for (int i = 0; i < m; ++i) {
      const double eij = ek(i, j);
      if (eij == 0.0) continue;
      for (int r = 0; r < n; ++r) g[static_cast<std::size_t>(r) * m + i] += pcol[static_cast<std::size_t>(r)] * eij;
    }
  }
  // S = E G(idx, :), packed.
  std::vector<double> s(packed_size(m), 0.0);
  for (int a = 0; a < m; ++a)
    for (int b = a; b < m; ++b) {
      double v = 0.0;
      for (int j = 0; j < k; ++j) v += ek(a, j) * g[static_cast<std::size_t>(at1(idx, j + 1) - 1) * m + b];
      s[packed_index(a + 1, b + 1)] = v;
    }
  int ierr = 0;
  cholsk(s, {}, 1, m, ierr);
  if (ierr != 0) return false;
  const auto sinv = [&](int a, int b) { return s[packed_index_sym(a + 1, b + 1)]; };
  u.assign(static_cast<std::size_t>(m), 0.0);
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) u[static_cast<std::size_t>(a)] += sinv(a, b) * t[static_cast<std::size_t>(b)];
  // H = G S^-1 by rows.
  std::vector<double> h(g.size(), 0.0);
  for (int r = 0; r < n; ++r)
    for (int a = 0; a < m; ++a) {
      double v = 0.0;
      for (int b = 0; b < m; ++b) v += g[static_cast<std::size_t>(r) * m + b] * sinv(b, a);
      h[static_cast<std::size_t>(r) * m + a] = v;
    }
  double* pc = p.data();
  for (int col = 0; col < n; ++col) {
    const double* gc = &g[static_cast<std::size_t>(col) * m];
    for (int row = 0; row <= col; ++row) {
      const double* hr = &h[static_cast<std::size_t>(row) * m];
      double v = 0.0;
      for (int a = 0; a < m; ++a) v += hr[a] * gc[a];
      pc[row] -= v;
    }
    pc += col + 1;
  }
  if (!x.empty())
    for (int r = 0; r < n; ++r) {
      double v = 0.0;
      for (int a = 0; a < m; ++a) v += g[static_cast<std::size_t>(r) * m + a] * u[static_cast<std::size_t>(a)];
      x[static_cast<std::size_t>(r)] -= v;
    }
  return true;
}

double clamp_resolution(double post, double apr, double lower, double min_apr) {
  double r = apr > min_apr ? 1.0 - post / apr : 1.0;
  r = std::min(r, 1.0);
  if (!(r > 0.0)) r = lower;
  return r;
}

std::array<double, 9> rotate_variances(const std::array<double, 9>& j, const std::array<double, 3>& var) {
  std::array<double, 9> c{};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      double v = 0.0;
      for (int q = 0; q < 3; ++q) v += j[static_cast<std::size_t>(3 * a + q)] * var[static_cast<std::size_t>(q)] * j[static_cast<std::size_t>(3 * b + q)];
      c[static_cast<std::size_t>(3 * a + b)] = v;
    }
  return c;
}

}  // namespace klib
