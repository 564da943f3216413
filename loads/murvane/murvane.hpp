#pragma once
// murvane: removes the pole tide, the ocean tide loading and the atmospheric
// loading from per-site position series.
#include <array>
#include <fstream>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/constants.hpp"
#include "lib/eop.hpp"
#include "lib/oload.hpp"
#include "lib/run_files.hpp"

namespace murvane {

inline constexpr double dtr = klib::pi_cut9 / 180.0;  // degrees to radians with the shortened pi
inline constexpr int max_entries = 1000;     // entries of the series list
inline constexpr int max_load_names = 1000;  // names of the load list
inline constexpr int load_name_width = 32;
inline constexpr int max_oload_sites = 1000;
inline constexpr int max_pole_entries = 10000;
inline constexpr int max_load_records = 10000;

// Pole-motion table: epochs (decimal years, ascending), x and y (arcseconds)
// and the fifth real value of each record.
struct PoleTable {
  std::vector<double> epoch, x, y, r5;
};

// Atmospheric load: the load list, and the series of the current site.
struct LoadSeries {
  std::vector<std::string> names;  // load list, 32 characters each
  int nname = 0;
  std::vector<char> applied;       // per name: chosen for a site of the run
  std::vector<double> first, second, third;  // displacements (mm)
  std::vector<double> epoch;                 // decimal years
};

struct Murvane {
  bool pole = false, otide = false, atm = false, antenna = false;
  double u = 1.0;                              // 1 mm, 10 cm, 1000 m
  std::array<int, klib::oload_constituents> select{};
  PoleTable pmu;
  klib::OloadTable oload{max_oload_sites};
  LoadSeries aload;
  std::string drive_name, log_name, priori_name, input_name, pmu_name, otide_name, atm_name, antenna_name;
  // Every input and output of the run: the outputs are written under
  // temporary names and put in place when the run completes. Declared
  // before the stream, which a run that stops thus closes before the set
  // removes its temporary files.
  klib::RunFileSet files;
  std::ofstream log;
};

void run_murvane(std::span<char* const> argv);
void rd_drv(Murvane& m);
// Reads the pole-motion table from `is` (named `name` in messages).
void get_pmu(std::istream& is, const std::string& name, PoleTable& pmu);
// Loads the atmospheric load series of the site (first 4 characters of the
// name select the file); writes the record count on the log.
void get_aload(Murvane& m, std::string_view site);
// Bracketing search: the upper end k of the interval e(k - 1) <= t < e(k)
// (1-based, 2 <= k <= n); 0 when t < e(1) or t >= e(n). The load correction
// takes the entry at k (the first epoch later than t), the pole table
// interpolates over the interval. The time-series analyser's ibtree returns
// the nearest entry instead. The mode is not used; lib's ibtree does the search.
inline int ibtree(int n, std::span<const double> e, double t, int /*mode*/) { return klib::ibtree(n, e, t); }
// The site code a load series file name gives: its 4 characters from the
// 13th last (the name cut after its last non-blank character), case as
// written; "" for a name shorter than 13 characters.
std::string load_site_code(std::string_view name);
// A site without a load series whose code differs from a load series' code
// in the case of letters alone (codes are matched as written): a warning on
// standard output naming the site's record (`file`, `line`) and the series.
void warn_load_code_case(const Murvane& m, std::string_view site, const std::string& file, long line);
// A warning line on `os` for each load series of the list that no site of the
// run took: a series whose name gives no listed site's code is applied nowhere.
void warn_unapplied_loads(const Murvane& m, std::ostream& os);
// Corrects one series: input and output files of one entry of the list.
void process_series(Murvane& m, const std::string& in_name, const std::string& out_name, const std::string& what);

}  // namespace murvane
