#include "lib/files.hpp"
#include "lib/qobs.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <streambuf>
#include <iostream>
#include <ostream>
#include <string>

#include "lib/calendar.hpp"
#include "lib/datum.hpp"
#include "lib/listwords.hpp"
#include "lib/matrix.hpp"
#include "lib/measured.hpp"
#include "lib/ranges.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

namespace {

// 1200 groups of five: a row of up to 6000 values stays one numbered row.
constexpr const char* narrow_write = "(I4,'. ',1200(5(1X,1P,D23.16),:,/,6X))";
constexpr const char* wide_write = "(I5,'. ',4(1X,1P,D23.16),:,/,600(7X,4(1X,1P,D23.16),:,/))";

// Word n of line cut to 8 characters; empty when the line has no such word.
std::string name_word(const std::string& line, int n) {
  std::string w;
  if (lift_arg(line, w, n) <= 0) return {};
  if (w.size() > 8) w.resize(8);
  return w;
}

}  // namespace

// ---------------------------------------------------------------- per-type facts

int qobs_values_per_entry(int type) {
  switch (type) {
    case 31: case 33: case 331: case 34: case 37: return 3;
    case 35: return 6;
    case 36: return 1;
    default: return 0;
  }
}

int qobs_names_per_entry(int type) {
  switch (type) {
    case 36: case 37: return 2;
    case 31: case 33: case 331: case 34: case 35: return 1;
    default: return 0;
  }
}

int qobs_name_word(int type) {
  switch (type) {
    case 35: return 7;
    case 36: return 2;
    default: return 4;
  }
}

int qobs_extra_count(int type, int e) {
  switch (type) {
    case 31: case 33: case 35: case 37: return e;
    default: return 0;
  }
}

bool qobs_extra_named(int type) { return type == 31 || type == 33; }

int qobs_cov_rows(int type, int c, int e) {
  return qobs_values_per_entry(type) * c + qobs_extra_count(type, e);
}

bool qobs_wide_rows(int type) { return type == 34 || type == 38; }

double qobs_tag_year(const std::string& tag, const std::array<int, 5>& itd, double secd) {
  double year = secd;
  if (tag == "ymdh") {
    get_julday(itd, secd, year, 3);
  } else if (tag == "juld") {
    int iyr = 0, imon = 0;
    jd2yr(secd, iyr, imon, year, 3);
  }
  return year;
}

int extra_kind(const std::string& name) {
  static const char* const names[6] = {"X-Pole__", "Y-Pole__", "UT1_____", "XP-Rate_", "YP-Rate_", "UT1-Rate"};
  const std::string n = pad(name, 8);
  for (int k = 0; k < 6; ++k)
    if (n == names[k]) return k + 1;
  return 0;
}

void sph_to_xyz(double lat, double lon, double rad, std::array<double, 3>& xyz, Jac3& jac) {
  sphxyz(lat, lon, rad, xyz[0], xyz[1], xyz[2], 1);
  const double cp = std::cos(lat), sp = std::sin(lat), cl = std::cos(lon), sl = std::sin(lon);
  jac = {-rad * sp * cl, -rad * sp * sl, rad * cp,  // d/d latitude
         -rad * cp * sl, rad * cp * cl,  0.0,       // d/d longitude
         cp * cl,        cp * sl,        sp};       // d/d radius
}

void sph_cov_to_xyz(std::span<double> cov, std::span<const Jac3> jac, std::span<const char> keep, int n_extra) {
  const int k = static_cast<int>(jac.size());
  const int nsv = 3 * k;
  auto el = [](const Jac3& r, int i, int j) { return r[static_cast<std::size_t>(j * 3 + i)]; };  // from 0
  auto at = [&](int i, int j) -> double& { return cov[packed_index_sym(i + 1, j + 1)]; };         // from 0
  for (int i = 0; i < k; ++i) {
    if (!keep[static_cast<std::size_t>(i)]) continue;
    const Jac3& ji = jac[static_cast<std::size_t>(i)];
    for (int j = i; j < k; ++j) {
      if (!keep[static_cast<std::size_t>(j)]) continue;
      const Jac3& jj = jac[static_cast<std::size_t>(j)];
      double b[3][3], t[3][3];
      for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q) b[p][q] = at(3 * i + p, 3 * j + q);
      for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q) {
          double v = 0.0;
          for (int a = 0; a < 3; ++a)
            for (int d = 0; d < 3; ++d) v += el(ji, p, a) * b[a][d] * el(jj, q, d);
          t[p][q] = v;
        }
      for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q)
          if (i != j || p <= q) at(3 * i + p, 3 * j + q) = t[p][q];
    }
    for (int e = 0; e < n_extra; ++e) {
      const int col = nsv + e;
      double b[3];
      for (int a = 0; a < 3; ++a) b[a] = at(3 * i + a, col);
      for (int p = 0; p < 3; ++p) {
        double v = 0.0;
        for (int a = 0; a < 3; ++a) v += el(ji, p, a) * b[a];
        at(3 * i + p, col) = v;
      }
    }
  }
}

