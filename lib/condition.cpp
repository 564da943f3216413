/*
 * Poses exact linear relations as a Kalman measurement update with zero noise: they are unfolded
 * into index rows, with minus the target as residual, and the update does the work on x and P. Two
 * stateless helpers bound a resolution and carry variances to other axes.
 */
#include "lib/condition.hpp"

#include <algorithm>
#include <vector>

#include "lib/kalman.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"

namespace klib {

bool condition_state(int n, std::span<double> x, std::span<double> p, std::span<const int> idx, int m,
                     std::span<const double> e, std::span<const double> t, double& dchi) {
  const int k = static_cast<int>(idx.size());
  const std::size_t mk = static_cast<std::size_t>(m) * static_cast<std::size_t>(k);
  // The relations share one index list, so it is repeated per row: m = 2 with idx {4, 7} gives num
  // {2, 2} and col {4, 7, 4, 7}.
  std::vector<int> num(static_cast<std::size_t>(m), k), col(mk);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < k; ++j) col[static_cast<std::size_t>(i * k + j)] = idx[static_cast<std::size_t>(j)];
  std::vector<double> resid(static_cast<std::size_t>(m)), noise(static_cast<std::size_t>(m), 0.0);
  for (int i = 0; i < m; ++i) resid[static_cast<std::size_t>(i)] = -t[static_cast<std::size_t>(i)];
  std::vector<double> s(packed_size(m)), work(static_cast<std::size_t>(std::max(m, n)));
  std::vector<double> g(static_cast<std::size_t>(n) * static_cast<std::size_t>(m));
  double chi = 0.0;
  if (kal_st_sln1(m, n, e.first(mk), x, resid, noise, p, s, work, g, chi, 0, num, col) != 1) return false;
  dchi = chi;
  return true;
}

double clamp_resolution(double post, double apr, double lower, double min_apr) {
  double r = apr > min_apr ? 1.0 - post / apr : 1.0;
  r = std::min(r, 1.0);
  // The negated test also sends a NaN from post to lower; post = 3 with apr = 2 gives -0.5 and
  // ends there as well.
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
