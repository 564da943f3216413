/*
 * Fits strain, or strain rate, to the horizontal motion of polygons of sites and writes one record
 * per polygon to the strain file, with a second set to the gamma file when there is one. calstr
 * drives it: it reads the mode and the site names from the list, gathers polygons as a flat run of
 * entry numbers plus a corner count for each, then builds the covariance, fits and prints polygon
 * by polygon. Modes 1 to 4 take Delaunay triangles, the whole network, listed sub-networks or grid
 * nodes. In the separate mode the observations are position adjustments from the state vector,
 * otherwise velocities. Coordinates are looked up by site number, velocities and report
 * covariances by effective entry number, and eff() and eff_site convert between the two.
 */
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
#include "lib/listwords.hpp"
#include "lib/local3.hpp"
#include "lib/matrix.hpp"
#include "lib/free_values.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/strainfit.hpp"
#include "lib/text.hpp"

namespace kord {

using klib::at1;

namespace {

constexpr double kRejection = 5.0;                    // rejection factor of the robust refit

// kord's triangulation capacities and messages.
const klib::DelaunayLimits& kord_delaunay_limits() {
  // Static, so the reference handed out stays valid after the return.
  static const klib::DelaunayLimits lim{9003, 18001, 3000, " DELAUNAY: gdsit, maxpnt ", " in DELAUNAY", false,
                                        "DELAUNAY"};
  return lim;
}

std::string code(const std::string& name) { return klib::pad(name, 4); }

// Whether a matched site has the parameter the mode fits: its vertical
// velocity, or its X position in the separate mode.
bool has_parameter(const StrainTables& t, int s, bool separate) {
  // The entry number must exist as well, because polygons store eff(s) and not s.
  return t.live.eff(s) > 0 && t.live.site_slot(s, separate ? 1 : 6) > 0;
}

// Reads at most n name lines; every word is a site name. Stops when the taken
// sites reach n - bad, after n lines, or at the end of the file. A site
// without the parameter counts as bad when without_counts_bad. Returns the
// taken site numbers. The lines are read as words (entry_words): a tab among
// them, or a comment where a line of names is due, stops the run. Names that
// end before the n the count announces (the file ends, or the n lines hold
// fewer) stop it too: the sites left out would change the polygons without
// a word. A word that names no listed site is named on `notes` with the file
// and the line, besides the mismatch line on the log.
std::vector<int> read_names(const StrainTables& t, klib::RecordReader& rr, int n, bool separate,
                            bool without_counts_bad, std::ostream* notes, std::ostream& log) {
  // `names` counts every word, also one that is neither taken nor bad, and is the figure the
  // completeness checks compare with n.
  std::vector<int> taken;
  int bad = 0, names = 0;
  // The span ends at nsite because the name table goes on with other entries, which must not match
  // a word of the list.
  const ListedSites listed{std::span<const std::string>(t.scode.name.data(), static_cast<std::size_t>(t.glbp.nsite()))};
  std::ostream* const note_to[] = {notes};
  std::string line, word;
  for (int l = 1; l <= n; ++l) {
    if (!klib::next_list_line(rr, line)) {
      klib::list_complete(rr, names, n, "site names");
      return taken;
    }
    const int nw = klib::entry_words(rr, line, "a line of strain sites");
    for (int w = 1; w <= nw; ++w) {
      klib::lift_arg(line, word, w);
      ++names;
      const int s = listed.find(word);
      if (s == 0) {
        klib::write_free(log, {" CALSTR name mismatch:", word});
        klib::name_not_found(note_to, rr, word, "a strain site word names no site of the input list; it is passed over");
        ++bad;
      } else if (has_parameter(t, s, separate)) {
        taken.push_back(s);
      } else if (without_counts_bad) {
        ++bad;
      }
      // Every name taken or bad: this is the n-th name.
      if (static_cast<int>(taken.size()) >= n - bad) return taken;
    }
  }
  // Reached after n lines without the early return; having fewer words than announced is then an
  // input error.
  if (names < n)
    klib::input_error(rr, "",
                      "the " + std::to_string(n) + " lines of site names hold " + std::to_string(names) + " of the " +
                          std::to_string(n) + " site names its count announces");
  return taken;
}

// The lines after the list's last names: named in the report and the log,
// at the first pass (a separate run reads the list again at every pass).
void lines_after_names(klib::RecordReader& rr, int count, std::string_view what, std::ostream* notes,
                       std::ostream& log, int pass) {
  std::ostream* const note_to[] = {notes, &log};
  if (pass <= 1) klib::lines_after_count(rr, count, what, note_to);
}

// A count of sites below 3 computes nothing, and the list is read no
// further: where a line after the count holds words (the names it was
// meant to count, or, with the mode's line doubled and the mode read as
// the count, every site of the list), the count's line is named in the
// report and the log, at the first pass, with the lines it leaves unread.
void count_below_three(klib::RecordReader& rr, int n, std::string_view what, std::ostream* notes, std::ostream& log,
                       int pass) {
  // Taken before the loop, which moves the reader on and would make the warning point at the wrong
  // line.
  const long count_line = rr.line_number();
  int unread = 0;
  std::string line;
  while (klib::next_list_line(rr, line))
    if (klib::entry_like(line)) ++unread;
  // The lines are counted at every pass, but the warning is given at the first one alone.
  if (unread == 0 || pass > 1) return;
  const std::string note = klib::input_warning_text(
      rr.name(), count_line, std::to_string(n),
      "the count of " + std::string(what) + " is below 3: no strain is computed, and the " + std::to_string(unread) +
          (unread == 1 ? " line after it that holds words is" : " lines after it that hold words are") + " not read");
  // notes may be null, so each stream is tested before it is written to.
  for (std::ostream* os : {notes, &log})
    if (os) *os << note << '\n';
}

// The log line and the report title of one mode, each in a velocity and a separate-mode wording.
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
  // mode must be 1 to 4; both callers test this before they ask for a title.
  return t[mode - 1];
}

// A mode above 4 gets no title but still gets the column names.
void write_headers(const StrainTables& t, const StrainFiles& f, int mode, int pass, double epoch, bool separate) {
  std::ostream& os = f.strain;
  if (mode >= 1 && mode <= 4) {
    const Titles& tt = titles(mode);
    klib::write_rec(os, "(a1,1x,a)", {"*", separate ? tt.title_separate : tt.title});
  }
  if (separate) {
    // pass is a 1-based position in the sub-file list; outside it the file name is printed blank.
    std::string line = pass >= 1 && pass <= static_cast<int>(t.subf.line.size()) ? at1(t.subf.line, pass) : "";
    if (line.size() > 96) line.resize(96);
    klib::write_rec(os, "('*',A6,A,2X,A8,F14.6)", {" file=", klib::trim_right(line)});
    klib::write_rec(os, "(a1,1x,a17,f10.4)", {"*", "Reference epoch: ", epoch});
  }
  const char* unit = separate ? "( 1  )" : "(1/yr)";
  klib::write_rec(os, "(12(A9,1X))", {"LAT", "LON", "EPS1", "EPS1SIG", "EPS2", "EPS2SIG", "CW-SPIN", "SPINSIG", "THETA",
                                      "THETASIG", "TRIANGLE"});
  klib::write_rec(os, "(12(A9,1X))", {"(deg)", "(deg)", unit, unit, unit, unit, unit, unit, "(deg)", "(deg)", "corners"});
  // The gamma file is optional, and a null pointer means the strain file is the sole output.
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
  // Rows and columns run east, north of corner 1, then east, north of corner 2 and so on, the same
  // order as the observations of the fit. Three corners give a 6 x 6 matrix, packed in 21 values.
  const int m = static_cast<int>(corners.size());
  std::vector<double> c(klib::packed_size(2 * m), 0.0);
  std::vector<std::array<std::array<double, 3>, 3>> rot;
  std::vector<std::array<int, 3>> par;
  for (int i = 1; i <= m; ++i) {
    const int e = at1(corners, i);
    const int s = at1(t.live.eff_site, e);
    // This test applies in both modes, so a velocity run also stops at a corner whose X position
    // is not estimated.
    if (t.live.site_slot(s, 1) <= 0) klib::stop(separate ? "calstr: using fixed sites" : "calstr: fixed site!");
    if (separate) {
      rot.push_back(klib::enu_rotation(at1(t.coord.lat, s), at1(t.coord.lon, s)));
      par.push_back({t.live.site_slot(s, 1), t.live.site_slot(s, 2), t.live.site_slot(s, 3)});
    }
  }
  // Corner pairs are taken with i up to j, since the matrix is symmetric and one triangle is
  // stored.
  for (int j = 1; j <= m; ++j) {
    for (int i = 1; i <= j; ++i) {
      double b[2][2] = {{0, 0}, {0, 0}};  // [component of i][component of j]
      if (separate) {
        const auto& pi = par[static_cast<std::size_t>(i - 1)];
        const auto& pj = par[static_cast<std::size_t>(j - 1)];
        const auto& ri = rot[static_cast<std::size_t>(i - 1)];
        const auto& rj = rot[static_cast<std::size_t>(j - 1)];
        double p[3][3];
        // A coordinate without a state index is not estimated and contributes zero covariance.
        for (std::size_t k = 0; k < 3; ++k)
          for (std::size_t l = 0; l < 3; ++l)
            p[k][l] = pi[k] > 0 && pj[l] > 0 ? t.snrm.cov[klib::packed_index_sym(pi[k], pj[l])] : 0.0;
        // Two rows of each rotation are enough, as the up component does not enter the fit.
        for (std::size_t a = 0; a < 2; ++a)
          for (std::size_t bb = 0; bb < 2; ++bb) {
            double v = 0.0;
            for (std::size_t k = 0; k < 3; ++k)
              for (std::size_t l = 0; l < 3; ++l) v += ri[a][k] * p[k][l] * rj[bb][l];
            b[a][bb] = v;
          }
      } else {
        // The report covariance has three components per entry: entry 4 has east at 10, north at
        // 11 and up at 12, and up is left out.
        const int ei = at1(corners, i), ej = at1(corners, j);
        for (int a = 0; a < 2; ++a)
          for (int bb = 0; bb < 2; ++bb)
            b[a][bb] = t.sltn.cov[klib::packed_index_sym(3 * (ei - 1) + 1 + a, 3 * (ej - 1) + 1 + bb)];
      }
      for (int a = 0; a < 2; ++a)
        for (int bb = 0; bb < 2; ++bb) {
          const int row = 2 * (i - 1) + 1 + a, col = 2 * (j - 1) + 1 + bb;
          // This happens on the diagonal block alone: for i = j = 2 the rows and columns are 3 and
          // 4, and (4,3) is skipped because (3,4) already holds it.
          if (row > col) continue;
          // The factor is the square of the 1000 applied to the observations, and the two must
          // change together.
          c[klib::packed_index(row, col)] = b[a][bb] * 1e6;
        }
    }
  }
  return c;
}

}  // namespace

