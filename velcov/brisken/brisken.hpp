#pragma once
// brisken: a station velocity field solved on its own. The velocity blocks
// (type 34) of the sub-files of an input list are combined by the sequential
// covariance-form filter over three velocity parameters per site (X, Y, Z,
// m/yr) and up to six network parameters; apriori sigmas act before the
// filter and site and gradient links after it; the resolution of every
// parameter tells how far the data fix it. Outputs: a report, a mapping
// file, a modified net file and a type-34 file of the solution.
//
// The run's tables are plain structs owned by the run; each routine takes the
// tables it touches.
#include <array>
#include <fstream>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/datum.hpp"
#include "lib/drive.hpp"
#include "lib/files.hpp"
#include "lib/qobs.hpp"
#include "lib/run_files.hpp"
#include "lib/text.hpp"

namespace brisken {

// Capacities of one run.
inline constexpr int max_list_sites = 3000;   // sites of the input list
inline constexpr int max_eff_sites = 2000;    // effective sites
inline constexpr int max_params = 6000;       // effective parameters
inline constexpr int max_net_lines = 50000;   // lines of the net file
inline constexpr int net_version_lines = 10;  // its first lines, scanned for "Format"
inline constexpr int max_key_lines = 1000;    // lines of one keyword in a section
inline constexpr int max_block_values = 6000; // observation values of one block
inline constexpr std::size_t value_width = 120;  // characters of a keyword value

inline constexpr const char* version_text = "1.0 beta test";

// Run settings: 44 words, counted from 1.
namespace io {
inline constexpr int apriori = 1;      // net file named
inline constexpr int in_list = 2;      // input list named
inline constexpr int correction = 3;   // correction file named
inline constexpr int abandon = 5;      // abandoned-site list named
inline constexpr int output = 6;       // report named
inline constexpr int mapping = 7;      // mapping file named
inline constexpr int residu = 8;       // residual file named
inline constexpr int strain_list = 9;  // strain site list named
inline constexpr int modif = 12;       // modified network file named
inline constexpr int gamma = 14;       // gamma file named
inline constexpr int quasi = 21;       // quasi-observation output type: 0, 34 or 38
inline constexpr int net_adj = 26;     // network parameters selected
inline constexpr int apr_frame = 44;   // frame of the apriori sigmas (2: east, north, up)
}  // namespace io

struct Iomod {
  std::array<int, 44> w{};
  int& operator()(int k) { return w.at(static_cast<std::size_t>(k - 1)); }
  int operator()(int k) const { return w.at(static_cast<std::size_t>(k - 1)); }
};

// Network-parameter bookkeeping: word 2 the number of network parameters,
// words 4 to 9 the selection flags of "x", "y", "z", "u", "v", "w".
struct Addp {
  std::array<int, 15> w{};
  int& operator()(int k) { return w.at(static_cast<std::size_t>(k - 1)); }
  int operator()(int k) const { return w.at(static_cast<std::size_t>(k - 1)); }
};

// Run statistics.
struct Srms {
  double chi2 = 0.0;    // chi-square of the run
  double dim = 0.0;     // dimension reduced by constraints
  double constr = 0.0;  // constraint term (never set)
  double nobs = 0.0;    // effective number of observations
};

struct Expd {
  int experiment = 0;
  int nsite = 0;  // sites of the input list
};

struct Scode {
  double ref_epoch = 0.0;  // reference epoch of the run; 0: none set
  std::string datum = "WGS84 ";
  std::vector<std::string> name;  // input-list names, 8 characters each
};

// Per input-list site: latitude, longitude (rad), height (m) at the reference
// epoch, then the east, north, up velocity of the net-file record (m/yr).
// epoch: the epoch that position belongs to, the reference epoch when the
// run has one, else the record's own; 0 when neither holds one.
struct Coord {
  std::vector<std::array<double, 6>> v;
  std::vector<double> epoch;
};

// Per input-list site: Cartesian X, Y, Z (m) at the reference epoch and the
// Cartesian velocity (m/yr).
struct Sited {
  std::vector<std::array<double, 6>> v;
};

// Effective sites and parameters.
struct Live {
  int n_par = 0;              // effective parameters 3K + m (the order of the state)
  std::vector<int> flag;      // per input-list site: its effective number k, 0 when none
  std::vector<int> eff_site;  // per effective site k: its input-list position
  std::vector<int> map;       // per full parameter: its effective number, 0 when none
  std::vector<int> unused;    // per full parameter: 1 for the parameters of non-effective sites
  int n_eff() const { return static_cast<int>(eff_site.size()); }
};

// The state: packed covariance P and the vector x.
struct Snrm {
  std::vector<double> cov;
  std::vector<double> x;
};

// Observations of the current block and the chi-square of the run.
struct Sltn {
  double chi2 = 0.0;
  std::vector<double> y;
  std::vector<double> r;  // packed covariance of y
};

// The apriori information matrix W (packed, order = effective parameters),
// the diagonal d = diag(P W) after the resolution, and the apriori weight of
// every effective parameter written into the quasi-observation file.
struct CovFamily {
  std::vector<double> w;
  std::vector<double> d;
  std::vector<double> apr_wt;
};

// The local resolution values of every effective parameter (east, north, up
// in the three slots of a site; 0 for the network parameters).
struct Aprmx {
  std::vector<double> res;
};

// Names of the files of a run and the outputs open for writing.
struct Files {
  std::string drive, priori, in_list, correction, abandon, output, mapping, residu, strain_file, strain_list,
      modif, gamma, quasi_sites, quasi_out;
  // Every input and output of the run: the outputs are written under
  // temporary names and put in place when the run completes. Declared
  // before the streams, which a run that stops thus closes before the set
  // removes their temporary files.
  klib::RunFileSet set;
  std::ofstream report, map, net, qob, residual, strain, gamma_out;
};

// Everything a run holds.
struct Run {
  Iomod iomod;
  Addp addp;
  Srms srms;
  Expd expd;
  Scode scode;
  Coord coord;
  Sited sited;
  Live live;
  Snrm snrm;
  Sltn sltn;
  CovFamily cov;
  Aprmx aprmx;
  klib::Datum gtable;
  Files files;
  std::optional<klib::DriveFile> drive;
  std::optional<klib::TempFile> scratch_name;
  std::fstream scratch;
  int n_obs = 0;        // effective observations of the filter
  double epoch = 0.0;   // epoch of the last sub-file (decimal year)
};

// ------------------------------------------------------------ driver (driver.cpp)

// The whole program.
void run_brisken(std::span<char* const> argv);
// With the drive file open: its general part, the apriori values, the
// filter, the constraints and the resolution.
void solve(Run& run, std::ostream& out);
// The report, mapping, modified network and quasi-observation files.
void write_results(Run& run, std::ostream& out);
// The general part of the drive file: settings, names, files opened.
void rd_drv(Run& run, std::ostream& out);
// Report header (mode 1) or statistics block (other modes).
void wt_hd(std::ostream& os, Run& run, int mode, std::string_view version, std::string_view drive_name);

// ------------------------------------------------------------ inputs (inputs.cpp)

// Input-list site names and their apriori values from the net file.
void getpri(const std::string& in_list, const std::string& net, Run& run, std::ostream& out);
// Pre-scan of the sub-files and the parameter index; opens the scratch file.
void set_idx(const std::string& in_list, int print, Run& run, std::ostream& out);
// The filter over all sub-files; returns the effective observations and
// sets the epoch of the last sub-file.
int load_vel(const std::string& in_list, double& epoch, Run& run, std::ostream& out);

// One block as the filter reads it.
struct ObsBlock {
  int type = 0;
  int nobs = 0;                // records
  std::vector<int> site;       // per record (type 37: two per record): input-list site, 0 for no name
  std::vector<double> y;       // values, 3 per type-34 record
  std::vector<double> r;       // packed covariance of the values
};
// Reads the records (mode 1: type 34 stops after them) and, in mode 0, the
// covariance scaled by r_fac^2 of the block whose type line was just read.
void rd_obs(klib::QobsReader& rd, int type, int nobs, double r_fac, int mode, const Scode& scode, ObsBlock& blk,
            std::ostream& out);
// Design rows of the block and its compaction to the effective components:
// returns the number of effective observations; num, idx, val receive the
// index rows, y and r the compacted values and their packed covariance.
// Records of sites that are not effective, and records without a site name,
// give no rows. A block whose covariance holds fewer elements than its
// values address prints "inconsistency:" with the number of values, the
// elements held and the elements needed, and stops.
int frm_dsn_mtx(const ObsBlock& blk, const Live& live, std::vector<double>& y, std::vector<double>& r,
                std::vector<int>& num, std::vector<int>& idx, std::vector<double>& val, std::ostream& out);

// ------------------------------------------------------------ constraints (constraints.cpp)

// Mode 1: the apriori section; mode 2: the command section.
void do_cstr(int mode, Run& run, std::ostream& out);
// Apriori blocks of the effective sites (site 0: all of them).
void put_apr_cov(double se, double sn, double su, int site, Run& run);
// One link line: kind 1 site, 4 gradient, 5 episodic (no effect).
void put_link(std::string_view text, Run& run, int kind, std::ostream& out, long line = 0);
// Adds weight a a' on the listed parameters of a packed matrix.
void link_w1(int m, std::span<const int> k, std::span<const double> a, double weight, std::span<double> w);
// Apriori weights of every effective parameter and the shared resolution of
// linked sites.
void geo_apr(Run& run);
// The blank-separated words of a text.
using klib::words_of;
// Sites selected by an "apr_value" pattern (input-list positions).
std::vector<int> pattern_sites(std::string_view pattern, const Scode& scode);

// ------------------------------------------------------------ resolution (resolution.cpp)

// Site-line weights of the input sub-files into W; returns the effective
// number of observations.
double load_reso(const std::string& in_list, Run& run, std::ostream& out);
// d = diag(P W) and the local resolution of every site from the saved W;
// returns the constraint-reduced dimension.
double resolutn(std::iostream& scratch, Run& run);

// ------------------------------------------------------------ outputs (output.cpp)

// Report, mapping file and modified network file (each record at the epoch
// of its apriori position, coord.epoch).
void output(Run& run, int mode, std::string_view version, std::string_view drive_name, std::ostream& out);
// Label of an input-list site: set 1 positions, set 2 velocities; k 1..6.
std::string setlbl(const Scode& scode, int site, int set, int k);
// The quasi-observation file of the sites of the site list.
void wrt_vqsi(const std::string& site_list, int& type, Run& run, std::ostream& out);
// The sites of the quasi-observation site list: marks[] of their parameters,
// the selected effective sites in effective order; returns their count.
int vs_indx(std::istream& is, const std::string& name, const Run& run, int& n_extra, std::vector<int>& marks,
            std::vector<int>& list, std::ostream& out);

}  // namespace brisken
