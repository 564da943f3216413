/*
 * Builds the displacement correction that get_correctn applies to one site at one epoch: an ocean
 * tide sum plus up to four surface loads looked up in tables. load_massloading must run first for
 * each site, since it refills run.loads, which holds the series of a single site at a time. From
 * there each load goes through its get_ function to subtract_nearest, which asks ibtree for the
 * closest epoch. Load epochs are formed as mjd, so the epoch t passed in has to be on that scale
 * too.
 */
#include "tseries/correctn.hpp"

#include <cmath>
#include <fstream>
#include <iostream>

#include "lib/calendar.hpp"
#include "lib/files.hpp"
#include "lib/index.hpp"
#include "lib/loadlist.hpp"
#include "lib/oload.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace tseries {

namespace {

// Ends the run when a list or series file cannot be opened; a site that the list leaves out is no
// error and just yields an empty series.
std::ifstream open_or_stop(const std::string& file, std::string_view what) {
  std::ifstream is;
  if (const std::string why = klib::open_input(is, file); !why.empty())
    klib::stop(klib::format_free({" pendra: cannot open the ", what, " ", file + ": " + why}));
  return is;
}

// The series file of the site named in the load list, or "" when none.
std::string series_file(const std::string& list, const std::string& site) {
  std::ifstream ls = open_or_stop(list, "load list file");
  std::vector<std::string> names(max_load_names);
  int count = 0;
  klib::read_load_list(ls, list, "load list", names, count, 120);
  // The table is sized for the largest list, so the search is held to the count entries that were
  // read.
  return klib::find_load_series(std::span<const std::string>(names).first(static_cast<std::size_t>(count)), site, 8);
}

void read_series(const Run& run, const std::string& list, const std::string& site, LoadSeries& out,
                 double t_end, bool ascending_only) {
  // Cleared before the early returns, so every way out without data leaves an empty series and not
  // an older one.
  out.clear();
  const std::string file = series_file(list, site);
  if (file.empty()) return;
  std::ifstream is = open_or_stop(file, "load series file");
  klib::RecordReader rr(is, file);
  std::string header, word;
  if (!rr.getline(header)) return;
  klib::lift_arg(header, word, 2);
  if (word.size() > 8) word.resize(8);
  // Both names are cut or padded to 8 characters, so trailing blanks and anything past the eighth
  // character do not matter.
  if (klib::pad(word, 8) != klib::pad(site, 8).substr(0, 8)) {
    // The series of another site (names are matched as written, so a letter
    // typed in another case names another site): named, and not used.
    const std::string passed = "; the load series is passed over";
    std::cout << (klib::case_folded(word) == klib::case_folded(site)
                      ? klib::case_twin_text(file, rr.line_number(), word, site, "of the site list") + passed
                      : klib::input_warning_text(file, rr.line_number(), word,
                                                 "the first line names another site than " +
                                                     std::string(klib::trim_right(site)) + ", the site the load list " +
                                                     list + " gives the file for") +
                            passed)
              << '\n';
    return;
  }
  klib::read_load_series(rr, 1, load_epochs_read, [&](const klib::LoadRecord& rec) {
    const double t = klib::load_epoch(rec, klib::LoadEpoch::mjd);
    // A record outside the window is skipped and reading goes on, so one late epoch does not hide
    // valid ones after it.
    if (t < run.scode.t_start || t > t_end) return true;
    // Drops repeated and backward epochs: 10, 11, 11, 10.5, 12 is kept as 10, 11, 12. Without this
    // flag the file's own order stands, and ibtree relies on it being ascending.
    if (ascending_only && out.size() > 0 && t <= out.t.back()) return true;
    klib::check_capacity(out.size() + 1LL, max_load_epochs, "load series", "epochs");
    out.t.push_back(t);
    out.e.push_back(rec.east);
    out.n.push_back(rec.north);
    out.u.push_back(rec.up);
    return true;
  });
}

void subtract_nearest(const LoadSeries& s, double t, std::array<double, 3>& c) {
  const int p = ibtree(s.size(), s.t, t, 1);
  // Position 0 means t lies outside the series or the series is empty; c then stays as it was,
  // with no extrapolation.
  if (p < 1) return;
  c[0] -= klib::at1(s.e, p);
  c[1] -= klib::at1(s.n, p);
  c[2] -= klib::at1(s.u, p);
}

}  // namespace

// Looks at the switches, not at the loaded series, so it can be true for a site that ends up with
// no correction.
bool has_correction(const Run& run) {
  const Options& o = run.opt;
  return run.oload.nsite > 0 || o.atmos || o.ocean || o.moisture || o.snow;
}

