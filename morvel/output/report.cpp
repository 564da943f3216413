/*
 * Turns a solved job into the printed report. constrain_job applies the parameter and frame
 * constraints and fills the FrameReport; apx_rsln compares posterior with apriori variances and
 * returns the sum of the resolutions; report_job prints the header, the notes, the parameter rows
 * and the frame terms from both results, so it comes last. output prints the estimated parameters
 * and, after the third member of a complete triple, repeats it in the other frame through
 * xyz_triple, enu_triple or jump_triple. State elements, parameters, sites and records are
 * numbered from 1.
 */
#include "morvel/output/report.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>

#include "lib/condition.hpp"
#include "lib/datum.hpp"
#include "lib/files.hpp"
#include "lib/header.hpp"
#include "lib/listwords.hpp"
#include "lib/matrix.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/sort.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/filter/constr.hpp"
#include "morvel/filter/initial.hpp"
#include "morvel/filter/transition.hpp"
#include "morvel/filter/triples.hpp"
#include "morvel/input/qoblist.hpp"
#include "morvel/input/sites.hpp"
#include "morvel/match.hpp"
#include "morvel/output/results.hpp"
#include "morvel/param_types.hpp"

namespace morvel {

namespace {

constexpr std::size_t site_width = 8;
constexpr int header_filler = 32;
constexpr double anomaly_ratio = 3.0;
// Nine blanks, the width of a mark written with (f5.1,a4), so that the A9 column keeps its place.
const std::string no_mark(9, ' ');

using M3 = std::array<double, 9>;  // by rows

double pk(const Active& a, int i, int j) { return a.cov[klib::packed_index_sym(i, j)]; }

int site_of(const Run& run, int p) {
  return klib::mb_name(run.glbp(gp::sites), site_width, run.banks.sites.name,
                       std::string_view(klib::at1(run.banks.params.name, p)).substr(0, site_width));
}

// The anomaly mark of a ratio |adjustment| / sigma: blank up to 3.0 and
// for a zero sigma. A finite adjustment over a vanishing sigma stops the run
// (the adjustment itself is checked where its row is written).
std::string mark(double adj, double sigma, const std::ostream& os) {
  if (!(sigma > 0.0)) return no_mark;
  const double r = std::abs(adj) / sigma;
  if (std::isfinite(adj))
    klib::finite_result(r, "the ratio of an adjustment to its sigma", klib::output_name(os));
  // An adjustment of 8 mm over a sigma of 2 mm gives 4.0 and is marked 4.0 sig; a ratio of exactly
  // 3.0 stays blank.
  return r > anomaly_ratio ? klib::format("(f5.1,a4)", {r, " sig"}) : no_mark;
}

M3 mul(const M3& a, const M3& b) {
  M3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[static_cast<std::size_t>(3 * i + j)] += a[static_cast<std::size_t>(3 * i + k)] * b[static_cast<std::size_t>(3 * k + j)];
  return c;
}
M3 tr(const M3& a) {
  M3 t{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[static_cast<std::size_t>(3 * j + i)] = a[static_cast<std::size_t>(3 * i + j)];
  return t;
}
std::array<double, 3> mulv(const M3& a, const std::array<double, 3>& v) {
  std::array<double, 3> o{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) o[static_cast<std::size_t>(i)] += a[static_cast<std::size_t>(3 * i + k)] * v[static_cast<std::size_t>(k)];
  return o;
}
double corr(const M3& c, int i, int j) {
  const double d = std::sqrt(c[static_cast<std::size_t>(4 * i)] * c[static_cast<std::size_t>(4 * j)]);
  return d > 0.0 ? c[static_cast<std::size_t>(3 * i + j)] / d : 0.0;
}
double sd(const M3& c, int i) { return std::sqrt(std::max(c[static_cast<std::size_t>(4 * i)], 0.0)); }

// The apriori record of a site at the epoch: its own when its window holds
// the epoch or it has no further records; else the last further record of
// the site whose window holds it (its own when none does).
int apriori_record(const Run& run, int site, double epoch) {
  const Sites& s = run.banks.sites;
  // The window is open at its start and closed at its end, so where one window ends as the next
  // begins the shared epoch belongs to the earlier one.
  const auto holds = [&](int rec) {
    return site_value(s.epochs, s.room, 2, rec) < epoch && epoch <= site_value(s.epochs, s.room, 3, rec);
  };
  const int n = run.glbp(gp::sites), extra = run.glbp(gp::extra);
  if (extra < 1 || holds(site)) return site;
  int rec = site;
  for (int j = 1; j <= extra; ++j)
    if (klib::at1(s.extra_site, j) == site && holds(n + j)) rec = n + j;
  return rec;
}

// Number of data groups (of 10) in which the site's identifier was seen.
int groups_of(const Run& run, int site) {
  const Usa& u = run.usa;
  const std::string id = klib::at1(run.banks.sites.name, site).substr(0, 4);
  // Entry k of the known list owns flag k + 1 of each group, so the position found here selects
  // the flags. A site absent from the list gives 0, as if no group had seen it.
  for (std::size_t k = 0; k < u.sta_known.size(); ++k) {
    if (u.sta_known[k].substr(0, 4) != id) continue;
    int g = 0;
    for (int grp = 1; grp <= n_groups; ++grp)
      if (static_cast<std::size_t>(klib::at1(u.sta_seen, grp).size()) > k && u.seen(grp, static_cast<int>(k) + 1) != 0) ++g;
    return g;
  }
  return 0;
}

// Latitude of a record propagated by its north velocity, and the arcs of a
// radian of latitude and of longitude there (types 4 and 5).
struct LatProp {
  double dlat = 0.0, phi = 0.0;
  klib::ArcRadii r;  // M + h, (N + h) cos(phi)
};
// The arc of a radian depends on the latitude that is still to be found, so a first latitude, with
// the semi-major axis as radius, serves to get it. A north velocity of 0.02 m/yr over 10 years is
// 0.2 m, about 3.1e-8 rad. The radii handed back are then taken at the propagated latitude.
LatProp lat_prop(const Run& run, int rec, double dt) {
  const Sites& s = run.banks.sites;
  const double a = run.gtable.semi, e2 = run.clibrary.e2();
  const double lat0 = site_value(s.geo, s.room, 2, rec), h0 = site_value(s.geo, s.room, 3, rec);
  const double vn = site_value(s.vel_enu, s.room, 2, rec);
  LatProp l;
  l.dlat = vn * dt / klib::arc_radii(a, e2, lat0 + vn * dt / a, h0).north;
  l.phi = lat0 + l.dlat;
  l.r = klib::arc_radii(a, e2, l.phi, h0);
  return l;
}

struct Dms {
  std::string_view sign;
  int d = 0, m = 0;
  double s = 0.0;
};
// The sign travels apart from the degrees because an angle such as -0.5 degrees has 0 whole
// degrees and would lose it: it becomes a minus sign, 0, 30 and 0.0. The caller chooses the sign,
// and gives an apriori value and its final value the same one.
Dms dms(double rad, bool negative) {
  Dms o;
  o.sign = negative ? std::string_view("-") : std::string_view(" ");
  klib::rtodms_rounded(std::abs(rad), o.d, o.m, o.s, 1, 5);
  return o;
}

// The triple being collected: per component apriori, final, adjustment,
// apriori variance and the packed 3 x 3 covariance.
struct Triple {
  std::array<double, 3> apr{}, fin{}, adj{}, apv{};
  std::array<double, 6> cov{};
  M3 full() const {
    M3 c{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) c[static_cast<std::size_t>(3 * i + j)] = cov[klib::packed_index_sym(i + 1, j + 1)];
    return c;
  }
};

// In the rows of a second form, 6X stands where the first form has the index and its blank, so the
// columns line up. The fine row differs from f16_row in the sigma alone; the velocity rows show
// values, adjustment and sigma with two decimals.
const char* const dms_row = "(I5,1X,A16,1X,A5,1X,A1,2I3,F9.5,F11.5,1X,F9.4,1X,A1,2I3,F9.5,F8.4,1X,A9)";
const char* const f16_row = "(I5,1X,A16,1X,A5,1X,F16.5,F11.5,1X,F9.4,1X,F16.5,F8.4,1X,A9,1X,2F10.4)";
const char* const f16_fine_row = "(I5,1X,A16,1X,A5,1X,F16.5,F11.5,1X,F9.7,1X,F16.5,F8.4,1X,A9,1X,2F10.4)";
const char* const f16v_row = "(I5,1X,A16,1X,A5,1X,F16.2,F11.2,1X,F9.2,1X,F16.2,F8.4,1X,A9,1X,2F10.4)";
const char* const dms6_row = "(6X,A16,1X,A5,1X,A1,2I3,F9.5,F11.5,1X,F9.4,1X,A1,2I3,F9.5,F8.4,1X,A9)";
const char* const m6_row = "(6X,A16,1X,A5,1X,F16.5,F11.5,1X,F9.4,1X,F16.5,F8.4,1X,A9)";
const char* const v6_row = "(6X,A16,1X,A5,1X,F16.2,F11.2,1X,F9.2,1X,F16.2,F8.4,1X,A9)";

std::string relabel(const std::string& name, char c) {
  std::string n = klib::pad(name, 16);
  n[15] = c;
  return n;
}

// Second form of a complete X, Y, Z position or velocity triple.
void xyz_triple(std::ostream& os, const Run& run, int p, int site, bool vel, const Triple& tp, double epoch) {
  const Sites& s = run.banks.sites;
  const std::string& name = klib::at1(s.name, site);
  const M3 S = tp.full();
  M3 j1{};
  ext_jac(s, site, j1, 1);
  // The covariance turns as J S J' and the adjustments as J v, with the matrix that takes X, Y, Z
  // to east, north, up.
  const M3 C = mul(mul(j1, S), tr(j1));
  const std::array<double, 3> e = mulv(j1, tp.adj);  // adjustments (velocities in mm/yr)
  std::array<double, 3> reso{};
  // The listed sigmas of an X, Y, Z triple are taken as east, north, up ones, as in apx_rsln,
  // which rotates them to X, Y, Z, so here they compare directly with the rotated C. An apriori
  // variance of 0.01 and a posterior one of 0.0001 give 1 - 0.01 = 0.99; a zero apriori variance
  // gives 1.
  for (int i = 0; i < 3; ++i) {
    const double v = tp.apv[static_cast<std::size_t>(i)];
    reso[static_cast<std::size_t>(i)] = v > 0.0 ? 1.0 - C[static_cast<std::size_t>(4 * i)] / v : 1.0;
  }
  if (run.glbp(gp::constraints) > 0) {
    const ConstrFactors f = chk_constr(site_query(run), run.banks.constraints, run.glbp(gp::constraints), site,
                                       vel ? 7 : 1, std::cout);
    if (f.found)
      for (int i = 0; i < 3; ++i) reso[static_cast<std::size_t>(i)] *= f.factor[static_cast<std::size_t>(i)];
  }
  // A nonzero cmb_only gives a site seen in no more than one group the tags coo1 and vel1; a site
  // absent from the identity list counts as seen in none.
  const bool one = run.usa.cmb_only != 0 && groups_of(run, site) < 2;
  const std::string tx = vel ? (one ? "vel1_xyz" : "velo_xyz") : (one ? "coo1_xyz" : "site_xyz");
  const std::string te = vel ? (one ? "vel1_enu" : "velo_enu") : (one ? "coo1_enu" : "site_enu");
  const std::string pname = klib::at1(run.banks.params.name, p);
  if (!vel) {
    klib::write_rec(os, "(2x,a8,f14.8,3f16.5,3f10.5,3f8.4,2x,a8)",
                    {tx, epoch, tp.fin[0], tp.fin[1], tp.fin[2], sd(S, 0), sd(S, 1), sd(S, 2), corr(S, 0, 1), corr(S, 0, 2),
                     corr(S, 1, 2), name});
    const klib::Datum& d = run.gtable;
    double la = 0, lo = 0, h = 0, fa = 0, fo = 0, fh = 0, rnh = 0;
    std::array<double, 3> ap = tp.apr, fi = tp.fin;
    klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, la, lo, h, ap[0], ap[1], ap[2], 2, rnh);
    klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, fa, fo, fh, fi[0], fi[1], fi[2], 2, rnh);
    const bool neg_lon = fo < 0.0, neg_lat = fa < 0.0;
    for (int i = 0; i < 2; ++i) {
      const Dms a = dms(i == 0 ? lo : la, i == 0 ? neg_lon : neg_lat);
      const Dms f = dms(i == 0 ? fo : fa, i == 0 ? neg_lon : neg_lat);
      const double sg = sd(C, i);
      klib::write_rec(os, dms6_row,
                      {relabel(pname, "en"[i]), " dms ", a.sign, a.d, a.m, a.s, e[static_cast<std::size_t>(i)], sg, f.sign, f.d, f.m,
                       f.s, reso[static_cast<std::size_t>(i)], mark(e[static_cast<std::size_t>(i)], sg, os)});
    }
    klib::write_rec(os, m6_row,
                    {relabel(pname, 'u'), "meter", h, e[2], sd(C, 2), fh, reso[2], mark(e[2], sd(C, 2), os)});
    klib::write_rec(os, "(2x,a8,f14.8,2f15.9,f12.5,3f10.5,3f8.4,2x,a8)",
                    {te, epoch, fo * run.clibrary.deg(), fa * run.clibrary.deg(), fh, sd(C, 0), sd(C, 1), sd(C, 2), corr(C, 0, 1),
                     corr(C, 0, 2), corr(C, 1, 2), name});
  } else {
    klib::write_rec(os, "(2x,a8,f14.8,3f10.2,3f9.2,3f8.4,2x,a8)",
                    {tx, epoch, tp.fin[0], tp.fin[1], tp.fin[2], 1000.0 * sd(S, 0), 1000.0 * sd(S, 1), 1000.0 * sd(S, 2),
                     corr(S, 0, 1), corr(S, 0, 2), corr(S, 1, 2), name});
    std::array<double, 3> fin{};
    // The adjustment arrives in mm/yr, scaled by output, while the covariance is still in metres,
    // hence the factor 1000 on the sigma alone. The apriori velocity is read from the site table
    // rather than turned from X, Y, Z.
    for (int i = 0; i < 3; ++i) {
      const double a = 1000.0 * site_value(s.vel_enu, s.room, i + 1, site), sg = sd(C, i);
      fin[static_cast<std::size_t>(i)] = a + e[static_cast<std::size_t>(i)];
      klib::write_rec(os, v6_row,
                      {relabel(pname, "enu"[i]), "mm/yr", a, e[static_cast<std::size_t>(i)], 1000.0 * sg, fin[static_cast<std::size_t>(i)],
                       reso[static_cast<std::size_t>(i)], mark(e[static_cast<std::size_t>(i)], 1000.0 * sg, os)});
    }
    klib::write_rec(os, "(2x,a8,f14.8,3f10.2,3f9.2,3f8.4,2x,a8)",
                    {te, epoch, fin[0], fin[1], fin[2], 1000.0 * sd(C, 0), 1000.0 * sd(C, 1), 1000.0 * sd(C, 2), corr(C, 0, 1),
                     corr(C, 0, 2), corr(C, 1, 2), name});
  }
  os << '\n';
}

// Second form of a complete east, north, up position triple: X, Y, Z rows.
void enu_triple(std::ostream& os, const Run& run, int p, int site, int rec, const Triple& tp, double dt) {
  const Sites& s = run.banks.sites;
  const LatProp l = lat_prop(run, rec, dt);
  // The arcs' covariance and apriori variances in metres east and north, as
  // the longitude and latitude rows give their adjustments.
  M3 S = tp.full();
  std::array<double, 3> apv = tp.apv;
  // The state's east and north elements are angles times the semi-major axis; these ratios turn
  // them into real arcs. An east ratio of 0.5 halves the sigma and quarters the variance.
  const std::array<double, 3> f = {l.r.east / run.gtable.semi, l.r.north / run.gtable.semi, 1.0};
  for (std::size_t i = 0; i < 3; ++i) {
    apv[i] *= f[i] * f[i];
    for (std::size_t j = 0; j < 3; ++j) S[3 * i + j] *= f[i] * f[j];
  }
  M3 j2{};
  ext_jac(s, site, j2, 2);
  const M3 C = mul(mul(j2, S), tr(j2));
  const klib::Datum& d = run.gtable;
  // The triple is stored as longitude, latitude, height, the first two in radians, whereas geoxyz
  // takes latitude first.
  double lat = tp.apr[1], lon = tp.apr[0], h = tp.apr[2], x = 0, y = 0, z = 0, rnh = 0;
  klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, lat, lon, h, x, y, z, 1, rnh);
  const std::array<double, 3> apr{x, y, z};
  const std::array<double, 3> adj = mulv(j2, tp.adj);
  const std::array<double, 9> av = klib::rotate_variances(j2, apv);
  const std::string pname = klib::at1(run.banks.params.name, p);
  for (int i = 0; i < 3; ++i) {
    const double v = av[static_cast<std::size_t>(4 * i)], post = C[static_cast<std::size_t>(4 * i)];
    klib::write_rec(os, m6_row,
                    {relabel(pname, "xyz"[i]), "meter", apr[static_cast<std::size_t>(i)], adj[static_cast<std::size_t>(i)], sd(C, i),
                     apr[static_cast<std::size_t>(i)] + adj[static_cast<std::size_t>(i)], v > 0.0 ? 1.0 - post / v : 1.0, std::string()});
  }
  os << '\n';
}

