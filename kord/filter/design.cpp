/*
 * Turns the observations of one block into sparse design rows against the filter's state. A
 * dispatcher picks a builder by block type; the builder collects rows in observation order, marks
 * those to drop, and hands them to a common last step. That step closes the gaps in the
 * observations and their packed covariance in place and writes the column numbers and
 * coefficients. Anything that needs the observations at their places in the block, such as the
 * Earth-orientation corrections, must therefore be read before it. Parts not estimated are moved
 * to the observation side as a reduction.
 */
#include "kord/filter/design.hpp"

#include <cmath>
#include <iostream>
#include <numbers>
#include <vector>

#include "kord/input/getsit.hpp"
#include "kord/input/sidelists.hpp"
#include "lib/datum.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace kord {

using klib::at1;

namespace {

// One candidate row before packing. The element list pairs a state index with its coefficient;
// rows are built for dropped observations too, and only keep decides whether they survive.
struct Row {
  int obs = 0;  // observation row of the block (from 1)
  std::vector<std::pair<int, double>> e;
  bool keep = true;
  // Marks an Earth-orientation row, whose variance finish may replace.
  bool eop = false;
  double reduce = 0.0;  // subtracted from the observation
  bool replace = false;  // the observation becomes `value`
  double value = 0.0;
};

inline std::size_t pk(int i, int j) { return klib::packed_index_sym(i, j); }

// Network column of each of the 14 flags (0 when not selected).
std::array<int, n_net_flags> net_columns(const DesignTables& d) {
  // The network parameters are the last n_net of the state, in flag order. With 100 parameters,
  // n_net = 2 and flags 1 and 4 selected, flag 1 gets column 99 and flag 4 column 100.
  std::array<int, n_net_flags> col{};
  if (d.addp.n_net <= 0) return col;
  int c = d.live.n_live - d.addp.n_net;
  for (int f = 1; f <= n_net_flags; ++f)
    if (at1(d.addp.flag, f) > 0) at1(col, f) = ++c;
  return col;
}

bool estimated(const DesignTables& d, int s, int c) { return d.live.site_slot(s, c) > 0; }

// Current value of component c (1..6) of site s: the state when estimated,
// else the apriori value carried dt years.
double current(const DesignTables& d, int s, int c, double dt) {
  // dt acts only on apriori positions; an estimated component is taken from the state as it
  // stands, which must already refer to the block epoch.
  if (const int p = d.live.site_slot(s, c); p > 0) return at1(d.snrm.x, p);
  const auto& sd = d.sited;
  switch (c) {
    case 1: return at1(sd.x, s) + dt * at1(sd.vx, s);
    case 2: return at1(sd.y, s) + dt * at1(sd.vy, s);
    case 3: return at1(sd.z, s) + dt * at1(sd.vz, s);
    case 4: return at1(sd.vx, s);
    case 5: return at1(sd.vy, s);
    default: return at1(sd.vz, s);
  }
}

// Cartesian component i of local axis k of site s.
double rot(const DesignTables& d, int s, int k, int i) {
  return at1(d.pjac.r, s)[static_cast<std::size_t>(3 * (i - 1) + k - 1)];
}

// Network entries of coordinate row i (1..3) for position (or difference) x.
void network_entries(const DesignTables& d, const std::array<int, n_net_flags>& col, int i,
                     const std::array<double, 3>& x, bool centre, Row& row) {
  // The rotation partials go into the coordinate rows only when the block has no extra entries;
  // otherwise the rotations are tied by eop_rows. They are per milliarcsecond, hence the division
  // by rho. With a zero third orientation value, row 1 has -z/rho for flag 1 and -y/rho for flag
  // 3. Partials up to 1e-8 are left out.
  if (d.erp.n_extra == 0) {
    const double rho = d.clibrary.rad2mas();
    const double th = d.erp.v[2] / rho, s = std::sin(th), c = std::cos(th);
    std::array<double, 3> part{};
    if (i == 1) part = {-x[2] / rho, 0.0, (s * x[0] - c * x[1]) / rho};
    if (i == 2) part = {0.0, x[2] / rho, (s * x[1] + c * x[0]) / rho};
    if (i == 3) part = {(s * x[1] + c * x[0]) / rho, (s * x[0] - c * x[1]) / rho, 0.0};
    for (int f = 1; f <= 3; ++f)
      if (at1(col, f) > 0 && std::abs(at1(part, f)) > 1e-8) row.e.push_back({at1(col, f), at1(part, f)});
  }
  // A common translation cancels in a difference of two sites, so callers with differences pass
  // centre as false.
  if (centre && at1(col, 3 + i) > 0) row.e.push_back({at1(col, 3 + i), 1.0});
  // The scale parameter is in units of 1e-8: a coordinate of 6000000 gives the coefficient 0.06.
  if (at1(col, 7) > 0) row.e.push_back({at1(col, 7), 1e-8 * at1(x, i)});
}

// Earth-orientation corrections c(1..6) of the block's extra entries, which
// stand after the first `first` observations; printed when formed.
std::array<double, 6> eop_corrections(const DesignTables& d, int type, int first) {
  std::array<double, 6> o{}, c{};
  const int ne = d.erp.n_extra;
  auto kind_of = [&](int j) {
    const int k = at1(d.erp.kind, j);
    return (type == 31 || type == 33) ? k : (k > 0 ? k : j);
  };
  // Values are sorted by kind, so the entries may stand in any order in the block; kinds outside 1
  // to 6 are ignored.
  for (int j = 1; j <= ne; ++j)
    if (const int k = kind_of(j); k >= 1 && k <= 6) at1(o, k) = at1(d.sltn.obs, first + j);
  // When the first three observed values are nearly zero together, or the switch is off, the
  // corrections stay 0 and nothing is printed.
  if (std::abs(o[0]) + std::abs(o[1]) + std::abs(o[2]) > 0.1 && d.iomod(io::utpm) > 0) {
    for (int j = 1; j <= ne; ++j)
      if (const int k = kind_of(j); k >= 1 && k <= 6) at1(c, k) = at1(o, k) - at1(d.erp.v, k);
    // A correction too large to be believed is replaced by the observed value itself, in case that
    // is already a correction, and by 0 if it is too large as well. Observed 100 and 40 against
    // held -200 and 0 give 300 and 40, a sum of 340; the observed sum of 140 passes, so 100 and 40
    // are used.
    if (std::abs(c[0]) + std::abs(c[1]) > 150.0) {
      c[0] = o[0];
      c[1] = o[1];
      if (std::abs(o[0]) + std::abs(o[1]) > 150.0) c[0] = c[1] = 0.0;
    }
    // The same fallback for the third value, with its own limit: an observed 1500 against 0 ends
    // as 0.
    if (std::abs(c[2]) > 1000.0) c[2] = std::abs(o[2]) > 1000.0 ? 0.0 : o[2];
    if (type == 31 || type == 33) {
      std::string fmt = "(2x,a26," + std::to_string(std::max(ne, 1)) + "f10.4)";
      static const std::string label = " observed PMU correction :";
      std::vector<klib::Item> out{klib::Item(label)};
      for (int j = 1; j <= ne; ++j) {
        const int k = kind_of(j);
        out.push_back(klib::Item(k >= 1 && k <= 6 ? at1(c, k) : 0.0));
      }
      klib::write_rec(d.out, fmt, std::span<const klib::Item>(out));
    } else {
      klib::write_rec(d.out, "(2x,a26,3f10.4)",
                      {std::string(" observed PMU correction :"), c[0], c[1], c[2]});
    }
  }
  return c;
}

// Earth-orientation rows after the site rows (network parameters estimated and
// the block has extra entries): one per extra entry whose kind's flag is
// selected, its observation the kind's correction. Rows of unselected kinds
// are dropped.
void eop_rows(const DesignTables& d, int type, int first, const std::array<double, 6>& c,
              const std::array<int, n_net_flags>& col, std::vector<Row>& rows) {
  for (int j = 1; j <= d.erp.n_extra; ++j) {
    Row r;
    r.obs = first + j;
    r.eop = true;
    int k = at1(d.erp.kind, j);
    if (!(type == 31 || type == 33) && k == 0) k = j;
    // Kinds 1 to 3 use the flags of the same number and kinds 4 to 6 use flags 8 to 10, because
    // flags 4 to 7 are the translations and the scale.
    const int flag = k >= 1 && k <= 3 ? k : (k >= 4 && k <= 6 ? k + 4 : 0);  // x y z, X Y Z
    r.keep = d.addp.n_net > 0 && flag > 0 && at1(col, flag) > 0;
    if (r.keep) {
      r.e.push_back({at1(col, flag), 1.0});
      // The row observes the correction, not the raw entry, since the parameter itself is an
      // adjustment.
      r.replace = true;
      r.value = at1(c, k);
    }
    rows.push_back(std::move(r));
  }
}

}  // namespace

