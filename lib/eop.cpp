/*
 * Supplies pole position and UT1 at an epoch from two text tables, and computes the mean pole and
 * the pole-tide displacement. The two table lookups turn the epoch into a Julian date, count leap
 * seconds up to it, then scan the pole table to interpolate or to average. An epoch below 100 is
 * the seconds that go with date, one below 10000 a decimal year, anything else a Julian date. Both
 * tables must be open streams; they are rewound for every lookup, so calls may come in any order
 * but move the shared read positions.
 */
#include "lib/eop.hpp"

#include <numbers>
#include <ostream>

#include <cmath>
#include <string>

#include "lib/calendar.hpp"
#include "lib/index.hpp"
#include "lib/measured.hpp"
#include "lib/listwords.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

namespace {

// Decimal year to Julian date through the calendar date, which is written back
// into date. day_round is added to the real day of month before its integer
// part is taken.
double decimal_year_jd(double t, std::array<int, 5>& date, double day_round) {
  const int year = static_cast<int>(t);
  // The four-year rule alone is right for 1901 to 2099.
  const int len = year % 4 == 0 ? 366 : 365;
  // Day of year counts from 1: 2001.5 gives 183.5, which is noon on 2 July.
  const double doy = (t - year) * len + 1.0;
  int month = 0;
  double dom = 0.0;
  klib::getcivil(year, doy, month, dom);
  // A rounding of 0.001 day lifts a value just short of midnight to the next day. A day of month
  // of 2.9999 then gives day 3, 0:00 and -8.64 seconds, so the Julian date keeps the true instant.
  const int day = static_cast<int>(dom + day_round);
  const double hours = (dom - day) * 24.0;
  const int hour = static_cast<int>(hours);
  const double hour_frac = hours - hour;
  const int minute = static_cast<int>(hour_frac * 60.0);
  const double sec = hour_frac * 3600.0 - 60.0 * minute;
  date = {year, month, day, hour, minute};
  double jd = 0.0;
  klib::get_julday(date, sec, jd, 1);
  return jd;
}

std::istream& rewound(std::istream* is, const std::string& name, const char* what) {
  if (is == nullptr) klib::stop(std::string(" no ") + what + " is open" + (name.empty() ? "" : ": " + name));
  // A scan that ran to the end leaves the fail bit set, and seekg does nothing until it is
  // cleared.
  is->clear();
  is->seekg(0);
  return *is;
}

// One data record of the pole-motion table.
struct PoleRecord {
  double jd = 0.0;
  double x = 0.0, y = 0.0, ut1 = 0.0;  // arcseconds, arcseconds, seconds
};

// Reads the pole-motion table from its start, handing each data record to
// take(record); take returns false to end the reading. At most 50000 lines.
template <class Take>
void scan_pole_table(EopTables& tables, Take&& take) {
  std::istream& is = rewound(tables.pole, tables.pole_name, "pole-motion table");
  PoleTableReader reader(is, tables.pole_name);
  PoleLine p;
  bool any = false;
  while (reader.next(p, 50000)) {
    PoleRecord rec;
    rec.jd = p.jd;
    // The values stand at every other place; the numbers between them are read but not used here.
    rec.x = p.r[0];
    rec.y = p.r[2];
    rec.ut1 = p.r[4];
    // Set before take is called, so a scan that ends early does not count as an empty table.
    any = true;
    if (!take(rec)) return;
  }
  // A table without a record would drop the correction without a word.
  if (!any) klib::stop(" the pole-motion table " + tables.pole_name + " holds no data record");
}

}  // namespace

PoleTableReader::PoleTableReader(std::istream& is, std::string name) : rr_(is, std::move(name)) {}

// Gives the next data record, or false at the end of the table or once max_lines file lines,
// comments included, are read; zero or less means no limit. The date of the last record is kept in
// the reader, so the order check spans calls and starts afresh with a new reader.
bool PoleTableReader::next(PoleLine& p, long max_lines) {
  std::string line;
  while ((max_lines <= 0 || rr_.line_number() < max_lines) && rr_.getline(line)) {
    // The cut comes before the words are counted, so text past column 120 cannot upset the count
    // of eleven.
    if (line.size() > 120) line.resize(120);
    if (!line.empty() && line[0] == '*') continue;
    if (nblen(line) == 0) continue;
    // Five integers and six numbers: a number split by a blank would move
    // every later value one place on.
    form_words(rr_, line, {11}, "a pole-motion table line", 11);
    std::size_t got = 0;
    const ReadResult res = read_free(line, {In(p.date[0]), In(p.date[1]), In(p.date[2]), In(p.date[3]), In(p.date[4]),
                                            In(p.r[0]), In(p.r[1]), In(p.r[2]), In(p.r[3]), In(p.r[4]), In(p.r[5])},
                                     &got);
    refuse_not_finite(res, rr_.name(), rr_.line_number());
    if (!res || got < 11)
      input_error(rr_, res ? std::string_view() : std::string_view(res.field),
                  "a data line needs five integers and six numbers");
    if (p.date[1] < 1 || p.date[1] > 12) input_error(rr_, std::to_string(p.date[1]), "month outside 1 to 12");
    get_julday(p.date, 0.0, p.jd, 1);
    // The records stand in time order: a line doubled or out of order would
    // move the step and the records kept around an epoch.
    if (any_ && p.jd <= last_jd_)
      input_error(rr_, visible(trim_right(line)),
                  std::string("a pole-motion record ") + (p.jd == last_jd_ ? "at the date of" : "earlier than") +
                      " the record before it (line " + std::to_string(last_line_) +
                      "): the table's records stand in time order, a line doubled or out of order");
    any_ = true;
    last_jd_ = p.jd;
    last_line_ = rr_.line_number();
    return true;
  }
  return false;
}