// Second form of a complete X, Y, Z jump triple: east, north, up rows.
void jump_triple(std::ostream& os, const Run& run, int p, int site, const Triple& tp) {
  M3 j1{};
  ext_jac(run.banks.sites, site, j1, 1);
  const M3 C = mul(mul(j1, tp.full()), tr(j1));
  const std::array<double, 3> adj = mulv(j1, tp.adj), apr = mulv(j1, tp.apr);
  const std::string pname = klib::at1(run.banks.params.name, p);
  for (int i = 0; i < 3; ++i)
    klib::write_rec(os, m6_row,
                    {relabel(pname, "enu"[i]), punt(29), apr[static_cast<std::size_t>(i)], adj[static_cast<std::size_t>(i)], sd(C, i),
                     apr[static_cast<std::size_t>(i)] + adj[static_cast<std::size_t>(i)]});
  os << '\n';
}

}  // namespace

// c and s are the cosine and sine parts, and the sigmas come from the linearised amplitude and
// phase. c = 3, s = 4 with both variances 0.01 and no covariance give an amplitude of 5, a phase
// of 0.927 rad, an amplitude sigma of 0.5 / 5 = 0.1 and a phase sigma of 0.5 / 25 = 0.02 rad. The
// absolute value keeps a sum that rounding makes negative from giving NaN.
PeriodicPair periodic_pair(double c, double s, double pcc, double pss, double pcs) {
  PeriodicPair p;
  p.amp = std::sqrt(c * c + s * s);
  p.phase = std::atan2(s, c);
  if (!(p.amp > 0.0)) return p;
  p.sig_amp = std::sqrt(std::abs(c * c * pcc + s * s * pss + 2.0 * c * s * pcs)) / p.amp;
  p.sig_phase = std::sqrt(std::abs(s * s * pcc + c * c * pss - 2.0 * c * s * pcs)) / (p.amp * p.amp);
  return p;
}