// Checks a running element count against the packed position of element (place, neff): for column
// 3, place 2 it expects 3 + 2 = 5. A mismatch is only printed and returned; finish carries on
// regardless.
bool packing_consistent(std::ostream& out, long long running, int neff, int place) {
  const long long expected = static_cast<long long>(neff) * (neff - 1) / 2 + place;
  if (running == expected) return true;
  klib::write_free(out, {"inconsistency:", running, neff, place});
  return false;
}

namespace {

// Keeps the rows marked, moves their observations and covariance forward in
// sltn and writes the index rows.
void finish(DesignTables& d, int type, std::vector<Row>& rows, int& neff, int& nele) {
  // Sizes are counted in a first pass, so that the capacity checks stop an oversized block before
  // any table is written.
  int nkeep = 0;
  long long nent = 0;
  for (const auto& r : rows)
    if (r.keep) {
      ++nkeep;
      nent += static_cast<long long>(r.e.size());
    }
  klib::check_capacity(nkeep, max_design_rows, "design rows", "rows");
  klib::check_capacity(nent, static_cast<long long>(d.idxpr.col.size()), "design-row columns", "column numbers");
  klib::check_capacity(nent, static_cast<long long>(d.aprmx.v.size()), "design values", "values");
  const double floor = (type == 31 || type == 33) ? 1e-16 : 1e-6;
  auto& obs = d.sltn.obs;
  auto& cov = d.sltn.cov;
  int m = 0, k = 0;
  long long running = 0;  // kept covariance elements so far
  // Rows must come in ascending observation number. A kept element then never moves to a later
  // place than it came from, and no source is overwritten before it is read. Keeping observations
  // 1 and 3 copies obs(3) to obs(2), cov(1,3) to cov(1,2) and cov(3,3) to cov(2,2).
  for (const auto& r : rows) {
    if (!r.keep) continue;
    ++m;
    // Row m of the kept block takes row r.obs (r.obs >= m: moving forward).
    at1(obs, m) = (r.replace ? r.value : at1(obs, r.obs)) - r.reduce;
    int l = 0;
    for (const auto& q : rows) {
      if (!q.keep) continue;
      ++l;
      if (l > m) break;
      packing_consistent(d.out, ++running, m, l);
      cov[pk(l, m)] = cov[pk(q.obs, r.obs)];
    }
    // An Earth-orientation variance below the floor would hold the parameter almost rigidly, so it
    // becomes a loose 100. The floor is much lower for types 31 and 33.
    if (r.eop && cov[pk(m, m)] < floor) cov[pk(m, m)] = 100.0;
    // The count is what later splits the two flat lists into rows, so columns and values must be
    // written in the same order.
    at1(d.idxpr.count, m) = static_cast<int>(r.e.size());
    for (const auto& [c, v] : r.e) {
      d.idxpr.col[static_cast<std::size_t>(k)] = c;
      d.aprmx.v[static_cast<std::size_t>(k)] = v;
      ++k;
    }
  }
  neff = m;
  nele = k;
}

// Coordinate rows of site s (observations first+1..first+3).
void coordinate_rows(const DesignTables& d, const std::array<int, n_net_flags>& col, bool network, int s, double dt,
                     int first, std::vector<Row>& rows) {
  std::array<double, 3> x{};
  for (int i = 1; i <= 3; ++i) at1(x, i) = current(d, s, i, dt);
  // The group is looked up at the block epoch, so a site may belong to different groups in
  // different blocks; 0 means none.
  const int pc = d.phs_group && d.phsc1.n_group > 0 ? d.phs_group(s, d.scode.rtime + dt) : 0;
  // The group parameters follow the site, coseismic and postseismic ones, three per group. With
  // pbase = 90, group 2 has columns 94 to 96; rot turns its local components into the Cartesian
  // row.
  const int pbase = d.live.n_site_par + d.addp.n_cosei + d.addp.n_post;
  for (int i = 1; i <= 3; ++i) {
    Row r;
    r.obs = first + i;
    if (estimated(d, s, i)) r.e.push_back({d.live.site_slot(s, i), 1.0});
    else r.reduce = at1(x, i);  // held at its apriori value
    if (network) network_entries(d, col, i, x, true, r);
    if (pc > 0)
      for (int k = 1; k <= 3; ++k) r.e.push_back({pbase + 3 * (pc - 1) + k, rot(d, s, k, i)});
    rows.push_back(std::move(r));
  }
}

// Unlike a position, a velocity component that is not estimated drops its row instead of being
// reduced by the apriori value.
void velocity_rows(const DesignTables& d, int s, int first, std::vector<Row>& rows) {
  for (int i = 1; i <= 3; ++i) {
    Row r;
    r.obs = first + i;
    r.keep = estimated(d, s, 3 + i);
    if (r.keep) r.e.push_back({d.live.site_slot(s, 3 + i), 1.0});
    rows.push_back(std::move(r));
  }
}

// A site number below 1 counts as not effective. The builders pass its absolute value to the
// tables and then unmark the rows.
bool site_effective(const DesignTables& d, int s) { return s >= 1 && d.live.eff(s) > 0; }

}  // namespace

