// Inner and outer velocity solutions over the sites of an inner/outer list.
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "kord/constraints/iom_soln.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace kord {

namespace {

using V3 = std::array<double, 3>;

// Fits three translation rates, and optionally one rotation rate, to the velocities of a list of
// sites and removes them from the estimated velocities. get_iom_list reads the names through
// get_iom_site and leaves the accepted sites, their centroid and the normalising sum in
// t.iom_list; inner_soln and outer_soln read that record, so the list must be read first. Both
// build a matrix A over the list and B over the estimated sites and pass them to similarity, which
// corrects t.snrm.x and, through get_hcht, t.snrm.cov. List mode 3 leaves the state alone and
// compares estimated velocities with those in the list.
V3 east_of(double, double lon) { return {-std::sin(lon), std::cos(lon), 0.0}; }
V3 north_of(double lat, double lon) {
  return {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
}
V3 up_of(double lat, double lon) {
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 pos_of(const CmdTables& t, int s) {
  return {klib::at1(t.sited.x, s), klib::at1(t.sited.y, s), klib::at1(t.sited.z, s)};
}

// State indices count from 1 and may be given in either order, as the packed index is taken
// symmetrically.
double pcov(const CmdTables& t, int i, int j) { return t.snrm.cov[klib::packed_index_sym(i, j)]; }

// The three velocity state indices of a listed site, or false.
bool vel_index(const CmdTables& t, int s, std::array<int, 3>& k) {
  // Components 4 to 6 of a site are its velocity. One slot below 1 or beyond n_live rejects the
  // site and leaves k partly filled, so k has meaning only after true.
  for (int c = 0; c < 3; ++c) {
    k[static_cast<std::size_t>(c)] = t.live.site_slot(s, 4 + c);
    if (k[static_cast<std::size_t>(c)] < 1 || k[static_cast<std::size_t>(c)] > t.live.n_live) return false;
  }
  return true;
}

// Latitude and longitude of the list centroid on the run's datum.
void centroid_latlon(const CmdTables& t, double& lat, double& lon) {
  double x = t.iom_list.centroid[0], y = t.iom_list.centroid[1], z = t.iom_list.centroid[2], h = 0.0, rnh = 0.0;
  const klib::Datum& d = t.gtable;
  klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, lat, lon, h, x, y, z, 2, rnh);
}

// Reads the list lines (at most max_iom_line characters each) to the end.
template <class F>
void each_line(const CmdTables&, std::istream& is, const std::string& file, F&& fn) {
  std::string line;
  long no = 0;
  while (std::getline(is, line)) {
    ++no;
    // A byte order mark would otherwise stick to the first word and spoil its match.
    if (no == 1) klib::drop_bom(line);
    // The carriage return goes before the length test, so it does not count towards the limit.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > max_iom_line)
      klib::input_error(file, no, line.substr(0, 20) + "...",
                        "line longer than " + std::to_string(max_iom_line) + " characters");
    fn(line, no);
  }
}

int find_listed(const CmdTables& t, const std::string& word) {
  const int n = t.glbp.nsite();
  // 0 means no match. Site names hold at most 8 characters, so a longer word is turned away before
  // the search.
  if (word.empty() || word.size() > 8 || n < 1) return 0;
  return klib::match_name(n, static_cast<int>(word.size()),
                          std::span<const std::string>(t.scode.name.data(), static_cast<std::size_t>(n)), word);
}

bool accepted(const CmdTables& t, int s, std::array<int, 3>& k) {
  if (!vel_index(t, s, k)) return false;
  // The limit is on the sum of the three variances: sigmas of 0.03 each give 0.0027 and pass,
  // sigmas of 0.04 give 0.0048 and fail.
  return pcov(t, k[0], k[0]) + pcov(t, k[1], k[1]) + pcov(t, k[2], k[2]) <= 0.003;
}

}  // namespace

void get_iom_site(CmdTables& t, std::istream& is, const std::string& file, int& count, std::vector<int>& index,
                  int mode) {
  IomArray& ia = t.iom_list;
  // Everything is reset before reading, so an empty list leaves count 0, no sites and a zero
  // centroid rather than values of an earlier list.
  ia.centroid = {0.0, 0.0, 0.0};
  ia.site.clear();
  index.clear();
  count = 0;
  V3 sum{};
  auto take = [&](int s, const std::array<int, 3>& k, long no, const std::string& word) {
    // Capacity is tested before the site is stored. A site named twice is taken twice and weighs
    // double in the centroid and in the later sums.
    klib::check_capacity(count + 1, max_iom_sites, "inner/outer site list", "accepted sites");
    (void)no;
    (void)word;
    ++count;
    ia.site.push_back(s);
    const V3 p = pos_of(t, s);
    for (int c = 0; c < 3; ++c) sum[static_cast<std::size_t>(c)] += p[static_cast<std::size_t>(c)];
    // The indices go in three per site in the order of ia.site; inner_soln and outer_soln rely on
    // index[3*l + c] belonging to ia.site[l].
    if (mode != 3)
      for (int c : k) index.push_back(c);
  };
  each_line(t, is, file, [&](const std::string& line, long no) {
    const int nw = klib::count_arg(line);
    if (mode == 3) {
      // Shorter lines are passed over without a message, as are unknown or rejected sites in this
      // mode.
      if (nw < 6) return;
      std::string w;
      klib::lift_arg(line, w, 6);
      const int s = find_listed(t, w);
      std::array<int, 3> k{};
      if (s > 0 && accepted(t, s, k)) take(s, k, no, w);
      return;
    }
    for (int i = 1; i <= nw; ++i) {
      std::string w;
      klib::lift_arg(line, w, i);
      const int s = find_listed(t, w);
      if (s == 0) {
        klib::write_free(t.out, {" GET_IOM_SITE name mismatch:", klib::pad(w, 8)});
        continue;
      }
      std::array<int, 3> k{};
      // A known site that fails the variance test is dropped silently, unlike an unknown name.
      if (accepted(t, s, k)) take(s, k, no, w);
    }
  });
  ia.n_site = count;
  if (count > 0)
    for (int c = 0; c < 3; ++c) ia.centroid[static_cast<std::size_t>(c)] = sum[static_cast<std::size_t>(c)] / count;
}

void get_iom_list(CmdTables& t, std::istream& is, const std::string& file, int& count, std::vector<int>& index,
                  int mode, double azimuth) {
  // On an unknown mode the count, the indices and the list record keep their former values.
  if (mode < 1 || mode > 3) {
    klib::write_free(t.out, {" unknown site list !!! "});
    return;
  }
  IomArray& ia = t.iom_list;
  ia.norm_sum = 0.0;
  get_iom_site(t, is, file, count, index, mode);
  if (count < 1) return;
  double lat = 0.0, lon = 0.0;
  centroid_latlon(t, lat, lon);
  const V3 ce = east_of(lat, lon), cn = north_of(lat, lon);
  if (mode != 3) {
    for (int s : ia.site) {
      const V3 p = pos_of(t, s);
      const V3 d{p[0] - ia.centroid[0], p[1] - ia.centroid[1], p[2] - ia.centroid[2]};
      const double de = dot(ce, d), dn = dot(cn, d);
      if (mode == 1) ia.norm_sum += de * de + dn * dn;
      else {
        // Distance from the line through the centroid along the azimuth, which points to (sin,
        // cos) in east and north. With azimuth 0, a site at de = 2, dn = 5 gives a = 2, so its
        // northward distance does not count.
        const double a = de * std::cos(azimuth) - dn * std::sin(azimuth);
        ia.norm_sum += a * a;
      }
    }
    return;
  }
  // Comparison mode: misfit of the estimated velocities against the list's.
  ia.tform = {0.0, 0.0, 0.0, 0.0};
  // The first pass ended with the fail bit set, and seekg does nothing until it is cleared. The
  // centroid must be complete before the misfits are formed, hence two passes over the same
  // stream.
  is.clear();
  is.seekg(0);
  int n = 0;
  each_line(t, is, file, [&](const std::string& line, long no) {
    if (klib::count_arg(line) < 6) return;
    std::string w;
    klib::lift_arg(line, w, 6);
    const int s = find_listed(t, w);
    std::array<int, 3> k{};
    if (s == 0 || !accepted(t, s, k)) return;
    double v[5]{};
    // All five leading words must be numbers, although just the first and the third enter the
    // comparison.
    for (int i = 0; i < 5; ++i) {
      std::string a;
      klib::lift_arg(line, a, i + 1);
      int iv = 0, ierr = 0;
      klib::sread(a, iv, v[i], 2, ierr);
      if (ierr != 0) klib::input_error(file, no, a, "not a number");
    }
    // List velocities are in thousandths of the state's unit: 25.0 becomes 0.025.
    const double ve = v[0] * 1.0e-3, vn = v[2] * 1.0e-3;
    const double slat = klib::at1(t.coord.lat, s), slon = klib::at1(t.coord.lon, s);
    const V3 se = east_of(slat, slon), sn = north_of(slat, slon);
    // Total velocity: the apriori value plus the estimated adjustment.
    const V3 est{klib::at1(t.sited.vx, s) + klib::at1(t.snrm.x, k[0]),
                 klib::at1(t.sited.vy, s) + klib::at1(t.snrm.x, k[1]),
                 klib::at1(t.sited.vz, s) + klib::at1(t.snrm.x, k[2])};
    const double dve = dot(se, est), dvn = dot(sn, est);
    const V3 p = pos_of(t, s);
    const V3 d{p[0] - ia.centroid[0], p[1] - ia.centroid[1], p[2] - ia.centroid[2]};
    for (int c = 0; c < 3; ++c)
      ia.tform[static_cast<std::size_t>(c)] +=
          est[static_cast<std::size_t>(c)] - (ve * se[static_cast<std::size_t>(c)] + vn * sn[static_cast<std::size_t>(c)]);
    // Moment of the misfit about the vertical, counterclockwise positive: a site 2 to the east
    // with a northward misfit of 0.001 adds 0.002.
    ia.tform[3] += (dvn - vn) * dot(se, d) - (dve - ve) * dot(sn, d);
    const double dec = dot(ce, d), dnc = dot(cn, d);
    ia.norm_sum += dec * dec + dnc * dnc;
    ++n;
  });
  // The divisor is the root of n because the sums are projections on columns of unit length, as in
  // inner_soln: four sites with a misfit of 0.001 each give 0.004 / 2 = 0.002.
  if (n > 0)
    for (int c = 0; c < 3; ++c) ia.tform[static_cast<std::size_t>(c)] /= std::sqrt(static_cast<double>(n));
  if (ia.norm_sum > 0.0) ia.tform[3] /= std::sqrt(ia.norm_sum);
  klib::write_free(t.out, {" tfm: ", ia.tform[0], ia.tform[1], ia.tform[2], ia.tform[3]});
}

// With G = P A and T = A'PA this turns P into (I - BA')P(I - BA')'. For a single parameter with A
// = B = 1 and P = 4, G and T are 4 and the change is 4 - 4 - 4 = -4, leaving 0. The covariance is
// overwritten in place, so G and T must be formed beforehand.
void get_hcht(const Live& live, int nrow, int p, std::span<const double> b, std::span<const double> g,
              std::span<const double> tm, std::span<double> cov, std::span<const int> e) {
  (void)live;
  auto B = [&](int r, int c) { return b[static_cast<std::size_t>(r * p + c)]; };
  auto G = [&](int r, int c) { return g[static_cast<std::size_t>(c * nrow + r)]; };
  auto T = [&](int i, int j) { return tm[klib::packed_index_sym(i + 1, j + 1)]; };
  std::vector<double> bt(static_cast<std::size_t>(p));
  for (int r = 0; r < nrow; ++r) {
    for (int c = 0; c < p; ++c) {
      double s = 0.0;
      // Row r of B T, computed once and used for each r2 below.
      for (int c2 = 0; c2 < p; ++c2) s += B(r, c2) * T(c2, c);
      bt[static_cast<std::size_t>(c)] = s;
    }
    // Starting at r touches each symmetric element once; a full loop would add the off-diagonal
    // changes twice.
    for (int r2 = r; r2 < nrow; ++r2) {
      double v = 0.0;
      for (int c = 0; c < p; ++c) v += bt[static_cast<std::size_t>(c)] * B(r2, c) - B(r, c) * G(r2, c) - B(r2, c) * G(r, c);
      cov[klib::packed_index_sym(e[static_cast<std::size_t>(r)], e[static_cast<std::size_t>(r2)])] += v;
    }
  }
}

namespace {

// The common part of the inner and the outer solution: list matrix A (rows of
// the list indices), design B of every estimated site over E, and the values f.
void similarity(CmdTables& t, int p, std::span<const int> index, const std::vector<double>& a,
                const std::vector<double>& bm, const std::vector<int>& e, const std::vector<double>& xl) {
  const int nl = static_cast<int>(index.size());
  const int nb = static_cast<int>(e.size());
  auto A = [&](int r, int c) { return a[static_cast<std::size_t>(r * p + c)]; };
  auto B = [&](int r, int c) { return bm[static_cast<std::size_t>(r * p + c)]; };
  // f = A' x_L
  std::vector<double> f(static_cast<std::size_t>(p), 0.0);
  // No normal matrix is inverted: the callers scale the columns of A so that A' itself serves as
  // the fit.
  for (int c = 0; c < p; ++c)
    for (int l = 0; l < nl; ++l) f[static_cast<std::size_t>(c)] += A(l, c) * xl[static_cast<std::size_t>(l)];
  // x(E) -= B f
  for (int r = 0; r < nb; ++r) {
    double s = 0.0;
    for (int c = 0; c < p; ++c) s += B(r, c) * f[static_cast<std::size_t>(c)];
    klib::at1(t.snrm.x, e[static_cast<std::size_t>(r)]) -= s;
  }
  // G = P(E, L) A (by columns); T = A' P(L, L) A.
  std::vector<double> g(static_cast<std::size_t>(nb * p), 0.0);
  for (int c = 0; c < p; ++c)
    for (int r = 0; r < nb; ++r) {
      double s = 0.0;
      // Read from the covariance as it stands before get_hcht changes it.
      for (int l = 0; l < nl; ++l) s += pcov(t, e[static_cast<std::size_t>(r)], index[static_cast<std::size_t>(l)]) * A(l, c);
      g[static_cast<std::size_t>(c * nb + r)] = s;
    }
  for (int l = 0; l < nl; ++l) {
    bool in_e = false;
    for (int r = 0; r < nb && !in_e; ++r) in_e = e[static_cast<std::size_t>(r)] == index[static_cast<std::size_t>(l)];
    // A list parameter outside E is reported and the run goes on; it still counts in the fit, but
    // its own value is not corrected.
    if (!in_e) klib::write_free(t.out, {" index mismatch for icol ", index[static_cast<std::size_t>(l)]});
  }
  std::vector<double> tm(klib::packed_size(p), 0.0);
  for (int c = 0; c < p; ++c)
    for (int c2 = c; c2 < p; ++c2) {
      double s = 0.0;
      for (int l = 0; l < nl; ++l)
        for (int l2 = 0; l2 < nl; ++l2)
          s += A(l, c) * pcov(t, index[static_cast<std::size_t>(l)], index[static_cast<std::size_t>(l2)]) * A(l2, c2);
      tm[klib::packed_index(c + 1, c2 + 1)] = s;
    }
  get_hcht(t.live, nb, p, bm, g, tm, t.snrm.cov, e);
}

// p = 4 needs a positive normalising sum; without one (one list site, or all
// at the centroid) only the translation rates are fitted.
int terms_of(CmdTables& t, int p) {
  // The negated test also catches a sum that is not a number. Callers must go on with the returned
  // p, since it sets the row length of A and B.
  if (p == 4 && !(t.iom_list.norm_sum > 0.0)) {
    klib::write_free(t.out, {" normalising sum of the site list is 0: translation rates only"});
    return 3;
  }
  return p;
}

}  // namespace

// Needs the list read in mode 1, whose normalising sum is the horizontal one. Because xl holds
// adjustments alone, the apriori velocities have no part in the fit.
void inner_soln(CmdTables& t, int p, int n_index, std::span<const int> index) {
  klib::write_free(t.out, {" Calculate inner coordinate(velocity) solution ..."});
  const IomArray& ia = t.iom_list;
  const int m = n_index / 3;
  if (m < 1) return;
  p = terms_of(t, p);
  // Gives each translation column unit length over the list. With m = 4, g is 0.5: four vx
  // adjustments of 0.002 give f = 0.004, and B f takes 0.002 from each site.
  const double g = 1.0 / std::sqrt(static_cast<double>(m));
  const double h = p == 4 ? 1.0 / std::sqrt(ia.norm_sum) : 0.0;
  auto rows = [&](int s, std::vector<double>& mat) {
    const V3 pos = pos_of(t, s);
    const V3 d{pos[0] - ia.centroid[0], pos[1] - ia.centroid[1], pos[2] - ia.centroid[2]};
    // Up cross offset is the velocity of a unit counterclockwise rotation: an offset to the east
    // moves the site north.
    const V3 rot = cross(up_of(klib::at1(t.coord.lat, s), klib::at1(t.coord.lon, s)), d);
    for (int i = 0; i < 3; ++i) {
      for (int c = 0; c < p; ++c) mat.push_back(c == i ? g : 0.0);
      // The fourth column was pushed as 0, since c = 3 never equals i; this puts the rotation term
      // in its place.
      if (p == 4) mat.back() = h * rot[static_cast<std::size_t>(i)];
    }
  };
  std::vector<double> a, bm, xl;
  for (int l = 0; l < m; ++l) rows(ia.site[static_cast<std::size_t>(l)], a);
  for (int l = 0; l < n_index; ++l) xl.push_back(klib::at1(t.snrm.x, index[static_cast<std::size_t>(l)]));
  std::vector<int> e;
  // The correction goes to all sites with estimated velocities, not just the listed ones.
  for (int s = 1; s <= t.glbp.nsite(); ++s) {
    std::array<int, 3> k{};
    if (!vel_index(t, s, k)) continue;
    rows(s, bm);
    for (int c : k) e.push_back(c);
  }
  similarity(t, p, index.first(static_cast<std::size_t>(n_index)), a, bm, e, xl);
}

// The azimuth must be the one given to get_iom_list in mode 2, because h is scaled by the sum
// formed with it.
void outer_soln(CmdTables& t, int p, int n_index, std::span<const int> index, double azimuth) {
  klib::write_free(t.out, {" Calculate outer coordinate solution ..."});
  const IomArray& ia = t.iom_list;
  const int m = n_index / 3;
  if (m < 1) return;
  p = terms_of(t, p);
  const double g = 1.0 / std::sqrt(static_cast<double>(m));
  const double h = p == 4 ? 1.0 / std::sqrt(ia.norm_sum) : 0.0;
  double lat = 0.0, lon = 0.0;
  centroid_latlon(t, lat, lon);
  const V3 ce = east_of(lat, lon), cn = north_of(lat, lon);
  const double sa = std::sin(azimuth), ca = std::cos(azimuth);
  auto rows = [&](int s, std::vector<double>& mat, bool list) {
    const V3 pos = pos_of(t, s);
    const V3 d{pos[0] - ia.centroid[0], pos[1] - ia.centroid[1], pos[2] - ia.centroid[2]};
    const double de = dot(ce, d), dn = dot(cn, d);
    V3 rot{};
    if (list) {
      // The clockwise rotation (dn, -de) projected on the azimuth direction. With azimuth 0, a
      // site 2 to the east gives -2 along north and a site 2 to the north gives 0.
      const double tt = dn * sa - de * ca;
      for (int i = 0; i < 3; ++i)
        rot[static_cast<std::size_t>(i)] = tt * (sa * ce[static_cast<std::size_t>(i)] + ca * cn[static_cast<std::size_t>(i)]);
    } else {
      // Sites being corrected get the full horizontal rotation, with the same sense as the list
      // rows; opposite signs would add the rotation instead of removing it.
      for (int i = 0; i < 3; ++i)
        rot[static_cast<std::size_t>(i)] = dn * ce[static_cast<std::size_t>(i)] - de * cn[static_cast<std::size_t>(i)];
    }
    for (int i = 0; i < 3; ++i) {
      for (int c = 0; c < p; ++c) mat.push_back(c == i ? g : 0.0);
      if (p == 4) mat.back() = h * rot[static_cast<std::size_t>(i)];
    }
  };
  std::vector<double> a, bm, xl;
  for (int l = 0; l < m; ++l) rows(ia.site[static_cast<std::size_t>(l)], a, true);
  for (int l = 0; l < n_index; ++l) {
    const int s = ia.site[static_cast<std::size_t>(l / 3)];
    // l / 3 picks the site and l % 3 the component, so l = 4 is y of the second site. The total
    // velocity is fitted, but similarity subtracts the result from the adjustments alone.
    const double va = l % 3 == 0 ? klib::at1(t.sited.vx, s) : l % 3 == 1 ? klib::at1(t.sited.vy, s) : klib::at1(t.sited.vz, s);
    xl.push_back(va + klib::at1(t.snrm.x, index[static_cast<std::size_t>(l)]));
  }
  std::vector<int> e;
  for (int s = 1; s <= t.glbp.nsite(); ++s) {
    std::array<int, 3> k{};
    if (!vel_index(t, s, k)) continue;
    // Velocities with a zero variance are held fixed and stay out of the correction.
    if (!(pcov(t, k[0], k[0]) > 0.0 && pcov(t, k[1], k[1]) > 0.0 && pcov(t, k[2], k[2]) > 0.0)) continue;
    rows(s, bm, false);
    for (int c : k) e.push_back(c);
  }
  similarity(t, p, index.first(static_cast<std::size_t>(n_index)), a, bm, e, xl);
}

}  // namespace kord