std::string punt(int t) {
  const ParamType* row = param_type(t);
  return std::string(row ? row->unit : "-----");
}

// Each element's posterior variance is set against its apriori one, and the result is stored at
// the element's place in res.r and added to the sum. Such a sum estimates how many parameters the
// data determined, and wrt_pt2 subtracts it from the number of observations. A second pass then
// scales down the components tied by constraints.
double apx_rsln(const Run& run, Resolution& res) {
  const Params& pr = run.banks.params;
  const Active& act = run.banks.active;
  const Sites& s = run.banks.sites;
  const int n = static_cast<int>(act.param.size());
  res.r.assign(static_cast<std::size_t>(n), 0.0);
  std::vector<bool> pair_done(static_cast<std::size_t>(n), false);  // phases resolved with their amplitude
  double sum = 0.0;
  const SiteQuery q = site_query(run);
  for (int k = 1; k <= n; ++k) {
    const int p = klib::at1(act.param, k), t = klib::at1(pr.type, p);
    int site = 0;
    if (t < 13 || (t >= 27 && t <= 56)) {
      site = site_of(run, p);
      if (site < 1) klib::stop(klib::format_free({" unknown parameter: ", klib::at1(pr.name, p)}));
    }
    double v = 0.0;
    // A phase resolved along with its amplitude is already in the sum; taking it again would count
    // it twice.
    if (t >= 39 && t <= 44 && pair_done[static_cast<std::size_t>(k - 1)]) continue;
    if (t >= 33 && t <= 38) {
      // A periodic pair: the sigmas of its amplitude and phase propagated
      // from the pair's posterior covariance against those propagated, at
      // the same estimate, from its apriori covariance (initn's).
      const int j = mch_peri_par(pr, run.categ, run.categ_s, p);
      const int m = j >= 1 ? active_index(act, j) : 0;
      // An amplitude whose phase is not estimated falls through to the plain variance ratio below.
      if (m >= 1) {
        const double a = klib::at1(act.x, k), b = klib::at1(act.x, m);
        const PeriodicPair pp = periodic_pair(a, b, pk(act, k, k), pk(act, m, m), pk(act, k, m));
        const std::array<double, 2> v0 =
            periodic_apriori_variances(klib::at1(pr.apr, p), klib::at1(pr.apr, j), klib::at1(pr.sig, p), klib::at1(pr.sig, j));
        const PeriodicPair p0 = periodic_pair(a, b, v0[0], v0[1], 0.0);
        double ra = klib::clamp_resolution(pp.sig_amp * pp.sig_amp, p0.sig_amp * p0.sig_amp, 0.0, 0.0);
        double rp = klib::clamp_resolution(pp.sig_phase * pp.sig_phase, p0.sig_phase * p0.sig_phase, 0.0, 0.0);
        if (!(pp.amp > 0.0)) {
          // A zero amplitude gives the propagation no direction (both sigmas
          // 0): each member of the pair against its own apriori variance, so
          // that a pair the data do not reach keeps 0.
          ra = klib::clamp_resolution(pk(act, k, k), v0[0], 0.0, 0.0);
          rp = klib::clamp_resolution(pk(act, m, m), v0[1], 0.0, 0.0);
        }
        res.r[static_cast<std::size_t>(k - 1)] = ra;
        sum += ra;
        if (!pair_done[static_cast<std::size_t>(m - 1)]) {
          res.r[static_cast<std::size_t>(m - 1)] = rp;
          sum += rp;
          pair_done[static_cast<std::size_t>(m - 1)] = true;
        }
        continue;
      }
    }
    if ((t >= 1 && t <= 3) || (t >= 7 && t <= 9)) {
      // The apriori sigmas of the parameter's own triple (piece).
      const std::array<int, 3> member = site_triple(q, p).param;
      std::array<double, 3> var{};
      for (int c = 0; c < 3; ++c) {
        const int m = member[static_cast<std::size_t>(c)];
        const double sg = m >= 1 ? klib::at1(pr.sig, m) : 0.0;
        var[static_cast<std::size_t>(c)] = sg * sg;
      }
      M3 j{};
      // Matrix 2 takes east, north, up to X, Y, Z: the three local variances are rotated and the
      // diagonal element of this type's component is used. Type 8 has c = 1 and so element 4, the
      // Y variance.
      ext_jac(s, site, j, 2);
      const int c = (t - 1) % 3;
      v = klib::rotate_variances(j, var)[static_cast<std::size_t>(4 * c)];
    } else {
      v = klib::at1(pr.sig, p) * klib::at1(pr.sig, p);
    }
    const double r = klib::clamp_resolution(pk(act, k, k), v, 0.0, 0.0);
    res.r[static_cast<std::size_t>(k - 1)] = r;
    sum += r;
  }
  // Linked components count half.
  const int nc = run.glbp(gp::constraints);
  const Constraints& cs = run.banks.constraints;
  std::size_t pos = 0;
  int prev = 0;
  // Each record holds a running total, one more word, a bit code and its parameter numbers, and
  // its count is the total less the previous one. Totals 3 and 5 put the records at 0 and 6, with
  // 3 and 2 parameters, and the next at 11. A total that does not grow ends the walk.
  for (int e = 1; e <= nc && pos + 2 < cs.ints.size(); ++e) {
    const int total = cs.ints[pos], code = cs.ints[pos + 2];
    const int count = total - prev;
    if (count < 1) break;
    std::array<int, 16> bits{};
    de_bit(16, code, bits);
    for (int j = 0; j < count; ++j) {
      const int cp = cs.ints.at(pos + 3 + static_cast<std::size_t>(j));
      if (active_index(act, cp) < 1) continue;
      const int site = site_of(run, cp), t = klib::at1(pr.type, cp);
      if (site < 1) continue;
      M3 jr{};
      ext_jac(s, site, jr, 2);
      // The linked triples: the listed parameter's, and the site's earliest
      // active velocity piece.
      const TriplePiece pos_piece = site_triple(q, cp), vel_piece = earliest_velocity(q, site);
      // Bits 1 to 3 stand for the position components, 4 to 6 for the velocity ones; both map to
      // component 0 to 2 by (b - 1) % 3.
      for (int b = 1; b <= 6; ++b) {
        if (bits[static_cast<std::size_t>(b - 1)] == 0) continue;
        const TriplePiece& piece = b <= 3 ? pos_piece : vel_piece;
        if (!piece.active()) continue;
        const int comp = (b - 1) % 3;
        // Scales one resolution and takes the difference from the sum, so that the two stay in
        // step: r = 0.8 with f = 0.5 becomes 0.4 and the sum drops by 0.4.
        const auto reduce = [&](int el, double f) {
          double& r = res.r[static_cast<std::size_t>(el - 1)];
          sum -= r - r * f;
          r *= f;
        };
        // A constraint on a local component spreads over X, Y and Z by the squares of its matrix
        // column. With c = 0.6 the factor is 1 - 0.18 = 0.82; the squares of a rotation's column
        // add up to 1, so three equal resolutions lose half of one in total. A local triple has
        // the component itself and halves it.
        if (t <= 3) {
          for (int el = 0; el < 3; ++el) {
            const double c = jr[static_cast<std::size_t>(3 * el + comp)];
            reduce(piece.state[static_cast<std::size_t>(el)], 1.0 - c * c / 2.0);
          }
        } else {
          reduce(piece.state[static_cast<std::size_t>(comp)], 0.5);
        }
      }
    }
    pos += 3 + static_cast<std::size_t>(count);
    prev = total;
  }
  return sum;
}