DesignTables design_tables(Run& run, DesignValues& aprmx, std::ostream& out) {
  DesignTables d{run.live,  run.addp,     run.phsc1, run.seasonal, run.snrm, run.sited, run.pjac,  run.scode,
                 run.clibrary, run.iomod, run.erp,   run.sltn,     run.idxpr, aprmx,    out,      0,        {}};
  // The callback holds references into run, so run must outlive the returned tables.
  d.phs_group = [&phsc1 = run.phsc1, &phsc2 = run.phsc2](int s, double epoch) {
    return chk_phs_sit(phsc1, phsc2, s, epoch);
  };
  return d;
}

void frm_dsn_mtx(DesignTables& d, int type, int n, double dt, std::span<const int> sites, int& neff, int& nele,
                 int& ill) {
  ill = 0;
  neff = 0;
  nele = 0;
  const int e = d.erp.n_extra;
  // Upper bound of the network elements in one coordinate row: each selected rotation, one
  // translation (a row sees just its own axis) and the scale. Flags 1, 2, 5 and 7 give 4 without
  // extra entries. With extra entries rotations do not count, so a block with rotation flags alone
  // gets 0 and the builders skip the network part.
  int bound = 0;
  if (e == 0)
    for (int f = 1; f <= 3; ++f) bound += at1(d.addp.flag, f) > 0 ? 1 : 0;
  if (at1(d.addp.flag, 4) > 0 || at1(d.addp.flag, 5) > 0 || at1(d.addp.flag, 6) > 0) ++bound;
  if (at1(d.addp.flag, 7) > 0) ++bound;
  switch (type) {
    case 31:
    case 33: frm_it33(d, bound, n, dt, sites, neff, nele); break;
    case 34: frm_it34(d, n, dt, sites, neff, nele); break;
    case 35: frm_it35(d, bound, n, dt, sites, neff, nele); break;
    case 37: frm_it37(d, bound, n, dt, sites, neff, nele); break;
    case 331: frm_it31(d, bound, n, dt, sites, neff, nele); break;
    default: break;  // 36 and the classic types: no rows here
  }
}