void load_massloading(Run& run, int site) {
  const std::string& name = klib::at1(run.names, site);
  // All series are emptied, also those switched off, so nothing of the previous site is left to be
  // applied to this one.
  for (LoadSeries& s : run.loads) s.clear();
  const Options& o = run.opt;
  const Files& f = run.files;
  if (o.atmos) load_atmos(run, f.atmos, name, run.loads[atmos_series]);
  if (o.moisture) load_mois(run, f.moisture, name, run.loads[moisture_series]);
  if (o.snow) load_snow(run, f.snow, name, run.loads[snow_series]);
  if (o.ocean) load_ocean(run, f.ocean, name, run.loads[ocean_series]);
  // A station of the ocean tide file whose name differs from the site's in
  // case alone is another station: the site gets no tide correction, named.
  if (run.oload.nsite > 0)
    if (const std::string twin = run.oload.twin_text(name, "of " + f.site_list); !twin.empty())
      std::cout << twin << "; the site gets no ocean tide correction" << '\n';
}

void load_atmos(const Run& run, const std::string& list, const std::string& site, LoadSeries& out) {
  // With t_end 53000.0, a record at 53000.002 is still kept. It closes the series for data at
  // 53000.0, which ibtree would otherwise find past the last epoch and leave uncorrected.
  read_series(run, list, site, out, run.scode.t_end + 0.003, false);
}
void load_mois(const Run& run, const std::string& list, const std::string& site, LoadSeries& out) {
  read_series(run, list, site, out, run.scode.t_end, false);
}
void load_snow(const Run& run, const std::string& list, const std::string& site, LoadSeries& out) {
  read_series(run, list, site, out, run.scode.t_end, false);
}
void load_ocean(const Run& run, const std::string& list, const std::string& site, LoadSeries& out) {
  read_series(run, list, site, out, run.scode.t_end, true);
}

// The name selects only the tide station; the loads come from whichever site load_massloading
// handled last.
void get_correctn(const Run& run, double& e, double& n, double& u, double t, const std::string& name) {
  if (!has_correction(run)) return;
  // Collects all terms before e, n and u are touched. Loads enter negatively: 1.2 mm and 0.3 mm
  // east give -1.5, so an east of 5.0 becomes 3.5.
  std::array<double, 3> c{};
  if (run.oload.nsite > 0) {
    const int station = run.oload.row(klib::pad(name, 8).substr(0, 8), std::cout);
    if (station > 0) get_otide(run, t, c, station);
  }
  const Options& o = run.opt;
  if (o.atmos && run.loads[atmos_series].size() > 0) get_aload(run, t, c);
  if (o.ocean && run.loads[ocean_series].size() > 0) get_ocload(run, t, c);
  if (o.snow && run.loads[snow_series].size() > 0) get_snwload(run, t, c);
  if (o.moisture && run.loads[moisture_series].size() > 0) get_gwrload(run, t, c);
  e += c[0];
  n += c[1];
  u += c[2];
}

void get_otide(const Run& run, double t, std::array<double, 3>& c, int station) {
  int year = 0;
  double day = 0.0;
  klib::tide_day(t, year, day);
  std::array<double, klib::oload_constituents> chi{};
  klib::arg(year, day, chi);
  std::array<double, 3> d{};
  klib::otide_sum(run.oload, station, chi, run.opt.otide_select, 1.0, d);
  for (int k = 0; k < 3; ++k) c[k] += d[k];
}

void get_aload(const Run& run, double t, std::array<double, 3>& c) {
  subtract_nearest(run.loads[atmos_series], t, c);
}
void get_ocload(const Run& run, double t, std::array<double, 3>& c) {
  subtract_nearest(run.loads[ocean_series], t, c);
}
void get_snwload(const Run& run, double t, std::array<double, 3>& c) {
  subtract_nearest(run.loads[snow_series], t, c);
}
// Uses the moisture series, the one load_mois fills.
void get_gwrload(const Run& run, double t, std::array<double, 3>& c) {
  subtract_nearest(run.loads[moisture_series], t, c);
}

int ibtree(int n, std::span<const double> e, double t, int /*mode*/) {
  // The count is tested first because the range test reads entries 1 and n.
  if (n < 1 || t < klib::at1(e, 1) || t > klib::at1(e, n)) return 0;
  int lo = 1, hi = n, mid = n / 2;
  if (mid < 1) mid = 1;
  // Keeps e(lo) <= t <= e(hi) while halving. For 10, 20, 30, 40 and t = 24, lo becomes 2, then hi
  // becomes 3, and the loop ends.
  for (int step = 0; hi - lo > 1; ++step) {
    if (step >= 500) return 0;
    const double em = klib::at1(e, mid);
    if (t == em) return mid;
    if (t > em) lo = mid;
    else hi = mid;
    mid = lo + (hi - lo) / 2;
  }
  // The strict comparison sends ties to hi: between 20 and 30, t = 24 gives the 20 and t = 25 the
  // 30. With a single entry lo and hi are both 1.
  return t - klib::at1(e, lo) < klib::at1(e, hi) - t ? lo : hi;
}

}  // namespace tseries