void qobs_name_columns(std::string_view line, std::string_view file, long line_no) {
  // The name's columns read as words: a tab there joins the name to what
  // stands beside it.
  words_without_tab(line.substr(0, std::min<std::size_t>(line.size(), 8)), "a site line's name", file, line_no);
}

void qobs_unknown_site(const std::string& file, long line, const std::string& name, bool detail, int n_sites,
                       int len, int found, int pass, std::string_view reader) {
  if (detail) write_free(std::cout, {n_sites, len, found, " ", name, " mode:", pass});
  stop(" mismatch site name at " + std::string(reader) + ": " + name + "\n" +
       input_error_text(file, line, name, "no listed site begins with this name"));
}

double qobs_epoch_year(const std::array<int, 5>& itd, double secd) {
  double year = secd;
  if (secd < 100.0) {
    get_julday(itd, secd, year, 3);
  } else if (secd >= 10000.0) {
    int iyr = 0, imon = 0;
    jd2yr(secd, iyr, imon, year, 3);
  }
  return year;
}

// ---------------------------------------------------------------- reading

QobsReader::QobsReader(std::istream& is, std::string file_name)
    : rr_(is, std::move(file_name)) {}

void QobsReader::fail(std::string_view msg) const { fail_at(rr_.line_number(), msg); }

void QobsReader::fail_at(long line, std::string_view msg) const {
  while (!msg.empty() && msg.front() == ' ') msg.remove_prefix(1);
  input_error(rr_.name(), line, "", msg);
}

std::string QobsReader::next_line(std::string_view what) {
  std::string line;
  if (!rr_.getline(line)) fail(" end of file before the " + std::string(what));
  return line;
}

void QobsReader::check_epoch_date(const QobsEpoch& ep, const std::string& line) const {
  // An epoch value below 100 is the seconds of the calendar date of the line
  // (qobs_epoch_year), which only a "ymdh" line gives: the calendar routine
  // would stop on its month without saying where.
  if (ep.tag == "ymdh" && ep.secd < 100.0 && ep.itd[1] >= 1 && ep.itd[1] <= 12) {
    // The other calendar fields in their ranges too: a value left out of
    // the line moves the ones after it into the fields before (the minutes
    // read as the hour, "15 30  0.0000" as day 15, hour 30), which the
    // calendar routine would carry into the next day without a word.
    struct Field {
      int value, least, most;
      const char* what;
    };
    const Field fields[] = {{ep.itd[2], 1, 31, "the day of the epoch (columns 14-16) is not 1 to 31"},
                            {ep.itd[3], 0, 23, "the hour of the epoch (columns 17-19) is not 0 to 23"},
                            {ep.itd[4], 0, 59, "the minute of the epoch (columns 20-22) is not 0 to 59"}};
    for (const Field& f : fields)
      if (f.value < f.least || f.value > f.most) input_error(rr_.name(), rr_.line_number(), trim_right(line), f.what);
    if (!(ep.secd >= 0.0 && ep.secd < 61.0))
      input_error(rr_.name(), rr_.line_number(), trim_right(line),
                  "the seconds of the epoch (columns 23-30) are not 0 to below 61");
    return;
  }
  if (ep.secd >= 100.0 || (ep.itd[1] >= 1 && ep.itd[1] <= 12)) return;
  const std::string reason = ep.tag == "ymdh" ? "the month of the epoch is not 1 to 12"
                                              : "an epoch below 100 is not a decimal year or a Julian date";
  stop(format_free({"GET_JULDAY: invalid month = ", ep.itd[1]}) + "\n" +
       input_error_text(rr_.name(), rr_.line_number(), trim_right(line), reason));
}