void frm_it33(DesignTables& d, int bound, int n, double dt, std::span<const int> sites, int& neff, int& nele) {
  const int type = 33;
  const auto col = net_columns(d);
  const bool network = d.iframe == 1 && bound > 0;
  // Has to run before finish, which moves the observations these values are read from.
  const auto c = eop_corrections(d, type, 3 * n);
  // Without network parameters eop_rows drops its rows, so the first three corrections are stored
  // in the orientation table instead.
  if (d.erp.n_extra > 0 && d.addp.n_net <= 0)
    for (int k = 1; k <= 3; ++k) at1(d.erp.v, 6 + k) = at1(c, k);
  std::vector<Row> rows;
  for (int i = 1; i <= n; ++i) {
    const int s = sites[static_cast<std::size_t>(i - 1)];
    const auto before = rows.size();
    coordinate_rows(d, col, network, std::abs(s), dt, 3 * (i - 1), rows);
    if (!site_effective(d, s))
      for (auto r = before; r < rows.size(); ++r) rows[r].keep = false;
  }
  eop_rows(d, type, 3 * n, c, col, rows);
  finish(d, type, rows, neff, nele);
}

// Velocity-only blocks: three observations per site, with no network part, extra entries or epoch
// shift.
void frm_it34(DesignTables& d, int n, double, std::span<const int> sites, int& neff, int& nele) {
  std::vector<Row> rows;
  for (int i = 1; i <= n; ++i) {
    const int s = sites[static_cast<std::size_t>(i - 1)];
    const auto before = rows.size();
    velocity_rows(d, std::abs(s), 3 * (i - 1), rows);
    if (!site_effective(d, s))
      for (auto r = before; r < rows.size(); ++r) rows[r].keep = false;
  }
  finish(d, 34, rows, neff, nele);
}