// Walks the parameter list, not the state, and skips parameters that are not estimated. Phases are
// skipped too, since the step of their amplitude prints them. The state value is brought into the
// unit of the apriori value, a position's apriori value is carried to the epoch, and the
// adjustment is the difference in the unit of the label.
void output(std::ostream& os, const Run& run, const Resolution& res, double epoch) {
  const Params& pr = run.banks.params;
  const Active& act = run.banks.active;
  const Sites& s = run.banks.sites;
  klib::write_rec(os, "(2X,A4,5X,A9,3X,A4,9X,A7,7X,A6,5X,A5,9X,A5,5X,A6,2X,A7)",
                  {"indx", "parameter", "unit", "apriori", "adjust", "sigma", "final", "resoln", "anomaly"});
  const double dt = epoch - run.scode(1), a = run.gtable.semi;
  std::string sat = "xxxx";
  Triple tp;
  const int np = static_cast<int>(pr.name.size());
  // Apriori, final and adjustment of every listed triple member printed.
  struct Seen {
    double apr = 0.0, fin = 0.0, adj = 0.0;
  };
  // Indexed by parameter number, element 0 unused; it keeps the printed values until the third
  // member of the triple asks for them.
  std::vector<Seen> seen(static_cast<std::size_t>(np) + 1);
  for (int i = 1; i <= np; ++i) {
    const int k = active_index(act, i);
    const int t = klib::at1(pr.type, i);
    if (k < 1 || (t >= 39 && t <= 44)) continue;
    const std::string& name = klib::at1(pr.name, i);
    double apr = klib::at1(pr.apr, i), fin = klib::at1(act.x, k), sig = std::sqrt(std::max(pk(act, k, k), 0.0));
    if (t == 4 || t == 5) fin /= a;
    const double reso = klib::at1(res.r, k);
    int site = 0, pp = i;
    chk_qob_sit(site_query(run), site, 0.0, 4, pp);
    const int rec = t >= 1 && t <= 6 && site >= 1 ? apriori_record(run, site, epoch) : site;
    if (t >= 1 && t <= 3 && site >= 1) apr += dt * site_value(s.vel_xyz, s.room, t, rec);
    if (t == 6 && site >= 1) apr += dt * site_value(s.vel_enu, s.room, 3, rec);
    std::string anomaly = no_mark;
    // Velocities (m/yr) and the amplitudes of the exponential and the
    // logarithmic decays (m) in the mm of their labels.
    if ((t >= 7 && t <= 12) || (t >= 45 && t <= 56)) {
      apr *= 1000.0;
      fin *= 1000.0;
      sig *= 1000.0;
    }
    if (t >= 13 && t <= 18) {
      // For these types the state holds a correction, not the full value, so the final value is
      // the table value, or 0 for types 16 to 18, plus the state.
      apr = t <= 15 ? run.erp.pmu[static_cast<std::size_t>(t - 13)] : 0.0;
      fin = apr + klib::at1(act.x, k);
    }
    double adj = fin - apr;
    if ((t == 4 || t == 5) && site >= 1) {
      const LatProp l = lat_prop(run, rec, dt);
      if (t == 4) {
        // apr moves to the epoch before the difference is formed, so the apriori motion is not
        // reported as adjustment. The angle then becomes metres by its arc, and the sigma changes
        // from the semi-major axis to the same arc: 0.004 m with a ratio of 0.5 is 0.002 m.
        apr += site_value(s.vel_enu, s.room, 1, rec) * dt / l.r.east;
        adj = (fin - apr) * l.r.east;
        sig *= l.r.east / a;
      } else {
        apr += l.dlat;
        adj = (fin - apr) * l.r.north;
        sig *= l.r.north / a;
      }
      const bool neg = apr < 0.0;
      const Dms da = dms(apr, neg), df = dms(fin, neg);
      klib::write_rec(os, dms_row,
                      {k, name, punt(t), da.sign, da.d, da.m, da.s, adj, sig, df.sign, df.d, df.m, df.s, reso, mark(adj, sig, os)});
    } else if (t >= 33 && t <= 38) {
      // A periodic amplitude of either frame with its phase: the pair
      // A cos(phi), A sin(phi) as amplitude and phase, the e, n, u
      // amplitudes in the mm of their label, the x, y, z ones in metres.
      const int j = mch_peri_par(pr, run.categ, run.categ_s, i);
      const int m = j >= 1 ? active_index(act, j) : 0;
      // An amplitude cannot be printed without its phase, because the state holds cosine and sine
      // parts that only together give either.
      if (m < 1) klib::stop(" periodic phase output mismatch");
      const PeriodicPair pp = periodic_pair(klib::at1(act.x, k), klib::at1(act.x, m), pk(act, k, k), pk(act, m, m),
                                            pk(act, k, m));
      const double amp = pp.amp, sa = pp.sig_amp;
      const double phase = pp.phase * run.clibrary.deg(), sp = pp.sig_phase * run.clibrary.deg();
      const double u = t >= 36 ? 1000.0 : 1.0;
      // The sigma of an x, y, z amplitude (metres) below 1 m to the 1e-7 m of
      // the e, n, u ones (mm with 4 decimals).
      klib::write_rec(os, t <= 35 && sa < 1.0 ? f16_fine_row : f16_row,
                      {k, name, punt(t), u * apr, u * (amp - apr), u * sa, u * amp, reso, mark(amp - apr, sig, os)});
      // Phases 360 degrees apart are the same: -170 against an apriori 200 gives -370, which is
      // brought to -10.
      double diff = phase - klib::at1(pr.apr, j);
      if (diff > 360.0) diff -= 360.0;
      if (diff < -360.0) diff += 360.0;
      klib::write_rec(os, f16_row,
                      {m, klib::at1(pr.name, j), punt(klib::at1(pr.type, j)), klib::at1(pr.apr, j), diff, sp, phase,
                       klib::at1(res.r, m), klib::format_result("(f8.3,1a)", {klib::at1(pr.t2, j), "d"}, klib::output_name(os))});
      if (t == 35 || t == 38) os << '\n';
    } else {
      if (t >= 101 && t <= 115 && name.substr(0, 4) != sat) {
        os << '\n';
        sat = name.substr(0, 4);
      }
      anomaly = mark(adj, sig, os);
      klib::write_rec(os, t >= 7 && t <= 12 ? f16v_row : f16_row,
                      {k, name, punt(t), apr, adj, sig, fin, reso, anomaly, klib::at1(pr.t1, i), klib::at1(pr.t2, i)});
      if ((t >= 13 && t <= 26 && t == run.glbp(gp::net_type)) || t == 47 || t == 50) os << '\n';
    }
    // The triple of a site's position, velocity or jump group: its members
    // by name, type and start epoch (a site estimated in pieces lists the
    // pieces of one component together), in the second form after its last.
    int c = 0;
    // Component within the triple: types 1 to 12 run in threes, so 8 gives 2, and jump types 27 to
    // 29 give 1 to 3.
    if (t >= 1 && t <= 12) c = (t - 1) % 3 + 1;
    if (t >= 27 && t <= 29) c = t - 26;
    if (c == 0 || site < 1) continue;
    // The values are kept in printed units, so velocities reach xyz_triple in mm/yr and
    // adjustments of types 4 and 5 reach enu_triple in metres.
    seen[static_cast<std::size_t>(i)] = {apr, fin, adj};
    // The third member sets off the second form, so the other two must come earlier in the list
    // for their values to be in seen. Type 12 closes a triple but has no second form.
    if (c != 3 || (t != 3 && t != 6 && t != 9 && t != 29)) continue;
    std::array<int, 3> member{};
    if (t <= 12) {
      member = site_triple(site_query(run), i).param;
    } else {
      for (int m = 1; m <= 3; ++m) member[static_cast<std::size_t>(m - 1)] = m == 3 ? i : triple_member(pr, i, 27, m, 1, i);
    }
    std::array<int, 3> ka{};
    bool whole = true;
    for (std::size_t m = 0; m < 3; ++m) {
      ka[m] = member[m] >= 1 ? active_index(act, member[m]) : 0;
      whole = whole && ka[m] >= 1;
    }
    if (!whole) continue;
    for (std::size_t m = 0; m < 3; ++m) {
      const Seen& v = seen[static_cast<std::size_t>(member[m])];
      tp.apr[m] = v.apr;
      tp.fin[m] = v.fin;
      tp.adj[m] = v.adj;
      tp.apv[m] = klib::at1(pr.sig, member[m]) * klib::at1(pr.sig, member[m]);
      // r up to m covers the six elements of the packed triangle; with the lines above it
      // overwrites all of tp, so nothing of the previous triple is left.
      for (std::size_t r = 0; r <= m; ++r)
        tp.cov[klib::packed_index(static_cast<int>(r) + 1, static_cast<int>(m) + 1)] = pk(act, ka[r], ka[m]);
    }
    if (t == 3 || t == 9) xyz_triple(os, run, i, site, t == 9, tp, epoch);
    if (t == 6) enu_triple(os, run, i, site, rec, tp, dt);
    if (t == 29) jump_triple(os, run, i, site, tp);
  }
}