QobsEpoch QobsReader::read_epoch(bool value_decides) {
  const std::string line = next_line("epoch line");
  QobsEpoch ep;
  ep.tag = pad(line, 4);
  // Column 5 holds the tag's colon, or a blank: a number that begins there
  // and runs on into the value's columns has been cut. After the calendar
  // fields column 31 is blank; a Julian date or a year is read from columns
  // 6-23 alone (files written by hand carry its last zeros on past them).
  static const Layout calendar("(4x,':',i5,4i3,f8.4)", SkippedColumns::blank_beside_numbers);
  static const Layout value("(4x,':',f18.8)", SkippedColumns::blank_beside_numbers);
  ReadResult r;
  if (ep.tag == "ymdh") {
    auto& d = ep.itd;
    const In items[] = {In(d[0]), In(d[1]), In(d[2]), In(d[3]), In(d[4]), In(ep.secd)};
    r = read_rec(line, calendar, items);
  } else {
    const In items[] = {In(ep.secd)};
    r = read_rec(std::string_view(line).substr(0, std::min<std::size_t>(line.size(), 23)), value, items);
  }
  if (!r) input_error(rr_.name(), rr_.line_number(), r.field, "cannot read the epoch line: " + r.reason);
  // A line that ends with its tag holds no epoch: blank fields would read
  // as the year 0.
  if (line.size() <= 5 || line.find_first_not_of(" \t", 5) == std::string::npos)
    input_error(rr_.name(), rr_.line_number(), visible(trim_right(line)),
                "the epoch line holds no value after its tag (columns 6 on are blank)");
  check_epoch_date(ep, line);
  ep.year = value_decides ? qobs_epoch_year(ep.itd, ep.secd) : qobs_tag_year(ep.tag, ep.itd, ep.secd);
  // The epoch becomes a year, a day and table positions further on.
  checked_year(std::isfinite(ep.secd) ? ep.year : ep.secd, rr_, "the epoch");
  return ep;
}

namespace {

// Whether a line holds a satellite count as its word w: more than w - 1
// words, word w not beginning with "{".
bool has_count_word(const std::string& line, int w) {
  if (count_arg(line) < w) return false;
  std::string word;
  lift_arg(line, word, w);
  return !word.starts_with('{');
}

}  // namespace

QobsSiteBlock QobsReader::read_site_block(bool satellite_counts) {
  const std::string line = next_line("site count line");
  QobsSiteBlock sb;
  std::size_t got = 0;
  const bool sats = satellite_counts && has_count_word(line, 3);
  const ReadResult r = sats ? read_free(line, {In(sb.n), In(sb.m), In(sb.nsat)}, &got)
                            : read_free(line, {In(sb.n), In(sb.m)}, &got);
  if (!r || got < (sats ? 3u : 2u) || sb.n < 0 || sb.m < 0 || sb.nsat < 0) {
    fail(sats ? " the site count line must begin with the numbers of site lines, extra name lines and satellite lines"
              : " the site count line must begin with the numbers of site lines and extra name lines");
  }
  // The counts are not trusted for room: the lists grow with the lines the
  // file really holds, and its end stops a count that is too large.
  sb.first_line = rr_.line_number() + 1;
  for (int i = 0; i < sb.n; ++i) {
    sb.sites.push_back(next_line("end of the site lines"));
    qobs_name_columns(sb.sites.back(), rr_.name(), rr_.line_number());
  }
  for (int i = 0; i < sb.m + sb.nsat; ++i) {
    sb.extras.push_back(next_line("end of the extra name lines"));
    qobs_name_columns(sb.extras.back(), rr_.name(), rr_.line_number());
  }
  return sb;
}

std::string qobs_site_line_name(const QobsSiteBlock& sb, std::size_t i, std::string_view file) {
  const std::string& line = sb.sites.at(i);
  const long line_no = sb.first_line + static_cast<long>(i);
  std::string first;
  if (lift_arg(line, first, 1) <= 0)
    input_error(file, line_no, "", "a site line expected, the line is blank: the list holds fewer entries than its count");
  if (first.front() == '#' || first.front() == '!')
    input_error(file, line_no, visible(trim_right(line)),
                "a site line expected, the line is a comment: the list holds fewer entries than its count");
  // A name that begins after column 8 leaves columns 1-8 blank: no name, and
  // a look-up of it would take the first listed site.
  const std::string name = pad(line, 8).substr(0, 8);
  if (trim_right(name).empty())
    input_error(file, line_no, visible(trim_right(line)), "a site line holds no name in columns 1-8");
  // A name is one word from column 1: a blank before or inside it is a line
  // of another kind where a site line is due (the count line written twice,
  // "    3    0", read as the site "    3"), and the list's last site would
  // be pushed out of it.
  if (const std::size_t at = trim_right(name).find(' '); at != std::string_view::npos)
    input_error(file, line_no, visible(trim_right(line)),
                "the site name of columns 1-8 holds a blank in column " + std::to_string(at + 1) +
                    ": a name is one word that begins in column 1");
  return name;
}

