/*
 * Folds one linear equation on the state into x and its packed covariance p. The gain vector g and
 * the scalar q are taken from the old p before anything is written, so an equation refused at the
 * threshold leaves x, p and chi2 as they were.
 */
#include "lib/link1.hpp"

#include <ostream>
#include <stdexcept>
#include <vector>

#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"

namespace klib {

bool link_1(int np, int n, std::span<const int> k, std::span<const double> c, double o, double& chi2, double var,
            std::span<double> x, std::span<double> p, std::ostream& out, std::string_view label) {
  auto kk = [&](int i) { return k[static_cast<std::size_t>(i)]; };
  auto cc = [&](int i) { return c[static_cast<std::size_t>(i)]; };
  for (int i = 0; i < n; ++i)
    if (kk(i) < 1 || kk(i) > np) throw std::out_of_range("link_1: parameter index outside the state");
  if (x.size() < static_cast<std::size_t>(np) || p.size() < packed_size(np))
    throw std::out_of_range("link_1: state smaller than its order");

  // g = P c over every parameter; q = c' P c; the residual e.
  std::vector<double> g(static_cast<std::size_t>(np), 0.0);
  double pred = 0.0;
  for (int j = 0; j < n; ++j) {
    const int kj = kk(j);
    const double cj = cc(j);
    pred += cj * at1(x, kj);
    if (cj == 0.0) continue;
    const std::size_t col = packed_index(1, kj);
    for (int m = 1; m <= kj; ++m) g[static_cast<std::size_t>(m - 1)] += p[col + static_cast<std::size_t>(m - 1)] * cj;
    // p stores only the upper triangle: rows 1 to kj of column kj lie side by side, but a row m
    // beyond kj is found as element (kj, m), in another column each time.
    for (int m = kj + 1; m <= np; ++m) g[static_cast<std::size_t>(m - 1)] += p[packed_index(kj, m)] * cj;
  }
  double q = 0.0;
  for (int i = 0; i < n; ++i) q += g[static_cast<std::size_t>(kk(i) - 1)] * cc(i);
  const double e = o - pred;
  if (q + var <= 1.0e-8) {
    write_free(out, {label, n > 0 ? kk(0) : 0, n > 1 ? kk(1) : 0, q + var});
    return false;
  }
  const double f = 1.0 / (q + var);
  chi2 += e * e * f;
  const double ef = e * f;
  for (int m = 0; m < np; ++m) x[static_cast<std::size_t>(m)] += ef * g[static_cast<std::size_t>(m)];
  // One pass over the packed upper triangle, column after column.
  double* pc = p.data();
  for (int m = 0; m < np; ++m) {
    const double fgm = f * g[static_cast<std::size_t>(m)];
    const double* gi = g.data();
    // With p = (1, 0, 1) for order 2, c = (1, -1) and var = 0, g is (1, -1) and f is 0.5, so p
    // becomes (0.5, 0.5, 0.5).
    for (int i = 0; i <= m; ++i) pc[i] -= fgm * gi[i];
    pc += m + 1;
  }
  return true;
}

}  // namespace klib