// Starts at -20 and takes off one second for each record dated at or before jd: three such records
// give -23. Reading goes on past jd, so a misplaced later line still stops the run.
double leap_offset(EopTables& tables, double jd) {
  std::istream& is = rewound(tables.leap, tables.leap_name, "leap-second table");
  klib::RecordReader rr(is, tables.leap_name);
  std::string line;
  for (int i = 0; i < 2; ++i) {
    if (!rr.getline(line)) {
      klib::stop(" leap-second table " + tables.leap_name + ": end of file in its two header records");
    }
  }
  double offset = -20.0;
  double last = 0.0;  // the date of the record before
  long last_line = 0;
  for (int n = 0; n < 50000 && rr.getline(line);) {
    if (klib::nblen(line) == 0) continue;
    ++n;
    double date = 0.0;
    std::size_t got = 0;
    const klib::ReadResult r = klib::read_free(line, {klib::In(date)}, &got);
    klib::refuse_not_finite(r, rr.name(), rr.line_number());
    if (!r || got < 1)
      klib::input_error(rr, klib::visible(klib::trim_right(line)), "a leap-second record begins with no Julian date");
    // Each leap second counts once: a line doubled, or out of order, would
    // count one twice or stand for one never made.
    if (n > 1 && date <= last)
      klib::input_error(rr, klib::visible(klib::trim_right(line)),
                        std::string("a leap-second date ") + (date == last ? "equal to" : "earlier than") +
                            " the one before it (line " + std::to_string(last_line) +
                            "): the table's dates stand in time order, a line doubled or out of order");
    last = date;
    last_line = rr.line_number();
    if (date <= jd) offset -= 1.0;
  }
  return offset;
}

// Interpolates between the four records around the epoch. out needs room for six values; date is
// rewritten only when t is a decimal year.
void get_pmu_tbl(EopTables& tables, std::array<int, 5>& date, double t, std::span<double> out,
                 const PmuWarning& warn) {
  double j0 = t;
  if (t < 100.0) {
    klib::get_julday(date, t, j0, 1);
  } else if (t < 10000.0) {
    j0 = decimal_year_jd(t, date, 0.001);
  }
  const double leap = leap_offset(tables, j0);

  double tk[4] = {};
  double y[12] = {};  // y[3 * record + quantity]: x, y, UT1
  int kept = 0;
  int seen = 0;
  double first = 0.0;
  double step = 1.0;
  scan_pole_table(tables, [&](const PoleRecord& rec) {
    ++seen;
    if (seen == 1) first = rec.jd;
    if (seen == 2) step = rec.jd - first;
    // step is the spacing of the first two records, so the table has to be evenly spaced. In a
    // daily table an epoch of 10.3 keeps days 9, 10, 11 and 12.
    if (rec.jd >= j0 - 2.0 * step && rec.jd <= j0 + 2.0 * step) {
      tk[kept] = rec.jd;
      y[3 * kept] = rec.x;
      y[3 * kept + 1] = rec.y;
      y[3 * kept + 2] = rec.ut1;
      ++kept;
    }
    // Ending at four records also keeps tk and y from overflowing when the epoch falls on a record
    // and five would fit the window.
    return kept < 4;
  });

  for (std::size_t i = 0; i < 6; ++i) out[i] = 0.0;
  // An epoch too near either end of the table does not stop the run: the caller gets six zeros,
  // with a warning only where a stream was given.
  if (kept < 4) {
    if (warn.out != nullptr) {
      klib::write_free(*warn.out, {"Warning: the observation epoch exceeds pmu table!", date[0], date[1], date[2],
                                   date[3], date[4], t});
    }
    if (warn.file != nullptr) klib::write_rec(*warn.file, "(a49)", {"Warning: the observation epoch exceeds pmu table!"});
    return;
  }

  // A leap second between two kept records: make UT1 continuous on the side
  // of the epoch.
  int jump = 0;
  // jump is the number, from 1, of the record after the leap.
  for (int k = 2; k <= 4; ++k) {
    if (std::fabs(y[3 * (k - 2) + 2] - y[3 * (k - 1) + 2]) > 0.8) jump = k;
  }
  if (jump > 0) {
    // With UT1 of -0.4, -0.4, 0.6, 0.6 and an epoch between the second and third records, the last
    // two are lowered to -0.4. An epoch on or after the third raises the first two to 0.6 instead,
    // in step with leap_offset, which counts a leap from its own date on.
    if (klib::at1(tk, jump) > j0) {
      for (int k = jump; k <= 4; ++k) y[3 * (k - 1) + 2] -= 1.0;
    } else {
      for (int k = 1; k <= jump - 1; ++k) y[3 * (k - 1) + 2] += 1.0;
    }
  }

  double v[6] = {};
  klib::lagr3(3, tk, y, j0, v);
  // Below 2 s the table value lacks the whole leap seconds, so they are added; a larger one
  // already holds them.
  if (std::fabs(v[2]) < 2.0) v[2] += leap;
  out[0] = v[0] * 1000.0;
  out[1] = v[1] * 1000.0;
  // One second of time is 15 arcseconds, hence 15000 to reach milliarcseconds.
  out[2] = v[2] * 15000.0;
  out[3] = v[3] * 1000.0;
  out[4] = v[4] * 1000.0;
  out[5] = v[5] * 15000.0;
}

