/*
 * Turns the solved site coordinates into horizontal strain, written as one line for each cell of
 * sites that could be fitted. calstr drives the run: it reads the mode, the options and the site
 * names from the list stream, groups the accepted sites into triangles, the whole network,
 * sub-networks or grid nodes, and writes the headers before it fits anything. For each cell it
 * then builds a weight matrix, fits a gradient to the east and north offsets, and writes the
 * strain line and, if that file is given, the gamma line. The cells, their names and, in grid
 * mode, their nodes and member positions sit in parallel vectors, so they must be filled together
 * and in the same order. Site angles are held in radians, cell centres in degrees.
 */
#include "morvel/output/strain.hpp"

#include <algorithm>
#include <cmath>
#include <istream>
#include <numbers>
#include <ostream>

#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/delaunay.hpp"
#include "lib/helinv.hpp"
#include "lib/listwords.hpp"
#include "lib/local3.hpp"
#include "lib/matrix.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/sort.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/input/sites.hpp"

namespace morvel {

namespace {

// Metres to millimetres for the offsets in strain_cor. The covariances in weight_matrix carry its
// square, mm2, so the two must change together.
constexpr double mm = 1000.0;
constexpr double mm2 = 1.0e6;           // square metres to square millimetres

// morvel's triangulation capacities (the sites and the enclosing corners).
klib::DelaunayLimits delaunay_limits() {
  return {max_strain_sites + 3, 6601, 1100, " DELAUNAY: ndim ", " in DELAUNAY", false, "DELAUNAY"};
}

// One line of numbers of the list (the mode line, the grid line, a count):
// it holds as many words as values, up to a comment. False at the end of
// the file; a line with a word more or a value fewer stops the run naming
// the file and the line (a value fewer would otherwise be taken from the
// next line).
template <class... T>
bool read_line_values(klib::RecordReader& rr, std::string_view what, T&... v) {
  std::string line;
  if (!rr.getline(line)) return false;
  constexpr int form = static_cast<int>(sizeof...(T));
  klib::form_words(rr, line, {form}, what, form);
  const klib::ReadResult r = klib::read_free(klib::words_before_comment(line), {klib::In(v)...});
  if (!r.ok()) klib::input_error(rr, r.field, r.reason);
  return true;
}

// Reads one site list (its count line and at most that many name lines).
// Returns false when the count is below 3 or missing. loud: a name not in
// the site table is reported; sub-network lists also count a site without a
// coordinate triple as rejected.
bool read_sites(const ResultTables& t, klib::RecordReader& rr, bool loud, std::vector<StrainSite>& out,
                std::ostream& log, int* count = nullptr) {
  // The count reaches the caller only once it is known to be 3 or more. A true result does not
  // promise 3 accepted sites, nor even one: calstr tests for that itself.
  int n = 0;
  if (!read_line_values(rr, "a site count line", n) || n < 3) return false;
  if (count != nullptr) *count = n;
  int rejected = 0, seen = 0;
  klib::ListedNames listed;
  std::string line, word;
  const std::span<const std::string> names(t.sites.name.data(), static_cast<std::size_t>(t.n_sites));
  int accepted = 0;
  // A line may hold several names, so n lines is an upper bound and the list usually ends through
  // the test on the accepted names below.
  for (int l = 1; l <= n; ++l) {
    // The file ends before its lines have given as many names as the
    // count announces (a name deleted, or behind a comment word).
    if (!klib::next_list_line(rr, line)) {
      klib::list_complete(rr, seen, n, "site names");
      break;
    }
    // The names, read as words, the whole line: a tab among them would join
    // two, and a comment where the first name stands leaves the list short.
    const int nw = klib::entry_words(rr, line, "a line of strain sites");
    for (int w = 1; w <= nw; ++w) {
      klib::lift_arg(line, word, w);
      ++seen;
      // A name given again (a line doubled) would put its site in the
      // polygon twice: it is named, and the site is taken once.
      {
        std::ostream* const notes[] = {&log};
        if (!listed.seen(rr.name(), rr.line_number(), word, notes)) continue;
      }
      const int s = klib::match_name(t.n_sites, static_cast<int>(word.size()), names, word);
      StrainSite ss;
      if (s <= 0) {
        if (loud) {
          klib::write_free(log, {" CALSTR name mismatch:", word});
          std::ostream* const notes[] = {&log};
          klib::name_not_found(notes, rr, word, "a strain site list names no site of the site list");
        }
        ++rejected;
      } else if (strain_site(t, s, ss)) {
        out.push_back(ss);
        ++accepted;
      } else if (!loud) {
        ++rejected;
      }
      // Reading ends when accepted and rejected names together reach the count: with n = 5 and one
      // unknown name, the fourth accepted site ends it (4 >= 5 - 1). A repeated name adds to
      // neither number, and neither does, in a loud list, a site without a coordinate triple, so
      // after those the reading goes on to further names.
      if (accepted >= n - rejected) return true;
    }
  }
  return true;
}

// Sorting the corner names makes a triangle's name independent of the order in which the
// triangulation gives its corners. Each name is padded or cut to 8 characters, so the result
// always has 27: three names, two hyphens and a closing blank. The cell must hold at least 3
// sites.
std::string sorted_name(const ResultTables& t, std::span<const StrainSite> cell) {
  std::array<std::string, 3> n;
  for (std::size_t i = 0; i < 3; ++i) n[i] = klib::pad(klib::at1(t.sites.name, cell[i].site), 8).substr(0, 8);
  std::sort(n.begin(), n.end());
  return n[0] + "-" + n[1] + "-" + n[2] + " ";
}

struct Titles {
  const char* log;
  const char* strain;
  const char* gamma;
};
// Indexed by mode - 1, so the order of the rows is the meaning of the mode numbers: 1 triangles, 2
// network, 3 sub-networks, 4 grid.
constexpr Titles titles[4] = {
    {" Calculating strain over Delaunay triangles", "Strain estimated in Delaunay triangles",
     "Gamma estimated in Delaunay triangles"},
    {" Calculating averaged strain over the network", "Strain estimated in whole network",
     "Gamma estimated in whole network"},
    {" Calculating averaged strain over subnetwork", "Strain estimated in subnetwork",
     "Gamma estimated in subnetwork"},
    {" Calculating strain over grid points", "Strain estimated in grid", "Gamma estimated in grid"},
};

// Writes the four heading lines of the strain file and, when there is a gamma file, its four.
// n_cells is the number of cells formed, before any fit, so it can exceed the number of data lines
// that follow.
void write_headers(const ResultTables& t, const StrainFiles& f, int mode, int n_sites, int n_cells, int first_file,
                   int n_files, double epoch) {
  const Titles& tt = titles[mode - 1];
  // Grid mode has wider count fields, as a grid can have many more cells than a network has
  // triangles. The sub-network strain heading gives the epoch with 4 decimals instead of 8; its
  // gamma heading keeps 8.
  const char* st = mode == 4 ? "(a1,1x,a,2i6,f14.8)" : (mode == 3 ? "(a1,1x,a,2i5,f10.4)" : "(a1,1x,a,2i5,f14.8)");
  const char* gt = mode == 4 ? "(a1,1x,a,2i6,f14.8)" : "(a1,1x,a,2i5,f14.8)";
  // A file number outside the table of observation files leaves the name blank instead of indexing
  // past its ends.
  const std::string first = first_file >= 1 && first_file <= t.qob.size()
                                ? std::string(klib::trim_right(klib::at1(t.qob.name, first_file)))
                                : std::string();
  const char* files = "('*',A8,I4,A20,1X,A,2X,A8,F14.6)";
  klib::write_rec(f.strain, st, {"*", tt.strain, n_sites, n_cells, epoch});
  klib::write_rec(f.strain, files, {" Combine", n_files, " files starting from", first});
  klib::write_rec(f.strain, "(A1,A8,1X,11(A9,1X))", {"*", "LAT", "LON", "EPS1", "EPS1SIG", "EPS2", "EPS2SIG",
                                                      "CW-SPIN", "SPINSIG", "THETA", "THETASIG", "TRIANGLE"});
  klib::write_rec(f.strain, "(A1,A8,1X,11(A9,1X))", {"*", "(deg)", "(deg)", "( 1  )", "( 1  )", "( 1  )", "( 1  )",
                                                      "( 1  )", "( 1  )", "(deg)", "(deg)", "corners"});
  if (f.gamma == nullptr) return;
  std::ostream& g = *f.gamma;
  const char* cols = "(A1,A8,1X,5(A9,1X),A10,1X,2(A9,1X),2(A8,1X),A11,1X,3(A9,1X))";
  klib::write_rec(g, gt, {"*", tt.gamma, n_sites, n_cells, epoch});
  klib::write_rec(g, files, {" Combine", n_files, " files starting from", first});
  // The gamma lines carry the longitude first: so do their column names.
  klib::write_rec(g, cols, {"*", "LON", "LAT", "GAMMA1", "GAM1SIG", "GAMMA2", "GAM2SIG", "GAM12COV", "GDOTMAX",
                            "GDMAXSIG", "PSI", "PSISIG", "GDPSICOV", "DIL  ", "DILSIG ", "TRIANGLE"});
  klib::write_rec(g, cols, {"*", "(deg)", "(deg)", "( 1e-6  )", "( 1e-6  )", "( 1e-6  )", "( 1e-6  )", "(  e-12  )",
                            "( 1e-6  )", "( 1e-6  )", "(deg)", "(deg)", "(  e-6  )", "( 1e-6  )", "( 1e-6  )",
                            "corners"});
}

// Weighting of a cell (grid mode): distances from the node (km, at most 3
// radii) and characteristic areas (at most the reference area).
struct Weighting {
  // unit replaces the solution's covariance by a diagonal matrix. distance and area may be set
  // only together with a positive radius and ref_area, since the factors divide by them; calstr
  // sets them in grid mode alone.
  bool unit = false, distance = false, area = false;
  double radius = 0.0, ref_area = 0.0;
};

// The packed 2n x 2n weight matrix of a cell (mm^2): the east and north rows
// of R_i P_ij R_j' for every pair of sites, times the weighting factors.
std::vector<double> weight_matrix(const ResultTables& t, std::span<const StrainSite> cell, const Weighting& wt,
                                  std::span<const double> s_km, std::span<const double> c_km2) {
  const auto n = cell.size();
  std::vector<double> w(klib::packed_size(static_cast<int>(2 * n)), 0.0);
  // The factor scales variances, so a larger one means less influence on the fit. In the unit case
  // a site at the node gets exp(-1) = 0.37 and one at the cap of 3 radii exp(4.5 - 1) = 33. For
  // area, a site with none gets exp(0.25) = 1.28 and one at the reference area exp(-0.75) = 0.47.
  auto factor = [&](std::size_t a, std::size_t b) {
    double f = 1.0;
    if (wt.unit) {
      if (wt.distance) f *= std::exp(s_km[a] * s_km[a] / (2.0 * wt.radius * wt.radius) - 1.0);
      if (wt.area) f *= std::exp(0.25 - c_km2[a] / wt.ref_area);
      return f;
    }
    // The exponent is a sum of one part for each site, so the factor is a product g(a) g(b).
    // Scaling the covariance this way keeps it symmetric and positive semidefinite, which a factor
    // that did not split would not guarantee. Two sites at the node give exp(-0.5) = 0.61.
    if (wt.distance) f *= std::exp((s_km[a] * s_km[a] + s_km[b] * s_km[b]) / (2.0 * wt.radius * wt.radius) - 0.5);
    if (wt.area) f *= std::exp(0.25 - (c_km2[a] + c_km2[b]) / (2.0 * wt.ref_area));
    return f;
  };
  // The state covariance is not read here: each site gets the same factor for east and north, and
  // the entries between components and between sites stay at the zeros set above. Without distance
  // or area weighting this is the identity matrix.
  if (wt.unit) {
    for (std::size_t i = 0; i < n; ++i) {
      const double f = factor(i, i);
      for (int c = 1; c <= 2; ++c) {
        const int r = static_cast<int>(2 * i) + c;
        w[klib::packed_index(r, r)] = f;
      }
    }
    return w;
  }
  // One rotation for each site, made once because each is used in every pair the site belongs to.
  std::vector<klib::M3> rot;
  for (const StrainSite& s : cell) rot.push_back(klib::enu_rotation(s.lat, s.lon));
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i <= j; ++i) {
      klib::M3 p{};
      for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t b = 0; b < 3; ++b) p[a][b] = state_cov(t, cell[i].k[a], cell[j].k[b]);
      // Turns the X, Y, Z covariance of the pair into local components, each side with its own
      // site's rotation. The up row and column are dropped below by letting a and b run over the
      // first two only.
      const klib::M3 l = klib::abct(rot[i], p, rot[j]);
      const double f = factor(i, j);
      for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) {
          const int row = static_cast<int>(2 * i) + 1 + a, col = static_cast<int>(2 * j) + 1 + b;
          // The packed matrix holds the upper triangle only. On a diagonal block (i = j) the pair
          // north, east falls below it, for the first site row 2, column 1, and its value is
          // already stored as row 1, column 2.
          if (row > col) continue;
          w[klib::packed_index(row, col)] = mm2 * l[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] * f;
        }
    }
  return w;
}

}  // namespace

