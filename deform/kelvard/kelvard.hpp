#pragma once
// kelvard: surface displacement, strain and tilt of buried fault segments in a
// homogeneous elastic half-space, at a list of stations or on a regular grid.
//
// The run's tables are plain structs owned by run_kelvard; each routine takes
// the tables it touches.
#include <array>
#include <fstream>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "lib/datum.hpp"
#include "lib/drive.hpp"
#include "lib/run_files.hpp"

namespace kelvard {

inline constexpr int max_stations = 2000;    // station tables
inline constexpr int max_grid = 2000;        // grid nodes
inline constexpr int max_quakes = 150;       // earthquakes of the source model
inline constexpr int max_segments = 150;     // fault segments of the source model
inline constexpr int max_ref_lines = 10000;  // lines of the reference data file
inline constexpr int max_net_lines = 30000;  // lines read from the net file
inline constexpr int net_format_lines = 12;  // net-file lines scanned for "Format"
inline constexpr const char* version_text = "1.01  08/12/2007";

// Run-mode flags.
struct Modes {
  int mode = 1;         // 1 forward modelling, 2 inverse (nothing modelled), 3 simulation
  int net_given = 0;    // a net file or net-file list was named
  int source_kind = 0;  // 0 none, 1 source model file, 2 input list
  int medium = 1;       // 1 half-space; 0 another medium word
  int reference = 0;    // 0 none, 1 reference data, 2 with "vel"
  int poisson_given = 0;
  int output_form = 1;  // 1 report, 2 jump list, 3 time-series rows, 4 grid list
  int comode = 2;       // coordinate mode of the net file: 1 spherical .. 4 topocentric
  int style = 0;        // net-file style number
};

// File names of the run.
struct Files {
  std::string out, site_list, net, in_list, net_list, drive, s_model, ref_dat;
  std::string netfmt, in_opt;  // kept, no effect
};

// Station tables, in the order of the site list file.
struct Stations {
  int option = 1;                   // option of the site list file
  int count = 0;                    // stations, or grid nodes for options 2 and 5
  std::vector<std::string> names;   // 8 characters, blank-padded
  std::vector<long> name_lines;     // the site list's line of each name (0: a grid node)
  std::string frame;                // 6 characters
  double ref_epoch = 0.0;           // reference epoch (decimal year)
  // Geodetic latitude, longitude (rad, longitude in [0, 2pi)), height (m) at
  // the reference epoch and local east, north, up velocity (m/yr).
  std::vector<double> lat, lon, hgt, ve, vn, vu;
  // Geocentric X, Y, Z (m) at the reference epoch and their velocity (m/yr).
  std::vector<double> x, y, z, vx, vy, vz;
  // Reference velocities east, north, up (m/yr) and three times their sigmas.
  std::vector<double> ref_e, ref_n, ref_u, ref_se, ref_sn, ref_su;

  void resize(int n);
};

// Grid description (options 2 and 5).
struct Grid {
  double lon0 = 0.0, dlon = 0.0;
  int nlon = 0;
  double lat0 = 0.0, dlat = 0.0;
  int nlat = 0;
};

struct Quake {
  double epoch = 0.0;
  std::string id;   // 2 characters
  int nseg = 0;     // segments of this earthquake
  int first = 0;    // position of its first segment in the segment table
};

struct Segment {
  double lat = 0, lon = 0, depth = 0, length = 0, width = 0;  // deg, deg, km, km, km
  double strike = 0, dip = 0, slip = 0, rake = 0, tensile = 0;  // deg, deg, -, deg, -
  int origin = 0;  // 1..9 for tl tc tr cl cc cr bl bc br, 0 for another code
  int scan = 0;
  int spare = 0;
};

struct SourceModel {
  std::vector<Quake> quakes;
  std::vector<Segment> segments;
};

// Everything the readers fill and the modelling reads.
struct Run {
  Modes modes;
  Files files;
  Stations sta;
  Grid grid;
  SourceModel model;
  double poisson = 0.0;
  klib::Datum datum;
  std::string user;
  // Every input and output of the run: the output is written under a
  // temporary name and put in place when the run completes. Declared before
  // the stream, which a run that stops thus closes before the set removes
  // its temporary file.
  klib::RunFileSet set;
  std::ofstream out;  // the "outfil" file
};

// Origin code text ("tl" .. "br") to 1..9; any other text 0.
int origin_code(std::string_view code);

// Drive file: every keyword in its order; opens the output file.
void rd_driv(klib::DriveFile& drive, Run& run);
// Site list file.
void get_site(Run& run);
// Net file of the named style (only the kord style is read).
void rd_net(Run& run);
void rd_kord_net(std::istream& is, const std::string& name, Run& run);
// Reference data file.
void get_refdat(Run& run);
// Source model file.
void get_f_model(Run& run);

// A fault segment made ready for the modelling.
struct Prepared {
  double lat = 0, lon = 0;         // reference point (rad)
  double X = 0, Y = 0, Z = 0;      // its geocentric position (m)
  double depth = 0, L = 0, W = 0;  // m
  double c = 0, s = 0;             // sin and cos of the strike
  double dip = 0;                  // degrees
  bool rect = false;               // rectangle, else point source
  double u1 = 0, u2 = 0, u3 = 0;   // slip along strike, up dip, tensile
  int origin = 0;
};
// Segment with the slip to use; `tensile` false leaves the opening out.
Prepared prepare(const Segment& seg, const klib::Datum& datum, double slip, bool tensile);
// East and north offsets (m) of a geocentric position from the segment's
// reference point, in the reference point's local frame.
void offsets(const Prepared& p, double X, double Y, double Z, double& e, double& n);

struct Response {
  double east = 0, north = 0, up = 0, strain = 0;  // m, and the mean horizontal strain
  double x = 0, y = 0, depth = 0;  // fault-frame position and depth after the origin shift (m)
};
// Response of a segment at a point e, n (m) east and north of its reference point.
Response respond(const Prepared& p, double e, double n, double mu, double lambda);

// Medium constants of the modelling: mu = 1, lambda from Poisson's ratio.
void medium(const Run& run, double& mu, double& lambda);

// Station modelling and grid modelling, writing on `out` in the output form.
void fwd_mdl(std::ostream& out, int form, const Run& run);
void fwd_grd(std::ostream& out, int form, const Run& run);
// Interactive simulation of one source with unit slip.
void simu_dis(std::istream& in, std::ostream& os);

// The whole program.
void run_kelvard(std::span<char* const> argv);

}  // namespace kelvard