// Plain mean over the records within half_width days of the epoch, both ends included. Unlike
// get_pmu_tbl it leaves date alone and fills three values.
void get_pmu_ave(EopTables& tables, const std::array<int, 5>& date, double t, double half_width,
                 std::span<double> out) {
  double j0 = t;
  if (t < 100.0) {
    klib::get_julday(date, t, j0, 1);
  } else if (t < 10000.0) {
    const int year = static_cast<int>(t);
    const int len = year % 4 == 0 ? 366 : 365;
    // Counts from 1 January 1981, with the integer division adding the leap days passed; it holds
    // from that year on. 1985.0 gives 2444605.5 + 1460 + 1 = 2446066.5.
    j0 = 2444605.5 + 365.0 * (year - 1981) + (year - 1981) / 4 + (t - year) * len;
  }
  const double leap = leap_offset(tables, j0);
  const double lo = j0 - half_width;
  const double hi = j0 + half_width;

  double sx = 0.0, sy = 0.0, su = 0.0;
  int n = 0;
  scan_pole_table(tables, [&](const PoleRecord& rec) {
    // Stopping here relies on the time order that the reader enforces.
    if (rec.jd > hi) return false;
    if (rec.jd >= lo) {
      sx += rec.x;
      sy += rec.y;
      su += std::fabs(rec.ut1) < 2.0 ? rec.ut1 + leap : rec.ut1;
      ++n;
    }
    return true;
  });

  // No record in the window gives zeros without a warning.
  if (n == 0) {
    out[0] = out[1] = out[2] = 0.0;
    return;
  }
  out[0] = 1000.0 * sx / n;
  out[1] = 1000.0 * sy / n;
  out[2] = 15000.0 * su / n;
}

void mean_pole_corr(std::array<int, 5>& date, double t, std::array<double, 2>& mpole) {
  double jd = t;
  if (t < 100.0) {
    klib::get_julday(date, t, jd, 1);
  } else if (t < 10000.0) {
    jd = decimal_year_jd(t, date, 0.0);
  }
  // Julian years since 1 January 2000, 0h. The linear mean pole is returned negated, in
  // milliarcseconds, so that adding it removes the mean: tau = 10 gives -62.3 and -396.5.
  const double tau = (jd - 2451544.5) / 365.25;
  mpole[0] = -1000.0 * (0.054 + 0.00083 * tau);
  mpole[1] = -1000.0 * (0.357 + 0.00395 * tau);
}

// Latitude and longitude are in radians. The first value goes with longitude, the second with
// latitude, the third is vertical. At the equator only the second can differ from zero; at 45
// degrees north it vanishes and the vertical factor peaks at 32e-6.
std::array<double, 3> pole_tide(double lat, double lon, double m1, double m2) {
  const double theta = std::numbers::pi / 2.0 - lat;
  const double a = m1 * std::sin(lon) + m2 * std::cos(lon);
  const double b = m1 * std::cos(lon) - m2 * std::sin(lon);
  return {-9e-6 * std::cos(theta) * a, -9e-6 * std::cos(2.0 * theta) * b, 32e-6 * std::sin(2.0 * theta) * b};
}

// Bisection in ascending t for the number, from 1, of the first element above x. For 10, 20, 30,
// 40 both 20 and 25 give 3. An x below the first element, or at or above the last, gives 0.
int ibtree(int n, std::span<const double> t, double x) {
  if (n <= 1 || x < t[0] || x >= t[static_cast<std::size_t>(n - 1)]) return 0;
  int lo = 1, hi = n;
  int probe = n / 2;
  for (int halvings = 0; halvings < 500; ++halvings) {
    // Throughout, element lo is at most x and element hi is above it, so neighbours settle the
    // answer.
    if (hi - lo <= 1) return hi;
    if (probe < 1) probe = 1;
    if (x >= t[static_cast<std::size_t>(probe - 1)])
      lo = probe;
    else
      hi = probe;
    probe = lo + (hi - lo) / 2;
  }
  return 0;
}

}  // namespace klib