void QobsReader::type_line_follows(const QobsSiteBlock& sb) {
  std::string line;
  if (!rr_.getline(line)) return;
  QobsTypeLine t;
  std::size_t got = 0;
  if (read_free(line, {In(t.type), In(t.c), In(t.e)}, &got).ok() && got >= 3) return;
  const long long lines = static_cast<long long>(sb.n) + sb.m + sb.nsat;
  input_error(rr_.name(), rr_.line_number(), visible(trim_right(line)),
              after_count_text(lines, sb.m + sb.nsat == 0 ? "site lines" : "site and extra name lines") +
                  " is read as the type line, and it is none");
}

QobsTypeLine QobsReader::read_type_line(bool satellite_counts) {
  const std::string line = next_line("observation type line");
  QobsTypeLine t;
  std::size_t got = 0;
  const bool sats = satellite_counts && has_count_word(line, 4);
  const ReadResult r = sats ? read_free(line, {In(t.type), In(t.c), In(t.e), In(t.nsat)}, &got)
                            : read_free(line, {In(t.type), In(t.c), In(t.e)}, &got);
  if (!r || got < (sats ? 4u : 3u) || t.c < 0 || t.e < 0 || t.nsat < 0) {
    fail(sats ? " the type line must begin with the type, the numbers of entries, extra entries and satellite entries"
              : " the type line must begin with the type, the number of entries and the number of extra entries");
  }
  return t;
}

QobsEntry QobsReader::read_entry(int type) {
  QobsEntry en;
  en.nv = qobs_values_per_entry(type);
  if (en.nv == 0) fail(" no quasi-observation block of type " + std::to_string(type));
  const std::string line = next_line("end of the entry lines");
  en.line = rr_.line_number();
  // The line's form: the values, then the site names. A line that ends
  // after its values has no name (the entry is the caller's to drop); a
  // comment that begins before a name, a word more, or a tab before or
  // among the words (a tab in column 1 makes a word of its own, and the
  // name would be the word before it) stops.
  const int names = qobs_names_per_entry(type);
  const std::string_view words = words_before_comment(line);
  const bool cut = words.size() < trim_right(line).size();
  form_words(rr_, line, {en.nv + names}, "an entry line of type " + std::to_string(type), cut ? en.nv + names : en.nv);
  std::size_t got = 0;
  // One target per value, so that the count of values read is exact.
  const In values[6] = {In(en.v[0]), In(en.v[1]), In(en.v[2]), In(en.v[3]), In(en.v[4]), In(en.v[5])};
  const ReadResult r = read_free(line, std::span<const In>(values, static_cast<std::size_t>(en.nv)), &got);
  refuse_not_finite(r, rr_.name(), rr_.line_number());
  if (!r || got < static_cast<std::size_t>(en.nv)) {
    fail(" entry line of type " + std::to_string(type) + " needs " + std::to_string(en.nv) +
         " numbers before the site name");
  }
  for (int k = 0; k < en.nv; ++k)
    if (!in_range(en.v[static_cast<std::size_t>(k)], Quantity::coordinate))
      checked_value(en.v[static_cast<std::size_t>(k)], Quantity::coordinate, rr_,
                    "value " + std::to_string(k + 1) + " of an entry of type " + std::to_string(type));
  const std::string named(words);
  const int w = qobs_name_word(type);
  en.name1 = name_word(named, w);
  if (names == 2) en.name2 = name_word(named, w + 1);
  return en;
}

bool qobs_entry_unnamed(const QobsEntry& en, int type) {
  return en.name1.empty() || (qobs_names_per_entry(type) == 2 && en.name2.empty());
}

void qobs_entry_left_out(std::ostream& os, std::string_view file, const QobsEntry& en, int type) {
  const int names = qobs_names_per_entry(type);
  const std::string which = names == 2 && !en.name1.empty() ? "second site name" : "site name";
  os << input_warning_text(file, en.line, "",
                           "an entry line of type " + std::to_string(type) + " holds no " + which + " after its " +
                               std::to_string(en.nv) + " values; the entry is left out")
     << '\n';
}

