/*
 * Re-reads a job's qob files one by one and writes, for each type that has a model, a block of
 * site residuals with their sigmas. Per file the reader fills the run's observation vector and
 * covariance, resi_calc turns the vector into residuals in place, and the mode then chooses: 1
 * removes a fitted network motion, 3 leaves the values alone, other values re-weight vector and
 * covariance together. What remains is rotated into each site's east, north, up and printed in
 * millimetres. Each step overwrites what the one before left in run.sltn, so their order must not
 * change.
 */
#include "morvel/output/residual.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "lib/cholesky.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"
#include "lib/datum.hpp"
#include "lib/local3.hpp"
#include "morvel/filter/design.hpp"
#include "morvel/sitecheck.hpp"
#include "morvel/input/qoblist.hpp"
#include "morvel/input/rd_qobs.hpp"
#include "morvel/input/sites.hpp"
#include "morvel/output/resi_model.hpp"

namespace morvel {

namespace {

constexpr int rule_width = 100;
constexpr std::array<double, 3> loose_variance = {0.0009, 0.0009, 0.0025};  // m^2: east, north, up
// These are weights, added as they stand to the diagonal of the inverse covariance, whereas
// loose_variance holds variances that are rotated and inverted first.
constexpr double orbit_weight_1 = 400.0, orbit_weight_2 = 100.0;
constexpr double eop_weight = 1.0;

// Packed element (i, j) of a symmetric matrix, either order, from 1.
std::size_t pk(int i, int j) { return i <= j ? klib::packed_index(i, j) : klib::packed_index(j, i); }

[[noreturn]] void stop_line(std::ostream& out, const std::string& text) {
  out << text << '\n';
  klib::stop("");
}

// The 3 x 3 block of a packed matrix at rows and columns from `first`.
std::array<double, 9> block3(std::span<const double> packed, int first) {
  std::array<double, 9> b{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) b[static_cast<std::size_t>(3 * i + j)] = packed[pk(first + i, first + j)];
  return b;
}

// S' P S for the rotation S (rows X, Y, Z; columns e, n, u) and P in X, Y, Z.
std::array<double, 9> to_local(const std::array<double, 9>& s, const std::array<double, 9>& p) {
  std::array<double, 9> out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double v = 0.0;
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
          v += s[static_cast<std::size_t>(3 * k + i)] * p[static_cast<std::size_t>(3 * k + l)] *
               s[static_cast<std::size_t>(3 * l + j)];
      out[static_cast<std::size_t>(3 * i + j)] = v;
    }
  return out;
}

// The covariance of a site's east and north arcs and height (state elements
// from a) as X, Y, Z, through the partials at the estimated position.
std::array<double, 9> arcs_to_xyz(const Run& run, int a, const std::array<double, 9>& arcs) {
  const klib::Datum& d = run.gtable;
  const std::vector<double>& x = run.banks.active.x;
  // The state holds both arcs as angle times the semi-major axis, with no cosine of latitude in
  // the east one, so dividing by d.semi gives radians. Elements a, a + 1 and a + 2 must be east,
  // north and height of the same site.
  double lon = klib::at1(x, a) / d.semi, lat = klib::at1(x, a + 1) / d.semi, h = klib::at1(x, a + 2);
  double px = 0.0, py = 0.0, pz = 0.0, nh = 0.0;
  // Of the outputs only nh is used afterwards, as the height at which the partials are taken.
  klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, lat, lon, h, px, py, pz, 1, nh);
  const std::array<double, 9> j = enu_arc_partials(d, lat, lon, nh);
  klib::M3 jm{}, pm{};
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c) {
      jm[r][c] = j[3 * r + c];
      pm[r][c] = arcs[3 * r + c];
    }
  const klib::M3 xyz = klib::abct(jm, pm, jm);
  std::array<double, 9> out{};
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c) out[3 * r + c] = xyz[r][c];
  return out;
}

}  // namespace

