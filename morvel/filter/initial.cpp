#include "morvel/filter/initial.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <numbers>
#include <string>
#include <string_view>

#include "lib/condition.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/sort.hpp"
#include "lib/stop.hpp"
#include "morvel/filter/transition.hpp"
#include "morvel/match.hpp"

namespace morvel {

namespace {

constexpr std::size_t site_width = 8;
constexpr double min_periodic_var = 1e-8;

[[noreturn]] void stop_line(const std::string& text) {
  std::cout << text << '\n';
  klib::stop("");
}

std::string name16(const Params& pr, int p) {
  std::string n = klib::at1(pr.name, p);
  n.resize(16, ' ');
  return n;
}

}  // namespace

InitialTables initial_tables(Run& run) {
  return {site_query(run), run.banks.active, run.categ, run.categ_s, run.gtable.semi, run.gtable.e2()};
}

std::array<double, 2> periodic_apriori_variances(double amp, double phase_deg, double sig_amp, double sig_phase_deg) {
  const double phi = phase_deg * std::numbers::pi / 180.0, sphi = sig_phase_deg * std::numbers::pi / 180.0;
  const double c = std::cos(phi), sn = std::sin(phi);
  return {std::max((c * sig_amp) * (c * sig_amp) + (amp * sn * sphi) * (amp * sn * sphi), min_periodic_var),
          std::max((sn * sig_amp) * (sn * sig_amp) + (amp * c * sphi) * (amp * c * sphi), min_periodic_var)};
}

void initn(const InitialTables& it, double& chi) {
  const Params& pr = it.q.params;
  Active& act = it.active;
  const int nact = static_cast<int>(act.param.size());
  std::fill(act.cov.begin(), act.cov.end(), 0.0);
  const auto cov = [&](int i, int j) -> double& { return act.cov[klib::packed_index_sym(i, j)]; };
  for (int i = 1; i <= nact; ++i) {
    const int p = klib::at1(act.param, i), ty = klib::at1(pr.type, p);
    const double sig = klib::at1(pr.sig, p);
    if ((ty >= 1 && ty <= 3) || (ty >= 7 && ty <= 9)) {
      const int s = klib::mb_name(it.q.n_sites, site_width, it.q.sites.name,
                                  std::string_view(klib::at1(pr.name, p)).substr(0, site_width));
      if (s < 1) stop_line(" unknown parameter in initn: " + name16(pr, p));
      const int base = ty <= 3 ? 1 : 7, m = ty - base + 1;
      const int first = it.categ_s(cat::site), last = first + it.categ(cat::site) - 1;
      // The triple's sigmas as east, north and up sigmas, rotated.
      std::array<double, 3> var{};
      std::array<int, 3> member{};
      for (int k = 1; k <= 3; ++k) {
        member[static_cast<std::size_t>(k - 1)] = k == m ? p : triple_member(pr, p, base, k, first, last);
        const int q = member[static_cast<std::size_t>(k - 1)];
        const double sq = q >= 1 ? klib::at1(pr.sig, q) : 0.0;
        var[static_cast<std::size_t>(k - 1)] = sq * sq;
      }
      std::array<double, 9> r{};
      ext_jac(it.q.sites, s, r, 2);
      // Column m of C = R diag(var) R': rows m2 = 1 .. m, at the active
      // parameters of the triple.
      const std::array<double, 9> c = klib::rotate_variances(r, var);
      for (int m2 = 1; m2 <= m; ++m2) {
        const int q = member[static_cast<std::size_t>(m2 - 1)];
        const int aq = q >= 1 ? active_index(act, q) : 0;
        if (aq < 1) continue;
        cov(aq, i) = c[static_cast<std::size_t>(3 * (m2 - 1) + m - 1)];
      }
    } else if (ty >= 33 && ty <= 38) {
      // An amplitude of either frame and its phase: the pair A cos(phi),
      // A sin(phi).
      const int q = mch_peri_par(pr, it.categ, it.categ_s, p);
      const int j = q >= 1 ? active_index(act, q) : 0;
      // The list pairs every amplitude with a phase; a phase that is not
      // active here has a sigma that switched it off while its amplitude's
      // did not.
      if (j < 1)
        stop_line(" Periodic phase not active! amplitude " + name16(pr, p) +
                  (q >= 1 ? ", phase " + name16(pr, q) : std::string(", no phase")));
      const std::array<double, 2> v =
          periodic_apriori_variances(klib::at1(pr.apr, p), klib::at1(pr.apr, q), sig, klib::at1(pr.sig, q));
      cov(i, i) = v[0];
      cov(j, j) = v[1];
    } else if (ty < 39 || ty > 44) {
      cov(i, i) = sig * sig;
    }
  }
  std::fill(act.x.begin(), act.x.end(), 0.0);
  chi = 0.0;
}

void load_ini_st(const InitialTables& it, double epoch) {
  const Params& pr = it.q.params;
  Active& act = it.active;
  const int nact = static_cast<int>(act.param.size());
  for (int i = 1; i <= nact; ++i) {
    const int p = klib::at1(act.param, i), ty = klib::at1(pr.type, p);
    double& x = klib::at1(act.x, i);
    if ((ty >= 60 && ty <= 65) || (ty >= 39 && ty <= 44)) continue;
    if (ty >= 33 && ty <= 38) {
      const int q = mch_peri_par(pr, it.categ, it.categ_s, p);
      if (q < 1) stop_line(klib::format_free({" Error: can not find phase parameter for", p}));
      const double a = klib::at1(pr.apr, p), phi = klib::at1(pr.apr, q) * std::numbers::pi / 180.0;
      x = a * std::cos(phi);
      if (const int j = active_index(act, q); j >= 1) klib::at1(act.x, j) = a * std::sin(phi);
      continue;
    }
    x = klib::at1(pr.apr, p) * (ty == 4 || ty == 5 ? it.semi : 1.0);
  }
  // An x, y, z jump whose window holds the epoch moves the apriori position
  // of its site: the coordinate of its own component, or the e, n, u
  // coordinates of a site estimated so, through the rotation.
  if (it.categ(cat::jump) <= 0) return;
  for (int i = 1; i <= nact; ++i) {
    const int p = klib::at1(act.param, i), ty = klib::at1(pr.type, p);
    if (ty < 27 || ty > 29) continue;
    if (!(klib::at1(pr.t1, p) < epoch && epoch <= klib::at1(pr.t2, p))) continue;
    int site = 0, pp = p;
    chk_qob_sit(it.q, site, 0.0, 4, pp);
    if (site < 1) continue;
    // The site's first active coordinate of the jump's component, else its
    // first active e, n, u triple.
    bool done = false;
    for (int c = 1; c <= it.q.n_site_params && !done; ++c) {
      if (klib::at1(pr.type, c) != ty - 26 || klib::at1(pr.status, c) <= 0) continue;
      if (klib::compare_names(klib::at1(pr.name, c), klib::at1(pr.name, p), site_width) != 0) continue;
      if (const int at = active_index(act, c); at >= 1) {
        klib::at1(act.x, at) += klib::at1(pr.apr, p);
        done = true;
      }
    }
    for (int c = 1; c <= it.q.n_site_params && !done; ++c) {
      const int cty = klib::at1(pr.type, c);
      if (cty < 4 || cty > 6 || klib::at1(pr.status, c) <= 0) continue;
      if (klib::compare_names(klib::at1(pr.name, c), klib::at1(pr.name, p), site_width) != 0) continue;
      const int at = active_index(act, c);
      if (at < 1) continue;
      klib::at1(act.x, at) +=
          term_factor(cty, ty - 26, site, it.q.sites) * coord_scale(it.q.sites, it.semi, it.e2, cty, site) *
          klib::at1(pr.apr, p);
      if (cty == 6) done = true;
    }
  }
}

}  // namespace morvel