QobsExtra QobsReader::read_extra(int type) {
  QobsExtra ex;
  const std::string line = next_line("end of the extra entries");
  ex.line = rr_.line_number();
  // A value, then a name (a satellite's may hold blanks): a tab before or
  // among the words stops, as does a comment before the value.
  form_words(rr_, line, {}, "an extra entry line", 1);
  std::size_t got = 0;
  const ReadResult r = read_free(line, {In(ex.value)}, &got);
  refuse_not_finite(r, rr_.name(), rr_.line_number());
  if (!r || got < 1) fail(" cannot read the value of an extra entry");
  checked_value(ex.value, Quantity::coordinate, rr_.name(), ex.line, "the value of an extra entry");
  if (qobs_extra_named(type)) {
    const std::string named(words_before_comment(line));
    ex.name = name_word(named, 2);
    // A name given in quotes is the text between them.
    if (ex.name.size() >= 2 && (ex.name.front() == '\'' || ex.name.front() == '"')) {
      std::string quoted;
      lift_arg(named, quoted, 2);
      const char q = quoted.front();
      const auto end = quoted.find(q, 1);
      ex.name = quoted.substr(1, end == std::string::npos ? std::string::npos : end - 1);
      if (ex.name.size() > 8) ex.name.resize(8);
    }
  }
  return ex;
}

ReadResult read_qobs_cov_row(RecordReader& rr, int type, int row, std::span<double> out) {
  // Each value is a blank column and 23 columns for the number: five to a
  // line after the row number (I4 and ". ") or six blanks, or, for types 34
  // and 38, four after I5 and ". " or seven blanks. Each line of the row is
  // read on its own, so that a value field the line leaves blank (a row
  // cut short, its last value left out) is seen: it holds no value, and
  // reading it as zero would change the covariance without a word. Rows of
  // types 34 and 38 are read without the writer's 1P: a value is read as it
  // is written, one without an exponent too (the scale factor would divide
  // it by ten), and the writers always write an exponent.
  static const Layout narrow_first("(I4,'. ',5(1X,D23.16))", SkippedColumns::blank_beside_numbers);
  static const Layout narrow_next("(6X,5(1X,D23.16))", SkippedColumns::blank_beside_numbers);
  static const Layout wide_first("(I5,'. ',4(1X,D23.16))", SkippedColumns::blank_beside_numbers);
  static const Layout wide_next("(7X,4(1X,D23.16))", SkippedColumns::blank_beside_numbers);
  const bool wide = qobs_wide_rows(type);
  const std::size_t per_line = wide ? 4 : 5, lead = wide ? 7 : 6, width = 24;
  const auto n = static_cast<std::size_t>(row);
  int number = 0;
  std::string l;
  for (std::size_t k0 = 0; k0 < n; k0 += per_line) {
    ReadResult r;
    if (!rr.getline(l)) {
      r.status = k0 == 0 ? ReadResult::Status::end_of_file : ReadResult::Status::error;
      r.reason = "the file ends inside covariance row " + std::to_string(row);
      return r;
    }
    const std::size_t cnt = std::min(per_line, n - k0);
    if (k0 == 0) {
      const In items[] = {In(number), In(out.subspan(0, cnt))};
      r = read_rec(l, wide ? wide_first : narrow_first, items);
    } else {
      const In items[] = {In(out.subspan(k0, cnt))};
      r = read_rec(l, wide ? wide_next : narrow_next, items);
    }
    if (!r) return r;
    // The row number places the row: a row left out, given twice or out of
    // order would move every row after it. A line that begins a row where
    // the row's next line is due (a line of the row lost) is one too.
    const std::string due = "covariance row " + std::to_string(row);
    if (k0 == 0 && number != row) {
      r.status = ReadResult::Status::error;
      r.field = visible(trim_right(l.substr(0, std::min(l.size(), lead))));
      const std::string cols = "columns 1-" + std::to_string(lead - 2);
      r.reason = (nblen(r.field) == 0 ? "the line holds no row number (" + cols + " blank)"
                                      : "the line begins covariance row " + std::to_string(number) + " (" + cols + ")") +
                 " where " + due + " is due: a row left out, given twice or out of order would move every row after it";
      return r;
    }
    if (k0 != 0 && nblen(std::string_view(l).substr(0, std::min(l.size(), lead))) != 0) {
      r.status = ReadResult::Status::error;
      r.field = visible(trim_right(l.substr(0, std::min(l.size(), lead))));
      r.reason = "the line begins a covariance row (columns 1-" + std::to_string(lead) + ") where line " +
                 std::to_string(k0 / per_line + 1) + " of " + due + " is due (blank columns 1-" +
                 std::to_string(lead) + "): a line of the row is missing";
      return r;
    }
    // Nothing stands after the values a line of the row holds: a value
    // there (a line of the row given twice, or put in among its lines,
    // leaves the row's last line holding more values than the row has
    // left) would be passed over, and every value after it moved.
    if (const std::size_t end = lead + cnt * width; l.size() > end) {
      const std::size_t more = l.find_first_not_of(" \t", end);
      if (more != std::string::npos) {
        r.status = ReadResult::Status::error;
        r.field = visible(trim_right(l.substr(more)));
        r.reason = "line " + std::to_string(k0 / per_line + 1) + " of covariance row " + std::to_string(row) +
                   " holds a value after its " + std::to_string(cnt) + " (column " + std::to_string(more + 1) +
                   "): the row ends before it, and a line of the rows given twice or put in would move every "
                   "value after it";
        return r;
      }
    }
    for (std::size_t k = 0; k < cnt; ++k) {
      const std::size_t a = lead + k * width + 1;  // the field's first column, from 0
      const std::string_view text = a < l.size() ? std::string_view(l).substr(a, width - 1) : std::string_view();
      if (text.find_first_not_of(' ') != std::string_view::npos) continue;
      r.status = ReadResult::Status::error;
      r.field = std::string(text);
      r.reason = "element " + std::to_string(k0 + k + 1) + " of covariance row " + std::to_string(row) +
                 " (columns " + std::to_string(a + 1) + "-" + std::to_string(a + width - 1) +
                 ") is blank: the row holds fewer values than its " + std::to_string(row);
      return r;
    }
  }
  return ReadResult{};
}

