#pragma once
// Program-wide tables of one pendra run. They live for the whole run, are
// sized from the counts read, and are handed to the routines that touch them.
#include <array>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/oload.hpp"
#include "lib/run_files.hpp"

namespace tseries {

// Capacities of one run.
inline constexpr int max_sites = 3500;        // sites of the site list
inline constexpr int max_entries = 600;       // parameter entries of one site
inline constexpr int max_files = 30000;       // data files of the data list
inline constexpr int max_spans = 3500;        // omitted data spans
inline constexpr int max_epochs = 600000;     // epochs of one site's series, common-mode epochs
inline constexpr int oload_capacity = 1500;   // stations of the ocean tide loading table
inline constexpr int all_sites = 9999;        // site number of a span of every site
inline constexpr int max_load_epochs = 600000;  // epochs of one load series
inline constexpr int load_epochs_read = 400000; // records read from one load series file
inline constexpr int max_load_names = 30000;    // file names of one load list

// Version text and history.
struct History {
  std::string vsn;                  // 16 characters
  std::vector<std::string> lines;   // what is new in this version
};

// Run options (optnbank).
struct Options {
  int out_level = 1;          // word 2 of "output"
  int apr_format = 1;         // 1 net file, 2 grid, 3 geocentre dummy, 4 relative
  int res_switch = 0;         // 0 off, 1 on, 2 on in xyz
  int res_option = 0;
  std::array<int, 15> res_flags{};
  int res2_switch = 0;
  int n_res2 = 0;             // additional residual options
  std::array<int, 3> res2_option{};
  int term_option = 0;        // 0: no term output
  bool term_neu = false;
  int n_mdl2 = 0;             // additional model options
  std::array<int, 3> mdl2_option{};
  bool omitted = false;       // omitted spans given
  int omit_jump_epoch = 0;
  bool enu_corr = true;
  bool jump_day = false;
  int cme_ncomp = 0;          // common-mode components (0: no correction)
  int color_noise = 0;
  int color_mode = 0;
  bool adjust_allsite = false;
  bool oneline_net = false;
  std::array<int, 11> otide_select{};
  bool atmos = false, ocean = false, moisture = false, snow = false;
  int data_type = 1;          // of the data list
};

// Thresholds and epochs (scode).
struct Thresholds {
  double cutoff = 0.001;
  std::array<double, 3> weak{300.0, 300.0, 500.0};
  std::array<double, 3> outlier{30000.0, 30000.0, 50000.0};
  std::array<double, 3> bad{3000000.0, 3000000.0, 5000000.0};
  double t_start = 1900.0, t_end = 2200.0, t_ref = 2000.0;
  double jump_span = 0.1, jump_factor = 0.1;
};

// File names of the run (iofiles).
struct Files {
  std::string drive, input, output, apriori, site_list, params, residual, otide, term, omitted;
  std::string cme1, cme2;
  std::vector<std::string> data;  // the data files of the data list
  std::string residual2, model2, atmos, moisture, snow, ocean;
};

// Open units of the run. Inputs are read by the list readers, which close them.
struct Units {
  // Every input and output of the run: the outputs are written under
  // temporary names and put in place when the run completes. Declared
  // before the streams, which a run that stops thus closes before the set
  // removes their temporary files.
  klib::RunFileSet files;
  std::ofstream output;                  // the output file
  std::ifstream apriori, site_list, params, omitted;
  std::ofstream residual, residual2, term, model2;
};

// Counts (glbp).
struct Counts {
  int nsite = 0;   // sites of the site list
  int neff = 0;    // effective sites (listed first)
  int nfile = 0;   // data files
  int nspan = 0;   // omitted spans
  int nreg = 0;    // regular epoch count of the current site
  int ncme = 0;    // common-mode epochs
};

// Apriori table, one value per site of the list.
struct Apriori {
  std::vector<double> lon, lat, hgt;  // degrees, degrees, metres
  std::vector<double> ve, vn, vu;     // millimetres per year
  std::vector<double> epoch;          // decimal year
  void resize(std::size_t n) {
    for (auto* v : {&lon, &lat, &hgt, &ve, &vn, &vu, &epoch}) v->assign(n, 0.0);
  }
};

// Reference point of a relative apriori file (ref_sta).
struct RefSta {
  double lat = 0.0, lon = 0.0, hgt = 0.0;
  std::string name;
};

// One parameter entry.
struct ParEntry {
  int code = 0;          // parameter type, or type x 100 + segment and coefficient
  int sub = 1;           // sub-index
  double value = 0.0;
  double sigma = 0.0;    // apriori standard deviation (constraint)
  double t1 = 0.0, t2 = 2200.0;
  std::string note;      // 8 characters
  double read = 0.0;     // the value as read (amplitude or phase of a periodic term)
};

// Omitted data span.
struct Span {
  int site = 0;          // 9999: every site
  double start = 1900.0, end = 2200.0;
};

// Common-mode error tables.
struct CommonMode {
  // responses r1[c][site], r2[c][site] of component c (0 east, 1 north, 2 up)
  std::array<std::vector<double>, 3> r1, r2;
  std::vector<double> epochs;                 // of the series (east block)
  std::array<std::vector<double>, 3> s1, s2;  // series of each component
};

// A site's series (rawdata): per epoch the three values (mm), the packed
// weight matrix (EE, EN, NN, EU, NU, UU; 1/mm^2) and the epoch (year).
struct RawData {
  std::vector<double> e, n, u, t;
  std::vector<std::array<double, 6>> w;
  void clear() {
    e.clear(); n.clear(); u.clear(); t.clear(); w.clear();
  }
  int size() const { return static_cast<int>(t.size()); }
};

// One load series of the current site: epochs (decimal years, ascending) and
// east, north, up displacements (mm).
enum LoadKind { atmos_series = 0, moisture_series = 1, snow_series = 2, ocean_series = 3 };
struct LoadSeries {
  std::vector<double> t, e, n, u;
  void clear() {
    t.clear(); e.clear(); n.clear(); u.clear();
  }
  int size() const { return static_cast<int>(t.size()); }
};

// The run constants: slots 1-3 bias reference epochs, 7 span, 8 last epoch,
// 9 first epoch, 10 minimum epoch step.
using ParCst = std::array<double, 10>;

// Constants of assign_const.
struct Constants {
  double pi = 0.0, rad2deg = 0.0, deg2rad = 0.0, twopi = 0.0;
  double semi = 0.0, finv = 0.0, dx = 0.0, dy = 0.0, dz = 0.0;
  double e2 = 0.0;  // squared eccentricity 2f - f^2
};

struct Run {
  History hist;
  Constants cst;
  Options opt;
  Thresholds scode;
  Files files;
  Units units;
  Counts glbp;
  std::vector<std::string> names;             // site names, 8 characters (local_c)
  Apriori apr;
  RefSta ref_sta;
  std::vector<std::vector<ParEntry>> par;     // parameter entries of each site
  std::vector<Span> spans;
  CommonMode cme;
  RawData rawdata;
  ParCst par_cst{};
  klib::OloadTable oload{oload_capacity};
  std::array<LoadSeries, 4> loads;            // the current site's load series
  std::vector<std::string> tags;              // tags of the epochs of data type 7 (local_c)
  double kappa = 0.0;                         // spectral index of the noise analysis
};

}  // namespace tseries