// Six observations per site, position before velocity: site 2 has positions at 7 to 9 and
// velocities at 10 to 12, and the extra entries start after 6n. This order keeps the rows
// ascending for finish.
void frm_it35(DesignTables& d, int bound, int n, double dt, std::span<const int> sites, int& neff, int& nele) {
  const auto col = net_columns(d);
  const bool network = d.iframe == 1 && bound > 0;
  const auto c = eop_corrections(d, 35, 6 * n);
  std::vector<Row> rows;
  for (int i = 1; i <= n; ++i) {
    const int s = sites[static_cast<std::size_t>(i - 1)];
    const auto before = rows.size();
    coordinate_rows(d, col, network, std::abs(s), dt, 6 * (i - 1), rows);
    velocity_rows(d, std::abs(s), 6 * (i - 1) + 3, rows);
    if (!site_effective(d, s))
      for (auto r = before; r < rows.size(); ++r) rows[r].keep = false;
  }
  eop_rows(d, 35, 6 * n, c, col, rows);
  finish(d, 35, rows, neff, nele);
}

// Each triple of observations is the position of the first site of a pair minus that of the
// second. A pair is dropped whole unless both sites are effective.
void frm_it37(DesignTables& d, int bound, int n, double dt, std::span<const int> sites, int& neff, int& nele) {
  const auto col = net_columns(d);
  const bool network = d.iframe == 1 && bound > 0;
  const auto c = eop_corrections(d, 37, 3 * n);
  const int pbase = d.live.n_site_par + d.addp.n_cosei + d.addp.n_post;
  const double epoch = d.scode.rtime + dt;
  std::vector<Row> rows;
  for (int i = 1; i <= n; ++i) {
    const int s1 = sites[static_cast<std::size_t>(2 * i - 2)], s2 = sites[static_cast<std::size_t>(2 * i - 1)];
    const bool both = site_effective(d, s1) && site_effective(d, s2);
    const int a = std::abs(s1), b = std::abs(s2);
    std::array<double, 3> x{};
    for (int k = 1; k <= 3; ++k) at1(x, k) = current(d, a, k, dt) - current(d, b, k, dt);
    const int pc1 = both && d.phs_group && d.phsc1.n_group > 0 ? d.phs_group(a, epoch) : 0;
    const int pc2 = both && d.phs_group && d.phsc1.n_group > 0 ? d.phs_group(b, epoch) : 0;
    for (int k = 1; k <= 3; ++k) {
      Row r;
      r.obs = 3 * (i - 1) + k;
      r.keep = both;
      if (both) {
        if (estimated(d, a, k)) r.e.push_back({d.live.site_slot(a, k), 1.0});
        else r.reduce += current(d, a, k, dt);
        // A held site moves to the observation side with its sign: if the second is held at 100
        // and the observed difference is 5, reduce is -100 and the observation becomes 105, the
        // first site's coordinate.
        if (estimated(d, b, k)) r.e.push_back({d.live.site_slot(b, k), -1.0});
        else r.reduce -= current(d, b, k, dt);
        if (network) network_entries(d, col, k, x, false, r);
        // Both sites add their own group's terms, the second with opposite sign, each through its
        // own local axes.
        if (pc1 > 0)
          for (int j = 1; j <= 3; ++j) r.e.push_back({pbase + 3 * (pc1 - 1) + j, rot(d, a, j, k)});
        if (pc2 > 0)
          for (int j = 1; j <= 3; ++j) r.e.push_back({pbase + 3 * (pc2 - 1) + j, -rot(d, b, j, k)});
      }
      rows.push_back(std::move(r));
    }
  }
  eop_rows(d, 37, 3 * n, c, col, rows);
  finish(d, 37, rows, neff, nele);
}