// Sums the normal equations over the used triples, inverts them, then subtracts design times par
// in a second pass. Nothing is written to resid before that pass, so every return of false leaves
// it as it came, with par all zero.
bool de_rotatn(const Sites& sites, int nobs, double dt, std::span<const int> site_list, int ip,
               std::span<double> resid, std::array<double, max_local_net>& par, double& ms) {
  constexpr double f = 1.0 / 206264806.24709636;  // radians per milliarcsecond
  par = {};
  ip = std::clamp(ip, 1, max_local_net);
  std::vector<double> nm(klib::packed_size(ip), 0.0), b(static_cast<std::size_t>(ip), 0.0);
  double ss = 0.0;
  // Design rows of a site's x, y, z at position (x, y, z).
  const auto rows = [&](int s) {
    std::array<double, 3> p{};
    for (int m = 1; m <= 3; ++m)
      klib::at1(p, m) = site_value(sites.xyz, sites.room, m, s) + site_value(sites.vel_xyz, sites.room, m, s) * dt;
    const double x = p[0], y = p[1], z = p[2];
    // Each row is the shift of one coordinate per unit of each parameter, with f turning
    // milliarcseconds into metres per metre of lever arm. At z = 6000000 m, 1 mas about Y moves x
    // by 6000000 / 206264806 = 0.029 m.
    return std::array<std::array<double, 6>, 3>{{{0.0, z * f, -y * f, 1.0, 0.0, 0.0},
                                                 {-z * f, 0.0, x * f, 0.0, 1.0, 0.0},
                                                 {y * f, -x * f, 0.0, 0.0, 0.0, 1.0}}};
  };
  for (int i = 1; i <= nobs; ++i) {
    const int s = klib::at1(site_list, i);
    if (s <= 0) continue;
    const auto a = rows(s);
    for (int m = 0; m < 3; ++m) {
      const double r = klib::at1(resid, 3 * (i - 1) + m + 1);
      const auto& row = a[static_cast<std::size_t>(m)];
      ss += r * r;
      for (int j = 1; j <= ip; ++j) {
        b[static_cast<std::size_t>(j - 1)] += klib::at1(row, j) * r;
        // packed_index takes the smaller index first, so k stops at j and each pair is summed
        // once.
        for (int k = 1; k <= j; ++k) nm[klib::packed_index(k, j)] += klib::at1(row, k) * klib::at1(row, j);
      }
    }
  }
  // Set before any of the tests below, so ms is valid even when the fit is refused. Blocks out of
  // use add nothing to the sum but still count in nobs: with one of four unused, nine squares are
  // divided by 12.
  ms = nobs > 0 ? ss / (3.0 * nobs) : 0.0;
  // One site leaves the rotation about its own axis free: from three
  // parameters on, two sites at least (the pivot test alone may miss a rank
  // lost only to rounding).
  int used = 0;
  for (int i = 1; i <= nobs; ++i) used += klib::at1(site_list, i) > 0 ? 1 : 0;
  // With ip between 1 and 6 this means one used site is enough for one or two parameters, and two
  // are needed from three on.
  if (3 * used < ip || (ip >= 3 && used < 2)) return false;
  // Two sites leave the rotation about the line through them free; the
  // rank lost only to rounding passes the pivot test, not the scaled one.
  if (!klib::well_posed(nm, ip)) return false;
  int ierr = 0;
  klib::cholsk(nm, {}, 1, ip, ierr);
  if (ierr != 0) return false;
  for (int j = 1; j <= ip; ++j) {
    double v = 0.0;
    // nm holds the inverse by now. Here k runs past j, so pk has to put the indices in order.
    for (int k = 1; k <= ip; ++k) v += nm[pk(j, k)] * b[static_cast<std::size_t>(k - 1)];
    klib::at1(par, j) = v;
  }
  for (int i = 1; i <= nobs; ++i) {
    const int s = klib::at1(site_list, i);
    if (s <= 0) continue;
    const auto a = rows(s);
    for (int m = 0; m < 3; ++m) {
      double v = 0.0;
      for (int j = 1; j <= ip; ++j) v += klib::at1(a[static_cast<std::size_t>(m)], j) * klib::at1(par, j);
      klib::at1(resid, 3 * (i - 1) + m + 1) -= v;
    }
  }
  return true;
}

