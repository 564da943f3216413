#pragma once
// The corrections the quasi-observation readers apply to observed positions
// before the filter sees them: listed coordinate offsets, antenna height and
// phase-centre changes, the pole tide, surface loads and ocean tide; the
// pre-rotation of whole solutions; spherical site records turned Cartesian.
#include <array>
#include <fstream>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/eop.hpp"
#include "lib/oload.hpp"
#include "lib/qobs.hpp"
#include "morvel/sitecheck.hpp"
#include "morvel/input/rm_outl.hpp"
#include "morvel/tables.hpp"

namespace morvel {

using M3 = std::array<double, 9>;  // site rotation d(X, Y, Z)/d(east, north, up), by rows

// Opens an input of a reader (offset or antenna file). One that cannot be
// opened: " can not open file: " and its name on standard output, then stop.
void open_side_file(std::ifstream& is, const std::string& name);

// ------------------------------------------------------------ offsets

// The offset correction file as get_offset reads it.
struct OffsetFile {
  std::istream& is;
  const std::string& name;
  std::span<const std::string> site_names;  // the listed sites, sorted (glbp 1)
  int group = 0;                            // group of the current file (optnbank 44)
};

// Sums the offsets (east, north, up; metres) the file lists for `site` at
// epoch t (decimal year) into d; returns true when at least one entry
// applied. Entries: a window [ts - 0.0001, te + 0.0001] holding t, offsets
// not all 0, an attribute of 0 or below or equal to a group above 0, and word
// 7 naming the site (the first listed site beginning with the word) or, when
// no listed site begins with it, "all_site". A number that does not read
// stops the run naming the file and the line. `count` (when given) receives
// the entry count of the header (glbp 20).
bool get_offset(const OffsetFile& f, double t, int site, std::array<double, 3>& d, int* count = nullptr);

// ------------------------------------------------------------ antenna

// One record of the antenna height correction file.
struct AntennaRecord {
  std::string code;            // columns 1-4
  std::array<int, 5> date{};   // year (with its century), month, day, hour, minute
  std::array<double, 3> d{};   // antenna height plus phase-centre offsets (east, north, up)
};

// Reads a record of the layout "(A4,1X,I4,4I3,17X,3F8.4,48X,3F8.4)"; letters
// in its number columns, or a month outside 1-12 (a record without its date),
// stop the run naming the file and the line. The lookups pass comment lines
// ("*" in column 1) and blank lines over.
AntennaRecord antenna_record(std::string_view line, const std::string& file, long line_number);

// Checks, after opening, that the antenna file is sorted by site code and,
// within a code, by epoch (the lookup stops at the first record past the
// site); else stops naming the file and the first line out of order. The
// stream is left rewound.
void check_antenna_order(std::istream& is, const std::string& name);

// The correction (east, north, up; metres) of the last record of the site's
// code (first 4 characters of site_name) whose epoch is not after t; zero
// when none.
void chk_anten(std::istream& is, const std::string& name, std::string_view site_name, double t,
               std::array<double, 3>& d);

// ------------------------------------------------------------ pole

struct PoleTables {
  const Sites& sites;
  bool table = false;       // a pole-motion table is configured ("utpm")
  klib::EopTables eop;      // the tables when configured
  klib::PmuWarning warn;    // standard output and the warning file
  PoleState& state;
  Erp& erp;
};

// get_pmu_tbl at the file's epoch into state.eop and erp.pmu (without a
// table: nothing).
void pmu_at_epoch(PoleTables& p, std::array<int, 5>& date, double secd);

// Mode 2 and 3: the pole-tide displacement (east, north, up; metres) of the
// site into disp, which the readers add (rotated) to the position; mode 3
// with the file's interpolated pole, a zero pole without a pole table. Any
// other mode sets the mean pole at the epoch. The window is not used.
void mean_pole_corr(PoleTables& p, int site, std::array<int, 5>& date, double secd, std::array<double, 3>& disp,
                    double window, int mode);

// ------------------------------------------------------------ loads

inline constexpr int max_load_records = 10000;  // records of one load series

// The load series of one site: up, north, east (metres) and epoch (decimal
// year) per record.
struct AloadTable {
  std::vector<double> up, north, east, epoch;
  int size() const { return static_cast<int>(epoch.size()); }
};

// Fills tbl with the series of the site (the first load list name longer
// than 5 characters whose site code is the site's first 4 characters); empty
// when there is none or it holds only its first line. A series past 10,000
// records stops the run.
void get_aload(std::string_view site, std::span<const std::string> files, AloadTable& tbl);

struct LoadTables {
  const Sites& sites;
  const Correctn& correctn;
  const klib::OloadTable& oload;
};

// Adds the load and ocean-tide corrections of the site at epoch t (decimal
// year; the mean over the whole days of span, at least 1) to xyz, rotated
// by m.
void get_correctn(const LoadTables& l, std::array<double, 3>& xyz, int site, const M3& m, double t, double span);

// A site name of line `line` of `file` that no listed site begins with, but
// one does when the case of its letters is set aside (a letter typed in
// lower case makes it another site's name, and its values drop without a
// word): the warning text naming it, the file, the line and the listed
// site (klib::case_twin_text); empty when no listed site is such a twin.
// The name is compared over its length (at most 8 characters, trailing
// blanks aside), as the readers match a name with the sites it begins.
std::string listed_case_twin_text(std::span<const std::string> sites, std::string_view file, long line,
                                  std::string_view name);

// The site names of the offset file and of the antenna file (when the drive
// file names them) that are case twins of listed sites, named once at the
// start of the run: one warning line each (listed_case_twin_text), returned
// in file order. The readers of the jobs look the sites up in these files
// at every epoch and name nothing.
std::vector<std::string> side_file_twins(const FileNames& names, const Iomod& iomod,
                                         std::span<const std::string> sites);

// ------------------------------------------------------------ the readers' bundle

// Everything the readers' corrections read, taken from the run. The bits and
// the group are those of the file being read (optnbank, set per file).
struct Corrections {
  const Sites& sites;
  int n_sites;                  // glbp 1
  const FileNames& names;       // offset and antenna file names
  const Iomod& iomod;
  const Optnbank& optnbank;
  PoleTables pole;
  LoadTables load;
  std::vector<int>& outlier_status;  // per qob-list file: outliers found, -1 none (not tested again)
  int& n_outliers;                   // glbp 21
  OutlierTables outliers;
  bool bit(int value) const;    // the correction bit of value 1, 2, 4, ... 512 is set
  int group() const { return optnbank(opt::group); }
  bool offset_file() const { return iomod(io::offset) > 0; }
  bool antenna_file() const { return iomod(io::antenna) > 0; }
  std::span<const std::string> site_names() const;
};
Corrections corrections(Run& run);

// The side files of one reader call in passes 2 and 3, opened (as existing
// inputs) when asked and configured, closed on return. Antenna heights asked
// for (correction bit 8) without an "antenna" keyword stop the run with
// " can not open file: " and a line naming the keyword.
struct ReaderFiles {
  std::ifstream offset, antenna;
  bool with_offset = false, with_antenna = false;
  ReaderFiles(const Corrections& c, bool offsets, bool antenna_heights);
};

// The pole-tide mode of the file's correction bits: 3 with the bit of value
// 32, 2 with that of value 1, else 0.
int pole_tide_mode(const Corrections& c);

// What correct_site applies.
struct SiteCorrections {
  bool antenna_up = false;  // the antenna file's up correction along the up direction
  bool offsets = true;      // the offset file's offsets (when open)
  int pole_mode = 0;        // mean_pole_corr mode 2 or 3 (0 none)
  bool loads = true;        // get_correctn
  double sign = 1.0;        // -1: the corrections of the second site of a difference
};

// Applies to the X, Y, Z of a site in this order: the antenna height, the
// offsets (M d subtracted), the pole tide (M t added) and the loads, all
// times sign; M the site's rotation.
void correct_site(Corrections& c, ReaderFiles& f, int site, double* xyz, double year, std::array<int, 5>& itd,
                  double secd, double span, const SiteCorrections& what);

// ------------------------------------------------------------ solutions

struct RotTables {
  const Sites& sites;
  const Params& params;
  SiteQuery query;
  double ref_epoch;       // scode(1)
  double mas_per_rad;     // clibrary(5)
  Sltn& sltn;
};
RotTables rot_tables(Run& run);

// Pulls the rotation (and with k = 6 the translation, k = 7 the scale) of the
// first n sites of the solution in sltn (m values, site i at 3i - 2 .. 3i,
// packed covariance over all m) towards the apriori motion model at epoch t
// (decimal year): the measurement update of all m values and their
// covariance with the k condition equations A'(positions - model) = 0 of
// noise sigmas (1, 1, 1 mas, 0.02, 0.02, 0.02 m, 0.2 ppb). list: the run
// sites of the n sites (0 or below: no part). A normal matrix that is not
// positive definite prints "stop at rot_soln, irow=" and k and stops.
void rot_soln(RotTables& r, int n, int m, double t, std::span<const int> list, int k);

// Turns the first n site records of values (latitude, longitude in radians,
// radius in metres) into X, Y, Z in place, with their blocks of the packed
// covariance over m values (J C J' between records, J C towards the other
// values; none when cov is empty); jac receives d(X, Y, Z)/d(lat, lon, r)
// per record.
void ner2xyz(int n, int m, std::span<double> values, std::span<double> cov, std::vector<klib::Jac3>& jac);

}  // namespace morvel