// Finds the site's X coordinate parameter (type 1, status above 0) and requires Y and Z, types 2
// and 3, right behind it under the same name. All three must have a state element, whose numbers
// go to k. The first matching X decides: if its triple is incomplete the answer is false and no
// later one is tried. out is changed only on success.
bool strain_site(const ResultTables& t, int s, StrainSite& out) {
  const std::string& name = klib::at1(t.sites.name, s);
  for (int p = 1; p <= t.n_site_params; ++p) {
    if (klib::at1(t.params.type, p) != 1 || klib::at1(t.params.status, p) <= 0) continue;
    if (klib::compare_names(klib::at1(t.params.name, p), name, 8) != 0) continue;
    if (p + 2 > t.n_site_params) return false;
    StrainSite ss{s, site_value(t.sites.geo, t.sites.room, 2, s), site_value(t.sites.geo, t.sites.room, 1, s), {}};
    for (int c = 0; c < 3; ++c) {
      const int q = p + c;
      // A parameter beyond the end of the index table counts as not in the state, like one with
      // index 0.
      const int k = q <= static_cast<int>(t.active.index.size()) ? klib::at1(t.active.index, q) : 0;
      if (k <= 0 || klib::at1(t.params.type, q) != 1 + c ||
          klib::compare_names(klib::at1(t.params.name, q), name, 8) != 0)
        return false;
      ss.k[static_cast<std::size_t>(c)] = k;
    }
    out = ss;
    return true;
  }
  return false;
}

