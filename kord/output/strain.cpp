#include "kord/output/strain.hpp"

#include <algorithm>
#include <cmath>
#include <istream>
#include <numbers>
#include <ostream>

#include "lib/cholesky.hpp"
#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/delaunay.hpp"
#include "lib/helinv.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/strainfit.hpp"
#include "lib/text.hpp"

namespace kord {

using klib::at1;

namespace {

constexpr double kHalfPiSingle = 1.5707963705062866;  // pi/2 as a single-precision value
constexpr double kRejection = 5.0;                    // rejection factor of the robust refit
constexpr std::size_t kNameLine = 128;                // characters of a name line

// kord's triangulation capacities and messages.
const klib::DelaunayLimits& kord_delaunay_limits() {
  static const klib::DelaunayLimits lim{9003, 18001, 3000, " DELAUNAY: gdsit, maxpnt ", " in DELAUNAY", false,
                                        "DELAUNAY"};
  return lim;
}

double sig(double var) { return var > 0.0 ? std::sqrt(var) : 0.0; }

// Variance of the linear form g (over parameters 3..6) of the packed 6 x 6 covariance.
double form_var(const std::array<double, 21>& c, const std::array<double, 4>& g) {
  double v = 0.0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      v += g[static_cast<std::size_t>(i)] * g[static_cast<std::size_t>(j)] * c[klib::packed_index_sym(i + 3, j + 3)];
  return v;
}

// The rotation of the Cartesian axes to east, north, up at a position.
std::array<std::array<double, 3>, 3> local_rotation(double lat, double lon) {
  std::array<std::array<double, 3>, 3> r{};  // [local][cartesian]
  for (int k = 0; k < 3; ++k) {
    double v[3] = {0.0, 0.0, 0.0};
    v[k] = 1.0;
    double e = 0, n = 0, u = 0;
    klib::sph_ca(lat, lon, v[0], v[1], v[2], e, n, u, 2);
    r[0][static_cast<std::size_t>(k)] = e;
    r[1][static_cast<std::size_t>(k)] = n;
    r[2][static_cast<std::size_t>(k)] = u;
  }
  return r;
}

std::string code(const std::string& name) { return klib::pad(name, 4); }

// Reads one free-format record of the list; a failed read stops the run.
// Returns false at the end of the file.
template <class... T>
bool read_values(klib::RecordReader& rr, T&... v) {
  const klib::ReadResult r = rr.read_free({klib::In(v)...});
  if (r.eof()) return false;
  if (!r.ok()) klib::input_error(rr, r);
  return true;
}

// Whether a matched site has the parameter the mode fits: its vertical
// velocity, or its X position in the separate mode.
bool has_parameter(const StrainTables& t, int s, bool separate) {
  return t.live.eff(s) > 0 && t.live.site_slot(s, separate ? 1 : 6) > 0;
}

// Reads at most n name lines; every word is a site name. Stops when the taken
// sites reach n - bad, after n lines, or at the end of the file. A site
// without the parameter counts as bad when without_counts_bad. Returns the
// taken site numbers; eof is set when the file ended.
std::vector<int> read_names(const StrainTables& t, klib::RecordReader& rr, int n, bool separate,
                            bool without_counts_bad, bool& eof, std::ostream& log) {
  std::vector<int> taken;
  int bad = 0;
  eof = false;
  const ListedSites listed{std::span<const std::string>(t.scode.name.data(), static_cast<std::size_t>(t.glbp.nsite()))};
  std::string line, word;
  for (int l = 1; l <= n; ++l) {
    if (!rr.getline(line)) {
      eof = true;
      break;
    }
    if (line.size() > kNameLine) line.resize(kNameLine);
    const int nw = klib::count_arg(line);
    for (int w = 1; w <= nw; ++w) {
      klib::lift_arg(line, word, w);
      const int s = listed.find(word);
      if (s == 0) {
        klib::write_free(log, {" CALSTR name mismatch:", word});
        ++bad;
      } else if (has_parameter(t, s, separate)) {
        taken.push_back(s);
      } else if (without_counts_bad) {
        ++bad;
      }
      if (static_cast<int>(taken.size()) >= n - bad) return taken;
    }
  }
  return taken;
}

struct Titles {
  const char* log;
  const char* log_separate;
  const char* title;
  const char* title_separate;
};

const Titles& titles(int mode) {
  static const Titles t[4] = {
      {" Calculating strain rate over Delaunay triangles", " Calculating strain over Delaunay triangles",
       "Strain rates estimated in Delaunay triangles", "Strain estimated in Delaunay triangles"},
      {" Calculating averaged strain rate over the network", " Calculating averaged strain over the network",
       "Strain rates estimated in whole network", "Strain estimated in whole network"},
      {" Calculating averaged strain rate over subnetwork", " Calculating averaged strain over subnetwork",
       "Strain rates estimated in subnetwork", "Strain estimated in subnetwork"},
      {" Calculating strain rate over grid points", " Calculating strain rate over grid points",
       "Strain rates estimated in grid", "Strain rates estimated in grid"},
  };
  return t[mode - 1];
}

void write_headers(const StrainTables& t, const StrainFiles& f, int mode, int pass, double epoch, bool separate) {
  std::ostream& os = f.strain;
  if (mode >= 1 && mode <= 4) {
    const Titles& tt = titles(mode);
    klib::write_rec(os, "(a1,1x,a)", {"*", separate ? tt.title_separate : tt.title});
  }
  if (separate) {
    std::string line = pass >= 1 && pass <= static_cast<int>(t.subf.line.size()) ? at1(t.subf.line, pass) : "";
    if (line.size() > 96) line.resize(96);
    klib::write_rec(os, "('*',A6,A,2X,A8,F14.6)", {" file=", klib::trim_right(line)});
    klib::write_rec(os, "(a1,1x,a17,f10.4)", {"*", "Reference epoch: ", epoch});
  }
  const char* unit = separate ? "( 1  )" : "(1/yr)";
  klib::write_rec(os, "(12(A9,1X))", {"LAT", "LON", "EPS1", "EPS1SIG", "EPS2", "EPS2SIG", "CW-SPIN", "SPINSIG", "THETA",
                                      "THETASIG", "TRIANGLE"});
  klib::write_rec(os, "(12(A9,1X))", {"(deg)", "(deg)", unit, unit, unit, unit, unit, unit, "(deg)", "(deg)", "corners"});
  if (f.gamma == nullptr) return;
  std::ostream& g = *f.gamma;
  if (separate) klib::write_rec(g, "(a1,1x,a17,f10.4)", {"*", "Reference epoch: ", epoch});
  // The records carry the longitude first: so do the column names.
  klib::write_rec(g, "(11(A9,1X))", {"LON", "LAT", "GAMMA1", "GAM1SIG", "GAMMA2", "GAM2SIG", "dVe/de", "dVe/dn",
                                     "dVn/de", "dVn/dn", "TRIANGLE"});
  const char* gu = separate ? "( 1e-6  )" : "(1e-6/yr)";
  klib::write_rec(g, "(11(A9,1X))", {"(deg)", "(deg)", gu, gu, gu, gu, gu, gu, gu, gu, "corners"});
}

// The packed 2m x 2m covariance (mm^2) of the east and north components of
// the corners. Velocities: the local velocity covariance of the report copy.
// Separate mode: the state covariance of the X, Y, Z parameters turned to
// east, north, up at each corner (R_i P_ij R_j'), of which east and north.
std::vector<double> corner_covariance(const StrainTables& t, std::span<const int> corners, bool separate) {
  const int m = static_cast<int>(corners.size());
  std::vector<double> c(klib::packed_size(2 * m), 0.0);
  std::vector<std::array<std::array<double, 3>, 3>> rot;
  std::vector<std::array<int, 3>> par;
  for (int i = 1; i <= m; ++i) {
    const int e = at1(corners, i);
    const int s = at1(t.live.eff_site, e);
    if (t.live.site_slot(s, 1) <= 0) klib::stop(separate ? "calstr: using fixed sites" : "calstr: fixed site!");
    if (separate) {
      rot.push_back(local_rotation(at1(t.coord.lat, s), at1(t.coord.lon, s)));
      par.push_back({t.live.site_slot(s, 1), t.live.site_slot(s, 2), t.live.site_slot(s, 3)});
    }
  }
  for (int j = 1; j <= m; ++j) {
    for (int i = 1; i <= j; ++i) {
      double b[2][2] = {{0, 0}, {0, 0}};  // [component of i][component of j]
      if (separate) {
        const auto& pi = par[static_cast<std::size_t>(i - 1)];
        const auto& pj = par[static_cast<std::size_t>(j - 1)];
        const auto& ri = rot[static_cast<std::size_t>(i - 1)];
        const auto& rj = rot[static_cast<std::size_t>(j - 1)];
        double p[3][3];
        for (std::size_t k = 0; k < 3; ++k)
          for (std::size_t l = 0; l < 3; ++l)
            p[k][l] = pi[k] > 0 && pj[l] > 0 ? t.snrm.cov[klib::packed_index_sym(pi[k], pj[l])] : 0.0;
        for (std::size_t a = 0; a < 2; ++a)
          for (std::size_t bb = 0; bb < 2; ++bb) {
            double v = 0.0;
            for (std::size_t k = 0; k < 3; ++k)
              for (std::size_t l = 0; l < 3; ++l) v += ri[a][k] * p[k][l] * rj[bb][l];
            b[a][bb] = v;
          }
      } else {
        const int ei = at1(corners, i), ej = at1(corners, j);
        for (int a = 0; a < 2; ++a)
          for (int bb = 0; bb < 2; ++bb)
            b[a][bb] = t.sltn.cov[klib::packed_index_sym(3 * (ei - 1) + 1 + a, 3 * (ej - 1) + 1 + bb)];
      }
      for (int a = 0; a < 2; ++a)
        for (int bb = 0; bb < 2; ++bb) {
          const int row = 2 * (i - 1) + 1 + a, col = 2 * (j - 1) + 1 + bb;
          if (row > col) continue;
          c[klib::packed_index(row, col)] = b[a][bb] * 1e6;
        }
    }
  }
  return c;
}

}  // namespace

StrainTables strain_tables(const Run& run) {
  return StrainTables{run.iomod, run.gtable, run.clibrary, run.glbp,  run.scode, run.coord,
                      run.live,  run.snrm,   run.sltn,      run.vfield, run.subf};
}

void Polygons::add_vertex(int e) {
  klib::check_capacity(static_cast<long long>(vertex.size()) + 1, max_strain_vertices, "strain vertex list",
                       "entries");
  vertex.push_back(e);
}

int delaunay(const StrainTables& t, std::span<const int> sites, Polygons& poly, std::ostream& log) {
  std::vector<double> lat, lon;
  std::vector<std::string> names;
  for (const int s : sites) {
    lat.push_back(at1(t.coord.lat, s));
    lon.push_back(at1(t.coord.lon, s));
    names.push_back(std::string(klib::trim_right(at1(t.scode.name, s))));
  }
  const auto tri = klib::triangulate(lat, lon, kord_delaunay_limits(), log, names);
  for (const auto& tr : tri) {
    for (const int k : tr) poly.add_vertex(t.live.eff(at1(sites, k)));
    poly.corners.push_back(3);
  }
  return static_cast<int>(tri.size());
}

int set_grid(const StrainTables& t, const Grid& grid, std::span<const int> sites, Polygons& poly) {
  const double r = t.gtable.semi / 1000.0;
  int kept = 0;
  std::vector<int> near;
  for (int i = 1; i <= grid.nlat; ++i) {
    const double lat = grid.lat0 + (i - 1) * grid.dlat;
    for (int j = 1; j <= grid.nlon; ++j) {
      const double lon = grid.lon0 + (j - 1) * grid.dlon;
      const double la = lat * klib::deg2rad, lo = lon * klib::deg2rad;
      near.clear();
      for (const int s : sites) {
        const double dn = r * std::abs(at1(t.coord.lat, s) - la);
        const double de = r * std::cos(la) * std::abs(at1(t.coord.lon, s) - lo);
        if (std::sqrt(dn * dn + de * de) > grid.radius) continue;
        klib::check_capacity(static_cast<long long>(near.size()) + 1, max_node_sites, "strain grid node sites",
                             "sites");
        near.push_back(s);
      }
      if (near.size() < 3) continue;
      klib::check_capacity(static_cast<long long>(poly.node_lon.size()) + 1, max_strain_nodes, "strain grid nodes",
                           "nodes");
      poly.node_lon.push_back(lon);
      poly.node_lat.push_back(lat);
      for (const int s : near) poly.add_vertex(t.live.eff(s));
      poly.corners.push_back(static_cast<int>(near.size()));
      ++kept;
    }
  }
  return kept;
}

StrainFit fit_strain(std::span<const double> lat_deg, std::span<const double> lon_deg,
                     std::span<const std::string> names, std::span<const double> obs, std::span<double> cov,
                     bool robust, bool at_node, double node_lon, double node_lat, std::ostream& log) {
  StrainFit f;
  const int m = static_cast<int>(lat_deg.size());
  const int n = 2 * m;
  klib::check_capacity(m, max_strain_corners, "strain polygon", "corners");

  // Expansion point and design (by columns, n x 6).
  double clat = node_lat, clon = node_lon;
  if (!at_node) klib::centroid(lat_deg, lon_deg, clat, clon, m, log);
  std::vector<double> a(static_cast<std::size_t>(n) * 6, 0.0);
  for (int i = 0; i < m; ++i) {
    double faz = 0, baz = 0, dist = 0;
    klib::helinv(clat * klib::deg2rad, clon * klib::deg2rad, lat_deg[static_cast<std::size_t>(i)] * klib::deg2rad,
                 lon_deg[static_cast<std::size_t>(i)] * klib::deg2rad, faz, baz, dist);
    const double x = dist * std::sin(faz) / 1000.0, y = dist * std::cos(faz) / 1000.0;
    const auto re = static_cast<std::size_t>(2 * i), rn = re + 1;
    const auto nn = static_cast<std::size_t>(n);
    a[re] = 1.0;
    a[re + 2 * nn] = x;
    a[re + 3 * nn] = y;
    a[rn + nn] = 1.0;
    a[rn + 4 * nn] = x;
    a[rn + 5 * nn] = y;
  }

  auto fail = [&] {
    std::string who;
    for (int i = 0; i < std::min(m, 3); ++i) {
      if (i > 0) who += '-';
      who += klib::trim_right(names[static_cast<std::size_t>(i)]);
    }
    klib::write_free(log, {" error in subnet: -", who});
    f.error = 1;
    return f;
  };

  int ierr = 0;
  klib::cholsk(cov, {}, 1, n, ierr);
  if (ierr > 100) return fail();
  const std::span<const double> w = cov.first(klib::packed_size(n));

  // N = A'WA, b = A'Wy.
  std::vector<double> nm(21), work(static_cast<std::size_t>(n)), wy(static_cast<std::size_t>(n), 0.0), b(6, 0.0);
  klib::atwa(6, n, a, w, nm, work, 1);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) wy[static_cast<std::size_t>(i - 1)] += w[klib::packed_index_sym(i, j)] * obs[static_cast<std::size_t>(j - 1)];
  double ywy = 0.0;
  for (int i = 0; i < n; ++i) ywy += obs[static_cast<std::size_t>(i)] * wy[static_cast<std::size_t>(i)];
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < n; ++i)
      b[static_cast<std::size_t>(j)] += a[static_cast<std::size_t>(i) + static_cast<std::size_t>(n) * j] * wy[static_cast<std::size_t>(i)];
  std::vector<double> x = b;
  klib::cholsk(nm, x, 3, 6, ierr);
  if (ierr > 100) return fail();
  double chi2 = ywy;
  for (int j = 0; j < 6; ++j) chi2 -= x[static_cast<std::size_t>(j)] * b[static_cast<std::size_t>(j)];
  if (std::abs(chi2) <= 1e-10) chi2 = 0.0;
  f.chi2 = chi2;

  if (robust && n > 6) {
    std::vector<double> resid(static_cast<std::size_t>(n)), sw(static_cast<std::size_t>(n));
    double scat = 0, c2 = 0;
    klib::calc_scat(n, 6, 0, obs, w, a, x, resid, scat, c2, klib::kDesignByColumns);
    for (int i = 1; i <= n; ++i) sw[static_cast<std::size_t>(i - 1)] = std::sqrt(std::max(w[klib::packed_index(i, i)], 0.0));
    int nrej = 0;
    klib::robust_fit(n, 6, a, obs, resid, sw, nm, x, w, kRejection, nrej, scat, c2, klib::kDesignByColumns);
  }
  std::copy(x.begin(), x.end(), f.x.begin());
  std::copy(nm.begin(), nm.end(), f.cov.begin());

  // Derived quantities (gradients in 1e-6/yr).
  const double l11 = f.x[2], l12 = f.x[3], l21 = f.x[4], l22 = f.x[5];
  const double e_ee = l11, e_en = (l12 + l21) / 2.0, e_nn = l22;
  f.spin = (l12 - l21) / 2.0 * 1e-6;
  f.sig_spin = sig(form_var(f.cov, {0.0, 0.5, -0.5, 0.0})) * 1e-6;
  f.gamma1 = l11 - l22;
  f.sig_gamma1 = sig(form_var(f.cov, {1.0, 0.0, 0.0, -1.0}));
  f.gamma2 = l12 + l21;
  f.sig_gamma2 = sig(form_var(f.cov, {0.0, 1.0, 1.0, 0.0}));

  // Principal rates and the azimuth of the maximum. With R = 0 (pure
  // rotation or dilatation) every direction is principal: theta is 0 and the
  // terms of R drop out of the sigmas.
  const double s = l12 + l21, d = l22 - l11;
  const double r = std::sqrt(s * s + d * d);
  double theta = 0.0;
  std::array<double, 4> g1{0.5, 0.0, 0.0, 0.5}, g2{0.5, 0.0, 0.0, 0.5}, gt{0.0, 0.0, 0.0, 0.0};
  if (r > 0.0) {
    theta = d != 0.0 ? 0.5 * std::atan(s / d) : (s > 0.0 ? 0.25 : -0.25) * std::numbers::pi;
    const double dr3 = -d / r, dr4 = s / r;  // dR/dl11 = (l11 - l22)/R, dR/dl12 = dR/dl21 = s/R
    g1 = {0.5 + 0.5 * dr3, 0.5 * dr4, 0.5 * dr4, 0.5 - 0.5 * dr3};
    g2 = {0.5 - 0.5 * dr3, -0.5 * dr4, -0.5 * dr4, 0.5 + 0.5 * dr3};
    const double r2 = r * r;
    gt = {0.5 * s / r2, 0.5 * d / r2, 0.5 * d / r2, -0.5 * s / r2};
  }
  f.eps1 = (r + l11 + l22) / 2.0 * 1e-6;
  f.eps2 = (l11 + l22 - r) / 2.0 * 1e-6;
  f.sig_eps1 = sig(form_var(f.cov, g1)) * 1e-6;
  f.sig_eps2 = sig(form_var(f.cov, g2)) * 1e-6;
  if (2.0 * (e_ee - e_nn) * std::cos(2.0 * theta) - 4.0 * e_en * std::sin(2.0 * theta) < 0.0) theta += kHalfPiSingle;
  f.theta = theta * klib::rad2deg;
  f.sig_theta = sig(form_var(f.cov, gt)) * klib::rad2deg;
  return f;
}

