#include "lib/oload.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "lib/index.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace klib {

OloadTable::OloadTable(int capacity)
    : capacity_(capacity),
      amp_(static_cast<std::size_t>(capacity) * oload_constituents * 3, 0.0),
      phs_(static_cast<std::size_t>(capacity) * oload_constituents * 3, 0.0) {
  name.assign(static_cast<std::size_t>(capacity), std::string(8, ' '));
  line.assign(static_cast<std::size_t>(capacity), 0);
}

int OloadTable::find(std::string_view site) const {
  const std::string key = pad(site, 8);
  for (int i = 0; i < nsite; ++i) {
    if (name[static_cast<std::size_t>(i)] == key) return i + 1;
  }
  return 0;
}

int OloadTable::row(std::string_view site, std::ostream& log) const {
  const int r = find(site);
  if (r == 0 && reported.insert(pad(site, 8)).second) {
    log << " no ocean tide loading of station " << trim_right(site) << " in " << file << '\n';
    const std::vector<std::string> held(name.begin(), name.begin() + std::max(nsite, 0));
    if (const std::string_view twin = case_twin(site, held); !twin.empty()) {
      const auto at = static_cast<std::size_t>(std::find(held.begin(), held.end(), twin) - held.begin());
      log << case_twin_text(file, line[at], twin, site, "of the run's stations") << '\n';
    }
  }
  return r;
}

namespace {

// Columns a..b (from 1) of a line, blank-padded when the line is short.
std::string columns(const std::string& line, std::size_t a, std::size_t b) {
  std::string s = line.size() >= a ? line.substr(a - 1, b - a + 1) : std::string();
  s.resize(b - a + 1, ' ');
  return s;
}

bool is_comment(const std::string& line) { return !line.empty() && line[0] == '!'; }

}  // namespace

void get_oload(std::istream& unit, std::string_view file_name, OloadTable& tbl) {
  unit.clear();
  unit.seekg(0);
  RecordReader rr(unit, std::string(file_name));
  // Columns 14 and 18-25 are blank: a number that runs into them is cut.
  const Layout data_layout("(10X,A3,1X,I3,8X,3F14.8)", SkippedColumns::blank_beside_numbers);

  tbl.nsite = 0;
  tbl.file = std::string(file_name);
  tbl.reported.clear();
  std::string line;
  int outer = 0;
  bool any_station = false;
  bool dollar_header = false;
  // A file that holds no station line is in a layout this reader does not know.
  auto refuse_empty = [&] {
    if (any_station) return;
    std::string why = "no station line (a name with \"_GPS\" in columns 5-8) in the ocean tide loading file " +
                      std::string(file_name);
    if (dollar_header)
      why += "; its \"$$\" header lines belong to the layout of 11 amplitudes and phases per station, "
             "which is not read";
    stop(" " + why);
  };
  while (outer < 10000) {
    if (!rr.getline(line)) return refuse_empty();
    ++outer;
    if (line.size() > 120) line.resize(120);
    if (line.starts_with("$$")) dollar_header = true;
    if (is_comment(line)) continue;
    if (columns(line, 5, 8) != "_GPS") {
      // A station line a tab has moved: its block would be passed over.
      const std::size_t gps = line.find("_GPS"), tab = line.find('\t');
      if (gps != std::string::npos && tab < gps)
        input_error(rr, visible(trim_right(line)),
                    "a tab stands in column " + std::to_string(tab + 1) +
                        " before the station name: the name ends in \"_GPS\" in columns 5-8");
      // ... or a blank: a first word of 8 characters ending in "_GPS" is a
      // station name off its columns.
      const std::string w1 = word(line, 1);
      if (w1.size() == 8 && w1.ends_with("_GPS"))
        input_error(rr, visible(trim_right(line)),
                    "a station name stands in columns " + std::to_string(line.find(w1) + 1) + "-" +
                        std::to_string(line.find(w1) + 8) + ": the name ends in \"_GPS\" in columns 5-8");
      continue;
    }
    any_station = true;

    if (tbl.nsite >= tbl.capacity()) {
      table_full("oloadtbl", tbl.capacity(), "ocean tide loading sites");
    }
    const int site = ++tbl.nsite;
    klib::at1(tbl.name, site) = columns(line, 1, 8);
    klib::at1(tbl.line, site) = rr.line_number();
    // A slot given back by a killed site must not keep that site's values.
    for (int k = 1; k <= oload_constituents; ++k) {
      for (int c = 1; c <= 3; ++c) {
        tbl.amplitude(site, k, c) = 0.0;
        tbl.phase(site, k, c) = 0.0;
      }
    }

    for (int n = 0; n < 50; ++n) {
      if (!rr.getline(line)) return;
      if (line.size() > 120) line.resize(120);
      if (is_comment(line)) {
        if (columns(line, 3, 6) == "Kill") {
          --tbl.nsite;
          break;
        }
        // "Kill" off its columns 3-6 would keep the station without a word.
        if (const std::string w = word(line.substr(1), 1); w == "Kill")
          input_error(rr, visible(trim_right(line)),
                      "\"Kill\" stands in columns " + std::to_string(line.find("Kill") + 1) + "-" +
                          std::to_string(line.find("Kill") + 4) + ": a line that drops the station holds it in columns 3-6");
        continue;
      }
      std::string tag(3, ' ');
      int k = 0;
      double w[3] = {0.0, 0.0, 0.0};
      const In items[5] = {In(tag), In(k), In(w[0]), In(w[1]), In(w[2])};
      if (const ReadResult r = read_rec_uncut(line, data_layout, items, rr.name(), rr.line_number()); !r) {
        if (nblen(line) == 0) continue;
        // A value line a column off (a tab before it) would leave the
        // constituent's values at 0.
        input_error(rr, r.field.empty() ? visible(trim_right(line)) : visible(r.field),
                    "a line of the block of station " + std::string(trim_right(at1(tbl.name, site))) +
                        " does not read: " + r.reason);
      }
      // A blank value field (a value left out, the line cut short) is no
      // value: read as 0 it would change the correction without a word.
      const std::string fields = pad(line, 67);
      for (std::size_t c = 0; c < 3; ++c)
        if (nblen(std::string_view(fields).substr(25 + 14 * c, 14)) == 0)
          input_error(rr, visible(trim_right(line)),
                      "value " + std::to_string(c + 1) + " (columns " + std::to_string(26 + 14 * c) + "-" +
                          std::to_string(39 + 14 * c) + ") of a line of the block of station " +
                          std::string(trim_right(at1(tbl.name, site))) + " is blank");
      // The tag is "Amp" or "Phs": any other text there is a tag off its
      // columns (an "Amp" one column early reads "mp "), and would make the
      // amplitudes phases and leave the constituent's amplitudes 0.
      if (tag != "Amp" && tag != "Phs") {
        const std::size_t at = line.find_first_not_of(' ');
        input_error(rr, visible(trim_right(line)),
                    "the tag of columns 11-13 is '" + visible(tag) + "', neither Amp nor Phs" +
                        (at != std::string::npos && at + 1 != 11
                             ? ": the line's text begins in column " + std::to_string(at + 1) + ", not 11"
                             : std::string()));
      }
      if (k < 1 || k > oload_constituents) {
        input_error(rr, std::to_string(k), "constituent number outside 1 to 11");
      }
      const bool amp = tag == "Amp";
      for (int c = 1; c <= 3; ++c) {
        if (amp) {
          tbl.amplitude(site, k, c) = 1000.0 * klib::at1(w, c);
        } else {
          tbl.phase(site, k, c) = klib::at1(w, c);
        }
      }
      if (k == 11 && tag == "Phs") break;
    }
  }
  refuse_empty();
}