// Prints the head of the report and, on the way, turns rsum from the sum of the resolutions into
// the degree of freedom. The caller gets that new value back, so a second call with the same
// variable would subtract the wrong quantity.
void wrt_pt2(std::ostream& os, const Run& run, const FrameReport& frame, double epoch, double& rsum) {
  const Glbp& g = run.glbp;
  const Categ& c = run.categ;
  const auto hd = [&](int lead, std::string_view label, int kind, int iv, double rv) {
    klib::wrt_hd(os, lead, label, 2, kind, {}, iv, rv, header_filler);
  };
  klib::pline(os, 100, '-', 1);
  hd(1, "quasi-observation file:", 2, g(gp::files), 0.0);
  klib::write_rec(os, "(2x,a37,2x,2i5)", {"total sites and sats from list files:", g(gp::sites), g(gp::sats)});
  hd(1, "listed unused sites:", 2, c(cat::abandoned), 0.0);
  hd(1, "total listed parameters:", 2, g(gp::params), 0.0);
  const std::pair<const char*, int> cats[] = {
      {"site coor&velo parameters:", cat::site},     {"network parameters:", cat::network},
      {"episodic jump parameters:", cat::jump},      {"periodic parameters:", cat::periodic},
      {"position decay parameters:", cat::expo},     {"phase center parameters:", cat::phase},
      {"fault slip parameters:", cat::faults},       {"aquifer volume parameters:", cat::aquifer},
      {"satellite orbit parameters:", cat::satellite}};
  for (const auto& [label, w] : cats) hd(4, label, 2, c(w), 0.0);
  hd(1, "unused parameters:", 2, g(gp::inactive), 0.0);
  hd(1, "total estimated parameters:", 2, g(gp::active), 0.0);
  hd(1, "perturbation parameters:", 2, c(cat::perturbed), 0.0);
  hd(1, "influenced parameter number:", 2, g(gp::infl_params), 0.0);
  hd(1, "influenced site number:", 2, g(gp::infl_names), 0.0);
  hd(1, "total listed offset number:", 2, g(gp::offsets), 0.0);

  const int n = run.inter_c.n_eff;
  if (n > 0) {
    std::vector<klib::Item> items{"internal constraint sites:", n};
    std::vector<std::string> names;
    for (int j = 1; j <= n; ++j) names.push_back(klib::at1(run.banks.sites.name, klib::at1(run.banks.inter.sites, klib::at1(run.inter_c.eff, j))));
    for (int j = 0; j < n; ++j) {
      items.emplace_back(names[static_cast<std::size_t>(j)]);
      items.emplace_back(static_cast<std::size_t>(j) < frame.site_value.size() ? frame.site_value[static_cast<std::size_t>(j)] : 1.0);
    }
    klib::write_rec(os, "(2X,A26,2X,I4,/,50(6(2X,A8,F5.2),:,/))", items);
    klib::write_rec(os, "(2X,I4,2X,'components',5X,'prefit:',2X,F8.5,' meter',5X,'postfit:',2X,F8.5,' meter')",
                    {3 * n, std::sqrt(frame.prefit), std::sqrt(frame.postfit)});
    if (!frame.lines.empty()) {
      klib::write_rec(os, "('  Outlier removing information:')", {});
      for (const std::string& l : frame.lines) os << klib::trim_right(l) << '\n';
    }
  }
  if (g(gp::constraints) > 0) {
    std::ifstream is;
    klib::require_input(is, run.names.const_list, " can not open the constraint list again:");
    klib::pline(os, 100, '-', 1);
    klib::write_rec(os, "(2x,a)", {"parameter constraint table:"});
    klib::RecordReader rr(is, run.names.const_list);
    std::string line;
    for (int k = 0; k < max_constraint_lines && rr.getline(line); ++k) {
      line = line.substr(0, 128);
      if (klib::trim_right(line).size() > 5 && line[0] == ' ') klib::write_free(os, {klib::trim_right(line)});
    }
  }
  if (c(cat::perturbed) > 0) {
    std::ifstream is;
    klib::require_input(is, run.names.pert_list, " can not open the perturbation list again:");
    klib::pline(os, 100, '-', 1);
    klib::write_rec(os, "(2x,a)", {"parameter perturbation table:"});
    klib::RecordReader rr(is, run.names.pert_list);
    const int count = klib::read_count(rr);
    std::string line;
    for (int k = 0; k < count; ++k) {
      // A list shorter than its count stops naming the file and line.
      if (!klib::next_list_line(rr, line))
        klib::input_error(run.names.pert_list, rr.line_number() + 1, "perturbation line", "the list ends before its count of lines");
      if (klib::trim_right(line).size() > 5) klib::write_free(os, {klib::trim_right(line)});
    }
  }
  klib::pline(os, 100, '-', 1);
  const int nobs = c(cat::effective);
  hd(1, "total observation number (outlier excluded):", 2, nobs, 0.0);
  hd(1, "total detected outliers:", 2, g(gp::outliers), 0.0);
  hd(1, "total estimate parameters:", 2, g(gp::active), 0.0);
  // 1200 observations and a resolution sum of 150.5 leave 1049.5 degrees of freedom; a chi-square
  // of 1154.45 then gives an nrms of sqrt(1.1) = 1.0488.
  const double f = nobs - rsum;
  rsum = f;
  hd(1, "approximate real-valued degree of freedom:", 3, 0, f);
  const double chi = run.srms.chi2;
  // A degree of freedom below min_dof (rounding of the resolution sum, not a
  // real redundancy) has no normalised rms: 999.99.
  const double nrms = f >= min_dof ? std::sqrt(std::max(chi, 0.0) / f) : 999.99;
  klib::write_rec(os, "(2x,a,f14.4,f10.4,f10.4)",
                  {"Chi-squares total, sqrt(per qob), nrms:", chi, nobs > 0 ? std::sqrt(std::max(chi, 0.0) / nobs) : 0.0, nrms});
  hd(1, "Solution referred epoch:", 3, 0, epoch);
  klib::pline(os, 100, '-', 1);
}