StrainFit strain(const StrainTables& t, std::span<const int> corners, std::span<double> cov, int mode,
                 double node_lon, double node_lat, std::ostream& log) {
  std::vector<double> lat, lon, obs;
  std::vector<std::string> names;
  for (const int e : corners) {
    const int s = at1(t.live.eff_site, e);
    lat.push_back(at1(t.coord.lat, s) * klib::rad2deg);
    lon.push_back(at1(t.coord.lon, s) * klib::rad2deg);
    names.push_back(at1(t.scode.name, s));
    obs.push_back(at1(t.vfield.ve, e) * 1000.0);
    obs.push_back(at1(t.vfield.vn, e) * 1000.0);
  }
  return fit_strain(lat, lon, names, obs, cov, t.iomod(io::strain) > 1, mode == 4, node_lon, node_lat, log);
}

StrainFit strain_cor(const StrainTables& t, std::span<const int> corners, std::span<double> cov, int mode,
                     double node_lon, double node_lat, std::ostream& log) {
  std::vector<double> lat, lon, obs;
  std::vector<std::string> names;
  for (const int e : corners) {
    const int s = at1(t.live.eff_site, e);
    const int px = t.live.site_slot(s, 1), py = t.live.site_slot(s, 2), pz = t.live.site_slot(s, 3);
    if (px <= 0 || py <= 0 || pz <= 0) {
      klib::write_free(log, {" site ", at1(t.scode.name, s), " is a fixed site!"});
      klib::stop("at strain_cor");
    }
    const double la = at1(t.coord.lat, s), lo = at1(t.coord.lon, s);
    double de = 0, dn = 0, du = 0;
    klib::sph_ca(la, lo, at1(t.snrm.x, px), at1(t.snrm.x, py), at1(t.snrm.x, pz), de, dn, du, 2);
    lat.push_back(la * klib::rad2deg);
    lon.push_back(lo * klib::rad2deg);
    names.push_back(at1(t.scode.name, s));
    obs.push_back(de * 1000.0);
    obs.push_back(dn * 1000.0);
  }
  return fit_strain(lat, lon, names, obs, cov, t.iomod(io::strain) > 1, mode == 4, node_lon, node_lat, log);
}