// Takes radians but works in degrees, so the centre comes back in the unit that strain_cor and the
// output lines use.
void centroid(std::span<const double> lat, std::span<const double> lon, double& clat, double& clon, int n,
              std::ostream& log) {
  std::vector<double> la, lo;
  for (const double v : lat) la.push_back(v * klib::rad2deg);
  for (const double v : lon) lo.push_back(v * klib::rad2deg);
  klib::centroid(la, lo, clat, clon, n, log);
}

// The triangles hold positions in `sites`, counted from 1, not site numbers; callers look them up
// with at1. Too many sites stop the run before the triangulation starts, and n_listed serves only
// that message.
std::vector<std::array<int, 3>> delaunay(std::span<const StrainSite> sites, int n_listed, std::ostream& log) {
  const int n = static_cast<int>(sites.size());
  if (n > max_strain_sites) {
    klib::write_free(log, {" DELAUNAY: ndim ", n, n_listed});
    klib::stop(" in DELAUNAY");
  }
  std::vector<double> lat, lon;
  for (const StrainSite& s : sites) {
    lat.push_back(s.lat);
    lon.push_back(s.lon);
  }
  return klib::triangulate(lat, lon, delaunay_limits(), log);
}

// Gives each site, in square kilometres, a quarter of the area of every triangle it is a corner
// of; a site in no triangle keeps 0. Sides are flat east and north distances in metres, a being
// the earth's radius in metres and the angles radians.
std::vector<double> chara_area(std::span<const StrainSite> sites, std::span<const std::array<int, 3>> triangles,
                               double a) {
  std::vector<double> area(sites.size(), 0.0);
  auto side = [&](const StrainSite& p, const StrainSite& q, double cos_lat) {
    const double de = a * std::abs(p.lon - q.lon) * cos_lat, dn = a * std::abs(p.lat - q.lat);
    return std::sqrt(de * de + dn * dn);
  };
  for (const auto& tr : triangles) {
    const StrainSite& p1 = klib::at1(sites, tr[0]);
    const StrainSite& p2 = klib::at1(sites, tr[1]);
    const StrainSite& p3 = klib::at1(sites, tr[2]);
    const double s23 = side(p3, p2, std::cos(p3.lat));
    const double s12 = side(p1, p2, std::cos(p1.lat));
    const double s13 = side(p1, p3, std::cos(p1.lat));
    const double h = 0.5 * (s23 + s12 + s13);
    // Heron's formula, with h half the perimeter. Sides of 3, 4 and 5 km give h = 6 km and an area
    // of 6 square kilometres, so each corner receives 1.5. For a nearly flat triangle rounding can
    // make the product slightly negative; the absolute value keeps the square root from giving
    // NaN.
    const double km2 = std::sqrt(std::abs(h * (h - s23) * (h - s12) * (h - s13))) * 1e-6;
    for (const int c : tr) klib::at1(area, c) += 0.25 * km2;
  }
  return area;
}