void out_cita(std::ostream& os, const InterTables& inter, const FrameReport& frame) {
  static const char* const titles[] = {"int_rotation___x", "int_rotation___y", "int_rotation___z", "int_translatn__x",
                                       "int_translatn__y", "int_translatn__z", "int_scale_______", "int_rotation__vx",
                                       "int_rotation__vy", "int_rotation__vz", "int_translatn_vx", "int_translatn_vy",
                                       "int_translatn_vz", "int_scale___rate"};
  // titles and types run in parallel, entry term - 1 of each belonging to one term, so a change of
  // order in one needs the same change in the other.
  static const int types[] = {13, 14, 15, 19, 20, 21, 25, 16, 17, 18, 22, 23, 24, 26};
  klib::write_rec(os, "(2x)", {});
  int kp = 0, kv = 0;
  for (int term : inter.terms) {
    if (term < 1 || term > 14) continue;
    // Estimates are read by order of appearance, position terms from 0 and rate terms from 7, not
    // by term number: terms 1, 2, 3, 8, 9 read elements 0, 1, 2, 7, 8, while terms 4, 5, 8 read 0,
    // 1, 7.
    const int el = term <= 7 ? kp++ : 7 + kv++;
    const double e = frame.est[static_cast<std::size_t>(el)], s = frame.sig[static_cast<std::size_t>(el)];
    // These terms are printed with index 0 in place of a state element; with an apriori value of 0
    // the adjustment is also the final value.
    klib::write_rec(os, "(I5,1X,A16,1X,A5,1X,F16.5,F11.5,1X,F9.4,1X,F16.5,2F12.4)",
                    {0, titles[term - 1], punt(types[term - 1]), 0.0, e, s, e});
  }
}

}  // namespace morvel