void QobsReader::read_cov_row(int type, int row, std::span<double> out) {
  if (row < 1 || out.size() < static_cast<std::size_t>(row)) {
    fail(" covariance row " + std::to_string(row) + " does not fit the " + std::to_string(out.size()) +
         " places given for it");
  }
  const ReadResult r = read_qobs_cov_row(rr_, type, row, out);
  if (!r) {
    std::string msg = format_free({" data format error in: ", row});
    msg += "\n";
    msg += IoError{rr_.name(), rr_.line_number(), r.field, r.eof() ? "end of file" : r.reason}.message();
    if (r.eof()) msg += " end of file";
    stop(msg);
  }
  for (const double v : out.first(static_cast<std::size_t>(row)))
    if (!in_range(v, Quantity::variance))
      checked_value(v, Quantity::variance, rr_, "an element of covariance row " + std::to_string(row));
}

QobsBlock QobsReader::read_block(const QobsTypeLine& head, int max_rows) {
  QobsBlock b;
  b.head = head;
  const int type = head.type;
  if (qobs_values_per_entry(type) == 0) fail(" no quasi-observation block of type " + std::to_string(type));
  const long rows = static_cast<long>(qobs_values_per_entry(type)) * head.c + qobs_extra_count(type, head.e);
  check_capacity(rows, max_rows, "observation block", "values");
  b.rows = static_cast<int>(rows);
  b.entries.reserve(static_cast<std::size_t>(head.c));
  for (int i = 0; i < head.c; ++i) b.entries.push_back(read_entry(type));
  const int ne = qobs_extra_count(type, head.e);
  b.extras.reserve(static_cast<std::size_t>(ne));
  for (int i = 0; i < ne; ++i) b.extras.push_back(read_extra(type));
  b.cov.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(rows + 1) / 2, 0.0);
  int i = take_rows_ahead(head, b.rows, b.cov) + 1;
  std::size_t at = static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(i) / 2;
  for (; i <= b.rows; ++i) {
    read_cov_row(type, i, std::span<double>(b.cov.data() + at, static_cast<std::size_t>(i)));
    at += static_cast<std::size_t>(i);
  }
  return b;
}

int QobsReader::take_rows_ahead(const QobsTypeLine& head, int rows, std::span<double> packed) {
  const QobsRowsAhead* a = ahead_;
  // The rows read ahead, where they begin here: their values, and their
  // lines passed over.
  if (a != nullptr && a->rows > 0 && a->file == rr_.name() && a->first_line == rr_.line_number() &&
      a->begin == rr_.next_offset() && a->head.type == head.type && a->head.c == head.c && a->head.e == head.e &&
      a->rows <= rows && a->cov.size() <= packed.size() && rr_.pass_lines(a->ends)) {
    std::copy(a->cov.begin(), a->cov.end(), packed.begin());
    return a->rows;
  }
  return 0;
}

namespace {

// A stream buffer over text already in memory.
class TextBuffer : public std::streambuf {
 public:
  explicit TextBuffer(std::string& text) { setg(text.data(), text.data(), text.data() + text.size()); }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const off_type base = dir == std::ios_base::beg   ? 0
                          : dir == std::ios_base::cur ? gptr() - eback()
                                                      : egptr() - eback();
    return seekpos(pos_type(base + off), std::ios_base::in);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
    const off_type at = off_type(pos);
    if (at < 0 || at > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + at, egptr());
    return pos;
  }
};

}  // namespace

