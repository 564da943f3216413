/*
 * Turns one file's observations into sparse design rows, residuals against the current state, and
 * a covariance that holds just the observations kept. frm_dsn_mtx picks the routine by file type;
 * frm_it33 handles the coordinate files here, going through sites, satellites, earth orientation
 * records and earth orientation parameters in that order. Row builders share the Design and write
 * residuals over the front of sltn.obs, so rows must be closed in ascending observation number.
 * Observations without a partial keep 0 in obs_map, and compact_cov then removes them from the
 * covariance.
 */
#include "morvel/filter/design.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lib/blas.hpp"
#include "lib/record.hpp"
#include "lib/sort.hpp"
#include "lib/stop.hpp"
#include "morvel/filter/design23.hpp"
#include "morvel/filter/fault.hpp"
#include "morvel/input/sidelists.hpp"
#include "morvel/input/sites.hpp"

namespace morvel {

namespace {

constexpr double window_widening = 0.0001;  // network windows of the design rows
constexpr double tiny_variance = 1e-16, floor_variance = 1e-12;
constexpr double pole_limit = 850.0, ut_limit = 3000.0;  // milliarcseconds
constexpr double eop_sum_min = 0.1;

// Both ends are shifted the same way and only the upper one is included, so windows that meet do
// not overlap: with one ending and the next starting at 5.0, epoch 5.00005 falls in the first
// only.
bool in_net_window(const Params& pr, int p, double epoch) {
  return klib::at1(pr.t1, p) + window_widening < epoch && epoch <= klib::at1(pr.t2, p) + window_widening;
}



}  // namespace

// The order of the terms is also the observation numbering used by the row routines. With 2 sites,
// 1 satellite and 3 records, the satellite is number 7, the records 8 to 10 and the first
// parameter code 11.
int n_obs(const DesignTables& dt, const DesignFile& f) {
  return 3 * f.nsit + f.nsat + dt.erp.n_rec + static_cast<int>(f.eop_codes.size());
}

// Appends to the row opened last, so open() must come first. Columns are indices into the job's
// active state, not parameter numbers.
void RowBuilder::add(int col, double val) {
  klib::check_capacity(static_cast<long long>(d.rows.idx.size()) + 1, room, "local_i", "design values of one file");
  d.rows.idx.push_back(col);
  d.rows.val.push_back(val);
  ++d.rows.num.back();
}

// Ends the row of observation k. A row without values is taken back and its obs_map entry stays 0.
// Otherwise r goes into slot neff of the observation vector itself; with rows closed in ascending
// k, neff never passes k, so observations still to be read are not overwritten.
void RowBuilder::close(int k, double r) {
  if (d.rows.num.back() == 0) {
    d.rows.num.pop_back();
    return;
  }
  ++d.neff;
  klib::at1(sltn.obs, d.neff) = r;
  klib::at1(d.obs_map, k) = d.neff;
}

FaultTables fault_tables(const DesignTables& dt) {
  if (dt.faults == nullptr) klib::stop(" fault geometry missing from the design tables");
  return {dt.q.params, dt.q.active, dt.categ, dt.categ_s, *dt.faults, dt.q.sites, dt.datum, dt.q.ref_epoch};
}

namespace {

// The site's coordinate parameter c (active index ac) starts the triple that
// the rows read at ac, ac + 1, ac + 2: x, y, z or e, n, u of the same site.
// A site with an incomplete triple, or with e, n, u and x, y, z coordinates
// both, would have its position read from other parameters' states: stop.
void check_coordinate_triple(const SiteQuery& q, int c, int ac, std::ostream& out) {
  const Params& pr = q.params;
  const int ctype = klib::at1(pr.type, c);
  const int nact = static_cast<int>(q.active.param.size());
  // The range test comes first because the loop reads active entries ac to ac + 2. The loop then
  // asks for types ctype, ctype + 1, ctype + 2 under the same eight-character site name.
  bool ok = ac >= 1 && ac + 2 <= nact;
  for (int m = 0; ok && m < 3; ++m) {
    const int p = klib::at1(q.active.param, ac + m);
    ok = klib::at1(pr.type, p) == ctype + m &&
         klib::compare_names(klib::at1(pr.name, p), klib::at1(pr.name, c), 8) == 0;
  }
  if (ok) return;
  std::string site = klib::at1(pr.name, c).substr(0, 8);
  klib::write_free(out, {" coordinate parameters of " + site + " are not one x, y, z or e, n, u triple in the job"});
  klib::stop("");
}

}  // namespace

// False means the site gives no rows. True with c = 0 means that it is used but has no coordinate
// parameter, so site_model takes its position from the site table.
bool site_entry(const DesignTables& dt, int s, double t, int& c) {
  c = 0;
  if (s <= 0) return false;
  int g = dt.group;
  chk_qob_sit(dt.q, s, t, 1, g);
  if (g <= 0) return false;
  chk_qob_sit(dt.q, s, t, 3, c);
  return true;
}

// Looks up all sites of the file ahead of the row loop, in blocks of 16 that may run on several
// threads; 40 sites make parts of 16, 16 and 8. Each part writes only its own slots. A slot holds
// the coordinate parameter, -1 for a site not used, or -2 for a look-up still to be made.
SiteEntries::SiteEntries(const DesignTables& dt, const DesignFile& f, double t)
    : dt_(dt), t_(t), c_(static_cast<std::size_t>(std::max(0, f.nsit)), -2) {
  constexpr int block = 16;
  const int n = static_cast<int>(c_.size()), parts = (n + block - 1) / block;
  // A look-up that fails is made again by get(); any other fault of a part
  // (no memory, say) ends the constructor once the parts are done
  // (run_parts throws it again here).
  klib::blas::run_parts(static_cast<std::size_t>(parts), parts > 1 ? klib::blas::threads() : 1, [&](std::size_t b) {
    const int i0 = static_cast<int>(b) * block, i1 = std::min(n, i0 + block);
    for (int i = i0; i < i1; ++i) {
      try {
        int c = 0;
        c_[static_cast<std::size_t>(i)] = site_entry(dt, f.sites.at(static_cast<std::size_t>(i)), t, c) ? c : -1;
      } catch (const klib::Stop&) {
        c_[static_cast<std::size_t>(i)] = -2;
      } catch (const std::out_of_range&) {
        c_[static_cast<std::size_t>(i)] = -2;
      }
    }
  });
}

bool SiteEntries::get(int i, int s, int& c) const {
  const int e = i >= 1 && i <= static_cast<int>(c_.size()) ? c_[static_cast<std::size_t>(i - 1)] : -2;
  // Repeating a failed look-up here raises its stop in the calling thread, when the row loop
  // reaches that site, as a plain serial loop would.
  if (e == -2) return site_entry(dt_, s, t_, c);
  c = std::max(e, 0);
  return e >= 0;
}

RowBuilder builder(const DesignTables& dt, const DesignFile& f, Sltn& sltn, Design& d) {
  // One index entry per possible observation is set aside for the row counts; the design values
  // get what is left.
  return {d, sltn, dt.index_rows - n_obs(dt, f)};
}

RowBuilder new_design(const DesignTables& dt, const DesignFile& f, Sltn& sltn, Design& d) {
  const int nall = n_obs(dt, f);
  klib::check_capacity(nall, static_cast<long long>(sltn.obs.size()), "sltn", "observations of one file");
  // obs_map needs its full length before any row is closed, since close() writes to it by
  // observation number.
  d = Design{};
  d.obs_map.assign(static_cast<std::size_t>(nall), 0);
  return builder(dt, f, sltn, d);
}

// Gives the position that the rows are linearized about, from one of three sources: the site table
// moved by its velocity over t, the x, y, z states, or the e, n, u states turned into x, y, z.
// Only the last one fills jac.
SiteModel site_model(const DesignTables& dt, int s, int c, double t, std::ostream& out) {
  const SiteQuery& q = dt.q;
  const Sites& sites = q.sites;
  SiteModel m;
  const int ac = active_index(q.active, c);
  if (c > 0) check_coordinate_triple(q, c, ac, out);
  const int ctype = c > 0 ? klib::at1(q.params.type, c) : 0;
  m.enu = c > 0 && ctype != 1;
  if (c == 0) {
    for (int k = 1; k <= 3; ++k)
      klib::at1(m.pos, k) = site_value(sites.xyz, sites.room, k, s) + site_value(sites.vel_xyz, sites.room, k, s) * t;
  } else if (!m.enu) {
    for (int k = 1; k <= 3; ++k) klib::at1(m.pos, k) = state(dt, ac + k - 1);
  } else {
    // East and north states are longitude and latitude in radians times the semi-major axis, so
    // dividing by it gives the angles. East comes first in the state, hence longitude at ac and
    // latitude at ac + 1.
    double lat = state(dt, ac + 1) / dt.datum.semi, lon = state(dt, ac) / dt.datum.semi, h = state(dt, ac + 2);
    double nh = 0.0;
    klib::geoxyz(dt.datum.semi, dt.datum.finv, dt.datum.dx, dt.datum.dy, dt.datum.dz, lat, lon, h, m.pos[0],
                 m.pos[1], m.pos[2], 1, nh);
    m.jac = enu_arc_partials(dt.datum, lat, lon, nh);
  }
  return m;
}

DesignTables design_tables(const Run& run) {
  return {site_query(run),
          run.categ,
          run.categ_s,
          run.banks.influence,
          run.glbp(gp::infl1),
          run.gtable,
          run.clibrary.mas(),
          run.banks.active.x,
          run.erp,
          run.optnbank(opt::group),
          run.iomod(io::utpm) > 0,
          run.iomod(io::soluti) == 2,
          run.optnbank(opt::bit1 + 6) == 1,
          local_i_capacity,
          &run.banks.faults};
}

// Partials of x, y, z by the e, n, u states, stored by rows. The states are angles times the
// semi-major axis and not true arc lengths, so the east and north columns are scaled by arc radius
// over that axis; the up column needs no scaling.
std::array<double, 9> enu_arc_partials(const klib::Datum& datum, double lat, double lon, double nh) {
  std::array<double, 9> j{};
  getjac_st(lon, lat, nh, j, 6, datum);
  const double a = datum.semi, e2 = datum.e2();
  const double s = std::sin(lat);
  // nh is the height plus the prime vertical radius, which is taken off again here.
  const double h = nh - a / std::sqrt(1.0 - e2 * s * s);
  const klib::ArcRadii r = klib::arc_radii(a, e2, lat, h);
  const double east = r.east / a, north = r.north / a;
  for (int r = 0; r < 3; ++r) {
    j[3 * r] *= east;
    j[3 * r + 1] *= north;
  }
  return j;
}

// Observed minus table value minus estimated correction, by kind 1 to 6. All six stay zero when
// the observed values sum to no more than eop_sum_min or there is no pole table. It must run
// before eop_rows, which uses the result and writes over the observations.
std::array<double, 6> eop_residuals(const DesignTables& dt, const DesignFile& f, const Sltn& sltn,
                                    std::ostream& out, bool spherical) {
  std::array<double, 6> e{}, r{};
  const int ne = dt.erp.n_rec, first = 3 * f.nsit + f.nsat;
  double sum = 0.0;
  for (int k = 1; k <= ne; ++k) {
    const int kind = klib::at1(dt.erp.kind, k);
    if (kind < 1 || kind > 6) continue;
    klib::at1(e, kind) = klib::at1(sltn.obs, first + k);
    if (!spherical || kind <= 3) sum += std::abs(klib::at1(e, kind));
  }
  if (ne < 1 || sum <= eop_sum_min || !dt.pole_table) return r;
  const Params& pr = dt.q.params;
  for (int k = 1; k <= 6; ++k) {
    // The table supplies values for kinds 1 to 3 only; the others are compared with the state
    // alone.
    double p = k <= 3 ? klib::at1(dt.erp.pmu, k) : 0.0;
    double v = 0.0;
    const int n0 = dt.categ_s(cat::network), n1 = n0 + dt.categ(cat::network) - 1;
    for (int q = n0; q <= n1; ++q) {
      const int a = active_index(dt.q.active, q);
      if (a < 1 || klib::at1(pr.type, q) != 12 + k) continue;
      // h-files: the state only at the same epoch, without a window test.
      if (spherical ? std::abs(f.step) < 1e-6 : in_net_window(pr, q, f.epoch)) v = state(dt, a);
    }
    klib::at1(r, k) = klib::at1(e, k) - (p + v);
  }
  // A pole residual over the limit falls back to the observed value, and to zero if that is over
  // the limit too. Observed 300 and 200 with residuals summing to 900 gives back 300 and 200.
  if (std::abs(r[0]) + std::abs(r[1]) > pole_limit) {
    const bool wild = std::abs(e[0]) + std::abs(e[1]) > pole_limit;
    r[0] = wild ? 0.0 : e[0];
    r[1] = wild ? 0.0 : e[1];
  }
  if (std::abs(r[2]) > ut_limit) r[2] = std::abs(e[2]) > ut_limit ? 0.0 : e[2];
  if (spherical && dt.erp.pmu[0] == 0.0 && dt.erp.pmu[1] == 0.0 && dt.erp.pmu[2] == 0.0) {
    out << " Obs epoch exceeds table, we set zero pmu residuals\n";
    r.fill(0.0);
  }
  std::vector<klib::Item> items{" observed PMU residual:"};
  for (int k = 1; k <= ne && k <= 6; ++k) items.emplace_back(klib::at1(r, k));
  klib::write_rec(out, "(2x,a23,6f10.4)", items);
  return r;
}

void satellite_rows(const DesignTables& dt, const DesignFile& f, Sltn& sltn, Design& d) {
  if (f.nsat < 1 || dt.categ(cat::satellite) < 1) return;
  RowBuilder b = builder(dt, f, sltn, d);
  for (int i = 1; i <= f.nsat; ++i) {
    const int k = 3 * f.nsit + i;
    const int p = i <= static_cast<int>(f.sat_params.size()) ? klib::at1(f.sat_params, i) : 0;
    const int a = active_index(dt.q.active, p);
    if (a < 1) continue;
    // At zero step the residual is taken against the current state, otherwise against the a priori
    // value.
    const double ref = std::abs(f.step) <= 1e-6 ? state(dt, a) : klib::at1(dt.q.params.apr, p);
    const double y = klib::at1(sltn.obs, k);
    b.open();
    b.add(a, 1.0);
    b.close(k, y - ref);
  }
}

void eop_rows(const DesignTables& dt, const DesignFile& f, const std::array<double, 6>& resid,
              Sltn& sltn, Design& d) {
  if (dt.erp.n_rec < 1 || dt.categ(cat::network) < 1) return;
  RowBuilder b = builder(dt, f, sltn, d);
  const Params& pr = dt.q.params;
  const int n0 = dt.categ_s(cat::network), n1 = n0 + dt.categ(cat::network) - 1;
  for (int k = 1; k <= dt.erp.n_rec; ++k) {
    const int kind = klib::at1(dt.erp.kind, k);
    if (kind < 1 || kind > 6) continue;
    for (int q = n0; q <= n1; ++q) {
      const int a = active_index(dt.q.active, q);
      if (a < 1 || klib::at1(pr.type, q) != 12 + kind || !in_net_window(pr, q, f.epoch)) continue;
      b.open();
      b.add(a, 1.0);
      b.close(3 * f.nsit + f.nsat + k, klib::at1(resid, kind));
      // A record gives at most one row, on the first active parameter of its kind whose window
      // holds the epoch. Without a match no row is opened and the observation drops out.
      break;
    }
  }
}

void eop_param_rows(const DesignTables& dt, const DesignFile& f, Sltn& sltn, Design& d) {
  const int nq = static_cast<int>(f.eop_codes.size());
  if (nq < 1 || dt.erp.n_par < 1) return;
  RowBuilder b = builder(dt, f, sltn, d);
  const Params& pr = dt.q.params;
  const int first = 3 * f.nsit + f.nsat + dt.erp.n_rec;
  for (int j = 1; j <= nq; ++j) {
    // Code 23 splits into kind 3 and number 2, which matches a parameter of type 62 whose name has
    // " 2" or "02" as its seventh and eighth characters.
    const int code = klib::at1(f.eop_codes, j), kind = code % 10, number = (code - kind) / 10;
    for (int q = dt.erp.first; q < dt.erp.first + dt.erp.n_par; ++q) {
      const int a = active_index(dt.q.active, q);
      if (a < 1 || klib::at1(pr.type, q) - 59 != kind) continue;
      const std::string& name = klib::at1(pr.name, q);
      const std::string_view digits = name.size() >= 8 ? std::string_view(name).substr(6, 2) : std::string_view();
      // Stays -1 when the two characters are not a number; a blank is accepted only in front, so "
      // 7" reads as 7 and "7 " does not.
      int num = -1;
      if (digits.size() == 2) {
        const char* s = digits.data();
        const bool d0 = s[0] == ' ' || (s[0] >= '0' && s[0] <= '9');
        const bool d1 = s[1] >= '0' && s[1] <= '9';
        if (d0 && d1) num = (s[0] == ' ' ? 0 : s[0] - '0') * 10 + (s[1] - '0');
      }
      if (num != number) continue;
      const int k = first + j;
      b.open();
      b.add(a, 1.0);
      b.close(k, klib::at1(sltn.obs, k) - state(dt, a));
      break;
    }
  }
}

// Needs the finished obs_map. If observations 1 and 3 of three are kept, packed elements 1, 4 and
// 6 move to places 1, 2 and 3.
void compact_cov(Sltn& sltn, const Design& d, int first_tiny) {
  std::vector<int> old;  // observation number of each effective one
  for (int k = 1; k <= static_cast<int>(d.obs_map.size()); ++k)
    if (klib::at1(d.obs_map, k) > 0) old.push_back(k);
  const auto packed = [](long long i, long long j) { return j * (j - 1) / 2 + i; };  // i <= j
  // The effective numbering keeps the order, so every element moves to the
  // front or stays: copying column by column works in place.
  for (int l = 1; l <= static_cast<int>(old.size()); ++l)
    for (int k = 1; k <= l; ++k) {
      const int ok = klib::at1(old, k), ol = klib::at1(old, l);
      double v = klib::at1(sltn.cov, packed(ok, ol));
      // Only diagonal elements from first_tiny on are raised, so that an earth orientation value
      // given with practically no variance does not enter as an exact one.
      if (k == l && ok >= first_tiny && std::abs(v) < tiny_variance) v = floor_variance;
      klib::at1(sltn.cov, packed(k, l)) = v;
    }
  sltn.n_cov = static_cast<long long>(old.size()) * (static_cast<long long>(old.size()) + 1) / 2;
  sltn.cov.resize(static_cast<std::size_t>(sltn.n_cov));
}

// Collects the partials of coordinate m (1 to 3) of site s by the network, phase and fault
// parameters. The caller needs them twice, as design values and to take the parameters' present
// effect off the residual.
void site_terms(const DesignTables& dt, int s, int c, int m, const std::array<double, 3>& pos, double theta,
                double epoch, const std::array<double, 9>& rot, std::vector<Term>& out) {
  out.clear();
  const SiteQuery& q = dt.q;
  const Params& pr = q.params;
  const double eps = 1.0 / dt.mas_per_rad;
  const int net0 = dt.categ_s(cat::network), net1 = net0 + dt.categ(cat::network) - 1;
  for (int p = net0; p <= net1; ++p) {
    const int a = active_index(q.active, p);
    if (a < 1 || !in_net_window(pr, p, epoch)) continue;
    const int grp = klib::at1(pr.group, p);
    // Group 0 applies to every group.
    if (grp != 0 && grp != dt.group) continue;
    const int ty = klib::at1(pr.type, p);
    if (ty >= 13 && ty <= 15) {
      // A filled record slot takes the parameter out of the coordinate rows; records are dealt
      // with in eop_rows.
      if (klib::at1(dt.erp.kind, ty - 12) >= 1) continue;
      // X takes 13 and 15, Y 14 and 15, Z 13 and 14.
      if ((m == 1 && ty == 14) || (m == 2 && ty == 13) || (m == 3 && ty == 15)) continue;
      const double X = pos[0], Y = pos[1], Z = pos[2];
      const double ct = std::cos(theta), st = std::sin(theta);
      const double rx = st * X - ct * Y, ry = ct * X + st * Y;
      // Rows are X, Y, Z and columns types 13 to 15; eps turns milliarcseconds into radians. With
      // theta = 0, rx is -Y and ry is X, so type 15 moves X by -Y * eps and Y by X * eps.
      const std::array<double, 9> rm = {-Z * eps, 0.0, rx * eps, 0.0, Z * eps, ry * eps, ry * eps, rx * eps, 0.0};
      out.push_back({a, klib::at1(rm, 3 * (m - 1) + ty - 12)});
    } else if (ty >= 19 && ty <= 21) {
      if (ty - 18 == m) out.push_back({a, 1.0});
    } else if (ty == 25) {
      // The scale parameter is in parts per billion, hence the factor on the coordinate.
      out.push_back({a, 1e-9 * klib::at1(pos, m)});
    }
  }
  if (dt.categ(cat::phase) > 0 && !dt.separate) {
    const int ph0 = dt.categ_s(cat::phase), ph1 = ph0 + dt.categ(cat::phase) - 1;
    for (int p = ph0; p <= ph1; ++p) {
      const int a = active_index(q.active, p);
      if (a < 1 || chk_phs_par(dt.infl, dt.n_groups, q.sites, s, p) <= 0) continue;
      // Unlike the network windows, this one includes both ends and is not widened.
      if (epoch < klib::at1(pr.t1, p) || epoch > klib::at1(pr.t2, p)) continue;
      // Types 57 to 59 select columns 1 to 3 of the site's rotation: m = 2 with type 59 reads
      // element 6.
      out.push_back({a, klib::at1(rot, 3 * (m - 1) + klib::at1(pr.type, p) - 56)});
    }
  }
  // Fault slip reaches a site with coordinate parameters through its
  // transition rows; the others take it here, as Cartesian partials.
  if (c == 0 && dt.categ(cat::faults) > 0) {
    const int fa0 = dt.categ_s(cat::faults), fa1 = fa0 + dt.categ(cat::faults) - 1;
    for (int p = fa0; p <= fa1; ++p) {
      const int a = active_index(q.active, p);
      // Faults are counted from 1 within their category, and time runs from the reference epoch.
      if (a >= 1) out.push_back({a, fault_ptl(fault_tables(dt), s, p - fa0 + 1, m, epoch - q.ref_epoch)});
    }
  }
}

void frm_it33(const DesignTables& dt, const DesignFile& f, Sltn& sltn, Design& d, std::ostream& out) {
  RowBuilder b = new_design(dt, f, sltn, d);
  const std::array<double, 6> resid = eop_residuals(dt, f, sltn, out);
  const SiteQuery& q = dt.q;
  const Params& pr = q.params;
  const Sites& sites = q.sites;
  const double t = f.epoch - q.ref_epoch;
  // The rotation angle is used only when the file has at least three records and its third value
  // is not switched off; otherwise it is zero.
  const double theta = dt.erp.n_rec > 2 && !dt.no_ut ? dt.erp.pmu[2] / dt.mas_per_rad : 0.0;
  std::vector<Term> terms;
  const SiteEntries entries(dt, f, t);

  for (int i = 1; i <= f.nsit; ++i) {
    const int s = klib::at1(f.sites, i);
    int c = 0;
    // The numbering uses i, not a running count, so a skipped site leaves three zeros in obs_map
    // and later sites keep their observation numbers.
    if (!entries.get(i, s, c)) continue;
    std::array<double, 9> rot{};
    ext_jac(sites, s, rot, 2);

    // Model position and the partials of the coordinate parameters.
    const SiteModel model = site_model(dt, s, c, t, out);
    const std::array<double, 3>& pos = model.pos;
    const std::array<double, 9>& jac = model.jac;
    const int ac = active_index(q.active, c);
    const int ctype = c > 0 ? klib::at1(pr.type, c) : 0;
    for (int m = 1; m <= 3; ++m) {
      const int k = 3 * (i - 1) + m;
      double y = klib::at1(sltn.obs, k) - klib::at1(pos, m);
      b.open();
      if (c > 0 && ctype == 1) {
        b.add(ac + m - 1, 1.0);
      } else if (c > 0) {
        // Moving east does not change Z, so the third row has no east value.
        if (m <= 2) b.add(ac, klib::at1(jac, 3 * (m - 1) + 1));
        b.add(ac + 1, klib::at1(jac, 3 * (m - 1) + 2));
        b.add(ac + 2, klib::at1(jac, 3 * (m - 1) + 3));
      }
      site_terms(dt, s, c, m, pos, theta, f.epoch, rot, terms);
      for (const Term& e : terms) {
        b.add(e.a, e.v);
        // Together with the model position this makes y the observation minus its full prediction
        // from the current state.
        y -= e.v * state(dt, e.a);
      }
      b.close(k, y);
    }
  }
  satellite_rows(dt, f, sltn, d);
  eop_rows(dt, f, resid, sltn, d);
  eop_param_rows(dt, f, sltn, d);
  d.nval = static_cast<int>(d.rows.idx.size());
  // Runs after all rows are closed, because only then is obs_map final. The floor on variances
  // starts at the first earth orientation record.
  compact_cov(sltn, d, 3 * f.nsit + f.nsat + 1);
  sltn.obs.resize(static_cast<std::size_t>(d.neff));
}

void frm_dsn_mtx(const DesignTables& dt, const DesignFile& f, Sltn& sltn, Design& d, int& flag,
                 std::ostream& out) {
  flag = 0;
  switch (f.type) {
    case 31: case 32: case 33: case 41: case 48: case 49:
      frm_it33(dt, f, sltn, d, out);
      return;
    case 23:
      frm_it23(dt, f, sltn, d);
      return;
    case 45:
      frm_it45(dt, f, sltn, d, out);
      return;
    default:
      // Any other file type gives an empty design with no effective observations, and the old
      // observations and covariance are cleared so they cannot be taken for this file's.
      d = Design{};
      d.obs_map.assign(static_cast<std::size_t>(n_obs(dt, f)), 0);
      sltn.obs.clear();
      sltn.cov.clear();
      sltn.n_cov = 0;
  }
}

}  // namespace morvel
