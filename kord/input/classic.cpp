/*
 * Turns the records of a classic block into linearised rows for the measurement update, three for
 * each accepted record. read_obs_block empties run.classic, then takes the records in turn: a
 * reader fills a ClassicRecord and sets dt, and filln_block forms observed minus computed, weights
 * it and appends the rows with their covariance. A record is turned down before chi2 or
 * run.classic is touched, so a rejected one leaves no trace in either. Site numbers count from 1,
 * with 0 for a site not found. The site list, a priori coordinates and index table must be in
 * place before a block is read.
 */
#include "kord/input/classic.hpp"

#include <cmath>
#include <iostream>
#include <map>
#include <string>

#include "lib/cholesky.hpp"
#include "lib/datum.hpp"
#include "lib/enu.hpp"
#include "lib/index.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace kord {

namespace {

using M3 = std::array<std::array<double, 3>, 3>;  // [row][column]

M3 identity() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

M3 scaled(const M3& m, double f) {
  M3 r = m;
  for (auto& row : r)
    for (double& v : row) v *= f;
  return r;
}

// End of file is fatal here, because the caller loops over a fixed record count and this function
// has no other way to report a missing record.
std::string read_line(klib::QobsReader& qr, int type) {
  std::string line;
  if (!qr.records().getline(line))
    qr.fail(" end of file in a classic block of type " + std::to_string(type) + ": a record is missing");
  return line;  // read as words, whole
}

// Values and sigmas alternate on the line, so the targets interleave rec.u and rec.sig; reordering
// them would swap numbers without an error. The range checks follow the count check, so they see
// fields that were really read.
void read_numbers(klib::QobsReader& qr, const std::string& line, ClassicRecord& rec) {
  std::size_t got = 0;
  const klib::In items[10] = {klib::In(rec.t),      klib::In(rec.u[0]),   klib::In(rec.sig[0]), klib::In(rec.u[1]),
                              klib::In(rec.sig[1]), klib::In(rec.u[2]),   klib::In(rec.sig[2]), klib::In(rec.rho[0]),
                              klib::In(rec.rho[1]), klib::In(rec.rho[2])};
  const auto r = klib::read_free(line, std::span<const klib::In>(items, 10), &got);
  if (!r.ok() || got < 10) qr.fail(" classic record needs ten numbers before the site name");
  klib::RecordReader& rr = qr.records();
  klib::checked_value(rec.t, klib::Quantity::epoch, rr, "the epoch");
  klib::checked_values(rec.u, klib::Quantity::coordinate, rr.name(), rr.line_number(), "a value");
  klib::checked_values(rec.sig, klib::Quantity::sigma, rr.name(), rr.line_number(), "a sigma");
  klib::checked_values(rec.rho, klib::Quantity::correlation, rr.name(), rr.line_number(), "a correlation");
}

// A longer word is cut to 8 characters before it is compared with the site list: STATION_A01 is
// looked up as STATION_.
std::string name_word(const std::string& line, int w) {
  std::string word;
  klib::lift_arg(line, word, w);
  if (word.size() > 8) word.resize(8);
  return word;
}

// A blank name returns 0 before match_name is asked, so it cannot match through a zero-length
// comparison. The search covers the first nsite names of the table, and len goes back for the
// callers' mismatch lines.
int find_listed(const Run& run, const std::string& name, int& len) {
  len = klib::nblen(name);
  if (len <= 0) return 0;
  const int n = run.glbp.nsite();
  return klib::match_name(n, len, std::span<const std::string>(run.scode.name.data(), static_cast<std::size_t>(n)),
                          name);
}

}  // namespace

