#pragma once
// Program-wide tables of talvex: filled by the driver from the drive file and
// the side lists, read by every converter. One Run owns them all.
#include <array>
#include <string>
#include <vector>

#include "lib/datum.hpp"

namespace talvex {

// Capacities.
inline constexpr int max_drop_sites = 1500;    // drop-site list names
inline constexpr int max_renames = 400;        // site rename list entries
inline constexpr int max_sitn = 3200;          // site names of the file being written
inline constexpr int max_decon = 1500;         // deconstraint list entries
inline constexpr int max_decon_lines = 10000;  // lines of the deconstraint list after its title
inline constexpr int max_obs_sites = 1500;     // sites of a solution in the converter tables
inline constexpr int max_params = 4500;        // parameters of a solution covariance

// Widths of the file names kept in filelib.
inline constexpr std::size_t list_name_width = 32;
inline constexpr std::size_t data_name_width = 64;
// Width of an input-list line.
inline constexpr std::size_t list_line_width = 120;

// Style codes.
enum Style : int {
  style_none = 0,
  style_prawl = 1,
  style_glf = 2,
  style_sinex = 3,
  style_kord = 4,
  style_tarmo = 5,
  style_gamith = 6,
  style_bernese = 7,
  style_gsi_bern = 8,
  style_bern_crdcov = 9,
  style_japan = 18,
};

// Which reader style "bernese" uses, from the words of the "in_style" value:
// one word the text normal equations, two words the walk of a binary NEQ
// file's header, a second word beginning "nq0"/"NQ0" (or three words) the NQ0
// converter, four or more words nothing at all.
enum class BerneseForm { text, neq_walk, nq0, none };

// Integer run options, words counted from 1 (only these are used).
struct IoOpt {
  std::array<int, 25> w{};
  int& operator()(int k) { return w[static_cast<std::size_t>(k)]; }
  int operator()(int k) const { return w[static_cast<std::size_t>(k)]; }
  // Word numbers.
  static constexpr int in_list = 1, drop = 2, rename = 3, decon = 4;
  static constexpr int style = 21, swap = 22, forced = 23, shift = 24;
};

struct FileLib {
  std::string in_list;    // input list
  std::string input;      // current input file
  std::string output;     // current output file
  std::string rename;     // site rename list
  std::string drop;       // drop-site list
  std::string decon;      // deconstraint list
  std::string drive;      // the drive file itself
};

struct FmtLib {
  std::string in_opt = "xyz";  // reader options (80 characters)
  double scaling = 1.0;
  std::string suffix;          // forced suffix (4 characters)
};

struct Rename {
  std::string old_name;  // 8 characters at most
  std::string new_name;
  double dx = 0.0, dy = 0.0, dz = 0.0;
  long line = 0;         // the line of the list it stands on (0: an entry not read)
};

struct SitOpt {
  std::vector<std::string> drop;     // drop-site names
  std::vector<long> drop_lines;      // the line of the list each name stands on
  std::string drop_file;             // the drop-site list
  int rename_count = 0;              // as the list's first record gives it
  std::vector<Rename> renames;       // rename_count entries; missing ones empty
  std::string rename_file;           // the rename list
  // What the inputs of the run made of each entry (Met, by entry): a name
  // that meets no site of any input is named at the end of the run.
  std::vector<char> drop_met, rename_met;
};

// Site names of the file being written, in output order.
struct Sitn {
  std::vector<std::string> names;
};

struct GeoLab {
  klib::Datum datum;
  std::string name = "WGS84 ";
};

// Deconstraint list entry.
struct DeconEntry {
  std::string name;
  std::array<double, 3> g{};    // weights (square metres); 0 for a component left alone
  std::array<bool, 3> use{};    // false where the new sigma equals the current one
  std::array<double, 3> sn2{};  // new variances
  std::array<double, 3> apr{};  // apriori X, Y, Z
  long line = 0;                // the line of the list it stands on
};

struct Decon {
  std::vector<DeconEntry> entries;
  std::string file;  // the deconstraint list
  // By entry, as SitOpt's; marked by deconst, which takes the list as it
  // stands (a record of the run, not of the list).
  mutable std::vector<char> met;
};

// What the inputs of a run made of a list entry: no site met yet, a site
// matched, or a site whose name differs in case alone (named at once).
enum Met : char { met_none = 0, met_site = 1, met_twin = 2 };

// Site values of the solution being converted: six per site, X, Y, Z
// (metres) and VX, VY, VZ (metres per year).
struct Obsn {
  std::vector<std::array<double, 6>> v;
};

// Covariance of the solution: packed lower triangle by rows, element (i, j),
// j <= i, at i(i-1)/2 + j (from 1), over D parameters.
struct Scov {
  int d = 0;
  std::vector<double> c;
};

// Apriori values and apriori covariance blocks per site (packed 3 x 3 lower
// triangle by rows), positions and velocities.
struct AprSite {
  std::array<double, 3> pos{};
  std::array<double, 3> vel{};
  std::array<double, 6> pos_cov{};
  std::array<double, 6> vel_cov{};
  bool found = false;
  // The solution holds no apriori weight of this site (normal equations read
  // as they were formed): deco_glb takes nothing out and puts the new weight on.
  bool no_weight = false;
};
struct Aprs {
  std::vector<AprSite> s;
};

// Earth-orientation values of the solution, slots 1 .. m in covariance order.
struct Erp {
  std::vector<double> v;
};

struct Run {
  IoOpt io_opt;
  BerneseForm bernese_form = BerneseForm::text;
  FileLib filelib;
  std::string iqcfil;
  FmtLib fmtlib;
  SitOpt sitopt;
  Sitn sitn;
  GeoLab geolab;
  Decon decon;
};

// The tables a converter hands to the deconstraining routines.
struct Solution {
  Obsn obsn;
  Scov scov;
  Aprs aprs;
  Erp erp;
  int per_site = 3;  // parameters per site in scov: 3, or 6 with velocities
};

}  // namespace talvex