// Spherical coordinates (latitude, longitude, radius): rows on the position at
// the block epoch, linearised at the current state, so that the observation
// minus the row times the state is the innovation against it.
void frm_it31(DesignTables& d, int, int n, double dt, std::span<const int> sites, int& neff, int& nele) {
  eop_corrections(d, 331, 3 * n);
  std::vector<Row> rows;
  for (int i = 1; i <= n; ++i) {
    const int s = std::abs(sites[static_cast<std::size_t>(i - 1)]);
    const bool eff = site_effective(d, sites[static_cast<std::size_t>(i - 1)]);
    std::array<double, 3> x{};
    for (int k = 1; k <= 3; ++k) at1(x, k) = current(d, s, k, dt);
    double lat = 0, lon = 0, rad = 0;
    klib::sphxyz(lat, lon, rad, x[0], x[1], x[2], 2);
    std::array<double, 9> jac{};  // columns: d(lon), d(lat), d(r) / d(x, y, z)
    getjac(lon, lat, rad, jac, 1);
    const int first = 3 * (i - 1);
    // Puts the computed longitude on the same turn as a negative observed one: 6.0 becomes about
    // -0.283. Otherwise the innovation would be off by a full turn; the derivatives are not
    // affected.
    if (at1(d.sltn.obs, first + 2) < 0.0) lon -= 2.0 * std::numbers::pi;
    const std::array<double, 3> computed = {lat, lon, rad};
    // The Jacobian lists longitude first while the observations list latitude first, so the first
    // row reads Jacobian column 2.
    const std::array<int, 3> column = {2, 1, 3};  // latitude, longitude, radius
    for (int k = 1; k <= 3; ++k) {
      Row r;
      r.obs = first + k;
      r.keep = eff;
      double lin = 0.0;  // the row times the current state
      for (int c = 1; c <= 3; ++c) {
        const double v = jac[static_cast<std::size_t>(3 * (at1(column, k) - 1) + c - 1)];
        // A component that is not estimated gets no coefficient; its apriori value still acts
        // through the computed coordinates.
        if (estimated(d, s, c)) {
          r.e.push_back({d.live.site_slot(s, c), v});
          lin += v * at1(x, c);
        }
      }
      // With 0.52 observed, 0.50 computed and lin = 0.03, reduce is 0.47 and the observation
      // becomes 0.05; taking off the row times the state leaves 0.02, the observed minus the
      // computed value.
      r.reduce = at1(computed, k) - lin;
      rows.push_back(std::move(r));
    }
  }
  finish(d, 331, rows, neff, nele);
}

}  // namespace kord
