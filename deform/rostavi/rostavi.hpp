#pragma once
// rostavi: rotation poles of rigid plates from site velocities.
//
// The horizontal velocities of the sites of a mapping file are assigned to
// plates by a plate file; one rotation vector per plate is estimated jointly
// by weighted least squares with the full velocity covariance (optionally
// followed by a robust refit), and each plate's pole, its covariance and the
// residuals of its sites are written, with the relative pole of every pair
// of plates.
//
// The run's tables are plain structs owned by run(); each routine takes the
// tables it touches.
#include <array>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace rostavi {

inline constexpr int max_sites = 1500;         // site table
inline constexpr long max_net_lines = 30000;   // lines read from a net or gd file
inline constexpr int net_format_lines = 12;    // net-file lines scanned for "Format"
inline constexpr long max_velocity_lines = 100000;  // velocity rows and comments before "Full"
inline constexpr double unit_factor = 0.001;   // mm/yr in the files, m/yr inside
inline constexpr double rejection_factor = 5.0;  // test value of the robust refit

// Site table. The velocity readers reorder it so that the velocity sites are
// entries 0..n-1, in the order of the velocity file.
struct Sites {
  std::vector<std::string> name;  // 8 characters, blank-padded
  std::vector<double> lat, lon;   // radians
  std::vector<double> hgt;        // metres

  int count() const { return static_cast<int>(name.size()); }
  // Appends a site; stops when the table is full.
  void add(const std::string& site, double lat_rad, double lon_rad, double height);
  void swap_entries(int i, int j);
};

// Velocities of the velocity sites (entries 0..n-1 of the site table).
struct Velocities {
  int n = 0;
  std::vector<double> ve, vn;  // m/yr
  // Packed covariance of the east and north components, 2n x 2n: row 2i+1
  // east, row 2i+2 north of velocity site i (from 0). (m/yr)^2.
  std::vector<double> cov;
};

// Plates and the sites listed for them.
struct Plates {
  std::vector<std::string> name;  // 3 characters
  std::vector<int> count;         // listed sites found among the velocities
  // The site list: per listed site found, its velocity-site index (from 0)
  // and its plate index (from 0), sorted by site.
  std::vector<int> site, plate;

  int nplates() const { return static_cast<int>(name.size()); }
  int nlisted() const { return static_cast<int>(site.size()); }
};

// The data of the fit, one entry per listed site in site-list order.
struct FitData {
  int nplates = 0;
  std::vector<std::string> name;
  std::vector<int> plate;             // from 0
  std::vector<double> lat, lon, hgt;  // radians, metres
  std::vector<double> ve, vn;         // m/yr
  std::vector<double> cov;            // packed 2N x 2N (m/yr)^2

  int nsites() const { return static_cast<int>(name.size()); }
};

// One solution of the fit.
struct Solution {
  std::vector<double> x;      // 3p rotation-vector components (rad/yr), plate after plate
  std::vector<double> cov;    // packed 3p x 3p
  std::vector<double> resid;  // 2N residuals (m/yr): east, north per site
  double chi2 = 0.0;
  double scatter = 0.0;
  int rejected = 0;
};

// Net file (formats 1 and 2): the site table from its records.
void getsit(std::istream& is, const std::string& file, Sites& sites);
// gd file (format 3): the site table from its component lines.
void rd_gd(std::istream& is, const std::string& file, Sites& sites);

// Velocity readers. `use_net` says whether the site table came from a net
// file (rows are then matched to its sites) or the rows create the sites.
// Messages go to `log`.
void rd_modef1(std::istream& is, const std::string& file, bool use_net, Sites& sites, Velocities& vel,
               std::ostream& log);
void rd_modef2(std::istream& is, const std::string& file, bool use_net, Sites& sites, Velocities& vel,
               std::ostream& log);

// Plate file: plates and the sorted site list. A plate line that lacks its
// count, a tab among a line's words, a negative count and a file that ends
// before its counts stop naming the file and the line; a site that names no
// velocity site is named on each stream of `notes` (the report).
void read_plates(std::istream& is, const std::string& file, const Sites& sites, const Velocities& vel,
                 Plates& plates, std::span<std::ostream* const> notes = {});

// Gathers the listed sites' positions, velocities and covariance.
FitData gather(const Sites& sites, const Velocities& vel, const Plates& plates);

// Design matrix of the fit (2N x 3p, by columns).
std::vector<double> plate_design(const FitData& d);

// The joint fit. Writes the chi-square line of each solution on `out`,
// messages on `log`. Returns false when the covariance or the normal
// equations cannot be inverted. `robust` asks for the robust refit, which is
// made (and `rob` filled) only when 3p < 2N; `have_robust` says whether it was.
bool fit_plate(const FitData& d, bool robust, std::ostream& out, std::ostream& log, Solution& ls, Solution& rob,
               bool& have_robust);

// Pole of a rotation vector w (rad/yr) with its packed covariance c.
struct Pole {
  double lat = 0.0, slat = 0.0;  // degrees
  double lon = 0.0, slon = 0.0;  // degrees, 0 to 360
  double corr = 0.0;             // correlation of latitude and longitude
  double omega = 0.0, somega = 0.0;  // rad/yr
};
Pole pole_of(const std::array<double, 3>& w, const std::array<double, 6>& c);

// Absolute pole of plate k with the residuals of its sites.
void output_pole(std::ostream& out, const FitData& d, const Solution& s, int k);
// Pole of plate j relative to plate i (w_j - w_i).
void relative_pole(std::ostream& out, const Solution& s, int i, int j);

// The whole run from the command line.
void run(std::span<char* const> argv);

}  // namespace rostavi