QobsRowsAhead read_rows_ahead(const std::string& file) {
  QobsRowsAhead a;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return a;
  // The whole file in one block, read through a stream over that block.
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  {
    std::ifstream f;
    if (!open_input(f, file, std::ios::binary).empty() || !f.read(text.data(), static_cast<std::streamsize>(text.size()))) return a;
  }
  TextBuffer buf(text);
  std::istream is(&buf);
  std::streamoff end = 0;
  try {
    QobsReader rd(is, file);
    rd.read_epoch();
    rd.read_site_block();
    const QobsTypeLine head = rd.read_type_line();
    const int nv = qobs_values_per_entry(head.type);
    if (head.type <= 30 || nv == 0) return a;
    const long rows = static_cast<long>(nv) * head.c + qobs_extra_count(head.type, head.e);
    for (int i = 0; i < head.c; ++i) rd.read_entry(head.type);
    for (int i = 0; i < qobs_extra_count(head.type, head.e); ++i) rd.read_extra(head.type);
    a.file = file;
    a.head = head;
    a.first_line = rd.line_number();
    a.begin = end = rd.records().next_offset();
    // Room for the rows, as far as the file can hold them (a value takes at
    // least two characters).
    const double values = 0.5 * static_cast<double>(rows) * static_cast<double>(rows + 1);
    a.cov.reserve(static_cast<std::size_t>(std::min(values, 0.5 * static_cast<double>(text.size()))));
    std::vector<double> row;
    for (int i = 1; i <= rows; ++i) {
      row.assign(static_cast<std::size_t>(i), 0.0);
      rd.read_cov_row(head.type, i, row);
      a.cov.insert(a.cov.end(), row.begin(), row.end());
      a.rows = i;
      end = rd.records().next_offset();
    }
  } catch (...) {
    // What could not be read is left to the run's reader.
  }
  // The ends of the lines the rows took.
  for (std::streamoff o = a.begin; o < end;) {
    const auto nl = text.find('\n', static_cast<std::size_t>(o));
    o = nl == std::string::npos ? static_cast<std::streamoff>(text.size()) : static_cast<std::streamoff>(nl) + 1;
    a.ends.push_back(std::min(o, end));
  }
  return a;
}