StrainTables strain_tables(const Run& run) {
  // The tables are passed by position, so this order has to follow the members of StrainTables.
  return StrainTables{run.iomod, run.gtable, run.clibrary, run.glbp,  run.scode, run.coord,
                      run.live,  run.snrm,   run.sltn,      run.vfield, run.subf};
}

void Polygons::add_vertex(int e) {
  // The size is checked as it will be after the new entry, before the list grows.
  klib::check_capacity(static_cast<long long>(vertex.size()) + 1, max_strain_vertices, "strain vertex list",
                       "entries");
  vertex.push_back(e);
}

// Appends one three-cornered polygon per triangle and returns their number. The names are passed
// along with the coordinates.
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
    // The triangulation gives 1-based positions in `sites`, which are turned into site numbers and
    // then into entry numbers.
    for (const int k : tr) poly.add_vertex(t.live.eff(at1(sites, k)));
    poly.corners.push_back(3);
  }
  return static_cast<int>(tri.size());
}

// Appends one polygon per grid cell returned and gives their number.
int set_grid(const StrainTables& t, const Grid& grid, std::span<const int> sites, Polygons& poly) {
  std::vector<double> lat, lon;
  for (const int s : sites) {
    lat.push_back(at1(t.coord.lat, s));
    lon.push_back(at1(t.coord.lon, s));
  }
  const klib::GridLimits limits{t.gtable.semi / 1000.0, 3, false, max_strain_nodes, "strain grid nodes", "nodes",
                                max_node_sites, "strain grid node sites", "sites"};
  const auto cells = klib::grid_cells(lat, lon, {grid.nlon, grid.nlat, grid.lon0, grid.dlon, grid.lat0, grid.dlat,
                                                 grid.radius}, limits);
  for (const klib::GridNode& c : cells) {
    // Longitude, latitude and corner count are pushed together for each node, so polygon k and
    // node k stay the same; calstr looks them up with one index.
    poly.node_lon.push_back(c.lon);
    poly.node_lat.push_back(c.lat);
    for (const int k : c.sites) poly.add_vertex(t.live.eff(at1(sites, k)));
    poly.corners.push_back(static_cast<int>(c.sites.size()));
  }
  return static_cast<int>(cells.size());
}

