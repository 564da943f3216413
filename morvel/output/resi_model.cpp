/*
 * Turns the observed values of one solution file into observed minus modelled residuals,
 * overwriting sltn.obs in place. resi_calc picks the path by file type: type 23 goes to resi_it23,
 * type 45 is first converted from spherical to Cartesian together with its covariance, and the
 * other supported types go straight to resi_it33. Both residual routines carry the site state to
 * the file's epoch through carry_state and then subtract the site terms row by row. The rows of
 * sltn.obs run in a fixed order: three per site, then the norbi extra values, then the
 * Earth-orientation records.
 */
#include "morvel/output/resi_model.hpp"

#include <cmath>
#include <numeric>

#include "lib/datum.hpp"
#include "lib/matrix.hpp"
#include "lib/stop.hpp"
#include "morvel/filter/design23.hpp"
#include "morvel/sitecheck.hpp"
#include "morvel/filter/transition.hpp"
#include "morvel/input/sites.hpp"

namespace morvel {

namespace {

// Sum of the absolute values of codes 1 to 3 that must be exceeded before Earth-orientation
// residuals are formed.
constexpr double eop_sum_min = 0.1;
constexpr double pole_limit = 150.0, ut_limit = 3000.0;  // milliarcseconds
// About 32 seconds.
constexpr double same_epoch = 0.000001;                  // years
// Compared with a strict >, so four effective sites are the least that switch the frame terms on.
constexpr int min_frame_sites = 3;

// Residuals of the Earth-orientation values by code (1-6).
std::array<double, 6> eop_model(const ResiTables& rt, const ResiFile& f, const Sltn& sltn) {
  // Reads the observations and leaves sltn unchanged; resi_it33 stores the result. With nobs = 2
  // and norbi = 1, first is 7 and the first Earth-orientation record is row 8.
  const DesignTables& d = rt.d;
  std::array<double, 6> obs{}, res{};
  const int neop = d.erp.n_rec, first = 3 * f.nobs + f.norbi;
  if (neop < 1) return res;
  for (int k = 1; k <= neop; ++k) {
    const int code = klib::at1(d.erp.kind, k);
    if (code >= 1 && code <= 6) klib::at1(obs, code) = klib::at1(sltn.obs, first + k);
  }
  // Returning here gives zeros, not the observations, so resi_it33 then writes 0 into the rows
  // whose parameter is active.
  if (!(std::abs(obs[0]) + std::abs(obs[1]) + std::abs(obs[2]) > eop_sum_min) || !d.pole_table) return res;
  const Params& pr = d.q.params;
  const int n0 = d.categ_s(cat::network), n1 = n0 + d.categ(cat::network) - 1;
  const double dt = f.t - d.q.ref_epoch;
  for (int k = 1; k <= neop && k <= 6; ++k) {
    double model = k <= 3 ? klib::at1(d.erp.pmu, k) : 0.0;
    // The estimated adjustment and the frame term enter only when the file's epoch coincides with
    // the reference epoch; at other epochs the model is the tabulated value alone, or 0 for k
    // above 3.
    if (std::abs(dt) < same_epoch && d.categ(cat::network) > 0) {
      double v = 0.0;
      for (int p = n0; p <= n1; ++p) {
        const int a = active_index(d.q.active, p);
        if (a > 0 && klib::at1(pr.type, p) == 12 + k) v = state(d, a);
      }
      model += v;
      if (rt.eop_frame && k <= 3) model += klib::at1(rt.frame, k);
    }
    klib::at1(res, k) = klib::at1(obs, k) - model;
  }
  // An implausible pole residual falls back to the observation, and to zero if that is too large
  // as well. Observations 100 and 20 with residuals 160 and 20 sum to 180, over 150, but the
  // observations sum to 120, so 100 and 20 are returned. Both components are replaced together.
  if (std::abs(res[0]) + std::abs(res[1]) > pole_limit) {
    const bool wild = std::abs(obs[0]) + std::abs(obs[1]) > pole_limit;
    res[0] = wild ? 0.0 : obs[0];
    res[1] = wild ? 0.0 : obs[1];
  }
  // Same fallback for the third value, judged on its own against ut_limit.
  if (std::abs(res[2]) > ut_limit) res[2] = std::abs(obs[2]) > ut_limit ? 0.0 : obs[2];
  return res;
}

}  // namespace

ResiTables resi_tables(const Run& run, const std::array<double, 14>& frame) {
  return {design_tables(run), run.inter_c.n_eff > min_frame_sites && run.iomod(io::output) > 0, frame};
}

bool has_residual_model(int type) {
  switch (type) {
    case 23: case 31: case 32: case 33: case 41: case 45: case 48: case 49: return true;
    default: return false;
  }
}

// c must be an active parameter, the first of three coordinates that are consecutive both in the
// active list and in type, because component m is taken at ac + m - 1 and ct + m - 1. Each result
// is the coordinate's own state value plus the terms that coord_terms yields for the step from T
// to t.
std::array<double, 3> carry_state(const DesignTables& d, int s, int c, double t, double T) {
  // The term routines on a copy of the state with every active parameter
  // counted as touched (touched index = active index).
  const Active& act = d.q.active;
  // Separate lists keep the run's own touched bookkeeping out of this; the numbering 1..n makes
  // each index in rows.idx usable directly in x.
  Active all;
  all.param = act.param;
  all.index = act.index;
  all.touched.resize(act.param.size());
  std::iota(all.touched.begin(), all.touched.end(), 1);
  std::vector<double> x(d.x.begin(), d.x.end());
  const SiteQuery q{d.q.sites, d.q.n_sites, d.q.abandoned, d.q.n_abandoned, d.q.params, d.q.n_site_params,
                    all,       d.q.ref_epoch};
  const StateTables st{q, d.categ, d.categ_s, d.datum.semi, d.datum.e2(), x, d.faults, d.datum};
  const int ac = active_index(act, c), ct = klib::at1(d.q.params.type, c);
  std::array<double, 3> v{};
  for (int m = 1; m <= 3; ++m) {
    IndexRows rows;
    rows.num.push_back(0);
    const int a = ac + m - 1;
    coord_terms(st, a, ct + m - 1, t - T, t, s, rows);
    double sum = klib::at1(x, a);
    for (std::size_t e = 0; e < rows.idx.size(); ++e) sum += rows.val[e] * klib::at1(x, rows.idx[e]);
    klib::at1(v, m) = sum;
  }
  return v;
}

// Returns a Cartesian position. With c = 0 there is no estimated coordinate, so the apriori
// position is moved by the apriori velocity from the reference epoch to t, and T plays no part.
std::array<double, 3> model_position(const DesignTables& d, int s, int c, double t, double T) {
  const Sites& sites = d.q.sites;
  std::array<double, 3> pos{};
  if (c == 0) {
    for (int m = 1; m <= 3; ++m)
      klib::at1(pos, m) = site_value(sites.xyz, sites.room, m, s) +
                          site_value(sites.vel_xyz, sites.room, m, s) * (t - d.q.ref_epoch);
    return pos;
  }
  const std::array<double, 3> v = carry_state(d, s, c, t, T);
  // Type 1 coordinates are already Cartesian; the others hold longitude, latitude and height.
  if (klib::at1(d.q.params.type, c) == 1) return v;
  // Both angles are kept as lengths on the semi-axis, so a value equal to semi is one radian.
  // Longitude comes first in v, latitude second.
  double lat = v[1] / d.datum.semi, lon = v[0] / d.datum.semi, h = v[2], nh = 0.0;
  klib::geoxyz(d.datum.semi, d.datum.finv, d.datum.dx, d.datum.dy, d.datum.dz, lat, lon, h, pos[0], pos[1], pos[2], 1,
               nh);
  return pos;
}

void resi_it33(const ResiTables& rt, const ResiFile& f, double T, Sltn& sltn) {
  const DesignTables& d = rt.d;
  // Must run before the Earth-orientation rows are overwritten at the end, as it needs the
  // observed values.
  const std::array<double, 6> res = eop_model(rt, f, sltn);
  const double u = d.no_ut ? 0.0 : d.erp.pmu[2] / d.mas_per_rad;
  const Params& pr = d.q.params;
  std::vector<Term> terms;
  for (int i = 1; i <= f.nobs; ++i) {
    int s = klib::at1(f.sites, i);
    // Rows of a site without a valid number keep their observed values.
    if (s <= 0) continue;
    int c = 0;
    chk_qob_sit(d.q, s, f.t - d.q.ref_epoch, 3, c);
    // An inactive coordinate has no state to carry, so c = 0 sends model_position to the apriori
    // values.
    if (active_index(d.q.active, c) < 1) c = 0;
    const std::array<double, 3> pos = model_position(d, s, c, f.t, T);
    std::array<double, 9> rot{};
    ext_jac(d.q.sites, s, rot, 2);
    for (int m = 1; m <= 3; ++m) {
      double& r = klib::at1(sltn.obs, 3 * (i - 1) + m);
      r -= klib::at1(pos, m);
      site_terms(d, s, c, m, pos, u, f.t, rot, terms);
      for (const Term& e : terms) r -= e.v * state(d, e.a);
    }
  }
  if (f.norbi > 0 && d.categ(cat::satellite) > 0)
    for (int j = 1; j <= f.norbi; ++j) {
      // extra holds parameter numbers: an active one subtracts its state, an inactive one its
      // apriori value, and a number below 1 leaves the row as observed.
      const int p = klib::at1(f.extra, j), a = active_index(d.q.active, p);
      klib::at1(sltn.obs, 3 * f.nobs + j) -= a > 0 ? state(d, a) : (p >= 1 ? klib::at1(pr.apr, p) : 0.0);
    }
  if (d.erp.n_rec >= 1 && d.categ(cat::network) > 0) {
    const int n0 = d.categ_s(cat::network), n1 = n0 + d.categ(cat::network) - 1;
    for (int j = 1; j <= d.erp.n_rec; ++j) {
      const int code = klib::at1(d.erp.kind, j);
      if (code < 1 || code > 6) continue;
      // A row is replaced only if its parameter is active, code 2 looking for type 14; otherwise
      // it keeps the observed value.
      for (int p = n0; p <= n1; ++p)
        if (active_index(d.q.active, p) > 0 && klib::at1(pr.type, p) == 12 + code) {
          klib::at1(sltn.obs, 3 * f.nobs + f.norbi + j) = klib::at1(res, code);
          break;
        }
    }
  }
}

// Handles the site rows alone; extra and Earth-orientation rows stay as they are. Returns the
// number of site rows, 3 * nobs.
int resi_it23(const ResiTables& rt, const ResiFile& f, double T, Sltn& sltn) {
  const DesignTables& d = rt.d;
  const double dt = f.t - d.q.ref_epoch;
  std::vector<Term> terms;
  for (int i = 1; i <= f.nobs; ++i) {
    const int s = klib::at1(f.sites, i);
    int c = 0;
    if (!site_entry(d, s, dt, c)) continue;
    // With c = 0 nothing is carried, and only the site terms are subtracted from the observation.
    const std::array<double, 3> pos = c > 0 ? carry_state(d, s, c, f.t, T) : std::array<double, 3>{};
    std::array<double, 9> rot{};
    ext_jac(d.q.sites, s, rot, 2);
    for (int m = 1; m <= 3; ++m) {
      double& r = klib::at1(sltn.obs, 3 * (i - 1) + m);
      r -= klib::at1(pos, m);
      site_terms23(d, s, c, m, pos, f.t, dt, rot, terms);
      for (const Term& e : terms) r -= e.v * state(d, e.a);
    }
  }
  return 3 * f.nobs;
}

// Expects latitude, longitude and radius per site and replaces them by x, y, z. The covariance
// must cover 3 * nobs + nrest rows, packed as one triangle.
void spherical_to_cartesian(int nobs, int nrest, Sltn& sltn) {
  // The Jacobians stand behind the covariance in the work pool.
  klib::check_capacity(sltn.n_cov + 9LL * nobs, scratch1_capacity, "scratch1",
                       "Jacobians of the spherical site values behind the covariance");
  const klib::Datum sphere;  // mode 2 is the same on any datum
  std::vector<std::array<double, 9>> jac(static_cast<std::size_t>(nobs));
  for (int i = 1; i <= nobs; ++i) {
    double lat = klib::at1(sltn.obs, 3 * i - 2), lon = klib::at1(sltn.obs, 3 * i - 1), r = klib::at1(sltn.obs, 3 * i);
    double x = 0.0, y = 0.0, z = 0.0;
    klib::sphxyz(lat, lon, r, x, y, z, 1);
    klib::at1(sltn.obs, 3 * i - 2) = x;
    klib::at1(sltn.obs, 3 * i - 1) = y;
    klib::at1(sltn.obs, 3 * i) = z;
    std::array<double, 9> j{};
    // Evaluated at the Cartesian point, so it has to follow sphxyz; the column swap then matches
    // the order of the observations.
    getjac_st(x, y, z, j, 2, sphere);
    // Columns longitude, latitude, radius to latitude, longitude, radius.
    for (int row = 0; row < 3; ++row) std::swap(j[static_cast<std::size_t>(3 * row)], j[static_cast<std::size_t>(3 * row + 1)]);
    klib::at1(jac, i) = j;
  }
  // C becomes J C J' block by block: groups of three rows per site, single
  // rows (identity) after them.
  const int ngroups = nobs + nrest;
  // With nobs = 2, groups 1 and 2 start at rows 1 and 4, and group 3 is the single row 7.
  const auto first = [&](int g) { return g <= nobs ? 3 * g - 2 : 3 * nobs + (g - nobs); };
  const auto size = [&](int g) { return g <= nobs ? 3 : 1; };
  // Either index order reaches the same stored element, so diagonal blocks can be read in full.
  const auto elem = [&](int a, int b) -> double& {
    return sltn.cov[a <= b ? klib::packed_index(a, b) : klib::packed_index(b, a)];
  };
  // Each stored block is visited once and copied to b before it is written, which lets the
  // transformation run in place.
  for (int gj = 1; gj <= ngroups; ++gj)
    for (int gi = 1; gi <= gj; ++gi) {
      const int ni = size(gi), nj = size(gj), ri = first(gi), cj = first(gj);
      std::array<double, 9> b{}, t{}, out{};
      for (int a = 0; a < ni; ++a)
        for (int c = 0; c < nj; ++c) b[static_cast<std::size_t>(3 * a + c)] = elem(ri + a, cj + c);
      // t = B J_j' (columns), out = J_i t (rows).
      for (int a = 0; a < ni; ++a)
        for (int c = 0; c < nj; ++c) {
          double v = 0.0;
          for (int k = 0; k < nj; ++k)
            v += b[static_cast<std::size_t>(3 * a + k)] *
                 (gj <= nobs ? klib::at1(jac, gj)[static_cast<std::size_t>(3 * c + k)] : 1.0);
          t[static_cast<std::size_t>(3 * a + c)] = v;
        }
      for (int a = 0; a < ni; ++a)
        for (int c = 0; c < nj; ++c) {
          double v = 0.0;
          for (int k = 0; k < ni; ++k)
            v += (gi <= nobs ? klib::at1(jac, gi)[static_cast<std::size_t>(3 * a + k)] : 1.0) *
                 t[static_cast<std::size_t>(3 * k + c)];
          out[static_cast<std::size_t>(3 * a + c)] = v;
        }
      // In a diagonal block (a, c) and (c, a) share one element, so just the upper half is
      // written.
      for (int a = 0; a < ni; ++a)
        for (int c = 0; c < nj; ++c)
          if (gi != gj || a <= c) elem(ri + a, cj + c) = out[static_cast<std::size_t>(3 * a + c)];
    }
}

// flag is always cleared. The return value is the site row count for type 23 and 0 otherwise;
// types without a residual model leave sltn untouched.
int resi_calc(const ResiTables& rt, const ResiFile& f, double T, Sltn& sltn, int& flag) {
  flag = 0;
  if (f.type == 23) return resi_it23(rt, f, T, sltn);
  if (f.type == 45) {
    // The conversion comes first because resi_it33 subtracts Cartesian positions.
    spherical_to_cartesian(f.nobs, f.norbi + rt.d.erp.n_rec, sltn);
    resi_it33(rt, f, T, sltn);
    return 0;
  }
  if (has_residual_model(f.type)) resi_it33(rt, f, T, sltn);
  return 0;
}

}  // namespace morvel
