/*
 * Ties estimated coseismic jumps to the earthquake list, and applies small blocks of exact linear
 * conditions to the solution. The first routine walks the earthquake entries and feeds each local
 * component through the scalar update exert_link1, so the second component sees the state already
 * changed by the first. The block routine instead gathers all its rows, inverts their joint
 * covariance and updates once. Both change the shared state vector, packed covariance and caller's
 * chi2 in place; only the jump constraints also enter the weight matrix.
 */
#include "kord/filter/cosei.hpp"

#include <array>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "kord/constraints/links.hpp"
#include "kord/tables/pjac.hpp"
#include "lib/cholesky.hpp"
#include "lib/index.hpp"
#include "lib/link_wt1.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace kord {

using klib::at1;

CoseiTables cosei_tables(Run& run, std::ostream& out) {
  RunFiles& f = run.files;
  // The report pointer is null when the output switch is off or the file is not open; cstr_cosei
  // then writes its summary to the message stream alone.
  return CoseiTables{run.live,  run.glbp, run.scode, run.pjac,  run.quake, run.quake2, run.iom,
                     run.snrm,  run.cstr_w,
                     run.iomod(io::output) > 0 && f.output.is_open() ? &f.output.s : nullptr, out};
}

void cstr_cosei(CoseiTables& t, double& chi2) {
  const Live& lv = t.live;
  const int nsite = t.glbp.nsite();
  for (int b = 1; b <= t.quake.n_entry; ++b) {
    // Entry b has a pseudo-site of its own, numbered after the real sites: with 200 sites, entry 3
    // is site 203. Entries whose pseudo-site is not effective, or that name no site, are passed
    // over before any table is indexed by s.
    const int ps = nsite + b;
    const int s = at1(t.quake.entry_site, b);
    if (ps > max_sites || lv.eff(ps) <= 0 || s <= 0) continue;
    const int k = lv.eff(s);
    klib::write_free(t.out, {"ib,is:", b, k, s});
    if (k < 1) {
      klib::write_free(t.out, {" index wrong: ", at1(t.scode.name, s), " ", s, k});
      klib::stop("");
    }
    // Modes 1 and 2 move the position by the listed jump and have no jump to constrain here, so
    // this test must precede the slot check, which would stop the run.
    if (at1(t.quake2.mode, b) <= 2) continue;
    const int f = lv.site_slot(ps, 1) - 1;
    if (f < 0) {
      klib::write_free(t.out, {" index wrong: ", at1(t.scode.name, ps), " ", f, b});
      klib::stop("");
    }

    // R: Cartesian to local east, north, up at the entry's site (rows).
    std::array<double, 9> jac{};
    // The rotation comes from the real site s, not from the pseudo-site ps, whose slots hold the
    // jump.
    ext_jac(t.pjac, s, jac, 2);
    auto r = [&](int i, int j) { return jac[static_cast<std::size_t>(3 * (j - 1) + i - 1)]; };
    const auto& d = at1(t.iom.jump, b);
    const auto& cv = at1(t.iom.cov, b);
    const double chi0 = chi2;
    for (int j = 1; j <= 3; ++j) {
      // Local component j: the jump d itself and its variance (R C R')(j, j).
      double tj = 0.0, var = 0.0;
      for (int a = 1; a <= 3; ++a) {
        tj += r(j, a) * d[static_cast<std::size_t>(a - 1)];
        for (int c = 1; c <= 3; ++c) var += r(j, a) * cv[klib::packed_index_sym(a, c)] * r(j, c);
      }
      // The variance and its weight are floored together, so a listed variance of 0 gives 1e-12
      // and 1e12 instead of a division by zero; 4e-6 gives 250000. Covariances between local
      // components are not carried over, since each component is applied as its own scalar.
      double w = 0.0;
      if (var < 1e-12) {
        var = 1e-12;
        w = 1e12;
      } else {
        w = 1.0 / var;
      }
      klib::write_free(t.out, {"ib,id_sit:", b, s, j, tj, var});
      const std::array<int, 3> idx{f + 1, f + 2, f + 3};
      const std::array<double, 3> coef{r(j, 1), r(j, 2), r(j, 3)};
      // The state holds the jump less d: the total ends at d when the local
      // adjustment is 0.
      exert_link1(lv, t.snrm, 3, idx, coef, 0.0, chi2, var, t.out);
      klib::link_wt1(3, idx, coef, w, t.cstr_w.w);
    }
    const std::string& name = at1(t.scode.name, ps);
    klib::write_rec(t.out, "(a41,a8,f18.4,f12.4)",
                    {" Constrain coseismic (site) chi2, dchi2: ", name, chi2, chi2 - chi0});
    if (t.report)
      klib::write_rec(*t.report, "(a26,2x,a8,10x,f18.4,f12.4)",
                      {" Constrain coseismic disp:", name, chi2, chi2 - chi0});
  }
}