// Works on the inverse covariance W: the loose terms C are added to W only, not to W v, which
// amounts to constraints whose target is a zero residual. One value with variance 0.0009 and a
// loose variance of 0.0009 ends with variance 0.00045 and half its residual.
Reweight resi_mode2(const Params& params, const Sites& sites, int n, int nobs, int norbi, std::span<double> cov,
                    std::span<const int> site_list, std::span<const int> extra, std::span<double> v) {
  const auto size = static_cast<std::ptrdiff_t>(klib::packed_size(n));
  // Only the first packed_size(n) values belong to this file. Working on a copy leaves cov and v
  // unchanged on either failure return.
  std::vector<double> w(cov.begin(), cov.begin() + size);
  int ierr = 0;
  klib::cholsk(w, {}, 1, n, ierr);
  if (ierr != 0) return Reweight::own_singular;
  std::vector<double> wv(static_cast<std::size_t>(n), 0.0);
  // W v must be formed here, while w is still the plain inverse; after the additions below it
  // would include the constraints.
  for (int i = 1; i <= n; ++i) {
    double s = 0.0;
    for (int k = 1; k <= n; ++k) s += w[pk(i, k)] * klib::at1(v, k);
    klib::at1(wv, i) = s;
  }
  for (int i = 1; i <= nobs; ++i) {
    const int s = klib::at1(site_list, i);
    // de_rotatn passes over such a block, but here it ends the run.
    if (s <= 0) {
      std::cout << " site index wrong!\n";
      klib::stop("");
    }
    std::array<double, 9> r{};
    ext_jac(sites, s, r, 2);
    std::vector<double> c(6, 0.0);  // S diag S', packed 3 x 3
    for (int a = 1; a <= 3; ++a)
      for (int b = a; b <= 3; ++b) {
        double e = 0.0;
        for (int k = 1; k <= 3; ++k)
          e += klib::at1(r, 3 * (a - 1) + k) * klib::at1(loose_variance, k) * klib::at1(r, 3 * (b - 1) + k);
        c[klib::packed_index(a, b)] = e;
      }
    // Turns the rotated covariance into a weight matrix, the form in which it can be added to w.
    klib::cholsk(c, {}, 1, 3, ierr);
    if (ierr != 0) return Reweight::singular;
    // b starts at a because both orders of a pair share one packed element, which would otherwise
    // receive its term twice.
    for (int a = 1; a <= 3; ++a)
      for (int b = a; b <= 3; ++b) w[pk(3 * (i - 1) + a, 3 * (i - 1) + b)] += c[klib::packed_index(a, b)];
  }
  for (int j = 1; j <= norbi; ++j) {
    const int p = klib::at1(extra, j);
    // An index outside the parameter list gets type 0, which the range test below rejects.
    const int ty = p >= 1 && p <= static_cast<int>(params.type.size()) ? klib::at1(params.type, p) : 0;
    if (ty < 101 || ty > 115) {
      std::cout << " orbit index error!\n";
      klib::stop("");
    }
    const int row = 3 * nobs + j;
    w[pk(row, row)] += ty <= 103 ? orbit_weight_1 : orbit_weight_2;
  }
  for (int row = 3 * nobs + norbi + 1; row <= n; ++row) w[pk(row, row)] += eop_weight;
  klib::cholsk(w, {}, 1, n, ierr);
  if (ierr != 0) return Reweight::singular;
  std::copy(w.begin(), w.end(), cov.begin());
  for (int i = 1; i <= n; ++i) {
    double s = 0.0;
    for (int k = 1; k <= n; ++k) s += w[pk(i, k)] * klib::at1(wv, k);
    klib::at1(v, i) = s;
  }
  return Reweight::done;
}

