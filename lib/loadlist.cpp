/*
 * Reads a list of load series file names, picks a site's file from it by the code in its name, and
 * feeds a series file's records to a callback one by one. Names are stored blank-padded, and the
 * lookup cuts the blanks again before it hands one back. The reader passed in holds the place in
 * the file, so the first line must be consumed before the record loop starts. load_epoch turns a
 * record's date into a decimal year.
 */
#include "lib/loadlist.hpp"

#include <algorithm>
#include <iostream>

#include "lib/calendar.hpp"

#include "lib/listwords.hpp"
#include "lib/measured.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

void read_load_list(std::istream& is, const std::string& file_name, std::string_view table,
                    std::span<std::string> names, int& count, int name_width) {
  RecordReader rr(is, file_name);
  int n = 0;
  const ReadResult rc = rr.read_free({In(n)});
  if (!rc.ok()) input_error(rr, rc);
  // The loop below stores into names by index up to n - 1, so the count has to be checked before
  // the first name is stored.
  check_capacity(n, static_cast<long long>(names.size()), table, "load file names");
  count = 0;
  for (int i = 0; i < n; ++i) {
    std::string line;
    if (!rr.getline(line)) input_error(rr, "", "unexpected end of file");
    // One name a line, a word: a line without one, a comment line, a tab
    // beside the name or a word more stops (the name would be lost or be
    // another file's).
    if (entry_words(rr, line, "a load file name", 1) != 1) form_words(rr, line, {1}, "a load file name line", 1);
    const std::string name = word(line, 1);
    if (static_cast<int>(name.size()) > name_width)
      input_error(rr, trim_right(line),
                  "a load file name is longer than " + std::to_string(name_width) + " characters");
    names[static_cast<std::size_t>(i)] = pad(name, static_cast<std::size_t>(name_width));
    count = i + 1;
  }
  std::ostream* const screen[] = {&std::cout};
  lines_after_count(rr, n, "load file names", screen);
}

}  // namespace klib

namespace klib {

ReadResult read_load_record(RecordReader& rr, LoadRecord& rec, int nmore) {
  std::string rest;
  return read_load_record(rr, rec, nmore, rest);
}

ReadResult read_load_record(RecordReader& rr, LoadRecord& rec, int nmore, std::string& rest) {
  std::array<In, 10> items{In(rec.date[0]), In(rec.date[1]), In(rec.date[2]), In(rec.date[3]),
                           In(rec.mjd),     In(rec.up),      In(rec.north),   In(rec.east),
                           In(rec.more[0]), In(rec.more[1])};
  // Eight items are fixed and up to two follow: nmore 1 reads 9 values and leaves rec.more[1] as
  // it was, and nmore 5 is held to 10 so that the span stays inside items.
  const std::size_t n = 8 + static_cast<std::size_t>(std::clamp(nmore, 0, 2));
  const ReadResult r = read_free_records([&rr](std::string& s) { return rr.getline(s); },
                                         std::span<const In>(items.data(), n), &rest);
  return r;
}

std::string find_load_series(std::span<const std::string> names, std::string_view site, int code_width) {
  const std::size_t w = static_cast<std::size_t>(code_width);
  const std::string code = pad(site, w);
  for (const std::string& f : names) {
    const int len = nblen(f);
    if (len <= 5) continue;
    std::string fcode;
    int found = 0;
    fnd_sitnam(len, code_width, f, fcode, found);
    // The first match wins, so the order of the list decides between two files with the same code.
    if (found == 1 && pad(fcode, w) == code) return std::string(trim_right(f));
  }
  return {};
}

void read_load_series(RecordReader& rr, int nmore, long limit, const std::function<bool(const LoadRecord&)>& take) {
  for (long k = 0; limit < 0 || k < limit; ++k) {
    LoadRecord rec;
    std::string rest;
    const ReadResult r = read_load_record(rr, rec, nmore, rest);
    // The end of the file is the normal way out, so it is tested before the checks that stop the
    // run.
    if (r.eof()) return;
    refuse_not_finite(r, rr.name(), rr.line_number());
    // A record passed over, or one holding a value more (a number split by
    // a blank, every later record read out of step), would change the
    // series without a word.
    if (!r.ok()) input_error(rr, r.field, "a load series record does not read: " + r.reason);
    no_value_more(rr, rest, 8 + std::clamp(nmore, 0, 2), "a load series record");
    if (!take(rec)) return;
  }
}

double load_epoch(const LoadRecord& rec, LoadEpoch rule) {
  double t = 0.0;
  switch (rule) {
    case LoadEpoch::calendar:
      get_julday({rec.date[0], rec.date[1], rec.date[2], rec.date[3], 0}, 0.0, t, 3);
      break;
    case LoadEpoch::mjd: {
      // jd2yr reads a value this small as JD - 2400000.
      int year = 0, month = 0;
      // A Julian date is the modified one plus 2400000.5, so MJD 51544 goes in as 51544.5, the
      // start of 1 January 2000.
      jd2yr(rec.mjd + 0.5, year, month, t, 3);
      return t;
    }
    case LoadEpoch::single_factors: {
      // The factors are rounded to single precision but multiplied in double; dropping the casts
      // would change the last digits of the epochs.
      const double month = static_cast<float>(1.0 / 12.0);
      const double day = static_cast<float>(1.0 / 365.25);
      const double hour = static_cast<float>(0.00011407712);
      t = rec.date[0] + (rec.date[1] - 1) * month + (rec.date[2] - 1) * day + rec.date[3] * hour;
      break;
    }
  }
  // A two-digit year gives a small sum: 95.5 becomes 1995.5. The mjd rule has already returned and
  // is not shifted.
  if (t <= 1900.0) t += 1900.0;
  return t;
}

}  // namespace klib
