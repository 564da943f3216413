// The h-file reader (type 45).
#include "morvel/input/solutions.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <span>
#include <sstream>
#include <string_view>
#include <vector>

#include "lib/calendar.hpp"
#include "lib/drive.hpp"
#include "lib/hfile.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/input/sites.hpp"
#include "morvel/input/solution_steps.hpp"

namespace morvel {

using namespace solution_steps;

// Turns a satellite parameter label into a type number from 101 to 115, or 0 when no pattern fits,
// and sets the factor its value is scaled by. The position and rate labels are tried first, then
// three fixed part1 words, then the COS and SIN pairs. "Ydot" in characters 3-6 of part2 gives 104
// + 1 = 105 with factor 1e6.
int hfile_satellite_type(const std::string& part1, const std::string& part2, double& factor) {
  // Padding lets a short label be cut at characters 3-6 and its first character be read without a
  // length check.
  const std::string p2 = klib::pad(part2, 16);
  const std::string c36 = p2.substr(2, 4);
  factor = 1.0;
  if (c36 == "X   " || c36 == "Y   " || c36 == "Z   ") {
    factor = 1000.0;
    return 101 + (c36[0] - 'X');
  }
  if (c36 == "Xdot" || c36 == "Ydot" || c36 == "Zdot") {
    factor = 1e6;
    return 104 + (c36[0] - 'X');
  }
  if (part1 == "RAD ") return 107;
  if (part1 == "Y AX") return 108;
  if (part1 == "B AX") return 109;
  const char c = p2[0];
  // The first letter of part2 picks a COS/SIN pair: with 'Y' the shift is 2, so "COS " gives 112
  // and "SIN " 113. Another letter gives -1 and the label is not a satellite type.
  const int shift = c == 'D' ? 0 : c == 'Y' ? 2 : c == 'B' ? 4 : -1;
  if (shift < 0) return 0;
  if (part1 == "COS ") return 110 + shift;
  if (part1 == "SIN ") return 111 + shift;
  return 0;
}

namespace {

// The six values after the first ":" of a line: year, month, day, hour,
// minute and seconds; false when they do not read.
bool hfile_time(const std::string& line, std::string_view kind, std::array<int, 5>& itd, double& sec,
                const std::string& file, long line_no) {
  // Only the first colon is a separator; later ones stay in the text handed to the reader.
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  return klib::read_hfile_time(std::string_view(line).substr(colon + 1), kind, itd, sec, file, line_no).ok();
}

// The result is in years, which is why the caller multiplies differences of two results by 365 to
// get days.
double decimal_year(const std::array<int, 5>& itd, double sec) {
  double y = 0.0;
  klib::get_julday(itd, sec, y, 3);
  return y;
}

// Lines of the file as a keyword-searchable unit, from line `from` (index).
klib::DriveFile unit_from(const std::vector<std::string>& lines, std::size_t from, const std::string& file) {
  const std::size_t first = std::min(from, lines.size());
  return klib::DriveFile(std::vector<std::string>(lines.begin() + static_cast<long>(first), lines.end()), file,
                         static_cast<long>(first) + 1);
}

// Component of a site label: 0 latitude, 1 longitude, 2 radius, -1 other.
int hfile_component(const klib::HfileParam& p) {
  // The radius test comes first, so a label it accepts is not looked at for LAT or LON. The
  // numbers 0, 1, 2 are also the places of the three values of a site in rd_qob45.
  if (klib::hfile_radius(p)) return 2;
  if (p.part2.find("LAT") != std::string::npos) return 0;
  if (p.part2.find("LON") != std::string::npos) return 1;
  return -1;
}

// Pass 1: the header station list gives the description lines of the
// listed sites it names.
void hfile_station_list(ReaderTables& t, const std::vector<std::string>& lines, double year, const std::string& file) {
  if (t.site_text == nullptr) return;
  const long heading = klib::hfile_header_track(lines);
  if (heading == 0) return;
  // The heading is a line number from 1, so used as an index it already points to the line after
  // the heading.
  for (auto i = static_cast<std::size_t>(heading); i < lines.size(); ++i) {
    // The code and the description by their columns: a tab before either
    // would move it, the description given to no site or another's.
    static const klib::Layout station("(6X,A4,2X,A128)");
    std::string code, text;
    const klib::In items[] = {klib::In(code), klib::In(text)};
    if (const klib::ReadResult r = klib::read_hfile_list_line(lines[i], station, items, file, static_cast<long>(i) + 1);
        !r)
      klib::input_error(file, static_cast<long>(i) + 1, r.field, r.reason);
    if (code == "lite") break;
    int s = find_site(t, code + "_GPS", 8);
    // The description belongs to the site number valid at the session's epoch, so a renamed site
    // is resolved before the text is stored.
    if (s > 0 && t.categ(cat::renamed) > 0) s = renamed_site(t, s, year);
    // A site that is not found, or whose number lies beyond the text table, is passed over without
    // a message.
    if (s > 0 && s <= static_cast<int>(t.site_text->size())) klib::at1(*t.site_text, s) = text;
  }
}

}  // namespace

// Reads one solution block in file order: session times, parameter lines, covariance rows. Pass 1
// fills only the site and satellite lists of out, the time span in t.scode and the site
// descriptions; other passes also store the scaled values and their covariance in t and screen
// them for outliers. The index `at` moves forward through all sections, so each search starts
// where the section before it ended.
void rd_qob45(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out) {
  const std::string& name = qr.file_name();
  const std::vector<std::string> lines = file_lines(qr);
  const long start = klib::hfile_pick_block(lines, klib::hfile_default_block).first;
  if (start == 0) {
    std::cout << " " << name << " holds no solution block (a line holding \"track\")\n";
    klib::stop(" Open file error in rd_qob45.");
  }
  std::ifstream offsets;
  const bool offset_open = open_offsets(t, call.pass, offsets);
  // The tables are emptied before reading because the lists below are only appended to: entries of
  // an earlier call would otherwise be counted with this file's.
  t.erp.kind.fill(0);
  t.erp.n_rec = 0;
  out.sites.clear();
  out.sat_params.clear();
  out.nsat = 0;
  const bool values = call.pass != 1;

  // Epochs.
  klib::DriveFile u = unit_from(lines, static_cast<std::size_t>(start), name);
  std::string value;
  if (klib::getcmd(u, "Start", value, 3) < 0) klib::stop(" Can not get the observation time.");
  std::array<int, 5> itd{};
  double sec = 0.0;
  // The index of the line after "Start": the number (from 1) of the "Start"
  // line, and of each line next() gives once it has given it.
  std::size_t at = static_cast<std::size_t>(start) + u.position();
  // hfile_time drops the text through the first colon, so one is put in front; without it a colon
  // inside the value would be taken as the separator.
  if (!hfile_time(" :" + value, "Start time", itd, sec, name, static_cast<long>(at)))
    klib::stop(" " + name + ": the \"Start\" line does not hold year, month, day, hour, minute and seconds");
  const double t1 = decimal_year(itd, sec);
  double t2 = t1;
  // Past the last line this gives an empty string and leaves `at` alone, so a file that ends early
  // runs into the warnings below instead of an invalid index.
  auto next = [&]() -> std::string { return at < lines.size() ? lines[at++] : std::string(); };
  std::string l = next();
  if (klib::mchkey(l, "End", static_cast<int>(l.size()), 3) > 0 && hfile_time(l, "End time", itd, sec, name, static_cast<long>(at))) {
    t2 = decimal_year(itd, sec);
  } else {
    std::cout << " Can not get the session end time.\n";  // the span ends where it starts
    // The End line stands right after the Start line: a line doubled or
    // put in between moves it, and the session loses its span.
    std::cout << klib::input_warning_text(name, static_cast<long>(at), klib::visible(klib::trim_right(l)),
                                          "the line after the Start line is not the End line: the session ends "
                                          "where it starts")
              << '\n';
  }
  // The span only widens: scode(2) moves to an earlier start and scode(3) to a later end, so it
  // comes to cover each session read.
  t.scode(2) = std::min(t.scode(2), t1);
  t.scode(3) = std::max(t.scode(3), t2);
  // The solution is referred to the middle of the session; out.epoch is that time counted in years
  // from scode(1).
  const double tm = 0.5 * (t1 + t2);
  out.epoch = tm - t.scode(1);
  next();
  next();
  l = next();
  // Days from the EOP epoch to the middle of the session, negative when the EOP epoch is later.
  // Pole and UT1 rates are multiplied by it to move their angles.
  double d = 0.0;
  if (klib::mchkey(l, "EOP", static_cast<int>(l.size()), 3) > 0 && hfile_time(l, "EOP epoch", itd, sec, name, static_cast<long>(at))) {
    d = (tm - decimal_year(itd, sec)) * 365.0;
  } else {
    std::cout << " Can not get the EOP time.\n";
    // The EOP line is the third after the End line: a line doubled or put
    // in before it moves it.
    std::cout << klib::input_warning_text(name, static_cast<long>(at), klib::visible(klib::trim_right(l)),
                                          "the third line after the End line is not the EOP epoch line: the EOP "
                                          "epoch is taken as the session end")
              << '\n';
    d = (tm - t2) * 365.0;
  }
  // When the EOP line was read, itd and sec hold its epoch and no longer the session end; the pole
  // corrections below use this time, not the middle of the session.
  out.itd = itd;
  out.secd = sec;

  if (call.pass == 1) hfile_station_list(t, lines, tm, name);
  const int tide = call.pass == 1 ? 0 : pole_tide_mode(t.corr);
  std::array<double, 3> c{};
  if (tide > 0) mean_pole_corr(t.corr.pole, 0, out.itd, out.secd, c, 1.0, 1);

  const long prefit = klib::hfile_section(lines, at, "Prefit");
  if (prefit < 0) klib::stop(" " + name + ": no \"Prefit\" line after the session times");
  // The parameter lines begin on the third line after the heading: a heading at index 40 puts the
  // first parameter at index 43.
  at = static_cast<std::size_t>(prefit) + 3;

  // Parameters.
  std::vector<int> param_value(1, 0);  // value id of each estimated parameter (from 1)
  // Two numberings meet here. Each line marked '*' has a row in the covariance, and param_value
  // gives for that row the value's number in val, from 1, or 0 when the row is not used. Rows
  // used, unused, used give 1, 0, 2. The covariance loop relies on this to match rows with values.
  std::vector<Value> val;
  std::vector<int> eop_order, kinds;
  std::array<int, 7> kind_value{}, kind_param{};
  // The site corrections take the last three entries of val as latitude, longitude and radius of
  // one site. That holds only if the three lines stand together and in order, so tr is told of
  // each estimated line, those of other kinds included.
  Triples tr("h-file " + name, "latitude, longitude, radius lines");
  // Returns the number of the new value from 1, which leaves 0 free to mean "no value". The factor
  // is kept because the covariance needs the same scaling; group is 0 for sites, 1 for satellites
  // and 2 for Earth orientation.
  auto new_value = [&](double v, double factor, int group) {
    klib::check_capacity(static_cast<long long>(val.size()) + 1, sltn_capacity, "sltn", "values of one file");
    val.push_back({v, 0.0, factor, group});
    return static_cast<int>(val.size());
  };
  // Earth orientation values of a kind are taken only when the parameter list has the matching
  // network type, 13 for kind 1 up to 18 for kind 6.
  bool has_network[7] = {};
  for (int kind = 1; kind <= 6; ++kind)
    for (std::size_t p = 0; p < t.params.type.size(); ++p)
      if (t.params.type[p] == 12 + kind) has_network[kind] = true;
  const int sat_first = t.categ_s(cat::satellite), sat_count = t.categ(cat::satellite);
  std::vector<std::string> missing;
  int n_lines = 0, nest = 0;
  bool list_ends = false;
  klib::HfileParam p;
  for (; at < lines.size() && !list_ends; ++at) {
    if (!klib::read_hfile_param(lines[at], p, name, static_cast<long>(at + 1))) {
      // The list ends at a short line or the "Covariance" heading. The
      // parameter lines carry their numbers: a line after the end that
      // gives the next number was cut off by a line put in among them.
      for (std::size_t k = at + 1; k < lines.size(); ++k) {
        const std::string_view next = klib::trim_right(lines[k]);
        if (next.empty()) continue;
        if (next.find("Covariance") != std::string_view::npos) break;
        int number = 0;
        const std::string_view head = next.substr(0, std::min<std::size_t>(5, next.size()));
        const auto digits = head.find_first_not_of(' ');
        if (digits != std::string_view::npos &&
            std::from_chars(head.data() + digits, head.data() + head.size(), number).ec == std::errc() &&
            number == n_lines + 1)
          klib::input_error(name, static_cast<long>(at + 1), klib::visible(lines[at]),
                            "the line ends the parameter list after " + std::to_string(n_lines) +
                                " parameters, and parameter " + std::to_string(number) + " follows at line " +
                                std::to_string(k + 1));
        // Only the first line after the end that is not blank is examined.
        break;
      }
      break;
    }
    if (p.number != n_lines + 1)
      klib::input_error(name, static_cast<long>(at + 1), klib::visible(klib::trim_right(lines[at])),
                        "a parameter line gives number " + std::to_string(p.number) + " where parameter " +
                            std::to_string(n_lines + 1) + " is due");
    for (const double x : {p.apriori, p.adjust})
      if (!klib::in_range(x, klib::Quantity::coordinate))
        klib::input_error(name, static_cast<long>(at + 1), lines[at],
                          klib::out_of_range_text(x, klib::Quantity::coordinate, "a parameter's value"));
    klib::check_capacity(n_lines + 1, max_hfile_params, "h-file parameter table", "parameter lines of a block");
    ++n_lines;
    if (p.marker != '*') continue;
    ++nest;
    // The row starts as unused, so each path below that leaves the switch early still keeps its
    // place in the covariance.
    param_value.push_back(0);
    const std::string where = "line " + std::to_string(at + 1);
    const klib::HfileLabel label = klib::hfile_label(p);
    if (label != klib::HfileLabel::site) tr.other(where);
    switch (label) {
      case klib::HfileLabel::zenith:
      case klib::HfileLabel::sat_antenna:
        break;
      case klib::HfileLabel::x_pole: case klib::HfileLabel::y_pole: case klib::HfileLabel::ut1:
      case klib::HfileLabel::x_pole_rate: case klib::HfileLabel::y_pole_rate: case klib::HfileLabel::ut1_rate: {
        if (!values) {  // pass 1 needs nothing beyond the sites
          // The break leaves only the switch; the flag is what ends the loop over the lines.
          list_ends = true;
          break;
        }
        const int kind = label == klib::HfileLabel::x_pole ? 1 : label == klib::HfileLabel::y_pole ? 2
                         : label == klib::HfileLabel::ut1 ? 3 : label == klib::HfileLabel::x_pole_rate ? 4
                         : label == klib::HfileLabel::y_pole_rate ? 5 : 6;
        if (!has_network[kind]) break;
        const double fac = kind == 3 || kind == 6 ? 15000.0 : 1000.0;
        const double v = (p.apriori + p.adjust) * fac;
        const auto k = static_cast<std::size_t>(kind);
        if (kind_value[k] == 0) {
          kind_value[k] = new_value(v, fac, 2);
          kinds.push_back(kind);
          eop_order.push_back(kind_value[k]);
        } else {
          // A kind given twice keeps one value, that of the later line.
          klib::at1(val, kind_value[k]).v = v;
          param_value[static_cast<std::size_t>(kind_param[k])] = 0;  // the earlier row feeds nothing
        }
        kind_param[k] = nest;
        param_value.back() = kind_value[k];
        // A rate moves its angle, when read, to the observation epoch.
        if (kind >= 4 && kind_value[k - 3] != 0) klib::at1(val, kind_value[k - 3]).v += v * d;
        break;
      }
      case klib::HfileLabel::satellite: {
        double fac = 1.0;
        const int type = hfile_satellite_type(p.part1, p.part2, fac);
        if (type == 0) break;
        const std::string id = p.part2.substr(12, 4);
        for (int q = sat_first; sat_count > 0 && q < sat_first + sat_count; ++q) {
          if (klib::at1(t.params.type, q) != type) continue;
          if (klib::mchkey(klib::pad(klib::at1(t.params.name, q), 16), id, 16, 4) < 0) continue;
          // The satellite is listed in pass 1 too, so that nsat is known before values are stored.
          // The first table entry with the same type and identifier wins.
          out.sat_params.push_back(q);
          if (values) param_value.back() = new_value((p.apriori + p.adjust) * fac, fac, 1);
          break;
        }
        break;
      }
      case klib::HfileLabel::site: {
        int s = find_site(t, p.part1 + "_GPS", 8);
        const int comp = hfile_component(p);
        if (s <= 0) {
          tr.other(where);
          // The latitude line alone reports an unknown site, and `missing` holds back repeats for
          // a site listed more than once.
          if (call.pass == 1 && comp == 0 && std::find(missing.begin(), missing.end(), p.part1) == missing.end()) {
            std::cout << " Site list misses this site: " << p.part1 << " " << name << '\n';
            missing.push_back(p.part1);
          }
          break;
        }
        // The renaming comes first, because the checks that follow must apply to the site number
        // in use at this epoch.
        if (t.categ(cat::renamed) > 0) s = renamed_site(t, s, tm);
        s = usable_site(t, s, out.epoch);
        if (s > 0 && values) {
          int c = 0;
          chk_qob_sit(t.query, s, out.epoch, 5, c);
          if (c <= 0) s = 0;
        }
        if (s <= 0 || comp < 0) {
          tr.other(where);
          break;
        }
        if (tr.component(comp, p.part1, where)) {
          klib::check_capacity(static_cast<long long>(out.sites.size()) + 1, max_solution_sites, "file site table",
                               "site entries of one file");
          out.sites.push_back(s);
        }
        if (!values) break;
        const double fac = comp == 2 ? 1000.0 : 1.0;
        param_value.back() = new_value((p.apriori + p.adjust) * fac, fac, 0);
        if (comp == 2) {
          // Pole tide and offsets (east, north, up) as increments of
          // longitude, latitude and radius.
          Value* x = &val[val.size() - 3];
          std::array<double, 9> j{};
          getjac_st(x[1].v, x[0].v, x[2].v, j, 9, t.datum);
          auto add = [&](const std::array<double, 3>& e, double sign) {
            x[1].v += sign * (j[0] * e[0] + j[1] * e[1] + j[2] * e[2]);
            x[0].v += sign * (j[3] * e[0] + j[4] * e[1] + j[5] * e[2]);
            x[2].v += sign * (j[6] * e[0] + j[7] * e[1] + j[8] * e[2]);
          };
          if (tide > 0) {
            // This c is the array declared before the parameter loop; the integer of the same name
            // ended with its block. The tide correction is added, the site offset subtracted.
            mean_pole_corr(t.corr.pole, s, out.itd, out.secd, c, 1.0, tide);
            add(c, 1.0);
          }
          std::array<double, 3> d{};
          if (offset_open && site_offsets(t, offsets, s, tm, d)) add(d, -1.0);
        }
        break;
      }
    }
  }
  // Tells tr that no further line can complete a site begun at the end of the list.
  tr.other("the end of the parameter lines");
  out.n = static_cast<int>(out.sites.size());
  out.nsat = static_cast<int>(out.sat_params.size());
  if (!values) return;
  pmu_at_epoch(t.corr.pole, out.itd, out.secd);
  const std::vector<int> slot = settle_values(t, kinds, val, eop_order);
  int npar = static_cast<int>(val.size());

  // Covariance rows: the lower triangle of the estimated parameters; the
  // rows are read until those of every kept parameter are in.
  const long cov_line = klib::hfile_section(lines, at, "Covariance");
  if (cov_line < 0) {
    klib::write_free(std::cout, {" Corrupted covariance matrix at", 0, " of", npar});
    klib::stop(" " + name + ": no \"Covariance\" line");
  }
  std::istringstream rest;
  {
    std::string text;
    // The first row is at index cov_line + 1, which is line cov_line + 2 counted from 1; the
    // latter is the number passed on for messages.
    for (auto i = static_cast<std::size_t>(cov_line) + 1; i < lines.size(); ++i) text += lines[i] + '\n';
    rest.str(text);
  }
  klib::RecordReader rr(rest, name);
  // Rows after the last used one are never read: param_value 1, 0, 2, 0 for four rows gives 3, so
  // damage in row 4 goes unnoticed.
  int last_kept = 0;
  for (int j = 1; j <= nest; ++j)
    if (param_value[static_cast<std::size_t>(j)] > 0) last_kept = j;
  const double r2 = call.r_fac * call.r_fac;
  std::vector<double> row;
  int rows_in = 0;
  for (int j = 1; j <= last_kept; ++j) {
    row.assign(static_cast<std::size_t>(j), 0.0);
    // Row j holds j numbers and is read even if unused, since the reader must move past it to
    // reach the next.
    if (const klib::ReadResult res = klib::read_hfile_cov_row(rr, j, row, name, cov_line + 2); !res) {
      klib::write_free(std::cout, {" Corrupted covariance matrix at", rows_in, " of", npar});
      klib::hfile_cov_fault(rr, res, j, name, cov_line + 2);
    }
    const int a = param_value[static_cast<std::size_t>(j)];
    if (a == 0) continue;
    ++rows_in;
    const double fa = klib::at1(val, a).factor;
    for (int k = 1; k <= j; ++k) {
      const int b = param_value[static_cast<std::size_t>(k)];
      if (b == 0) continue;
      // A covariance scales with the factors of both values and the square of r_fac: a latitude
      // (1) with a radius (1000) and r_fac 2 gives 4000. The slots may stand in either order,
      // hence the symmetric index.
      t.sltn.cov[klib::packed_index_sym(slot[static_cast<std::size_t>(a)], slot[static_cast<std::size_t>(b)])] =
          row[static_cast<std::size_t>(k - 1)] * fa * klib::at1(val, b).factor * r2;
    }
  }
  // The screening comes last, once the values and their covariance are both in place.
  screen_outliers(t, call, 2, tm, out, npar, false);
}

}  // namespace morvel