QobsRowsReader::~QobsRowsReader() {
  {
    std::lock_guard<std::mutex> lock(m_);
    quit_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void QobsRowsReader::start(std::string file) {
  {
    std::lock_guard<std::mutex> lock(m_);
    file_ = std::move(file);
    ++job_;
    waiting_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
  }
  cv_.notify_all();
}

QobsRowsAhead QobsRowsReader::take() {
  std::unique_lock<std::mutex> lock(m_);
  if (!waiting_) return {};
  cv_.wait(lock, [&] { return done_ == job_; });
  waiting_ = false;
  return std::move(rows_);
}

void QobsRowsReader::serve() {
  std::unique_lock<std::mutex> lock(m_);
  unsigned long served = 0;
  for (;;) {
    cv_.wait(lock, [&] { return quit_ || served != job_; });
    if (quit_) return;
    served = job_;
    const std::string file = file_;
    lock.unlock();
    QobsRowsAhead rows = read_rows_ahead(file);
    lock.lock();
    if (served == job_) {
      rows_ = std::move(rows);
      done_ = served;
      cv_.notify_all();
    }
  }
}

QobsFile read_qobs(std::istream& is, const std::string& file_name) {
  QobsReader rd(is, file_name);
  QobsFile f;
  f.epoch = rd.read_epoch();
  f.sites = rd.read_site_block();
  const QobsTypeLine head = rd.read_type_line();
  if (head.type <= 30) {
    f.block.head = head;
  } else {
    f.block = rd.read_block(head);
  }
  return f;
}

// ---------------------------------------------------------------- writing

void write_qobs_epoch(std::ostream& os, double year) { write_rec(os, "('year:',f18.8)", {year}); }

void write_qobs_count_line(std::ostream& os, int n, int m) {
  const std::string text = pad("{network site number", 30);
  write_rec(os, "(2I5,20X,A30)", {n, m, text});
}

void write_qobs_type_line(std::ostream& os, int type, int c, int e) {
  const std::string text = pad("{obs. type, number", 30);
  write_rec(os, "(3I5,15X,A30)", {type, c, e, text});
}

void write_qobs_cov_row(std::ostream& os, int type, int row, std::span<const double> values) {
  static const Layout narrow(narrow_write);
  static const Layout wide(wide_write);
  std::vector<Item> items;
  items.reserve(values.size() + 1);
  items.emplace_back(row);
  for (double v : values) items.emplace_back(v);
  write_rec(os, qobs_wide_rows(type) ? wide : narrow, items);
}

void write_qobs_cov(std::ostream& os, int type, int n, std::span<const double> packed) {
  std::size_t at = 0;
  for (int i = 1; i <= n; ++i) {
    write_qobs_cov_row(os, type, i, packed.subspan(at, static_cast<std::size_t>(i)));
    at += static_cast<std::size_t>(i);
  }
}

void write_qobs_param_cov(std::ostream& os, int type, std::span<const double> packed,
                          std::span<const int> params) {
  std::vector<double> row;
  row.reserve(params.size());
  for (std::size_t r = 0; r < params.size(); ++r) {
    row.clear();
    for (std::size_t c = 0; c <= r; ++c) row.push_back(packed[packed_index_sym(params[r], params[c])]);
    write_qobs_cov_row(os, type, static_cast<int>(r) + 1, row);
  }
}

// ---------------------------------------------------------------- solution files

QobsSiteList read_qobs_site_list(std::istream& is, const std::string& file_name,
                                 std::span<std::ostream* const> notes) {
  RecordReader rr(is, file_name);
  QobsSiteList list;
  int count = 0;
  const ReadResult r = rr.read_free({In(count)});
  if (!r) input_error(rr, r);
  std::string line, word;
  for (int k = 0; k < count && rr.getline(line); ++k) {
    ++list.lines;
    // A tab among the names would join two of them into a name that
    // matches nothing; a blank line or a comment where a line of sites is
    // announced pushes the last line out of the list.
    const int nw = announced_words(rr, line, "a line of sites");
    words_printable(line, "a line of sites", rr.name(), rr.line_number());
    for (int w = 1; w <= nw; ++w)
      if (lift_arg(line, word, w) > 0) {
        list.names.push_back(word);
        list.name_lines.push_back(rr.line_number());
      }
  }
  lines_after_count(rr, count, "lines of sites", notes);
  return list;
}

void write_qobs_velocities(std::ostream& os, const QobsVelocityFile& f, std::span<const double> packed) {
  const int n = static_cast<int>(f.sites.size()), e = static_cast<int>(f.extra_names.size());
  write_qobs_epoch(os, f.epoch);
  write_qobs_count_line(os, n, e);
  for (const auto& s : f.sites)
    write_rec(os, "(A8,2X,F6.3,3(1X,1P,D13.6))", {s.name, s.reso, s.weight[0], s.weight[1], s.weight[2]});
  for (const auto& x : f.extra_names) write_rec(os, "(a8)", {x});
  write_qobs_type_line(os, f.type, n, e);
  for (const auto& v : f.values) write_rec(os, "(3(1X,F15.5,1X),2X,A8)", {v.v[0], v.v[1], v.v[2], v.name});
  write_qobs_param_cov(os, f.type, packed, f.params);
}

// ---------------------------------------------------------------- converter frame

void write_qobs_epoch_year(std::ostream& os, double year) { write_rec(os, "('year:',f15.6)", {year}); }

void write_qobs_epoch_ymdh(std::ostream& os, const std::array<int, 5>& itd, double sec) {
  write_rec(os, "('ymdh:',i5,4i3,f8.4)", {itd[0], itd[1], itd[2], itd[3], itd[4], sec});
}

void write_qobs_epoch_juld(std::ostream& os, double jd) { write_rec(os, "('juld:',f18.8)", {jd}); }

void write_qobs_site_count(std::ostream& os, int n, int npmu, int norbi, int gap) {
  const std::string text = pad("{network site number", 30);
  const std::string blanks(static_cast<std::size_t>(gap < 0 ? 0 : gap), ' ');
  if (norbi < 0) {
    write_rec(os, "(2I5,A,A30)", {n, npmu, blanks, text});
  } else {
    write_rec(os, "(3I5,A,A30)", {n, npmu, norbi, blanks, text});
  }
}

void write_qobs_obs_type(std::ostream& os, int type, int c, int npmu, int norbi, QobsTypeLabel label) {
  std::string text;
  switch (label) {
    case QobsTypeLabel::spaced: text = "{ obs. type, number"; break;
    case QobsTypeLabel::padded30: text = pad("{obs. type, number", 30); break;
    case QobsTypeLabel::plain19: text = pad("{obs. type, number", 19); break;
  }
  if (norbi < 0) {
    write_rec(os, "(3I5,15X,A)", {type, c, npmu, text});
  } else {
    write_rec(os, "(4I5,15X,A)", {type, c, npmu, norbi, text});
  }
}

}  // namespace klib