// a comes in metres and is handed on in kilometres, the unit of the grid's radius.
std::vector<klib::GridNode> set_grid(std::span<const StrainSite> sites, const klib::GridSpec& grid, double a) {
  std::vector<double> lat, lon;
  for (const StrainSite& s : sites) {
    lat.push_back(s.lat);
    lon.push_back(s.lon);
  }
  const klib::GridLimits limits{a * 0.001, 3, false, 0, "", "", 0, "", ""};
  return klib::grid_cells(lat, lon, grid, limits);
}

// Fits a displacement gradient to the cell about the centre clat, clon, given in degrees. w must
// come from weight_matrix for the same cell in the same site order. A fit that fails is reported
// with the names of up to three sites and returned with error set to 1, so callers must test it
// before using the values.
klib::StrainFit strain_cor(const ResultTables& t, std::span<const StrainSite> cell, std::span<double> w, double dt,
                           int cell_mode, double clon, double clat, std::ostream& log) {
  std::vector<double> lat, lon, obs;
  for (const StrainSite& s : cell) {
    klib::V3 d{};
    for (int c = 1; c <= 3; ++c) {
      const int k = s.k[static_cast<std::size_t>(c - 1)];
      const double apr = klib::at1(t.params.apr, param_of(t, k));
      // The offset of the estimate from the position the apriori model predicts after dt. With an
      // apriori value of 100.000, an estimate of 100.050, a velocity of 0.010 and dt = 2 it is
      // 0.050 - 0.020 = 0.030 m, or 30 mm; with dt = 0 the whole 50 mm remain.
      d[static_cast<std::size_t>(c - 1)] =
          klib::at1(t.active.x, k) - (apr + dt * site_value(t.sites.vel_xyz, t.sites.room, c, s.site));
    }
    double e = 0, n = 0, u = 0;
    klib::sph_ca(s.lat, s.lon, d[0], d[1], d[2], e, n, u, 2);
    lat.push_back(s.lat * klib::rad2deg);
    lon.push_back(s.lon * klib::rad2deg);
    // East then north for each site, the same order as the rows of the weight matrix. The up
    // component is not used.
    obs.push_back(mm * e);
    obs.push_back(mm * n);
  }
  klib::StrainFit f = klib::fit_gradient(lat, lon, obs, w, clat, clon, false, 0.0);
  if (f.error != 0) {
    std::string who;
    for (std::size_t i = 0; i < std::min<std::size_t>(cell.size(), 3); ++i) {
      if (i > 0) who += '-';
      who += klib::trim_right(klib::at1(t.sites.name, cell[i].site));
    }
    klib::write_free(log, {" error in subnet: ", who, cell_mode});
    f.error = 1;
  }
  return f;
}