// obs holds east and north in turn for each corner, 2m values matching the rows of cov. The
// reference point is the given node, or else the centroid of the corners.
StrainFit fit_strain(std::span<const double> lat_deg, std::span<const double> lon_deg,
                     std::span<const std::string> names, std::span<const double> obs, std::span<double> cov,
                     bool robust, bool at_node, double node_lon, double node_lat, std::ostream& log) {
  const int m = static_cast<int>(lat_deg.size());
  klib::check_capacity(m, max_strain_corners, "strain polygon", "corners");
  double clat = node_lat, clon = node_lon;
  if (!at_node) klib::centroid(lat_deg, lon_deg, clat, clon, m, log);
  StrainFit f = klib::fit_gradient(lat_deg, lon_deg, obs, cov, clat, clon, robust, kRejection);
  // A failed fit is logged with the names of at most three corners, and the error code is reduced
  // to 1 for the caller, which goes on to the next polygon.
  if (f.error != 0) {
    std::string who;
    for (int i = 0; i < std::min(m, 3); ++i) {
      if (i > 0) who += '-';
      who += klib::trim_right(names[static_cast<std::size_t>(i)]);
    }
    klib::write_free(log, {" error in subnet: -", who});
    f.error = 1;
  }
  return f;
}

// Gathers the velocities of the corners for fit_strain. The robust refit is asked for when the
// strain option is above 1.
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