void exert_link(const Live& live, Snrm& snrm, int m, int c, std::span<const int> nnz, std::span<const int> ip,
                std::span<const int> col, std::span<const double> a, std::span<const double> o, double& chi2) {
  // The fixed arrays below are sized by max_block_rows, so this check has to come before they are
  // filled.
  klib::check_capacity(m, max_block_rows, "exert_link", "pseudo-observations");
  const int n = live.n_live;
  if (m <= 0) return;
  for (int j = 1; j <= c; ++j)
    if (at1(ip, j) < 1 || at1(ip, j) > n) throw std::out_of_range("exert_link: parameter index outside the state");
  // Start of each row's coefficients.
  std::array<int, max_block_rows + 1> start{};
  // Prefix sums of the row lengths: nnz = {2, 3} gives start = 0, 2, 5, so row 2 owns elements 2
  // to 4 of col and a.
  for (int l = 1; l <= m; ++l) start[static_cast<std::size_t>(l)] = start[static_cast<std::size_t>(l - 1)] + at1(nnz, l);
  for (int e = 0; e < start[static_cast<std::size_t>(m)]; ++e)
    if (col[static_cast<std::size_t>(e)] < 1 || col[static_cast<std::size_t>(e)] > c)
      throw std::out_of_range("exert_link: coefficient position outside the parameter list");
  const auto& x = snrm.x;
  auto& p = snrm.cov;
  auto pij = [&](int i, int j) { return p[klib::packed_index_sym(i, j)]; };
  auto row = [&](int l, auto&& fn) {
    for (int e = start[static_cast<std::size_t>(l - 1)]; e < start[static_cast<std::size_t>(l)]; ++e)
      fn(col[static_cast<std::size_t>(e)], a[static_cast<std::size_t>(e)]);
  };

  // Residuals; G(i, l) = (P A')(i, l) over every state parameter.
  std::vector<double> r(static_cast<std::size_t>(m));
  // G is kept by parameter, m values each, so that the updates below can read all the rows' values
  // of one parameter side by side.
  std::vector<double> g(static_cast<std::size_t>(n) * static_cast<std::size_t>(m), 0.0);
  for (int l = 1; l <= m; ++l) {
    double pred = 0.0;
    row(l, [&](int k, double v) { pred += v * at1(x, at1(ip, k)); });
    r[static_cast<std::size_t>(l - 1)] = at1(o, l) - pred;
    for (int i = 1; i <= n; ++i) {
      double s = 0.0;
      row(l, [&](int k, double v) { s += pij(i, at1(ip, k)) * v; });
      g[static_cast<std::size_t>(i - 1) * m + static_cast<std::size_t>(l - 1)] = s;
    }
  }
  // S = A P A', packed, no observation variance; then its inverse.
  std::array<double, max_block_rows*(max_block_rows + 1) / 2> sm{};
  for (int l = 1; l <= m; ++l)
    for (int j = 1; j <= l; ++j) {
      double s = 0.0;
      // Only the rows of G belonging to the parameters in ip are needed, as A is zero elsewhere.
      row(j, [&](int k, double v) { s += v * g[static_cast<std::size_t>(at1(ip, k) - 1) * m + static_cast<std::size_t>(l - 1)]; });
      sm[klib::packed_index(j, l)] = s;
    }
  int ierr = 0;
  klib::cholsk(std::span<double>(sm.data(), klib::packed_size(m)), {}, 1, m, ierr);
  // Up to here only local work has changed, so returning leaves state, covariance and chi2 as they
  // were.
  if (ierr > 119) return;
  auto sinv = [&](int i, int j) { return sm[klib::packed_index_sym(i, j)]; };

  // gain = S^-1 r; chi2 += r' gain; x += G gain; P -= G S^-1 G'.
  std::array<double, max_block_rows> gain{};
  for (int l = 1; l <= m; ++l)
    for (int j = 1; j <= m; ++j) gain[static_cast<std::size_t>(l - 1)] += sinv(l, j) * r[static_cast<std::size_t>(j - 1)];
  for (int l = 0; l < m; ++l) chi2 += r[static_cast<std::size_t>(l)] * gain[static_cast<std::size_t>(l)];
  std::vector<double> f(g.size(), 0.0);  // G S^-1
  for (int i = 0; i < n; ++i) {
    const double* gi = &g[static_cast<std::size_t>(i) * m];
    double dx = 0.0;
    for (int l = 0; l < m; ++l) {
      dx += gi[l] * gain[static_cast<std::size_t>(l)];
      double s = 0.0;
      for (int j = 0; j < m; ++j) s += gi[j] * sinv(j + 1, l + 1);
      f[static_cast<std::size_t>(i) * m + static_cast<std::size_t>(l)] = s;
    }
    snrm.x[static_cast<std::size_t>(i)] += dx;
  }
  // Each packed column j holds its elements 1 to j in sequence, so only that triangle is updated.
  // F and G were formed from the covariance before the update, hence the order of the columns does
  // not matter.
  for (int j = 1; j <= n; ++j) {
    const double* gj = &g[static_cast<std::size_t>(j - 1) * m];
    double* pc = p.data() + klib::packed_index(1, j);
    for (int i = 1; i <= j; ++i) {
      const double* fi = &f[static_cast<std::size_t>(i - 1) * m];
      double s = 0.0;
      for (int l = 0; l < m; ++l) s += fi[l] * gj[l];
      pc[i - 1] -= s;
    }
  }
}

}  // namespace kord
