#include "convert/talvex/bern_cor.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

#include "convert/talvex/conv_common.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"

namespace talvex {

namespace {

constexpr const char* stop_text = "talvex: rd_bern_cor ...";

struct Station {
  std::string name;  // 16 characters
  double x = 0.0, y = 0.0, z = 0.0;
};

struct OutSite {
  int station = 0;  // taken station (from 1)
  std::string name;
};

// Reads on to the first line holding key, at most max_bern_search lines;
// false when none is found.
bool find_line(klib::RecordReader& rr, std::string_view key, std::string& line) {
  for (int i = 0; i < max_bern_search; ++i) {
    if (!rr.getline(line)) return false;
    if (line.find(key) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

int rd_bern_cor(Run& run, std::ostream& out, std::ostream& log) {
  if (opt_type(run.fmtlib.in_opt) != 33)
    klib::write_free(log, {" bern_crdcov: the files hold coordinates only; type 33 is written"});
  const int type = 33;
  const std::string& crd_name = run.filelib.input;
  const std::string& cov_name = run.iqcfil;

  // Both files go through zcat when the coordinate file's name ends in
  // ".Z" or "gz".
  ExpandedInput crd_in, cov_in;
  std::ifstream crd, cov;
  auto open_one = [&](ExpandedInput& in, std::ifstream& is, const std::string& name, const char* stem) {
    std::string why;
    const bool expand = klib::is_compressed(crd_name);
    const bool ok = !expand || in.open(name, stem, why, true);
    if (ok) why = klib::open_input(is, expand ? in.path() : name);
    if (!ok || !why.empty()) {
      klib::write_free(log, {"RD_BERN_COR: error in reading file: ", name + " (" + why + ")"});
      klib::stop(stop_text);
    }
  };
  open_one(crd_in, crd, crd_name, "temp.iqc");
  open_one(cov_in, cov, cov_name, "temp1.iqc");
  klib::RecordReader rc(crd, crd_name);
  klib::RecordReader rv(cov, cov_name);

  // Coordinate file: two lines passed over, the epoch line, station lines.
  std::string line;
  for (int i = 0; i < 3; ++i)
    if (!rc.getline(line)) return 0;
  const auto e = line.find("EPOCH:");
  if (klib::nblen(line) <= 5 || e == std::string::npos) klib::stop("format mismatch!");
  // The epoch stands in the 19 columns that begin 7 after the "E" of
  // "EPOCH:", "yyyy-mm-dd hh:mm:ss": six fields, each holding its value
  // (a blank one is no value, never a zero hour). The column before the
  // epoch and the one after it are blank, and no digit stands between its
  // fields: an epoch one column off reads other values.
  int ep[6] = {};
  {
    const std::size_t at = e + 7;  // first column of the epoch, from 0
    auto epoch_fault = [&](const std::string& why) {
      klib::write_free(log, {"700 error in reading epoch: ", crd_name});
      log << klib::input_error_text(crd_name, rc.line_number(),
                                    klib::visible(klib::trim_right(line.substr(std::min(line.size(), e)))),
                                    "the epoch " + why)
          << '\n';
      klib::stop(stop_text);
    };
    const std::string field = klib::pad(line.size() > at ? line.substr(at, 19) : std::string(), 19);
    const klib::ReadResult r =
        klib::read_rec(field, "(i4,5(1x,i2))", {klib::In(ep[0]), klib::In(ep[1]), klib::In(ep[2]), klib::In(ep[3]),
                                                klib::In(ep[4]), klib::In(ep[5])});
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (line.size() > at - 1 && line[at - 1] != ' ')
      epoch_fault("begins in column " + std::to_string(at) + ", one column before its field (columns " +
                  std::to_string(at + 1) + "-" + std::to_string(at + 19) + ")");
    if (!r)
      epoch_fault("in columns " + std::to_string(at + 1) + "-" + std::to_string(at + 19) +
                  " does not read as yyyy-mm-dd hh:mm:ss");
    if (line.size() > at + 19 && line[at + 19] != ' ')
      epoch_fault("runs on into column " + std::to_string(at + 20) + ", after its field (columns " +
                  std::to_string(at + 1) + "-" + std::to_string(at + 19) + ")");
    static constexpr const char* parts[6] = {"year", "month", "day", "hour", "minute", "second"};
    for (std::size_t k = 0; k < 6; ++k) {
      const std::size_t first = at + (k == 0 ? 1 : 3 * k + 3);  // from 1
      if (k > 0 && digit(field[3 * k + 1]))
        epoch_fault("holds a digit in column " + std::to_string(first - 1) + ", between its fields");
      if (const std::string why = no_value(line, {first, first + (k == 0 ? 3 : 1), parts[k]}); !why.empty())
        epoch_fault("holds no " + std::string(parts[k]) + ": " + why);
    }
  }
  if (ep[0] >= 51 && ep[0] <= 199) ep[0] += 1900;
  else if (ep[0] <= 50) ep[0] += 2000;

  std::vector<Station> stations;
  std::vector<std::string> codes;  // first 4 characters of each taken station's name
  // The stations whose flag is none of those taken: code, line, flag.
  struct NotTaken {
    std::string code;
    long line = 0;
    std::string flag;
  };
  std::vector<NotTaken> not_taken;
  // The columns after the number and after Z are blank: a number that runs
  // on into them has been cut, and a line that reads only when they are
  // passed over stops the run naming the column (a line that does not read
  // at all, a heading, is passed over).
  static const klib::Layout station_line("(I3,2X,A16,3F15.4,4X,A1)", klib::SkippedColumns::blank_beside_numbers);
  for (int i = 0; rc.getline(line); ++i) {
    if (i >= max_bern_lines) klib::table_full("Bernese station lines", max_bern_lines, "lines of " + crd_name);
    int num = 0;
    Station s;
    std::string flag;
    const klib::In items[] = {klib::In(num), klib::In(s.name), klib::In(s.x), klib::In(s.y), klib::In(s.z),
                              klib::In(flag)};
    if (const klib::ReadResult r = klib::read_rec_uncut(line, station_line, items, rc.name(), rc.line_number()); !r) {
      // A tab moves every column after it: the line stops the run. A
      // heading (no digit) passes; any other line that does not read is a
      // station line gone bad (a comment before it, a field cut), passed
      // over and named.
      if (r.tab) klib::input_error(rc.name(), rc.line_number(), klib::visible(r.field), r.reason);
      if (line.find_first_of("0123456789") != std::string::npos)
        klib::passed_over(rc, klib::visible(klib::trim_right(line)), "a station line does not read (" + r.reason + ")");
      continue;
    }
    if (flag != "M" && flag != "N" && flag != "P" && flag != "W") {
      if (!klib::trim_right(s.name).empty()) not_taken.push_back({klib::pad(s.name, 4).substr(0, 4), rc.line_number(), flag});
      continue;
    }
    require_values(line, {{22, 36, "X"}, {37, 51, "Y"}, {52, 66, "Z"}}, rc.name(), rc.line_number());
    klib::checked_values(std::array{s.x, s.y, s.z}, klib::Quantity::coordinate, rc.name(), rc.line_number(),
                         "a coordinate of " + std::string(klib::trim_right(s.name)));
    klib::check_capacity(static_cast<long long>(stations.size()) + 1, max_bern_stations, "Bernese stations",
                         "stations taken");
    s.name = klib::pad(s.name, 16);
    codes.push_back(s.name.substr(0, 4));
    stations.push_back(s);
  }
  if (stations.empty()) klib::stop("No effective site! Stop iqc data reading");

  auto rms_fault = [&]() {
    klib::write_free(log, {"error in reading rms: ", crd_name});
    klib::stop(stop_text);
  };

  // Covariance file: the parameter count, the parameter list, the RMS.
  if (!find_line(rv, "# STATION COORDINATES", line)) {
    if (rv.line_number() < max_bern_search && cov.eof()) rms_fault();
    klib::stop(" no coordinate parameter");
  }
  int npar = 0;
  {
    const auto h = line.find('#');
    const std::string field = klib::pad(line.size() > h + 31 ? line.substr(h + 31, 5) : std::string(), 5);
    const bool blank = field.find_first_not_of(' ') == std::string::npos;
    if (blank || !klib::read_rec(field, "(i5)", {klib::In(npar)}) || npar <= 1) {
      // A count left out or one that does not read is named with its line.
      if (blank || npar == 0)
        log << klib::input_error_text(cov_name, rv.line_number(), klib::visible(klib::trim_right(line)),
                                      "the parameter count (columns " + std::to_string(h + 32) + "-" +
                                          std::to_string(h + 36) + ") " + (blank ? "is blank" : "does not read"))
            << '\n';
      klib::stop(" no coordinate parameter");
    }
  }
  klib::check_capacity(npar, max_params, "Bernese covariance", "coordinate parameters");
  if (!find_line(rv, "PARAM  TYPE  STATION NAME", line)) rms_fault();
  if (!rv.getline(line)) rms_fault();
  std::vector<OutSite> sites;
  static constexpr char xyz[3] = {'X', 'Y', 'Z'};
  for (int i = 1; i <= npar; ++i) {
    if (!rv.getline(line)) rms_fault();
    int pnum = 0, ptype = 0;
    std::string code, comp;
    static const klib::Layout param_line("(i4,2x,i4,3x,a4,17x,a1)", klib::SkippedColumns::blank_beside_numbers);
    const klib::In items[] = {klib::In(pnum), klib::In(ptype), klib::In(code), klib::In(comp)};
    const klib::ReadResult r = klib::read_rec(line, param_line, items);
    if (!r) klib::input_error(rv, r);
    if (ptype != 1) klib::stop(" parameter type mismatch");
    const int st = klib::match_name(static_cast<int>(codes.size()), 4, codes, code);
    if (st == 0) {
      klib::write_free(log, {" site name mismatch ", code, static_cast<int>(rv.line_number())});
      // Where the coordinate file lists the station with a flag not taken,
      // its line is named too.
      std::string why = "the station is none of those taken from " + crd_name + " (flag M, N, P or W)";
      for (const NotTaken& n : not_taken)
        if (n.code == klib::pad(code, 4)) {
          why += "; " + crd_name + " line " + std::to_string(n.line) + " gives it " +
                 (klib::trim_right(n.flag).empty() ? std::string("no flag") : "the flag " + n.flag);
          break;
        }
      klib::stop(klib::input_error_text(cov_name, rv.line_number(), klib::trim_right(code), why));
    }
    const char letter = comp.empty() ? ' ' : comp[0];
    const int current = letter == 'X' ? static_cast<int>(sites.size()) + 1 : static_cast<int>(sites.size());
    const int cur_station = (letter != 'X' && !sites.empty()) ? sites.back().station : st;
    // A site's parameters come as X, Y, Z of one station.
    if (letter != xyz[(i - 1) % 3] || cur_station != st) {
      klib::write_free(log, {"xyz misfit: ", comp, current, st, cur_station});
      klib::stop(klib::input_error_text(cov_name, rv.line_number(), klib::trim_right(line),
                                        "the parameters of a site must come as X, Y, Z of one station"));
    }
    if (letter == 'X') {
      klib::check_capacity(static_cast<long long>(sites.size()) + 1, max_sitn, "sitn", "site names");
      sites.push_back({st, klib::at1(codes, st) + "_GPS"});
    }
  }
  if (!find_line(rv, "RMS OF UNIT", line)) rms_fault();
  double rms = 0.0;
  {
    const auto rpos = line.find("RMS OF UNIT");
    // The value stands alone after "RMS OF UNIT WEIGHT:", before any "#"
    // that follows it (the counts of observations and unknowns): one word.
    if (line.size() > rpos + 20) {
      const std::string_view after = std::string_view(line).substr(rpos + 20);
      klib::form_words(after.substr(0, after.find('#')), {1}, "the value of the \"RMS OF UNIT\" line", rv.name(),
                       rv.line_number());
    }
    // Its 8 columns, and the column after them blank: a value that runs on
    // past them (one column late) has been cut.
    std::string layout = std::to_string(rpos + 20);
    layout.insert(0, 1, '(');
    layout.append("x,f8.4)");
    const klib::Layout value_field(layout, klib::SkippedColumns::blank_after_numbers);
    const klib::In items[] = {klib::In(rms)};
    if (!klib::read_rec_uncut(klib::pad(line, std::max(line.size(), rpos + 28)), value_field, items, rv.name(),
                              rv.line_number()))
      rms = 0.0;
    klib::checked_value(rms, klib::Quantity::sigma, rv, "the RMS of unit weight");
    // A value left out is named with its line.
    const std::string_view value = std::string_view(line).substr(std::min(line.size(), rpos + 20), 8);
    if (value.find_first_not_of(' ') == std::string_view::npos)
      log << klib::input_error_text(cov_name, rv.line_number(), klib::visible(klib::trim_right(line)),
                                    "the RMS of unit weight (columns " + std::to_string(rpos + 21) + "-" +
                                        std::to_string(rpos + 28) + ") is blank")
          << '\n';
  }
  if (rms <= 1.0e-8) rms_fault();

  const double scaling = run.fmtlib.scaling;
  double factor = (scaling >= 900.0 || scaling == 1.0) ? rms : rms * scaling;
  if (factor <= 1.0e-8) factor = 1.0;
  const double mult = factor * factor;

  // Element lines.
  std::vector<double> c(klib::packed_size(npar), 0.0);
  static const klib::Layout element("(2I5,5X,D17.10)", klib::SkippedColumns::blank_beside_numbers);
  bool elements = false;  // an element line has been read
  for (long l = 0; l < max_bern_elements && rv.getline(line); ++l) {
    if (klib::nblen(line) == 0) continue;
    int row = 0, col = 0;
    double v = 0.0;
    const klib::In items[] = {klib::In(row), klib::In(col), klib::In(v)};
    if (const klib::ReadResult r = klib::read_rec_uncut(line, element, items, rv.name(), rv.line_number()); !r) {
      // A heading before the element lines passes; an element line that
      // does not read (a tab before it moves its columns, a comment before
      // it hides it) would leave its element 0.
      const std::size_t first = line.find_first_not_of(" \t");
      if (!elements && (first == std::string::npos || !klib::begins_number(line[first]))) continue;
      klib::input_error(rv, r.field.empty() ? klib::visible(klib::trim_right(line)) : klib::visible(r.field),
                        "an element line does not read: " + r.reason);
    }
    // Row, column and cofactor each hold a value: a blank field would read
    // as 0.
    require_values(line, {{1, 5, "row"}, {6, 10, "column"}, {16, 32, "cofactor"}}, rv.name(), rv.line_number());
    elements = true;
    if (row > npar) break;
    klib::checked_value(v, klib::Quantity::variance, rv, "the cofactor " + std::to_string(row) + ", " + std::to_string(col));
    if (col < 1 || col > row)
      klib::input_error(rv, klib::trim_right(line),
                        "an element outside the lower triangle of " + std::to_string(npar) + " parameters");
    c[klib::packed_index(col, row)] = mult == 1.0 ? v : v * mult;
  }

  const int nsites = static_cast<int>(sites.size());
  run.sitn.names.clear();
  for (const auto& s : sites) run.sitn.names.push_back(s.name);
  std::ostringstream os;
  klib::write_qobs_epoch_ymdh(os, {ep[0], ep[1], ep[2], ep[3], ep[4]}, static_cast<double>(ep[5]));
  klib::write_qobs_site_count(os, nsites, 0, 0);
  for (const auto& s : sites) klib::write_rec(os, "(a8)", {s.name});
  klib::write_qobs_obs_type(os, type, nsites, 0, 0, klib::QobsTypeLabel::padded30);
  for (const auto& s : sites) {
    const Station& st = klib::at1(stations, s.station);
    klib::write_rec(os, "(3(1X,F17.7,1X),1X,A8)", {st.x, st.y, st.z, s.name});
  }
  klib::write_qobs_cov(os, type, npar, c);
  out << os.str();
  out.flush();
  return type;
}

}  // namespace talvex
