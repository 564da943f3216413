#pragma once
// sarnet: horizontal strain rates (or strains) of a geodetic network from a
// velocity (or position) field, over Delaunay triangles, the whole network,
// listed sub-networks or grid cells.
//
// The run's tables are plain structs owned by run_sarnet; each routine takes
// the tables it touches. Site numbers are counted from 1 (klib::at1).
#include <fstream>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "lib/constants.hpp"
#include "lib/drive.hpp"

namespace klib {
class RecordReader;
}

namespace sarnet {

inline constexpr int max_sites = 20000;          // site table
inline constexpr int max_vel_sites = 5000;       // velocity sites of one epoch (15000 covariance rows)
inline constexpr long max_corners = 5000000;     // corners of all polygons of an epoch
inline constexpr int max_cells = 500000;         // grid cells
inline constexpr int max_tri_points = 15000;     // triangulation points, enclosing corners included
inline constexpr int max_ref = 5000;             // reference table
inline constexpr long max_net_lines = 30000;     // net-file and gd-file lines
inline constexpr long max_vel_lines = 100000;    // lines of a velocity file (formats 1-4, 6)
inline constexpr long max_epoch_lines = 300000;  // lines of one epoch (formats 5, 7)
inline constexpr long max_ref_lines = 3000000;   // reference position file lines
inline constexpr long max_corr_lines = 100000;   // stacov correlation lines
inline constexpr int net_format_lines = 12;      // net-file lines scanned for "Format"
inline constexpr double earth_a = 6378137.0;     // m
using klib::deg2rad;
using klib::pi;
using klib::rad2deg;

struct Site {
  std::string name = std::string(8, ' ');  // 8 characters
  double lat = 0.0, lon = 0.0;             // radians
  double h = 0.0;                          // m
  double ve = 0.0, vn = 0.0, vu = 0.0;     // m/yr
};

// The site table: entries 1..count are the current sites. The velocity
// readers move the sites of their records to entries 1..n in file order.
struct Sites {
  std::vector<Site> s;
  int count = 0;
  Site& at(int k) { return s[static_cast<std::size_t>(k - 1)]; }
  const Site& at(int k) const { return s[static_cast<std::size_t>(k - 1)]; }
};

// Observations of the velocity sites of one epoch: east and north value
// (m/yr, or m for positions) and their covariance, rows 3i-2 (east), 3i-1
// (north), 3i (up) of site i. Formats that give each site its own sigmas
// keep one packed 3 x 3 block per site; formats with a full covariance keep
// the packed 3n x 3n matrix.
struct Obs {
  int n = 0;
  std::vector<double> e, nth;
  bool full = false;
  std::vector<double> cov;
  void reset();                         // no sites, block storage
  void add(double ve, double vn);       // the next site (n + 1), its block cleared
  double get(int i, int j) const;       // element (i, j), either order, counted from 1
  void set(int i, int j, double v);     // (in block storage only within one site)
  void set_full(std::vector<double> packed);  // the packed 3n x 3n covariance
};

struct RefEntry {
  std::string name;
  double e = 0.0, n = 0.0;
};

struct RefTable {
  int format = 1;
  double epoch = 2000.0;
  std::string file;
  std::vector<RefEntry> entries;
};

// Drive-file options and the option file of the current epoch.
struct Options {
  int mode = 0;                // strain mode: 1 triangles, 2 network, 3 sub-networks, 4 grid
  std::vector<int> effective;  // effective sites (site numbers)
  int unused = 0;              // listed names not found
  int weighting = 1;
  int method = 1;
  int var_optn = 2;            // 1 coordinates, 2 velocities
  int ref_posi = 1;
  double t_start = 1900.0, t_end = 2200.0;
  RefTable ref;
};

// Polygons of an epoch: the concatenated corner lists (site numbers) and the
// corner count of each polygon.
struct Polygons {
  std::vector<int> corners;
  std::vector<int> counts;
  void clear() { corners.clear(), counts.clear(); }
  void add(std::span<const int> c);  // checks the corner capacity
};

struct Chara {
  double dist = 1.0;          // characteristic distance (m)
  std::vector<double> area;   // per site (m^2)
  std::vector<int> ntri;      // triangles touching each site
  int mini_site = 3;
};

struct Grid {
  int nx = 0, ny = 0;
  double lon0 = 0.0, dlon = 0.0, lat0 = 0.0, dlat = 0.0, radius = 1.0;  // degrees, km
  std::vector<double> node_lon, node_lat;  // per cell (degrees)
};

struct Files {
  std::string drive, list, vel, str, net, option, gam;
};

struct Run {
  Files files;
  Options opt;
  Sites sites;
  Obs obs;
  Polygons poly;
  Chara chara;
  Grid grid;
  double reftime = 2000.0;  // reference epoch of the run
  double stacov_epoch = 0.0;
  int style = 20;           // 10 + net_style, 20 without a net file
  int net_count = 0;        // sites read from the net file
  std::ifstream list, net, option;
};

// ------------------------------------------------------------ drive and options

// Drive file: every keyword in its order, the time window check, then the
// strain input list, the net file and the option file opened.
void rd_driv(klib::DriveFile& drive, Run& run);
// Reads the option file from its start for the current epoch: strain mode,
// grid line, effective sites, sub-networks (into run.poly). Prints the summary.
void get_option(std::istream& is, const std::string& name, Run& run);

// ------------------------------------------------------------ inputs

void getsit(std::istream& is, const std::string& name, Run& run);
void rd_gd(std::istream& is, const std::string& name, Run& run);
void rd_refpos(std::istream& is, const std::string& name, Run& run);

// Velocity readers: fill run.obs and move the velocity sites to entries
// 1..n of the site table. `factor` is the unit factor.
void rd_modef1(klib::RecordReader& rr, Run& run, double factor);
void rd_modef2(klib::RecordReader& rr, Run& run, double factor);
void rd_modef3(klib::RecordReader& rr, Run& run, double factor);
void rd_modef4(klib::RecordReader& rr, Run& run, double factor);
// One epoch per call; `epoch` out, `end` set when the data are exhausted.
void rd_modef5(klib::RecordReader& rr, Run& run, double factor, double& epoch, bool& end);
void rd_modef6(klib::RecordReader& rr, Run& run, double factor);
void rd_modef7(klib::RecordReader& rr, Run& run, double factor, double& epoch, bool& end);

// ------------------------------------------------------------ polygons

// Triangulates the effective sites into the polygons (three corners each).
void delaunay(Run& run);
// The same into a separate triangle list.
void delaunay1(const Run& run, std::vector<int>& corners, int& ntri);
// Characteristic areas of the sites from a triangle list; flag 2 also prints
// the area weights.
void chara_area(int ntri, std::span<const int> corners, int flag, Run& run);
// Grid cells of strain mode 4 as polygons.
void set_grid(Run& run);

// ------------------------------------------------------------ strain

struct StrainResult {
  double l[6] = {};      // parameters: ve, vn at the reference point, L11, L12, L21, L22
  double cov[21] = {};   // their packed covariance
  double eps1 = 0, seps1 = 0, eps2 = 0, seps2 = 0;  // 1e-6/yr
  double omega = 0, somega = 0;                     // 1e-6/yr, clockwise
  double theta = 0, stheta = 0;                     // degrees
  double gam1 = 0, sgam1 = 0, gam2 = 0, sgam2 = 0, cov12 = 0;
  double gam = 0, sgam = 0, psi = 0, spsi = 0, covgp = 0;
  double dil = 0, sdil = 0;
  double chi2 = 0, scatter = 0;
};

// The fit of one polygon: corner latitudes and longitudes (degrees), names,
// observations (m/yr), the packed 2m x 2m covariance (mm^2; overwritten),
// the reference point (degrees). False on a failure (message printed).
bool strain(std::span<const double> lat, std::span<const double> lon, std::span<const std::string> names,
            std::span<const double> ve, std::span<const double> vn, std::vector<double>& cov, double ref_lat,
            double ref_lon, int method, StrainResult& res);

// The packed 2m x 2m covariance (mm^2) of a polygon's east and north
// observations, scaled by the weighting factors of the run's approach about
// the reference point (degrees).
std::vector<double> polygon_covariance(const Run& run, std::span<const int> sites, double rlat, double rlon);

// All polygons of the epoch, one record each on the two files. `label`
// holds "NETWORK", "SUBNET_" or a blank on entry.
void calc_strain(std::ostream& str, std::ostream& gam, const std::string& label, double epoch, Run& run);

// The column-name and unit lines of the two files.
void write_headers(std::ostream& str, std::ostream& gam, const Run& run);

// The whole program.
void run_sarnet(std::span<char* const> argv);

}  // namespace sarnet