std::string anomaly_text(const std::array<double, 3>& resid, const std::array<double, 3>& sigma,
                         std::string_view file) {
  static constexpr const char* letters[3] = {"E", "N", "U"};
  std::string text(15, ' ');
  for (std::size_t k = 0; k < 3; ++k) {
    const double r = std::abs(resid[k]);
    // Written as a negation so that a NaN residual or sigma also leaves the field blank.
    if (!(r > sigma[k])) continue;
    // A zero sigma gives a ratio too wide for its field.
    const double ratio = sigma[k] > 0.0 ? r / sigma[k] : 1e9;
    // (A residual that is not finite stops where its line is written.)
    if (std::isfinite(r)) klib::finite_result(ratio, "the ratio of a residual to its sigma", file);
    // A north residual of 12 with sigma 4 puts " 3.0N" in characters 6-10.
    text.replace(5 * k, 5, klib::format("(f4.1,a1)", {ratio, letters[k]}));
  }
  return text;
}

void wrt_resi(Run& run, std::ostream& os, int& type, int first, int n, double& epoch,
              const std::array<double, 14>& frame, std::ostream& out) {
  out << " write residual file ...\n";
  // Saved because epoch is overwritten for each file, while every model still has to start from
  // the solution epoch.
  const double solution_epoch = epoch;
  const double ref = run.scode(1);
  epoch = ref;
  const int mode = run.iomod(io::resi_mode);
  int ip = run.glbp(gp::ic_terms);
  // Zero or a negative setting means all six parameters.
  ip = ip <= 0 ? max_local_net : std::min(ip, max_local_net);
  const QobList& qob = run.banks.qob;
  const Sites& sites = run.banks.sites;
  klib::SubfileInput sub("temp.compressubfil", &run.files.set);
  ReaderTables rtab = reader_tables(run);
  QobRead r;

  for (int k = first; k < first + n; ++k) {
    const std::string& name = klib::at1(qob.name, k);
    type = klib::at1(qob.type, k);
    use_listed_file(run, rtab, k);
    if (!sub.open(name)) {
      out << " file i/o error in wrt_resi!\n";
      klib::stop(name + ": " + sub.fault());
    }
    klib::QobsReader qr(sub.stream(), name);
    rd_qobs(rtab, qr, type, listed_call(qob, k, 3), r);
    sub.close();
    const int nobs = r.n;
    if (nobs < 1) {
      out << " no observation in file: " << name << '\n';
      continue;
    }
    const double t = ref + r.epoch;
    // Set before the type test, so a file without a model still moves epoch; a file without
    // observations does not.
    epoch = t;
    // Types without a model (34-37, 43) have no residuals to show.
    if (!has_residual_model(type)) continue;

    ResiFile f;
    f.type = type;
    f.nobs = nobs;
    f.norbi = r.nsat;
    f.t = t;
    f.sites.assign(r.sites.begin(), r.sites.begin() + nobs);
    f.extra = r.sat_params;
    // Rebuilt for each file, since the tables carry flags that belong to the file just read.
    const ResiTables rt = resi_tables(run, frame);
    int flag = 0;
    resi_calc(rt, f, solution_epoch, run.sltn, flag);
    const int nall = 3 * nobs + f.norbi + run.erp.n_rec;

    std::array<double, max_local_net> par{};
    bool fitted = false, reweighted = false;
    if (mode == 1) {
      double ms = 0.0;
      fitted = de_rotatn(sites, nobs, t - ref, f.sites, ip, run.sltn.obs, par, ms);
      // A refused fit is only reported: the block is still written, with plain residuals and no
      // parameter line.
      if (!fitted)
        out << klib::format_free({" local network parameters can not be fitted, irow=", ip}) << '\n'
            << " residuals written without their removal for file: " << name << '\n';
    } else if (mode != 3) {
      const Reweight w = resi_mode2(run.banks.params, sites, nall, nobs, f.norbi, run.sltn.cov, f.sites, f.extra,
                                    run.sltn.obs);
      // Only a failure after the loose terms were added stops the run; a covariance that cannot be
      // inverted by itself falls back to plain residuals.
      if (w == Reweight::singular) stop_line(out, " re-weighted covariance not positive definite in file: " + name);
      reweighted = w == Reweight::done;
      if (!reweighted) out << " covariance does not invert, plain residuals written for file: " << name << '\n';
    }

    os << std::string(rule_width, '*') << '\n';
    klib::write_rec(os, "('*',A6,A,2X,A5,I6,2X,A8,F14.6)",
                    {" file=", name.substr(0, klib::nblen(name)), "site:", nobs, " chi(n):", 0.0});
    if (fitted) {
      std::vector<klib::Item> items{" local network parameters:"};
      for (int j = 1; j <= ip; ++j) items.emplace_back(klib::at1(par, j));
      klib::write_rec(os, "('*',A26,7(2X,F8.4))", items);
    }
    klib::write_rec(os, "('*',3X,A4,6X,6(5X,A4,2X),2X,A4,3X,A7)",
                    {"time", "R(e)", "R(n)", "R(u)", "E(e)", "E(n)", "E(u)", "site", "anomaly"});

    const Active& act = run.banks.active;
    for (int j = 1; j <= nobs; ++j) {
      int s = klib::at1(f.sites, j);
      if (s <= 0) continue;
      int c = 0;
      chk_qob_sit(site_query(run), s, t - ref, 3, c);
      const int a = active_index(act, c);
      if (a < 1) continue;
      std::array<double, 3> u{};
      for (int m = 1; m <= 3; ++m) klib::at1(u, m) = 1000.0 * klib::at1(run.sltn.obs, 3 * (j - 1) + m);
      // Mode 1 takes sigmas from the job's state covariance at the site's elements, the other
      // modes from the file's own covariance, which mode 2 has replaced by now. Block j starts at
      // row 3j - 2, so the second site starts at row 4.
      std::array<double, 9> p = mode == 1 ? block3(act.cov, a) : block3(run.sltn.cov, 3 * j - 2);
      // A type 4 parameter means the state block is in arcs and height; to_local expects X, Y, Z,
      // so it is converted first.
      if (mode == 1 && klib::at1(run.banks.params.type, c) == 4) p = arcs_to_xyz(run, a, p);
      std::array<double, 9> rot{};
      ext_jac(sites, s, rot, 2);
      std::array<double, 3> e{}, sig{};
      const std::array<double, 9> cl = to_local(rot, p);
      for (int i = 0; i < 3; ++i) {
        for (int kk = 0; kk < 3; ++kk)
          e[static_cast<std::size_t>(i)] += rot[static_cast<std::size_t>(3 * kk + i)] * u[static_cast<std::size_t>(kk)];
        // Elements 0, 4 and 8 are the diagonal of the 3 x 3 block. The floor at zero keeps a
        // variance that rounding made slightly negative out of the square root.
        sig[static_cast<std::size_t>(i)] = 1000.0 * std::sqrt(std::max(0.0, cl[static_cast<std::size_t>(4 * i)]));
      }
      klib::write_rec(os, "(F14.8,3(F10.3,1X,F10.3),2X,A8,1X,A15)",
                      {t, e[0], e[1], e[2], sig[0], sig[1], sig[2], klib::pad(klib::at1(sites.name, s), 8),
                       anomaly_text(e, sig, klib::output_name(os))});
    }
  }
}

void residual_step(Run& run, int first, int n, double& t, const std::array<double, 14>& frame, std::ostream& out) {
  // wrt_resi reports each file's type through this variable; the value is dropped here.
  int type = 0;
  wrt_resi(run, run.files.residual, type, first, n, t, frame, out);
}

}  // namespace morvel
