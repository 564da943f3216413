/*
 * Runs the whole correction job: run_murvane has rd_drv read the driver file and load the tables,
 * then checks every entry of the series list before process_series rewrites the series one by one.
 * The Murvane object carries the shared state. Its pole and ocean tables are filled once, while
 * its atmospheric series is replaced for each site. Corrections are computed in millimetres and
 * divided by the unit factor u before they touch a value. Outputs are registered in the run's file
 * set and take their final names with the commit at the end, so that call has to stay last.
 */
#include "loads/murvane/murvane.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>

#include "lib/eop.hpp"
#include "lib/listwords.hpp"
#include "lib/calendar.hpp"
#include "lib/drive.hpp"
#include "lib/files.hpp"
#include "lib/julian.hpp"
#include "lib/loadlist.hpp"
#include "lib/measured.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"
#include "loads/murvane/keywords.hpp"

namespace murvane {

namespace {

constexpr std::size_t value_width = 120;  // keyword values are kept this wide
constexpr std::size_t series_name_width = 64;

[[noreturn]] void suicide(const std::string& value) { klib::suicide(value, value_width); }

// An input of a keyword: one that cannot be read (missing, a directory, a
// device) stops the run with the reason.
std::ifstream open_input(const std::string& name) {
  std::ifstream is;
  const std::string fault = klib::open_input(is, name);
  if (!fault.empty()) {
    klib::suicide(name, fault, value_width);
  }
  return is;
}

// A text cut after its last non-blank character.
std::string cut(std::string_view s) { return std::string(klib::trim_right(s)); }

}  // namespace

// The order of the steps matters: the file names are collected first, the inputs are registered
// next, and the log is opened after that, so its name can be compared with theirs. Tables are
// loaded last, when the log can already record each file.
void rd_drv(Murvane& m) {
  auto drive = klib::DriveFile::open(m.drive_name);
  if (!drive) klib::stop(" murvane: cannot open driver file " + m.drive_name + ": " + std::strerror(errno));
  klib::warn_unknown_keywords(*drive, m.drive_name, keyword_table, std::cout);
  klib::check_value_words(*drive, keyword_table.keys);
  std::string val;
  // Both lambdas work through the one string val, so a caller has to copy the value before it asks
  // for the next keyword.
  auto get = [&](std::string_view key) -> bool {
    // A result of zero or less counts as an absent keyword. Clearing val keeps the value of the
    // keyword before it from being taken for this one.
    if (klib::getcmd(*drive, key, val, 1) <= 0) {
      val.clear();
      return false;
    }
    val = cut(val);
    // A longer value would name another file.
    if (val.size() > value_width)
      klib::input_error(m.drive_name, static_cast<long>(drive->position()), val,
                        "a value longer than 120 characters");
    return true;
  };
  auto required = [&](std::string_view key) -> std::string {
    if (!get(key)) suicide("");
    return val;
  };

  m.log_name = required("log");
  m.priori_name = required("priori");
  m.input_name = required("input");
  // An optional name stays empty when its keyword is absent, and the emptiness is what the blocks
  // below test to leave that correction out.
  if (get("pmu_file")) m.pmu_name = val;
  if (get("otide_load")) m.otide_name = val;
  if (get("atm_load")) m.atm_name = val;
  if (get("antenna")) m.antenna_name = val;

  // The log must not be one of the inputs; like every output it is written
  // under a temporary name until the run completes.
  m.files.input("the driver file", m.drive_name);
  for (const auto& [key, name] : {std::pair<const char*, const std::string*>{"priori", &m.priori_name},
                                  {"input", &m.input_name}, {"pmu_file", &m.pmu_name},
                                  {"otide_load", &m.otide_name}, {"atm_load", &m.atm_name},
                                  {"antenna", &m.antenna_name}}) {
    // Keywords left out have an empty name and are not registered as inputs.
    if (!name->empty()) m.files.input(klib::input_of(key), *name);
  }
  // The call returns the reason of a failure, and an empty text means the log is open.
  if (const std::string why = m.files.open(m.log, klib::output_of("log"), m.log_name); !why.empty())
    klib::suicide(m.log_name, why, value_width);
  klib::write_free(std::cout, {" log file name: ", m.log_name});
  klib::write_rec(m.log, "(A15,A)", {"* driver file: ", m.drive_name});
  klib::write_rec(m.log, "(A12,A)", {"* log file: ", m.log_name});

  { std::ifstream is = open_input(m.priori_name); }
  klib::write_free(std::cout, {" network apriori file name: ", m.priori_name});
  klib::write_rec(m.log, "(A16,A)", {"* network file: ", m.priori_name});

  { std::ifstream is = open_input(m.input_name); }
  // The stream above lived for its own block only, to prove the list readable before the larger
  // tables are loaded. run_murvane opens the file again to read it.
  klib::write_free(std::cout, {" input file name: ", m.input_name});
  klib::write_rec(m.log, "(A14,A)", {"* input file: ", m.input_name});

  // process_series tests this flag and not the file name, so it is set together with the loading
  // of the table.
  m.pole = false;
  if (!m.pmu_name.empty()) {
    std::ifstream is = open_input(m.pmu_name);
    klib::write_free(std::cout, {" PMU file name: ", m.pmu_name});
    klib::write_rec(m.log, "(A12,A)", {"* PMU file: ", m.pmu_name});
    m.pole = true;
    get_pmu(is, m.pmu_name, m.pmu);
  }

  m.otide = false;
  // The switches start at zero and a constituent is applied only when its switch is 1 or more.
  // Without otide_select no constituent passes that test, even for a site the load table holds.
  m.select.fill(0);
  if (!m.otide_name.empty()) {
    std::ifstream is = open_input(m.otide_name);
    klib::write_free(std::cout, {" ocean tide load file name: ", m.otide_name});
    klib::write_rec(m.log, "(A24,A)", {"* ocean tide load file: ", m.otide_name});
    m.otide = true;
    klib::get_oload(is, m.otide_name, m.oload);
    if (get("otide_select")) {
      // Each constituent has two columns, in the order of the table: "0100" at the start turns the
      // first on and the second off. The value is padded to 22 characters, so a short one such as
      // "01 1" leaves fields 3 to 11 blank and stops the run.
      const klib::ReadResult r = klib::read_rec(val, "(11i2)", {klib::In(std::span<int>(m.select))});
      // A blank field is no switch (a flag left out would turn its
      // constituent off).
      const std::string fields = klib::pad(val, 22);
      bool blank_field = false;
      for (std::size_t k = 0; k < 11; ++k) blank_field = blank_field || klib::nblen(fields.substr(2 * k, 2)) == 0;
      if (!r.ok() || blank_field)
        klib::input_error(m.drive_name, static_cast<long>(drive->position()), val,
                          "otide_select needs eleven fields of two digits");
    }
  }

  m.atm = false;
  if (!m.atm_name.empty()) {
    std::ifstream is = open_input(m.atm_name);
    klib::write_free(std::cout, {" atmospheric load file list: ", m.atm_name});
    klib::write_rec(m.log, "(A25,A)", {"* atmospheric load file: ", m.atm_name});
    m.atm = true;
    // The list is read into a span of fixed size, so names keeps 1000 elements however short the
    // list is. Loops over it must end at nname, not at the size of the vector.
    m.aload.names.assign(max_load_names, std::string());
    klib::read_load_list(is, m.atm_name, "atmospheric load file names", std::span<std::string>(m.aload.names),
                         m.aload.nname, load_name_width);
    // One mark per name actually read. get_aload sets them and warn_unapplied_loads reads them
    // after the last series.
    m.aload.applied.assign(static_cast<std::size_t>(m.aload.nname), 0);
  }

  m.antenna = false;
  if (!m.antenna_name.empty()) {
    std::ifstream is = open_input(m.antenna_name);
    klib::write_free(std::cout, {" antenna correction file name: ", m.antenna_name});
    klib::write_rec(m.log, "(A27,A)", {"* antenna correction file: ", m.antenna_name});
    m.antenna = true;
  }

  // u is the number of millimetres in one unit of the series, and corrections are divided by it: a
  // load of 5 mm is 5 / 1000 = 0.005 in a series in metres.
  m.u = 1.0;
  if (get("unit")) {
    // Two letters decide, in one case or the other: "meter" gives 1000, but "Me" matches nothing,
    // keeps the factor 1 and draws the warning.
    const std::string two = val.substr(0, 2);
    if (two == "me" || two == "ME") m.u = 1000.0;
    if (two == "cm" || two == "CM") m.u = 10.0;
    if (m.u == 1.0 && two != "mm" && two != "MM")
      std::cout << klib::option_warning(*drive, "unit", klib::word(val, 1), "me, cm and mm", "mm") << '\n';
  }
}

void get_pmu(std::istream& is, const std::string& name, PoleTable& pmu) {
  // The state is cleared before the seek because seekg does nothing on a stream whose fail bit is
  // set. The table is emptied too, so a second call replaces it and does not append.
  is.clear();
  is.seekg(0);
  pmu = PoleTable{};
  // Read as kord and morvel read the table (lib/eop.hpp).
  klib::PoleTableReader reader(is, name);
  klib::PoleLine p;
  while (reader.next(p)) {
    klib::check_capacity(static_cast<long long>(pmu.epoch.size()) + 1, max_pole_entries,
                         "pole-motion table (" + name + ")", "entries");
    const double jd = klib::ymdhms_to_jd(p.date, 0.0);
    int iyr = 0, imon = 0;
    double epoch = 0.0;
    // Only the decimal year is kept, since the data epochs are compared with it directly. The year
    // and month are by-products of the call.
    klib::jd2yr(jd, iyr, imon, epoch, 3);
    pmu.epoch.push_back(epoch);
    // The four vectors grow together, so one index addresses the same record in each of them. x is
    // the first real value of the record and y the third.
    pmu.x.push_back(p.r[0]);
    pmu.y.push_back(p.r[2]);
    pmu.r5.push_back(p.r[4]);
  }
}

void get_aload(Murvane& m, std::string_view site) {
  LoadSeries& a = m.aload;
  // The previous site's series goes first. A site that matches no name then ends with an empty
  // epoch vector, which process_series takes as no atmospheric correction.
  a.first.clear();
  a.second.clear();
  a.third.clear();
  a.epoch.clear();
  // Padding before the cut gives exactly four characters even for a short name: "AB" becomes "AB"
  // and two blanks.
  const std::string code = klib::pad(site, 4).substr(0, 4);
  std::string file;
  // The search ends at the first name with the site's code, so a second file of the same code is
  // not read. A name too short for a code gives an empty text, which cannot equal four characters.
  for (int i = 0; i < a.nname && file.empty(); ++i) {
    const std::string& nm = a.names[static_cast<std::size_t>(i)];
    if (load_site_code(nm) != code) continue;
    file = cut(nm);
    a.applied[static_cast<std::size_t>(i)] = 1;
  }
  if (!file.empty()) {
    std::ifstream is;
    const std::string fault = klib::open_input(is, file);
    if (!fault.empty()) klib::stop(" murvane: cannot open atmospheric load series " + file + ": " + fault);
    klib::RecordReader rr(is, file);
    // The first line is a header and is dropped. A file without even that line leaves the series
    // empty.
    std::string header;
    if (rr.getline(header)) {
      klib::read_load_series(rr, 2, -1, [&](const klib::LoadRecord& rec) {
        klib::check_capacity(static_cast<long long>(a.epoch.size()) + 1, max_load_records,
                             "atmospheric load series (" + file + ")", "records");
        const double epoch = klib::load_epoch(rec, klib::LoadEpoch::single_factors);
        // The look-up brackets a data epoch between two load epochs and
        // needs them ascending: a record doubled or out of order would take
        // another record's load, or none, without a word.
        if (!a.epoch.empty() && !(epoch > a.epoch.back())) {
          const auto& d = rec.date;
          klib::input_error(rr.name(), rr.line_number(),
                            std::to_string(d[0]) + " " + std::to_string(d[1]) + " " + std::to_string(d[2]) + " " +
                                std::to_string(d[3]),
                            "the record's epoch is not after the one of the record before it: a load series is in "
                            "time order (a record doubled or out of order)");
        }
        // The components are stored up, north, east, while a data line has them east, north, up.
        // process_series therefore subtracts third from the first value and first from the third.
        a.first.push_back(rec.up);
        a.second.push_back(rec.north);
        a.third.push_back(rec.east);
        a.epoch.push_back(epoch);
        return true;
      });
    }
  }
  // The count is logged for an unmatched site too, as 0.
  klib::write_rec(m.log, "('* aload record for ',A8,3X,I6)",
                  {klib::pad(site, 8), static_cast<int>(a.epoch.size())});
}

// Meant to be called after get_aload has left the series empty; it changes nothing and only
// explains why.
void warn_load_code_case(const Murvane& m, std::string_view site, const std::string& file, long line) {
  const std::string code = klib::pad(site, 4).substr(0, 4);
  const LoadSeries& a = m.aload;
  // An exact match anywhere in the list ends the check silently: the site has its own file, which
  // merely held no records. This pass must finish before the next one, or a name differing in case
  // could be reported ahead of the exact one.
  for (int i = 0; i < a.nname; ++i) {
    const std::string& nm = a.names[static_cast<std::size_t>(i)];
    const std::string other = load_site_code(nm);
    if (!other.empty() && other == code) return;  // the site's own series
  }
  for (int i = 0; i < a.nname; ++i) {
    const std::string& nm = a.names[static_cast<std::size_t>(i)];
    const std::string other = load_site_code(nm);
    if (other.empty() || klib::case_folded(other) != klib::case_folded(code)) continue;
    std::cout << klib::input_warning_text(file, line, klib::trim_right(site),
                                          "the site's code \"" + code + "\" differs from \"" + other +
                                              "\", the code of the load series " + cut(nm) + " of " + m.atm_name +
                                              ", in the case of letters alone; it is another site, and the "
                                              "atmospheric load correction is passed over")
              << '\n';
    // One warning per site is enough, so the first such name ends the search.
    return;
  }
}

std::string load_site_code(std::string_view name) {
  const int len = klib::nblen(name);
  // The part before the last 13 characters, such as a directory, does not count:
  // "load/ABCD_2000.dat" has 18 characters, so the code starts at offset 5 and is "ABCD". The
  // length test also keeps the offset from going negative.
  if (len < 13) return {};
  return std::string(name.substr(static_cast<std::size_t>(len - 13), 4));
}

// Call it only after the last series has been processed, since a mark may be set as late as that.
void warn_unapplied_loads(const Murvane& m, std::ostream& os) {
  const LoadSeries& a = m.aload;
  for (int i = 0; i < a.nname; ++i) {
    if (a.applied[static_cast<std::size_t>(i)]) continue;
    const std::string name = cut(a.names[static_cast<std::size_t>(i)]);
    const std::string code = load_site_code(name);
    std::string why;
    if (code.empty()) {
      why = "its name is shorter than 13 characters, so it gives no site code";
    } else {
      why = "no site of the series list begins with \"" + code + "\", the code its name gives";
      // get_aload takes the first match, so a name that took the site in place of this one can
      // only stand earlier in the list. If none is found, the reason set above stands.
      for (int j = 0; j < i; ++j) {
        if (a.applied[static_cast<std::size_t>(j)] && load_site_code(a.names[static_cast<std::size_t>(j)]) == code) {
          why = "the site of code \"" + code + "\" took " + cut(a.names[static_cast<std::size_t>(j)]) +
                ", listed before it";
          break;
        }
      }
    }
    klib::write_free(os, {" warning: the load series " + name + " of " + m.atm_name + " was applied to no site: " +
                              why});
  }
}

// Copies the site record and the header, then corrects the first three values of each data line
// and passes the epoch and the last three through. Tables and unit must be loaded, and both names
// already checked by run_murvane.
void process_series(Murvane& m, const std::string& in_name, const std::string& out_name, const std::string& what) {
  std::ifstream is;
  if (!klib::open_input(is, in_name).empty()) {
    klib::write_free(std::cout, {" can not open file: ", 21, in_name, " ", out_name});
    klib::stop("");
  }
  std::ofstream os;
  if (!m.files.open(os, what, out_name).empty()) {
    klib::write_free(std::cout, {" can not open file: ", 22, in_name, " ", out_name});
    klib::stop("");
  }
  klib::RecordReader rr(is, in_name);

  std::string site;
  double lon = 0.0, lat = 0.0, height = 0.0;
  const char* site_layout = "(A8,1X,F12.7,1X,F11.7,1X,F10.4)";
  // Columns 9, 22 and 34 are blank and the record ends with the height: a
  // sign or a digit one column off, into one of them, stops the run.
  static const klib::Layout site_columns(site_layout, klib::SkippedColumns::blank_beside_numbers);
  const klib::In site_items[] = {klib::In(site), klib::In(lon), klib::In(lat), klib::In(height)};
  klib::ReadResult r = rr.read(site_columns, site_items);
  if (!r.ok()) klib::input_error(rr, r);
  site = klib::pad(site, 8);
  // Kept now because the reader moves on, and the warnings about this site come after the header
  // has been read.
  const long site_line = rr.line_number();
  klib::checked_value(lon, klib::Quantity::longitude, rr, "the longitude of " + site);
  klib::checked_value(lat, klib::Quantity::latitude, rr, "the latitude of " + site);
  klib::checked_value(height, klib::Quantity::coordinate, rr, "the height of " + site);
  klib::write_rec(os, site_layout, {site, lon, lat, height});
  for (int flag = 0; flag < 2; ++flag) {
    std::string line;
    if (!rr.getline(line)) klib::input_error(rr, "", "unexpected end of file: a flag record is missing");
    // Three integers: a tab or a comment word among them, or a word more,
    // stops (the record is copied, and it counts the header lines after it).
    klib::form_words(rr, line, {3}, "a flag record", 3);
    int f[3] = {0, 0, 0};
    std::size_t got = 0;
    r = klib::read_free(line, {klib::In(f[0]), klib::In(f[1]), klib::In(f[2])}, &got);
    if (!r.ok()) klib::input_error(rr, r);
    if (got < 3) klib::input_error(rr, cut(line), "a flag record holds three integers");
    os << cut(line) << '\n';
    // Each integer of 1 or more announces one header line after the flag record: "1 0 1" is
    // followed by two lines. A wrong count would shift the reading and take data for header or
    // header for data.
    for (int k = 0; k < 3; ++k) {
      if (f[k] < 1) continue;
      if (!rr.getline(line)) klib::input_error(rr, "", "unexpected end of file: a header line is missing");
      os << cut(line) << '\n';
    }
  }
  klib::write_free(std::cout, {" process time series for ", site});

  const double lambda = lon * dtr;
  // The pole-tide terms use the colatitude: latitude 30 gives theta = 60 degrees.
  const double theta = (90.0 - lat) * dtr;
  // Rows count from 1, and 0 means no row or no tide file, so the test of s below covers both
  // cases.
  const int s = m.otide ? m.oload.row(klib::pad(site, 8).substr(0, 8), std::cout) : 0;
  // A site the ocean tide file does not hold gets no tide correction: named
  // with the series' site record, and with the station whose name differs
  // from it in case alone where there is one (names are matched as written).
  const std::string of_record = "of " + in_name + " at line " + std::to_string(site_line);
  if (m.otide && s == 0) {
    const std::string twin = m.oload.twin_text(site, of_record);
    std::cout << (twin.empty() ? klib::unmatched_site_text(in_name, site_line, site, m.otide_name,
                                                           "ocean tide correction")
                               : twin + "; the ocean tide correction is passed over")
              << '\n';
  }
  if (m.atm) {
    get_aload(m, site);
    if (m.aload.epoch.empty()) warn_load_code_case(m, site, in_name, site_line);
  } else {
    m.aload.epoch.clear();
  }
  const LoadSeries& a = m.aload;
  // A count of zero switches the atmospheric step off for the whole series.
  const int nload = static_cast<int>(a.epoch.size());
  const int npole = static_cast<int>(m.pmu.epoch.size());
  const klib::Layout out_layout("(F10.5,1X,3F10.4,1X,3F9.4)");
  std::array<double, klib::oload_constituents> angles{};

  std::string line;
  // The line of each epoch read: a series gives an epoch once, and a line
  // doubled is corrected and written twice (named, the run going on: the
  // output is a copy of the series, and its reader meets the epoch again).
  std::map<double, long> epochs;
  while (rr.getline(line)) {
    // Lines that are blank, hold a single character in column 1 or start with an asterisk are
    // dropped, not copied. The length test comes first, so line[0] is not read from an empty line.
    if (klib::nblen(line) <= 1 || line[0] == '*') continue;
    klib::form_words(rr, line, {7}, "a data line", 7);
    double t = 0.0;
    double v[6] = {};
    std::size_t got = 0;
    r = klib::read_free(line, {klib::In(t), klib::In(v[0]), klib::In(v[1]), klib::In(v[2]), klib::In(v[3]),
                               klib::In(v[4]), klib::In(v[5])},
                        &got);
    if (!r.ok()) klib::input_error(rr, r);
    if (got < 7) klib::input_error(rr, cut(line), "a data line holds the epoch and six values");
    klib::checked_year(t, rr, "the epoch");
    if (const auto [at, first] = epochs.emplace(t, rr.line_number()); !first)
      std::cout << klib::input_warning_text(rr.name(), rr.line_number(), klib::word(line, 1),
                                            "the epoch is given again (first at line " + std::to_string(at->second) +
                                                "): a series gives each epoch once (a line doubled); the line is "
                                                "corrected and written again")
                << '\n';
    klib::checked_values(v, klib::Quantity::coordinate, rr.name(), rr.line_number(), "a value");

    if (m.pole) {
      const int k = ibtree(npole, m.pmu.epoch, t, 1);
      // k is the 1-based upper end of the interval, so i is its 0-based index and i - 1 the lower
      // end. An epoch outside the table gives 0, and the line goes on without a pole correction.
      if (k > 1) {
        const std::size_t i = static_cast<std::size_t>(k - 1);
        // f is the distance back from the upper end. Between 2000.0 and 2000.1, t = 2000.025 gives
        // f = 0.75, so x of 0.1 and 0.2 yields 0.2 - 0.75 * 0.1 = 0.125. The divisor is positive
        // because the interval satisfies e(k - 1) <= t < e(k).
        const double f = (m.pmu.epoch[i] - t) / (m.pmu.epoch[i] - m.pmu.epoch[i - 1]);
        const double x = m.pmu.x[i] - f * (m.pmu.x[i] - m.pmu.x[i - 1]);
        const double y = m.pmu.y[i] - f * (m.pmu.y[i] - m.pmu.y[i - 1]);
        v[0] -= 9.0 * std::cos(theta) * (x * std::sin(lambda) + y * std::cos(lambda)) / m.u;
        v[1] -= 9.0 * std::cos(2.0 * theta) * (x * std::cos(lambda) - y * std::sin(lambda)) / m.u;
        // The vertical pole tide has a negative sign in the model, so removing it adds the term.
        // At latitude 45 and longitude 0 with x = 0.1 and y = 0, the value rises by 32 * 0.1 = 3.2
        // mm, or 0.0032 in metres.
        v[2] += 32.0 * std::sin(2.0 * theta) * (x * std::cos(lambda) - y * std::sin(lambda)) / m.u;
      }
    }
    if (s >= 1) {
      int year = 0;
      double day = 0.0;
      klib::tide_day(t, year, day);
      // The angles depend on the epoch alone and serve all three components of this line.
      klib::arg(year, day, angles);
      // d gathers the tide with its sign reversed, which is why it is added to the values
      // afterwards. With an amplitude of 4 mm and an angle equal to the phase, the cosine is 1 and
      // the value falls by 4 mm.
      double d[3] = {0.0, 0.0, 0.0};
      for (int i = 1; i <= klib::oload_constituents; ++i) {
        if (m.select[static_cast<std::size_t>(i - 1)] < 1) continue;
        for (int c = 1; c <= 3; ++c)
          d[c - 1] -= m.oload.amplitude(s, i, c) *
                      std::cos(angles[static_cast<std::size_t>(i - 1)] - m.oload.phase(s, i, c)) / m.u;
      }
      for (int c = 0; c < 3; ++c) v[c] += d[c];
    }
    if (nload > 0) {
      // No interpolation here: with epochs 2000.0, 2000.1 and 2000.2, t = 2000.1 gives k = 3 and
      // takes the load of 2000.2. Outside the series k is 0 and the load is left out.
      const int k = ibtree(nload, a.epoch, t, 1);
      if (k >= 1) {
        const std::size_t i = static_cast<std::size_t>(k - 1);
        // The load series are in millimetres, like the tides: scaled to the series' unit.
        v[0] -= a.third[i] / m.u;
        v[1] -= a.second[i] / m.u;
        v[2] -= a.first[i] / m.u;
      }
    }
    const klib::Item items[] = {t, v[0], v[1], v[2], v[3], v[4], v[5]};
    klib::write_rec(os, out_layout, items);
  }
  m.files.close(os);
}

void run_murvane(std::span<char* const> argv) {
  std::string arg;
  // An argument of a single character is handled like a missing one and brings up the usage text.
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, arg) <= 1) {
    std::cout << '\n';
    klib::write_free(std::cout, {" add unmodeled correction"});
    klib::write_free(std::cout, {" runstring: murvane <driver file>"});
    std::cout << '\n';
    klib::usage_stop(argv);
  }
  auto m_ptr = std::make_unique<Murvane>();
  Murvane& m = *m_ptr;
  m.drive_name = std::string(klib::trim_right(arg));
  rd_drv(m);

  std::ifstream list = open_input(m.input_name);
  klib::RecordReader rr(list, m.input_name);
  // The count ends its field: a count one column late stops the run rather
  // than lose its last digit.
  static const klib::Layout count("(I5)", klib::SkippedColumns::blank_after_numbers);
  int n = 0;
  const klib::In target[] = {klib::In(n)};
  std::string first;
  if (!rr.getline(first)) klib::input_error(rr, "", "the file is empty: the count of entries is missing");
  // A blank count field is no count.
  if (klib::nblen(first.substr(0, std::min<std::size_t>(first.size(), 5))) == 0)
    klib::input_error(rr, cut(first), "the count of entries (columns 1-5) is blank");
  klib::ReadResult r = klib::read_rec(first, count, target);
  if (!r.ok()) klib::input_error(rr, r);
  if (n < 0) klib::input_error(rr, cut(first), "the count of entries is negative");
  // The count is checked before the loop relies on it. Lines after the first n entries are not
  // read.
  klib::check_capacity(n, max_entries, "series list (" + m.input_name + ")", "entries");
  // Every load series is an input of the run.
  for (int i = 0; i < m.aload.nname; ++i)
    m.files.input("the load series", cut(m.aload.names[static_cast<std::size_t>(i)]));
  struct Entry {
    std::string in, out, what;
  };
  // Entries are held back until the whole list has passed, so a bad name in the last line stops
  // the run before the first series is processed.
  std::vector<Entry> entries;
  for (int e = 0; e < n; ++e) {
    std::string line;
    if (!rr.getline(line))
      klib::input_error(rr, "", "unexpected end of file: the list names fewer series than its count " +
                                    std::to_string(n));
    if (klib::nblen(line) > 120)
      klib::input_error(rr, cut(line), "a series list line longer than 120 characters");
    // Two words, the input series and the output series: a comment word
    // before either, a tab beside one or a word more stops.
    if (klib::entry_words(rr, line, "a series list entry", 2) != 2)
      klib::form_words(rr, line, {2}, "a series list line", 2);
    const std::string in_name = klib::word(line, 1), out_name = klib::word(line, 2);
    if (in_name.size() > series_name_width || out_name.size() > series_name_width)
      klib::input_error(rr, cut(line), "a series file name longer than 64 characters");
    // No output series may replace an input of the run or another output:
    // every entry is checked before anything is written.
    const std::string of_line = " of line " + std::to_string(rr.line_number()) + " of " + m.input_name;
    m.files.input("the input series" + of_line, in_name);
    m.files.output("the output series" + of_line, out_name);
    entries.push_back({in_name, out_name, "the output series" + of_line});
  }
  // The series share one Murvane object and run in list order, each replacing the atmospheric
  // series of the one before.
  for (const Entry& e : entries) process_series(m, e.in, e.out, e.what);
  warn_unapplied_loads(m, std::cout);
  // A stop in any earlier step means this line is not reached, so a partly corrected set of series
  // is not put in place.
  m.files.commit();
}

}  // namespace murvane