void arg(int year, double day, std::array<double, oload_constituents>& angles) {
  static constexpr double speed[oload_constituents] = {
      1.40519e-4, 1.45444e-4, 1.37880e-4, 1.45842e-4, 0.72921e-4, 0.67598e-4,
      0.72523e-4, 0.64959e-4, 0.053234e-4, 0.026392e-4, 0.003982e-4};
  static constexpr double angfac[4][oload_constituents] = {
      {2, 0, 2, 2, 1, 1, -1, 1, 0, 0, 2},
      {-2, 0, -3, 0, 0, -2, 0, -3, 2, 1, 0},
      {0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0},
      {0, 0, 0, 0, 0.25, -0.25, -0.25, -0.25, 0, 0, 0}};
  // The table's own shortened factors, kept as the tide arguments are defined with them.
  constexpr double dtr = 0.0174532925199;
  constexpr double twopi = 6.28318530718;

  const int id = static_cast<int>(day);
  const double fday = (day - id) * 86400.0;
  // Days since the start of 1975.
  const int icapd = id + 365 * (year - 1975) + (year - 1973) / 4;
  const double capt = (27392.500528 + 1.000000035 * icapd) / 36525.0;
  const double h0 = (279.69668 + (36000.768930485 + 3.03e-4 * capt) * capt) * dtr;
  const double s0 =
      (((1.9e-6 * capt - 0.001133) * capt + 481267.88314137) * capt + 270.434358) * dtr;
  const double p0 =
      (((-1.2e-5 * capt - 0.010325) * capt + 4069.0340329577) * capt + 334.329653) * dtr;

  for (int k = 0; k < oload_constituents; ++k) {
    double a = speed[k] * fday + angfac[0][k] * h0 + angfac[1][k] * s0 + angfac[2][k] * p0 +
               angfac[3][k] * twopi;
    a = std::fmod(a, twopi);
    if (a < 0.0) a += twopi;
    angles[static_cast<std::size_t>(k)] = a;
  }
}

void otide_sum(const OloadTable& tbl, int row, const std::array<double, oload_constituents>& chi,
               std::span<const int> select, double scale, std::array<double, 3>& d) {
  for (int k = 1; k <= oload_constituents; ++k) {
    if (at1(select, k) <= 0) continue;
    for (int c = 1; c <= 3; ++c) {
      at1(d, c) -= scale * tbl.amplitude(row, k, c) * std::cos(at1(chi, k) - tbl.phase(row, k, c));
    }
  }
}

int tide_year_days(int year) { return year % 4 == 0 ? 366 : 365; }

void tide_day(double epoch, int& year, double& day) {
  year = static_cast<int>(epoch);
  day = (epoch - year) * tide_year_days(year) + 1.0;
}

void otide_mean(const OloadTable& tbl, int row, double epoch, int n, std::span<const int> select, double scale,
                std::array<double, 3>& d) {
  int year = 0;
  double day = 0.0;
  tide_day(epoch, year, day);
  n = std::max(1, n);
  std::array<double, 3> sum{};
  std::array<double, oload_constituents> chi{};
  for (int j = 0; j < n; ++j) {
    arg(year, day, chi);
    day -= 1.0;
    if (day < 0.0) {
      --year;
      day += static_cast<double>(tide_year_days(year));
    }
    otide_sum(tbl, row, chi, select, scale, sum);
  }
  for (int c = 0; c < 3; ++c) d[static_cast<std::size_t>(c)] += sum[static_cast<std::size_t>(c)] / n;
}

}  // namespace klib
