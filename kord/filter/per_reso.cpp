/*
 * Computes, after a state transition, how much of each perturbed parameter's variance is fresh
 * process noise and adds it to a running resolution sum. One pass takes the 3 x 3 position and
 * velocity blocks of the listed sites, inverting each covariance block; a second takes the network
 * parameters at the end of the state one by one. Both passes use a helper that sums squared
 * correlations with the parameters outside the group. The covariance is only read, while results
 * accumulate in resop.v, so earlier contents stay in the sum.
 */
#include "kord/filter/per_reso.hpp"

#include <array>
#include <cmath>
#include <ostream>

#include "lib/cholesky.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace kord {

namespace {

constexpr double min_variance = 1e-12;

double at(std::span<const double> s, int i, int j) { return s[klib::packed_index_sym(i, j)]; }

}  // namespace

void fnd_rho(int n, int first, int m, std::span<const double> s, std::span<double> rho, int mode) {
  const int last = first + m - 1;
  for (int k = 1; k <= m; ++k) {
    const int i = first + k - 1;
    double& r = klib::at1(rho, k);
    r = 0.0;
    const double sii = at(s, i, i);
    // Written as a negated comparison so that a NaN variance is skipped too, leaving r at 0.
    if (!(sii > min_variance)) continue;
    for (int j = 1; j <= n; ++j) {
      if (j >= first && j <= last) continue;
      const double sjj = at(s, j, j);
      if (!(sjj > min_variance)) continue;
      const double sij = at(s, i, j);
      // Squared correlation: s(i, j) = 2 with both variances 4 gives 4 / 16 = 0.25.
      const double term = sij * sij / (sii * sjj);
      if (mode <= 1) r = std::max(r, term);
      else r += term;
    }
  }
}

void per_reso1(int n, Resop& resop, std::span<const double> p, const Pertu& pertu, std::span<const int> list,
               int n_list, std::span<const double> dt, const Live& live, int n_net, std::ostream& out) {
  std::array<double, 3> rho{};
  for (int e = 1; e <= n_list; ++e) {
    const int s = klib::at1(list, e);
    if (s < 1) continue;
    for (int part = 0; part < 2; ++part) {
      const int i = live.site_slot(s, 1 + 3 * part);
      if (i <= 0) continue;
      // The group's process noise, packed 3 x 3.
      std::array<double, 6> q{};
      // Each group of three state slots owns six packed noise values, so slot 1 starts at offset
      // 0, slot 4 at 6 and slot 7 at 12.
      for (std::size_t k = 0; k < 6; ++k) q[k] = pertu.q[static_cast<std::size_t>(2 * i - 2) + k];
      const float trace = static_cast<float>(q[0] + q[2] + q[5]);
      if (!(trace > (part == 0 ? 1e-10f : 1e-12f))) continue;
      // The group's covariance block, inverted.
      std::array<double, 6> c{};
      for (int b = 1; b <= 3; ++b)
        for (int a = 1; a <= b; ++a) c[klib::packed_index(a, b)] = at(p, i + a - 1, i + b - 1);
      // Copy kept because cholsk overwrites c with its inverse, and the velocity error output
      // prints the original block.
      const std::array<double, 6> block = c;
      int ierr = 0;
      klib::cholsk(c, {}, 1, 3, ierr);
      if (ierr == klib::kNotPositiveDefinite) {
        klib::write_free(out, {part == 0 ? " stop in per_reso1 C" : " stop in per_reso1 V", e, trace});
        if (part == 1)
          klib::write_free(out, {block[0], block[1], block[2], block[3], block[4], block[5]});
        klib::stop("");
      }
      // The step of the group's first component decides for all three.
      if (!(std::abs(klib::at1(dt, i)) > 1e-12)) continue;
      fnd_rho(n, i, 3, p, rho, 2);
      for (int k = 1; k <= 3; ++k) {
        // (Q C^-1)(k, k), both symmetric.
        double qc = 0.0;
        for (int l = 1; l <= 3; ++l) qc += q[klib::packed_index_sym(k, l)] * c[klib::packed_index_sym(l, k)];
        const float t = static_cast<float>(qc) * static_cast<float>(std::abs(klib::at1(dt, i + k - 1)));
        // Noise share first, then the tie weighted by what remains: t = 0.4 and rho = 0.5 add 0.4
        // + 0.6 * 0.5 = 0.7.
        klib::at1(resop.v, i + k - 1) += static_cast<double>(t) + (1.0 - static_cast<double>(t)) * klib::at1(rho, k);
      }
    }
  }

  // Network parameters: the first three and the next three share packed
  // 3 x 3 noise blocks, every further one has a single value.
  if (n_net <= 0) return;
  // Same two-values-per-slot offset as for the sites, counted past the slots before the network
  // parameters.
  const std::size_t base = 2 * static_cast<std::size_t>(n - n_net);
  static constexpr std::array<std::size_t, 3> diag{0, 2, 5};
  for (int j = n - n_net + 1; j <= n; ++j) {
    const int c = j - (n - n_net);
    // Only diagonal elements are picked: c = 2 reads base + 2, c = 4 reads base + 6, c = 7 reads
    // base + 12.
    const std::size_t pos = c <= 3 ? base + diag[static_cast<std::size_t>(c - 1)]
                            : c <= 6 ? base + 6 + diag[static_cast<std::size_t>(c - 4)]
                                     : base + static_cast<std::size_t>(c) + 5;
    // A position past the end of the noise table counts as zero noise, so the parameter is skipped
    // below.
    const float q = pos < pertu.q.size() ? static_cast<float>(pertu.q[pos]) : 0.0f;
    const double step = klib::at1(dt, j);
    if (!(q >= 1e-12f) || !(std::abs(step) > 1e-12)) continue;
    fnd_rho(n, j, 1, p, rho, 2);
    const double sjj = at(p, j, j);
    const float t = static_cast<float>(std::abs(step) * static_cast<double>(q) / sjj);
    if (t > 1.0f || !(t >= 0.0f)) klib::write_free(out, {" perturbation error:", j, t, q, step, sjj});
    klib::at1(resop.v, j) += static_cast<double>(t) + (1.0 - static_cast<double>(t)) * rho[0];
  }
}

}  // namespace kord