void calstr(const StrainTables& t, const StrainFiles& f, int& mode, int pass, double epoch, std::ostream& log) {
  const bool separate = t.iomod(io::soluti) == 2;
  f.list.clear();
  f.list.seekg(0);
  klib::RecordReader rr(f.list, f.list_name);

  mode = 0;
  if (!read_values(rr, mode)) klib::input_error(rr, "", "unexpected end of file");
  if (mode < 1) return;

  Grid grid;
  Polygons poly;
  std::vector<int> taken;
  int n_taken = 0;
  if (mode == 4 && !read_values(rr, grid.nlon, grid.nlat, grid.lon0, grid.dlon, grid.lat0, grid.dlat, grid.radius))
    klib::input_error(rr, "", "unexpected end of file");

  if (mode != 3) {
    int n = 0;
    if (!read_values(rr, n)) klib::input_error(rr, "", "unexpected end of file");
    if (n < 3) return;
    bool eof = false;
    taken = read_names(t, rr, n, separate, false, eof, log);
    n_taken = static_cast<int>(taken.size());
    if (mode == 2 && n_taken >= 3) {
      for (const int s : taken) poly.add_vertex(t.live.eff(s));
      poly.corners.push_back(n_taken);
    }
  } else {
    int nsub = 0;
    if (!read_values(rr, nsub)) klib::input_error(rr, "", "unexpected end of file");
    if (nsub < 1) return;
    // A file that ends early closes the sub-network being read; the
    // sub-networks read so far are used.
    for (int k = 1; k <= nsub; ++k) {
      int n = 0;
      if (!read_values(rr, n)) break;
      if (n < 3) return;
      bool eof = false;
      const std::vector<int> sub = read_names(t, rr, n, separate, true, eof, log);
      const int c = static_cast<int>(sub.size());
      if (c >= 3) {
        for (const int s : sub) poly.add_vertex(t.live.eff(s));
        poly.corners.push_back(c);
        n_taken += c;
      } else if (c > 0) {
        klib::write_free(log, {" subnet", k, " has only ", c, " effective sites. It is discarded for strain."});
      }
      if (eof) break;
    }
  }

  if (n_taken < 3) {
    klib::write_free(log, {" station number is not adequate ", "for strain calculate,", n_taken});
    return;
  }

  if (mode >= 1 && mode <= 4) {
    const Titles& tt = titles(mode);
    klib::write_free(log, {separate ? tt.log_separate : tt.log});
  }
  if (mode == 1) delaunay(t, taken, poly, log);
  if (mode == 4) set_grid(t, grid, taken, poly);
  write_headers(t, f, mode, pass, epoch, separate);

  const int npoly = mode <= 4 ? static_cast<int>(poly.corners.size()) : 0;
  std::size_t first = 0;
  for (int k = 1; k <= npoly; ++k) {
    const int m = at1(poly.corners, k);
    const std::span<const int> corners(poly.vertex.data() + first, static_cast<std::size_t>(m));
    first += static_cast<std::size_t>(m);
    if (m < 3) continue;
    klib::check_capacity(m, max_strain_corners, "strain polygon", "corners");

    std::vector<double> lat, lon;
    std::vector<std::string> codes;
    for (const int e : corners) {
      const int s = at1(t.live.eff_site, e);
      lat.push_back(at1(t.coord.lat, s) * klib::rad2deg);
      lon.push_back(at1(t.coord.lon, s) * klib::rad2deg);
      codes.push_back(code(at1(t.scode.name, s)));
    }
    std::string name;
    if (mode == 1) {
      std::sort(codes.begin(), codes.end());
      name = codes[0] + "-" + codes[1] + "-" + codes[2] + " ";
    } else if (mode == 2) {
      name = "NETWORK_AVE";
    } else {
      for (std::size_t i = 0; i < std::min<std::size_t>(codes.size(), 8); ++i) name += codes[i] + "-";
    }

    std::vector<double> cov = corner_covariance(t, corners, separate);
    const double node_lon = mode == 4 ? at1(poly.node_lon, k) : 0.0;
    const double node_lat = mode == 4 ? at1(poly.node_lat, k) : 0.0;
    StrainFit fit = separate ? strain_cor(t, corners, cov, mode, node_lon, node_lat, log)
                             : strain(t, corners, cov, mode, node_lon, node_lat, log);
    if (fit.error != 0) {
      klib::write_free(log, {" subnetwork", k, " is ill-conditioned. Skip."});
      continue;
    }
    double clat = node_lat, clon = node_lon;
    if (mode != 4) klib::centroid(lat, lon, clat, clon, m, log);
    if (m == 3) fit.chi2 = 0.0;

    klib::write_rec(f.strain, "(2(1X,F9.4),6(1X,1P,E9.2),2(1X,0P,F9.4),1X,A)",
                    {clat, clon, fit.eps1, fit.sig_eps1, fit.eps2, fit.sig_eps2, fit.spin, fit.sig_spin, fit.theta,
                     fit.sig_theta, name});
    if (f.gamma == nullptr) continue;
    std::ostream& g = *f.gamma;
    klib::write_rec(g, "(2(1X,F9.4),8(1X,1P,E9.2),1X,A)",
                    {clon, clat, fit.gamma1, fit.sig_gamma1, fit.gamma2, fit.sig_gamma2, fit.x[2], fit.x[3], fit.x[4],
                     fit.x[5], name});
    for (int i = 3; i <= 6; ++i) {
      std::vector<klib::Item> row;
      for (int j = 3; j <= i; ++j) row.emplace_back(fit.cov[klib::packed_index(j, i)]);
      klib::write_rec(g, "(60x,4(1x,1pe9.2))", row);
    }
    klib::write_rec(g, "(4X,'chi-2:',1P,E11.4,5X,'# of freedom:',I5)", {fit.chi2, 2 * m - 6});
  }

  klib::write_free(log, {" Number of stations  = ", n_taken});
  klib::write_free(log, {" Number of polygons  = ", npoly});
}

}  // namespace kord