// Both sites are carried to dt with their a priori velocities before the difference is taken.
// Swapping i and j gives the same length.
double baslen(const Sited& s, int i, int j, double dt) {
  const double dx = (klib::at1(s.x, j) + dt * klib::at1(s.vx, j)) - (klib::at1(s.x, i) + dt * klib::at1(s.vx, i));
  const double dy = (klib::at1(s.y, j) + dt * klib::at1(s.vy, j)) - (klib::at1(s.y, i) + dt * klib::at1(s.vy, i));
  const double dz = (klib::at1(s.z, j) + dt * klib::at1(s.vz, j)) - (klib::at1(s.z, i) + dt * klib::at1(s.vz, i));
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void chk_quake_list(const EventTables& ev, int site, double dt, std::vector<int>& entries,
                    std::vector<double>& factors) {
  entries.clear();
  factors.clear();
  const auto& q = ev.quake;
  for (int c = 1; c <= q.n_entry; ++c) {
    if (klib::at1(q.entry_site, c) != site) continue;
    int j = 1;  // the earthquake entry c belongs to
    // The last earthquake whose first entry is not beyond c wins, which relies on first_entry
    // ascending. With first entries 1 and 3, entry 2 belongs to earthquake 1 and entry 3 to
    // earthquake 2.
    for (int k = 1; k <= q.n_quake; ++k)
      if (klib::at1(q.first_entry, k) <= c) j = k;
    const double e = klib::at1(ev.quake2.epoch, j) - ev.rtime;
    // Both sides are years from the reference epoch. An earthquake at 5.001 still counts for a
    // record at dt = 5.000, since 4.9995 <= 5.000; one at 5.002 does not.
    if (e - 0.0015 <= dt) {
      entries.push_back(c);
      factors.push_back(1.0);
    }
  }
}

void add_quake_c(const EventTables& ev, int site1, int site2, double dt, std::vector<int>& index,
                 std::vector<double>& coef) {
  const int n = ev.nsite;
  std::vector<int> ent;
  std::vector<double> fac;
  for (int side = 0; side < 2; ++side) {
    chk_quake_list(ev, side == 0 ? site1 : site2, dt, ent, fac);
    const double sign = side == 0 ? -1.0 : 1.0;
    for (std::size_t m = 0; m < ent.size(); ++m)
      for (int k = 2; k >= 0; --k) {
        // k runs down so that the indices ascend: with n = 10 and entry 4 they are 70, 71, 72.
        // filln_block relies on these runs of three.
        index.push_back(6 * n + 3 * ent[m] - k);
        coef.push_back(sign * fac[m]);
      }
  }
}

void rd_it2124(Run& run, klib::QobsReader& qr, int type, double& dt, ClassicRecord& rec) {
  const std::string line = read_line(qr, type);
  read_numbers(qr, line, rec);
  rec.name1 = name_word(line, 11);
  rec.name2.clear();
  int len = 0;
  rec.site1 = find_listed(run, rec.name1, len);
  rec.site2 = 0;
  // After a mismatch dt keeps its earlier value and the sigmas stay unscaled; filln_block then
  // turns the record down without using either.
  if (rec.site1 <= 0) {
    klib::write_free(std::cout, {" mismatch site name at RD_IT2124: ", rec.name1, " ", len, rec.site1});
    return;
  }
  dt = rec.t - run.scode.rtime;
  // The sigmas of these types come in mm or mm/yr and go to metres here, to match the residuals
  // formed in filln_block.
  for (double& s : rec.sig) s *= 0.001;
}

void rd_it2530(Run& run, klib::QobsReader& qr, int type, double& dt, ClassicRecord& rec) {
  const std::string line = read_line(qr, type);
  read_numbers(qr, line, rec);
  rec.name1 = name_word(line, 11);
  rec.name2 = name_word(line, 12);
  int len = 0;
  rec.site1 = find_listed(run, rec.name1, len);
  // The second name is searched after the first has been found, so the len printed below belongs
  // to the last name searched.
  rec.site2 = rec.site1 > 0 ? find_listed(run, rec.name2, len) : 0;
  if (rec.site1 <= 0 || rec.site2 <= 0) {
    klib::write_free(std::cout, {" mismatch site name at RD_IT2530: ", rec.name1, " ", rec.name2, len, rec.site1,
                                 rec.site2});
    return;
  }
  dt = rec.t - run.scode.rtime;
  const double l = baslen(run.sited, rec.site1, rec.site2, dt);
  // The sigmas grow with the baseline length in metres: at 100 km, 1e-10 * l * l is 1 and they are
  // multiplied by 1.414; at 1 km the factor is practically 1.
  const double f = std::sqrt(1.0 + 1e-10 * l * l);
  for (double& s : rec.sig) s *= f;
}

void filln_block(Run& run, int type, const ClassicRecord& rec, double dt, int ib, std::array<double, 3>& omc,
                 int& ill) {
  omc = {0.0, 0.0, 0.0};
  ill = 0;
  // The type is tested before the sites, so an unhandled type gives ill = 1 even when its site
  // name is unknown too.
  const bool handled = type == 21 || type == 22 || type == 24 || type == 25 || type == 27 || type == 28;
  if (!handled) {
    if (run.iomod(io::deform) <= 0) {
      const std::string n1 = klib::pad(rec.name1, 8);
      const std::string n2 = rec.site2 > 0 ? klib::pad(rec.name2, 8) : std::string(8, ' ');
      klib::write_rec(std::cout,
                      "(' FILLN: outlier at obs. # ',I4,' type ',I3,1X,A8,'(',I4,') to ',A8,'(',I4,')',"
                      "' obs = ',F20.4,' omc = ',1P,G12.4)",
                      {ib, type, n1, rec.site1, n2, rec.site2, rec.u[0], omc[0]});
    }
    ill = 1;
    return;
  }
  const bool two = type >= 25;
  if (rec.site1 <= 0 || (two && rec.site2 <= 0)) {
    ill = 2;  // the reader has reported the unknown name
    return;
  }

  // Covariance and weight.
  const auto& sg = rec.sig;
  // Upper triangle packed by columns: 11, 12, 22, 13, 23, 33. Element (i, j) with i <= j, from 0,
  // sits at i + j(j+1)/2, so (1, 2) is at 4. The correlations come as 12, 13, 23, which is why
  // rho[1] stands after sg[1] squared.
  std::array<double, 6> c{sg[0] * sg[0],          rec.rho[0] * sg[0] * sg[1], sg[1] * sg[1],
                          rec.rho[1] * sg[0] * sg[2], rec.rho[2] * sg[1] * sg[2], sg[2] * sg[2]};
  // w is inverted in place to become the weight, while c stays the covariance that is stored with
  // the rows.
  std::array<double, 6> w = c;
  int ierr = 0;
  klib::cholsk(w, {}, 1, 3, ierr);
  if (ierr != 0) {
    klib::write_free(std::cout, {" FILLN: covariance not positive definite, record left out at obs. #", ib});
    ill = 2;
    return;
  }

  const int n = run.glbp.nsite();
  const auto& sd = run.sited;
  const int s1 = rec.site1, s2 = rec.site2;
  // Design: column blocks (first fixed parameter number, 3 x 3 coefficients).
  std::vector<std::pair<int, M3>> blocks;
  std::array<double, 3> l{};
  auto site_par = [](int s, int first) { return 6 * (s - 1) + first; };
  auto apr_pos = [&](int s, double t) -> std::array<double, 3> {
    return {klib::at1(sd.x, s) + t * klib::at1(sd.vx, s), klib::at1(sd.y, s) + t * klib::at1(sd.vy, s), klib::at1(sd.z, s) + t * klib::at1(sd.vz, s)};
  };
  switch (type) {
    case 21: {
      const auto p = apr_pos(s1, dt);
      for (int k = 0; k < 3; ++k) l[k] = rec.u[k] - p[k];
      blocks.push_back({site_par(s1, 1), identity()});
      blocks.push_back({site_par(s1, 4), scaled(identity(), dt)});
      break;
    }
    case 22: {
      const double v[3] = {klib::at1(sd.vx, s1), klib::at1(sd.vy, s1), klib::at1(sd.vz, s1)};
      // The record is in mm/yr and the a priori velocity in m/yr; the residual ends in m/yr like
      // the scaled sigmas.
      for (int k = 0; k < 3; ++k) l[k] = 0.001 * (rec.u[k] - 1000.0 * v[k]);
      blocks.push_back({site_par(s1, 4), identity()});
      break;
    }
    case 24: {
      const auto& cd = run.coord;
      // The order east, north, up must agree with the rows of enu_rotation and with the order of
      // the record's values; type 28 below uses north, east, up instead.
      const double v[3] = {klib::at1(cd.ve, s1), klib::at1(cd.vn, s1), klib::at1(cd.vu, s1)};
      for (int k = 0; k < 3; ++k) l[k] = 0.001 * rec.u[k] - v[k];
      blocks.push_back({site_par(s1, 4), klib::enu_rotation(klib::at1(cd.lat, s1), klib::at1(cd.lon, s1))});
      break;
    }
    case 25:
    case 27: {
      const auto p1 = apr_pos(s1, dt), p2 = apr_pos(s2, dt);
      std::array<double, 3> d{p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
      M3 r = identity();
      if (type == 27) {
        double lat = 0, lon = 0, rad = 0, x = klib::at1(sd.x, s1), y = klib::at1(sd.y, s1), z = klib::at1(sd.z, s1);
        // The local frame is taken at site 1's a priori position at the reference epoch, without
        // the motion over dt. The same r serves the blocks of both sites and the jumps, so all
        // columns share the frame of d.
        klib::sphxyz(lat, lon, rad, x, y, z, 2);
        r = klib::enu_rotation(lat, lon);
        std::array<double, 3> rd{};
        for (int i = 0; i < 3; ++i) rd[i] = r[i][0] * d[0] + r[i][1] * d[1] + r[i][2] * d[2];
        d = rd;
      }
      for (int k = 0; k < 3; ++k) l[k] = rec.u[k] - d[k];
      blocks.push_back({site_par(s1, 1), scaled(r, -1.0)});
      blocks.push_back({site_par(s1, 4), scaled(r, -dt)});
      blocks.push_back({site_par(s2, 1), r});
      blocks.push_back({site_par(s2, 4), scaled(r, dt)});
      if (run.iomod(io::co_seis) > 0 && run.quake.n_entry > 0) {
        std::vector<int> idx;
        std::vector<double> cf;
        add_quake_c(event_tables(run), s1, s2, dt, idx, cf);
        // Three successive entries of idx are the axes of one jump and share a coefficient, so the
        // first of them describes the whole block.
        for (std::size_t m = 0; m + 2 < idx.size(); m += 3) blocks.push_back({idx[m], scaled(r, cf[m])});
      }
      break;
    }
    case 28: {
      const auto& cd = run.coord;
      M3 r = klib::enu_rotation(klib::at1(cd.lat, s1), klib::at1(cd.lon, s1));
      // Without the swap the first two design rows would not agree with dv, which lists north
      // before east.
      std::swap(r[0], r[1]);  // rows north, east, up
      const double dv[3] = {klib::at1(cd.vn, s2) - klib::at1(cd.vn, s1), klib::at1(cd.ve, s2) - klib::at1(cd.ve, s1), klib::at1(cd.vu, s2) - klib::at1(cd.vu, s1)};
      for (int k = 0; k < 3; ++k) l[k] = rec.u[k] - dv[k];
      blocks.push_back({site_par(s1, 4), scaled(r, -1.0)});
      blocks.push_back({site_par(s2, 4), r});
      break;
    }
  }
  // omc is for reports, in mm or mm/yr; the rows below store l itself, in metres.
  for (int k = 0; k < 3; ++k) omc[k] = l[k] * 1000.0;

  // Every parameter must lie within the state tables.
  for (const auto& b : blocks) {
    // This check precedes the chi-square sum and the row output, so a record refused here changes
    // neither.
    if (b.first + 2 > max_params) {
      klib::write_free(std::cout, {" FILLN: parameter", b.first + 2, " beyond the", max_params,
                                   " state parameters, record left out at obs. #", ib});
      ill = 2;
      return;
    }
  }

  // Chi-square share l'Wl.
  auto wel = [&](int i, int j) { return w[i <= j ? i + j * (j + 1) / 2 : j + i * (i + 1) / 2]; };
  double chi = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) chi += l[i] * wel(i, j) * l[j];
  run.sltn.chi2 += chi;

  // Three rows in the state's numbering. Fixed number p = 6(s-1)+k of a listed
  // site or 6n+3j-3+k of a jump maps to the slot of the index table.
  auto state_index = [&](int p) {
    if (p <= 6 * n) return run.live.slot(p);
    // Undoes the numbering of add_quake_c: with n = 10, p = 72 gives j = 4 and k = 3. Jumps follow
    // the n listed sites in the index table, hence n + j below.
    const int j = (p - 6 * n + 2) / 3, k = p - 6 * n - 3 * (j - 1);
    return run.live.site_slot(n + j, k);
  };
  auto& cr = run.classic;
  for (int i = 0; i < 3; ++i) {
    // The map sums coefficients of parameters that share a state slot and yields the columns in
    // ascending order.
    std::map<int, double> row;
    for (const auto& b : blocks)
      for (int k = 0; k < 3; ++k) {
        const double a = b.second[i][k];
        if (a == 0.0) continue;
        const int si = state_index(b.first + k);
        // A slot of 0 or less means the parameter is not in the state, and its column is dropped.
        if (si > 0) row[si] += a;
      }
    int count = 0;
    for (const auto& [col, a] : row) {
      // Shared slots can cancel exactly, for example -1 and +1 for two sites on one slot, and such
      // a column is not stored.
      if (a == 0.0) continue;
      cr.col.push_back(col);
      cr.coef.push_back(a);
      ++count;
    }
    cr.count.push_back(count);
    cr.omc.push_back(l[i]);
    ++cr.nrow;
  }
  // One packed covariance of six numbers goes with three rows, so cov grows by 6 while nrow grows
  // by 3.
  cr.cov.insert(cr.cov.end(), c.begin(), c.end());
}

void read_obs_block(Run& run, klib::QobsReader& qr, int type, double& dt, int ib0, int nrec, int isub,
                    int& removed) {
  removed = 0;
  // Rows of an earlier block are dropped here, so they must have been used before the next block
  // is read.
  run.classic.clear();
  if (type < 21 || type > 30)
    qr.fail(" observation block of type " + std::to_string(type) + " is neither a classic block nor a known type");
  const bool deform = run.iomod(io::deform) > 0 && run.files.deform.is_open();
  int ib = ib0 + 1;
  for (int r = 0; r < nrec; ++r) {
    ClassicRecord rec;
    if (type <= 24) rd_it2124(run, qr, type, dt, rec);
    else rd_it2530(run, qr, type, dt, rec);
    std::array<double, 3> omc{};
    int ill = 0;
    filln_block(run, type, rec, dt, ib, omc, ill);
    if (ill == 1) {
      const std::string n1 = klib::pad(rec.name1, 8);
      const std::string n2 = rec.site2 > 0 ? klib::pad(rec.name2, 8) : std::string(8, ' ');
      for (int k = 0; k < 3; ++k) {
        // removed counts values, not records, and doubles as the running number on the line
        // written to the deformation file.
        ++removed;
        if (deform)
          klib::write_rec(run.files.deform.s, "(1X,I5,F10.3,I3,4X,2(1X,A8),2X,A8,2X,F10.3)",
                          {removed, rec.t, type, n1, n2, " big o-c", omc[static_cast<std::size_t>(k)]});
      }
    } else if (ill == 2) {
      removed += 3;
    }
    // The observation number advances by one per record, rejected ones included, so messages can
    // be traced to the input.
    ++ib;
  }
  if (deform)
    klib::write_rec(run.files.deform.s, "(1x,i6,a,i5)", {removed, " obs. have been removed from exp. ", isub});
}

}  // namespace kord