namespace morvel {

// Parameter constraints go first and the frame constraints follow, with srms.chi2 handed through
// each step. Fewer than three effective sites end the work before frame is touched. The old lines
// are cleared once, ahead of both calls, so that lines from the position and the velocity step can
// stand together.
void constrain_job(Run& run, double epoch, FrameReport& frame) {
  if (run.glbp(gp::constraints) > 0) do_constr(constr_tables(run), run.srms.chi2);
  if (run.inter_c.n_eff <= 2) return;
  frame.clear_lines();
  if (run.inter_c.pos_listed) inter_cons(inter_tables(run), 1, epoch, frame, run.srms.chi2);
  if (run.iomod(io::soluti) == 1 && run.inter_c.vel_listed) inter_cons(inter_tables(run), 3, epoch, frame, run.srms.chi2);
}

void report_job(Run& run, double epoch, const FrameReport& frame, const Resolution& res, double& rsum,
                const std::vector<std::string>& notes) {
  // Without a report nothing is printed and rsum keeps the value it came with, since the change to
  // a degree of freedom happens in wrt_pt2.
  if (run.iomod(io::output) <= 0) return;
  std::ostream& os = run.files.output;
  const bool frame_lines = run.inter_c.n_eff > 2;
  wrt_pt2(os, run, frame, epoch, rsum);
  for (const std::string& line : notes) klib::write_free(os, {line});
  output(os, run, res, epoch);
  if (frame_lines) out_cita(os, run.banks.inter, frame);
}

}  // namespace morvel