void calstr(const ResultTables& t, const StrainFiles& f, double dt, int first_file, int n_files, double epoch,
            std::ostream& log) {
  // The stream may still be at its end from an earlier read. The failure state has to be cleared
  // before the seek, which otherwise does nothing.
  f.list.clear();
  f.list.seekg(0);
  klib::RecordReader rr(f.list, f.list_name);
  int mode = 0, option = 0;
  if (!read_line_values(rr, "the mode line", mode, option)) return;
  // An unknown mode, like a missing mode line, ends the call quietly with nothing written to
  // either output file.
  if (mode < 1 || mode > 4) return;
  // option is a sum of bits: 1 unit weights, 2 distance weighting, 4 area weighting, 16
  // cumulative. So 19 = 16 + 2 + 1 asks for cumulative offsets with unit weights scaled by
  // distance.
  const bool cumulative = (option & 16) != 0;
  klib::GridSpec grid;
  Weighting wt;
  wt.unit = (option & 1) != 0;
  if (mode == 4) {
    if (!read_line_values(rr, "the grid line", grid.nlon, grid.nlat, grid.lon0, grid.dlon, grid.lat0, grid.dlat,
                          grid.radius))
      return;
    if (grid.nlon < 1 || grid.nlat < 1) return;
    klib::checked_value(grid.radius, klib::Quantity::coordinate, rr, "the radius of the grid");
    // Distance and area weighting need the grid's radius: outside grid mode
    // the two bits are not used.
    wt.distance = (option & 2) != 0;
    wt.area = (option & 4) != 0;
    wt.radius = grid.radius;
    wt.ref_area = std::numbers::pi * grid.radius * grid.radius;
  }

  std::vector<StrainSite> sites;                    // accepted sites
  std::vector<std::vector<StrainSite>> cells;       // the sites of each cell
  std::vector<std::string> names;                   // name of each cell
  std::vector<std::pair<double, double>> nodes;     // grid mode: node lon, lat (degrees)
  int n_listed = 0;                                 // the names the count announces
  if (mode == 3) {
    int nsub = 0;
    if (!read_line_values(rr, "the sub-network count line", nsub)) return;
    for (int k = 1; k <= nsub; ++k) {
      std::vector<StrainSite> sub;
      if (!read_sites(t, rr, false, sub, log)) return;  // a list of fewer than 3 sites ends it all
      // The counter k still moves on, so a cell's name keeps its place in the list: if the second
      // sub-network is empty, the names are SUBNET_01 and SUBNET_03.
      if (sub.empty()) continue;
      // Repeated names are caught within one list only, so a site named in two sub-networks stands
      // here twice and counts twice in n_acc.
      sites.insert(sites.end(), sub.begin(), sub.end());
      cells.push_back(sub);
      names.push_back(klib::format("(A7,I2.2)", {"SUBNET_", k}));
    }
    std::ostream* const notes[] = {&log};
    klib::lines_after_count(rr, nsub, "sub-networks", notes);
  } else if (!read_sites(t, rr, true, sites, log, &n_listed)) {
    return;
  } else {
    std::ostream* const notes[] = {&log};
    klib::lines_after_count(rr, n_listed, "site names", notes);
  }
  const int n_acc = static_cast<int>(sites.size());
  if (n_acc < 3) return;

  std::vector<std::array<int, 3>> tri;
  // Grid mode reads an area for each member site even when area weighting is off, so the vector
  // must have its full size; the zeros then have no effect.
  std::vector<double> area(sites.size(), 0.0);
  std::vector<int> cell_pos;  // grid mode: positions of each cell's sites in `sites`
  std::vector<std::vector<int>> members;
  // Grid mode needs the triangles only to derive the characteristic areas; the cells themselves
  // come from set_grid.
  if (mode == 1 || (mode == 4 && wt.area)) {
    if (mode == 1) klib::write_free(log, {titles[0].log});
    tri = delaunay(sites, t.n_sites, log);
    if (wt.area) area = chara_area(sites, tri, t.semi);
  }
  if (mode == 1) {
    for (const auto& tr : tri) {
      std::vector<StrainSite> c;
      std::vector<int> m;
      for (const int k : tr) {
        c.push_back(klib::at1(sites, k));
        m.push_back(k);
      }
      names.push_back(sorted_name(t, c));
      cells.push_back(c);
      members.push_back(m);
    }
  } else if (mode == 2) {
    klib::write_free(log, {titles[1].log});
    cells.push_back(sites);
    names.emplace_back("NETWORK");
  } else if (mode == 3) {
    klib::write_free(log, {titles[2].log});
  } else {
    // The four vectors grow together here, one entry for each node, because the loop over the
    // cells uses one index for all of them.
    for (const klib::GridNode& g : set_grid(sites, grid, t.semi)) {
      std::vector<StrainSite> c;
      for (const int k : g.sites) c.push_back(klib::at1(sites, k));
      cells.push_back(c);
      members.push_back(g.sites);
      nodes.emplace_back(g.lon, g.lat);
      names.push_back(klib::format("(A5,I5.5,A5,I4.4,A1)", {"grid_", g.node, "_sit_", static_cast<int>(c.size()), " "}));
    }
    klib::write_free(log, {titles[3].log, n_acc, static_cast<int>(cells.size())});
  }
  const int n_cells = static_cast<int>(cells.size());
  write_headers(t, f, mode, n_acc, n_cells, first_file, n_files, epoch);

  // In cumulative mode the apriori velocity is left out, so the fit sees the whole offset from the
  // apriori coordinates.
  const double tt = cumulative ? 0.0 : dt;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const std::vector<StrainSite>& cell = cells[c];
    std::vector<double> lat, lon;
    for (const StrainSite& s : cell) {
      lat.push_back(s.lat);
      lon.push_back(s.lon);
    }
    double clat = 0.0, clon = 0.0;
    if (mode == 4) {
      clon = nodes[c].first;
      clat = nodes[c].second;
    } else {
      centroid(lat, lon, clat, clon, static_cast<int>(cell.size()), log);
    }
    std::vector<double> s_km(cell.size(), 0.0), c_km2(cell.size(), 0.0);
    if (mode == 4)
      for (std::size_t i = 0; i < cell.size(); ++i) {
        double d = 0.0;
        // A site on the node itself, within 1e-11 radians (less than 0.1 mm on the ground), keeps
        // distance 0 and skips the inverse geodetic problem, which has no defined azimuth there.
        if (std::abs(cell[i].lat - clat * klib::deg2rad) + std::abs(cell[i].lon - clon * klib::deg2rad) >= 1e-11) {
          double faz = 0, baz = 0;
          klib::helinv(clat * klib::deg2rad, clon * klib::deg2rad, cell[i].lat, cell[i].lon, faz, baz, d);
        }
        // The cap bounds the exponential in the weighting factor. With unit weights a site 10
        // radii away would otherwise get exp(49) instead of exp(3.5).
        s_km[i] = std::min(d * 0.001, 3.0 * grid.radius);
        // members holds positions in `sites`, which is also the order of area; the index i runs
        // alongside cell because both were filled from the same node list.
        c_km2[i] = std::min(klib::at1(area, members[c][i]), wt.ref_area);
      }
    std::vector<double> w = weight_matrix(t, cell, wt, s_km, c_km2);
    const klib::StrainFit r = strain_cor(t, cell, w, tt, mode, clon, clat, log);
    // strain_cor has already reported the failure, and the cell leaves no line in either file.
    if (r.error != 0) continue;
    // In a Fortran format the scale factor 1P stays in force until it is changed, so 0P has to
    // stand before the later F9.4; without it the angles would print ten times too large. The same
    // holds for the gamma line.
    klib::write_rec(f.strain, "(2(1X,F9.4),6(1X,1P,E9.2),2(1X,0P,F9.4),1X,A)",
                    {clat, clon, r.eps1, r.sig_eps1, r.eps2, r.sig_eps2, r.spin, r.sig_spin, r.theta, r.sig_theta,
                     names[c]});
    if (f.gamma == nullptr) continue;
    klib::write_rec(*f.gamma, "(2(1X,F9.4),7(1X,1P,E9.2),1X,0P,F9.4,4(1X,1P,E9.2),1X,A)",
                    {clon, clat, r.gamma1, r.sig_gamma1, r.gamma2, r.sig_gamma2, r.cov_gamma12, r.gmax, r.sig_gmax,
                     r.psi, r.sig_psi, r.cov_gmax_psi, r.dilatation, r.sig_dilatation, names[c]});
  }
  klib::write_free(log, {" Number of stations  = ", n_acc});
  // Counts the cells formed, including those whose fit failed, and so agrees with the number in
  // the headings.
  klib::write_free(log, {" Number of polygons  = ", n_cells});
}

}  // namespace morvel