// The counterpart of strain() for the separate mode: the X, Y, Z adjustments of each corner are
// turned to local components, and east and north become the observations.
StrainFit strain_cor(const StrainTables& t, std::span<const int> corners, std::span<double> cov, int mode,
                     double node_lon, double node_lat, std::ostream& log) {
  std::vector<double> lat, lon, obs;
  std::vector<std::string> names;
  for (const int e : corners) {
    const int s = at1(t.live.eff_site, e);
    const int px = t.live.site_slot(s, 1), py = t.live.site_slot(s, 2), pz = t.live.site_slot(s, 3);
    // All three coordinates must be estimated here, whereas corner_covariance, which calstr calls
    // first, stops for a missing X alone and fills the others with zeros.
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
  // clear() has to come first: after an earlier pass has failed at the end of the file, seekg on
  // the failed stream would do nothing.
  f.list.clear();
  f.list.seekg(0);
  klib::RecordReader rr(f.list, f.list_name);

  // The mode goes back to the caller through this reference; a value below 1 ends the work with
  // nothing written.
  mode = 0;
  if (!klib::read_free_values(rr, mode)) klib::input_error(rr, "", "unexpected end of file");
  if (mode < 1) return;

  Grid grid;
  Polygons poly;
  std::vector<int> taken;
  int n_taken = 0;
  // The grid line stands between the mode and the site count, so it must be read here, and in mode
  // 4 alone.
  if (mode == 4 && !klib::read_free_values(rr, grid.nlon, grid.nlat, grid.lon0, grid.dlon, grid.lat0, grid.dlat,
                                                 grid.radius))
    klib::input_error(rr, "", "unexpected end of file");
  if (mode == 4) klib::checked_value(grid.radius, klib::Quantity::coordinate, rr, "the radius of the grid");

  if (mode != 3) {
    int n = 0;
    if (!klib::read_free_values(rr, n)) klib::input_error(rr, "", "unexpected end of file");
    if (n < 3) return count_below_three(rr, n, "sites", f.notes, log, pass);
    taken = read_names(t, rr, n, separate, false, f.notes, log);
    lines_after_names(rr, n, "site names", f.notes, log, pass);
    n_taken = static_cast<int>(taken.size());
    // The whole network is a single polygon. Modes 1 and 4 make theirs later, from `taken`.
    if (mode == 2 && n_taken >= 3) {
      for (const int s : taken) poly.add_vertex(t.live.eff(s));
      poly.corners.push_back(n_taken);
    }
  } else {
    int nsub = 0;
    if (!klib::read_free_values(rr, nsub)) klib::input_error(rr, "", "unexpected end of file");
    if (nsub < 1) return;
    for (int k = 1; k <= nsub; ++k) {
      int n = 0;
      if (!klib::read_free_values(rr, n)) klib::list_complete(rr, k - 1, nsub, "sub-networks");
      // This leaves calstr altogether, so sub-networks already read are not computed either.
      if (n < 3) return count_below_three(rr, n, "the sub-network's sites", f.notes, log, pass);
      const std::vector<int> sub = read_names(t, rr, n, separate, true, f.notes, log);
      // Checked after the last sub-network, because until then the following lines belong to the
      // list.
      if (k == nsub) lines_after_names(rr, nsub, "sub-networks", f.notes, log, pass);
      // With three or more sites the sub-network becomes a polygon, with one or two it is logged
      // and dropped, and with none it is passed over without this message. n_taken adds up the
      // kept ones, so a site in two of them counts twice.
      const int c = static_cast<int>(sub.size());
      if (c >= 3) {
        for (const int s : sub) poly.add_vertex(t.live.eff(s));
        poly.corners.push_back(c);
        n_taken += c;
      } else if (c > 0) {
        klib::write_free(log, {" subnet", k, " has only ", c, " effective sites. It is discarded for strain."});
      }
    }
  }

  // Tested before the headers, so too few sites leave the output files untouched.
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

  // No polygons are worked for a mode above 4.
  const int npoly = mode <= 4 ? static_cast<int>(poly.corners.size()) : 0;
  // Start of the current polygon in the flat vertex list. Corner counts 3, 4, 3 give starts 0, 3
  // and 7, so it must move on before any `continue`, or later polygons would get the wrong
  // corners.
  std::size_t first = 0;
  for (int k = 1; k <= npoly; ++k) {
    const int m = at1(poly.corners, k);
    // A view into poly.vertex, which must not grow while this loop runs.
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
      // Sorted so that the label does not depend on the corner order: WXYZ, ABCD, MNOP gives
      // ABCD-MNOP-WXYZ. Only the codes move; the coordinates keep the order of the corners.
      std::sort(codes.begin(), codes.end());
      name = codes[0] + "-" + codes[1] + "-" + codes[2] + " ";
    } else if (mode == 2) {
      name = "NETWORK_AVE";
    } else {
      // At most eight codes are joined, each followed by a dash, so the label ends in one.
      for (std::size_t i = 0; i < std::min<std::size_t>(codes.size(), 8); ++i) name += codes[i] + "-";
    }

    // Built anew for each polygon, as the fit receives it as writable storage.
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
    // fit_strain keeps its reference point to itself, so the centroid is worked out again for the
    // record.
    if (mode != 4) klib::centroid(lat, lon, clat, clon, m, log);
    // Three corners give six observations for six unknowns, so nothing is left over to measure the
    // misfit and it is set to exactly zero.
    if (m == 3) fit.chi2 = 0.0;

    // The 0P is needed because a scale factor stays in force: under 1P the F9.4 angles would print
    // ten times too large.
    klib::write_rec(f.strain, "(2(1X,F9.4),6(1X,1P,E9.2),2(1X,0P,F9.4),1X,A)",
                    {clat, clon, fit.eps1, fit.sig_eps1, fit.eps2, fit.sig_eps2, fit.spin, fit.sig_spin, fit.theta,
                     fit.sig_theta, name});
    if (f.gamma == nullptr) continue;
    std::ostream& g = *f.gamma;
    // x[2] to x[5] are the four gradient elements, in the order of the column names; x[0] and x[1]
    // are not written.
    klib::write_rec(g, "(2(1X,F9.4),8(1X,1P,E9.2),1X,A)",
                    {clon, clat, fit.gamma1, fit.sig_gamma1, fit.gamma2, fit.sig_gamma2, fit.x[2], fit.x[3], fit.x[4],
                     fit.x[5], name});
    // The covariance of those four elements as a triangle, with rows of 1, 2, 3 and 4 values. The
    // indices are 1-based, so 3 stands for x[2].
    for (int i = 3; i <= 6; ++i) {
      std::vector<klib::Item> row;
      for (int j = 3; j <= i; ++j) row.emplace_back(fit.cov[klib::packed_index(j, i)]);
      klib::write_rec(g, "(60x,4(1x,1pe9.2))", row);
    }
    // Two observations per corner less six unknowns: five corners leave 4 degrees of freedom.
    klib::write_rec(g, "(4X,'chi-2:',1P,E11.4,5X,'# of freedom:',I5)", {fit.chi2, 2 * m - 6});
  }

  klib::write_free(log, {" Number of stations  = ", n_taken});
  // Polygons skipped as too small or ill-conditioned are included in this count.
  klib::write_free(log, {" Number of polygons  = ", npoly});
}

}  // namespace kord
