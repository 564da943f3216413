// Readers of single-epoch position lists (type 23) and of point-position
// files in the stacov form (types 41 and 43).
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "lib/calendar.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/matrix.hpp"
#include "lib/measured.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stacov.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/input/corrections.hpp"
#include "morvel/input/rd_qobs.hpp"

namespace morvel {

namespace {

// Counts data lines alone: rd_qob23 passes over comment and blank lines before it adds to its
// counter.
constexpr long max_type23_lines = 30000;
constexpr int max_stacov_lines = 9000;  // parameter lines of one point-position file
constexpr long max_antenna_lines = 3000000;

// Shortens a line but does not pad it, so code that looks at fixed columns afterwards must still
// test the length first.
void cut(std::string& line, std::size_t width) {
  if (line.size() > width) line.resize(width);
}

// X, Y, Z -= sign J d, J the site rotation by rows (columns east, north, up).
void rotate_sub(double* xyz, const M3& j, const std::array<double, 3>& d, double sign) {
  // j is stored row after row, so the Y component (r = 1) uses j[3], j[4] and j[5]. With sign 1 a
  // positive up component in d lowers the position along the site's vertical.
  for (std::size_t r = 0; r < 3; ++r) xyz[r] -= sign * (j[3 * r] * d[0] + j[3 * r + 1] * d[1] + j[3 * r + 2] * d[2]);
}

// Packed covariance of nv values in sltn.cov, checked against scratch1 before
// anything is written.
void clear_cov(Sltn& sl, int nv) {
  klib::check_capacity(nv, sltn_capacity, "sltn", "values of one file");
  // The packed form holds one triangle with its diagonal, so 6 values need 21 elements. The count
  // is taken as long long because it grows with the square of nv.
  const long long n = static_cast<long long>(klib::packed_size(nv));
  klib::check_capacity(n, scratch1_capacity, "scratch1", "observation covariance elements");
  // Starting from zero matters: the callers write just the elements they have sigmas or
  // correlations for, and a pair that is not written stays uncorrelated.
  sl.cov.assign(static_cast<std::size_t>(n), 0.0);
  sl.n_cov = n;
}

}  // namespace

// ------------------------------------------------------------ type 23

void rd_qob23(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out) {
  Corrections& c = t.corr;
  out.r_fac = 1.0;
  // The tables outlive this call, and a type-23 list brings no records of this kind, so whatever
  // an earlier reader left here is cleared.
  t.erp.n_rec = 0;
  t.erp.kind.fill(0);
  // Pass 1 just lists the sites. The other passes also build the observations and their
  // covariance, and need the offset corrections for that.
  const bool filter = call.pass != 1;
  ReaderFiles side(c, filter, false);
  std::vector<double>& obs = t.sltn.obs;
  obs.clear();
  t.sltn.cov.clear();
  t.sltn.n_cov = 0;
  out.sites.clear();
  // One 3 by 3 block for each position kept, in step with obs. They wait here because the packed
  // covariance can be sized only when the number of values is known.
  std::vector<std::array<double, 6>> blocks;
  klib::RecordReader& rr = qr.records();
  std::string line;
  long lines = 0;
  // The epoch is compared exactly as read, so two lines match when their site number and their
  // decimal year are the same double.
  std::map<std::pair<int, double>, long> epochs;  // the line of each site and epoch read
  while (rr.getline(line)) {
    cut(line, 128);
    if (!line.empty() && line[0] == '*') continue;
    if (klib::count_arg(line) == 0) continue;
    // Lines starting with an asterisk and blank lines have been passed over by now, so they do not
    // count towards the limit.
    klib::check_capacity(++lines, max_type23_lines, "type-23 file (" + qr.file_name() + ")", "lines");
    std::array<double, 10> v{};
    const klib::ReadResult res = klib::read_free(
        line, {klib::In(v[0]), klib::In(v[1]), klib::In(v[2]), klib::In(v[3]), klib::In(v[4]), klib::In(v[5]),
               klib::In(v[6]), klib::In(v[7]), klib::In(v[8]), klib::In(v[9])});
    klib::refuse_not_finite(res, qr.file_name(), rr.line_number());
    std::string name;
    if (!res.ok() || klib::lift_arg(line, name, 11) <= 0)
      klib::input_error(qr.file_name(), rr.line_number(), res.ok() ? line : res.field,
                        "a type-23 line holds the epoch, ten numbers in all, and the site name as word 11");
    klib::checked_year(v[0], qr.file_name(), rr.line_number());
    using klib::Quantity;
    // The ten numbers are not grouped by kind: 0 is the epoch, 1, 2 and 6 the position, 3, 4 and 7
    // its sigmas, 5, 8 and 9 the correlations of components 1-2, 1-3 and 2-3. The scaling and the
    // blocks below rely on the same order.
    for (const int k : {1, 2, 6})  // millimetres
      klib::checked_value(v[k] * 0.001, Quantity::coordinate, rr, "a position (the file's mm in m)");
    for (const int k : {3, 4, 7}) klib::checked_value(v[k], Quantity::sigma, rr, "a sigma");
    for (const int k : {5, 8, 9}) klib::checked_value(v[k], Quantity::correlation, rr, "a correlation");
    if (name.size() > 8) name.resize(8);
    // Site numbers start at 1, so zero or less means that the name is not in the site list.
    const int s = find_first(t, name);
    if (s <= 0)
      klib::qobs_unknown_site(qr.file_name(), rr.line_number(), name, true, t.n_sites, name_length(name), 0,
                              call.pass);
    // Each line is an epoch of its site: the same site at the same epoch
    // again (a line doubled) would count its position twice. The first
    // pass names it.
    if (const auto [at, fresh] = epochs.emplace(std::pair(s, v[0]), rr.line_number()); !fresh && call.pass == 1)
      std::cout << klib::input_warning_text(qr.file_name(), rr.line_number(), klib::visible(klib::trim_right(line)),
                                            "the position of the site at this epoch is given again (first at line " +
                                                std::to_string(at->second) + "); both are used")
                << '\n';
    // Years since the reference epoch: with a reference of 2000.0, a line at 2005.5 gives 5.5. The
    // offset lookup further down takes the full year v[0] instead.
    const double dt = v[0] - t.scode(1);
    // Overwritten by every line that gets this far, abandoned ones included, so on return it holds
    // the epoch of the last such line.
    out.epoch = dt;
    if (abandon_check(t, s, dt) < 0) {
      // Pass 1 keeps an abandoned line as a negative site number, so it still counts in out.n. The
      // later passes drop the line, and their out.n can be smaller.
      if (!filter) out.sites.push_back(-s);
      continue;
    }
    if (!filter) {
      out.sites.push_back(s);
      continue;
    }
    std::array<double, 3> x = {v[1] * 0.001, v[2] * 0.001, v[6] * 0.001};
    // The third factor is ten times the other two: a sigma of 2 in the file becomes 0.02 for the
    // first two components and 0.2 for the third, which gives variances of 0.0004 and 0.04.
    const std::array<double, 3> sig = {v[3] * 0.01, v[4] * 0.01, v[7] * 0.1};
    if (side.with_offset) {
      std::array<double, 3> d{};
      get_offset({side.offset, c.names.offset, c.site_names(), c.group()}, v[0], s, d);
      // The offset is taken out before the position is stored, so obs holds corrected values and
      // nothing has to be revisited after the loop.
      for (std::size_t k = 0; k < 3; ++k) x[k] -= d[k];
    }
    klib::check_capacity(static_cast<long long>(obs.size()) + 3, sltn_capacity, "sltn", "values of one file");
    obs.insert(obs.end(), x.begin(), x.end());
    // Packed (1,1), (1,2), (2,2), (1,3), (2,3), (3,3).
    blocks.push_back({sig[0] * sig[0], v[5] * sig[0] * sig[1], sig[1] * sig[1], v[8] * sig[0] * sig[2],
                      v[9] * sig[1] * sig[2], sig[2] * sig[2]});
    // Pushed together with three values and one block, which keeps entry b of sites, block b and
    // values 3b+1 to 3b+3 on the same line of the file.
    out.sites.push_back(s);
  }
  out.n = static_cast<int>(out.sites.size());
  // Pass 1 leaves here with the observations and the covariance empty, as they were cleared at the
  // start.
  if (!filter) return;
  const int nv = static_cast<int>(obs.size());
  clear_cov(t.sltn, nv);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    // Block b = 1 gives o = 3 and so covers values 4, 5 and 6. Elements linking two different
    // lines stay zero: the positions of a list are taken as uncorrelated with one another.
    const int o = 3 * static_cast<int>(b);
    const auto& e = blocks[b];
    t.sltn.cov[klib::packed_index(o + 1, o + 1)] = e[0];
    t.sltn.cov[klib::packed_index(o + 1, o + 2)] = e[1];
    t.sltn.cov[klib::packed_index(o + 2, o + 2)] = e[2];
    t.sltn.cov[klib::packed_index(o + 1, o + 3)] = e[3];
    t.sltn.cov[klib::packed_index(o + 2, o + 3)] = e[4];
    t.sltn.cov[klib::packed_index(o + 3, o + 3)] = e[5];
  }
}

// ------------------------------------------------------------ types 41 and 43

namespace {

// The number is the parameter line's place in its block, 0 for the header; the line within the
// file is added by the second part of the message.
[[noreturn]] void format_error(const klib::QobsReader& qr, long number, std::string_view field, std::string_view why) {
  klib::stop(klib::format_free({" data format error in: ", static_cast<int>(number)}) + "\n" +
             klib::input_error_text(qr.file_name(), qr.line_number(), field, why));
}

// Component word expected at place k (0-based) of a site's slots.
std::string expected_component(int k) {
  // k must lie in 0 to 5. Callers pass the count of values kept modulo the components of a site:
  // for type 43, 10 values kept give 4, so VEL Y comes next.
  static const char* names[] = {"STA X", "STA Y", "STA Z", "VEL X", "VEL Y", "VEL Z"};
  return names[k];
}

// Shared reader of both types. It reads the header and the parameter lines, and in pass 1 stops
// there with the site list. Otherwise it corrects the positions, builds the covariance from sigmas
// and correlation lines, and for type 41 applies antenna heights and screens outliers. The steps
// follow the order of the file, since the records are read once from front to back.
void read_point(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out, int type) {
  Corrections& c = t.corr;
  const bool filter = call.pass != 1;
  const bool t41 = type == 41;
  const int per_site = t41 ? 3 : 6;
  t.erp.n_rec = 0;
  t.erp.kind.fill(0);
  out.r_fac = call.r_fac;
  ReaderFiles side(c, filter && t41, filter && t41 && c.bit(8));
  klib::RecordReader& rr = qr.records();

  // First line and date: the epoch is the date at 12 h.
  std::string line;
  if (!rr.getline(line)) format_error(qr, 0, "", "the first line is missing");
  cut(line, 80);
  klib::StacovHead head;
  int year = 0, month = 0, day = 0;
  klib::read_stacov_head(line, head, qr.file_name(), rr.line_number());
  if (!klib::stacov_date(head.date, year, month, day)) format_error(qr, 0, head.date, "word 4 is not a date (i2,a3,i2)");
  // Checked before the count from the header sizes the slot table below.
  klib::check_capacity(head.count, max_stacov_lines, "parameter lines (" + qr.file_name() + ")", "lines");
  out.itd = {year, month, day, 12, 0};
  out.secd = 0.0;
  double tyear = 0.0;
  klib::get_julday(out.itd, 0.0, tyear, 3);
  // Two forms of the epoch are kept: out.epoch counts from the reference epoch and serves the
  // abandoned-site test, while tyear stays a full year for the corrections.
  out.epoch = tyear - t.scode(1);
  // Type 41 makes the same call later, just before its corrections.
  if (!t41 && filter) pmu_at_epoch(c.pole, out.itd, out.secd);

  // Parameter lines: slots in file order, a site's components together.
  const int n = head.count;
  // Maps a parameter number of the file to its place in obs, counted from 1; 0 marks a line that
  // was not kept. The correlation lines name parameters by file number and need this to find their
  // element.
  std::vector<int> slot(static_cast<std::size_t>(n) + 1, 0);
  std::vector<double> sigma;
  std::vector<double>& obs = t.sltn.obs;
  obs.clear();
  std::vector<std::string> codes;  // the file's sites, first 4 characters
  out.sites.clear();
  for (int j = 1; j <= n; ++j) {
    if (!rr.getline(line)) format_error(qr, j, "", "the file ends before its parameter lines");
    cut(line, 80);
    klib::StacovParam p;
    if (!klib::read_stacov_param(line, p, qr.file_name(), rr.line_number())) format_error(qr, j, line, "a parameter line needs its site, component, value and sigma");
    if (!std::isfinite(p.value) || !std::isfinite(p.sigma)) format_error(qr, j, line, "a value or sigma is not finite");
    klib::check_stacov_param(p, rr.name(), rr.line_number());
    double factor = 1.0;
    if (p.kind == "VEL") {
      // A velocity line of a type 41 file keeps slot 0, so its correlations are dropped as well.
      if (t41) continue;
      // Value and sigma are scaled alike, so a velocity of 25.0 is stored as 0.025 and its
      // relative precision is unchanged.
      factor = 0.001;
    }
    std::string name = p.code;
    if (name.size() > 8) name.resize(8);
    const int s = find_first(t, name);
    if (s <= 0) {
      if (!t41)
        klib::qobs_unknown_site(qr.file_name(), rr.line_number(), name, true, t.n_sites, name_length(name), 0,
                                call.pass, "RD_QOB43");
      if (call.pass == 1) {
        klib::write_free(std::cout, {" Missing site for qob41: ", t.n_sites, 0, " ", name});
        name_case_twin(t, qr.file_name(), rr.line_number(), name);
      }
      continue;
    }
    // Unlike type 23, an abandoned site leaves no negative entry here: its lines keep slot 0 in
    // every pass.
    if (abandon_check(t, s, out.epoch) < 0) continue;
    // Lines are grouped by the first four characters of the name. Padding lets a shorter name be
    // compared at the same length.
    const std::string code = klib::pad(name, 4).substr(0, 4);
    const auto at = std::find(codes.begin(), codes.end(), code);
    const int kept = static_cast<int>(obs.size());
    if (at == codes.end()) {
      // A new site may start only on a full group. In type 43, a new code after 4 values (4 % 6 =
      // 4) stops the run, because the later steps find site k at a fixed distance, per_site * k.
      if (kept % per_site != 0)
        klib::input_error(qr.file_name(), rr.line_number(), name, "the previous site's components are incomplete");
      codes.push_back(code);
      out.sites.push_back(s);
    } else if (at + 1 != codes.end()) {
      // The code was met before but is not the latest one, so another site's lines stand between.
      klib::input_error(qr.file_name(), rr.line_number(), name, "the lines of a site must come together");
    }
    std::string comp = p.kind + " " + p.comp;
    const std::string want = expected_component(kept % per_site);
    if (comp != want)
      klib::input_error(qr.file_name(), rr.line_number(), comp, "expected the component " + want + " here");
    klib::check_capacity(kept + 1, sltn_capacity, "sltn", "values of one file");
    obs.push_back(p.value * factor);
    sigma.push_back(p.sigma * factor);
    klib::at1(slot, j) = kept + 1;
  }
  // The test inside the loop runs when another site begins, so the last site needs its own.
  if (obs.size() % static_cast<std::size_t>(per_site) != 0)
    klib::input_error(qr.file_name(), rr.line_number(), "", "the last site's components are incomplete");
  out.n = static_cast<int>(out.sites.size());
  if (!filter) {
    // Pass 1 filled obs merely to check the order and completeness of the components.
    obs.clear();
    return;
  }
  const int nv = static_cast<int>(obs.size());

  // Corrections per site, on its positions: type 41 the offsets, the pole
  // tide (the mean pole at the file's epoch) and the loads, type 43 the loads.
  if (t41) pmu_at_epoch(c.pole, out.itd, out.secd);
  SiteCorrections what;
  what.offsets = t41;
  what.pole_mode = t41 ? pole_tide_mode(c) : 0;
  if (what.pole_mode > 0) {
    std::array<double, 3> unused{};
    // The call is made once, with site 0, before any site is corrected, and the array it fills is
    // not used.
    mean_pole_corr(c.pole, 0, out.itd, out.secd, unused, 1.0, 1);
  }
  for (int k = 0; k < out.n; ++k)
    correct_site(c, side, out.sites[static_cast<std::size_t>(k)], &obs[static_cast<std::size_t>(per_site * k)], tyear,
                 out.itd, out.secd, call.span_t, what);

  // Covariance from the sigmas and the correlation lines.
  clear_cov(t.sltn, nv);
  // The factor applies to sigmas, so it is squared for variances and covariances: a factor of 2
  // multiplies them by 4.
  const double r2 = call.r_fac * call.r_fac;
  for (int p = 1; p <= nv; ++p) {
    double& v = t.sltn.cov[klib::packed_index(p, p)];
    v = klib::at1(sigma, p) * klib::at1(sigma, p) * r2;
    // Added to the variances alone. The covariances below are formed from the file's sigmas, so a
    // positive s_fac weakens the correlations. The small threshold treats a zero as not given.
    if (call.s_fac > 1e-20) v += call.s_fac;
  }
  long count = 0;
  klib::StacovCorrRules rules;
  rules.n = n;
  rules.width = 120;
  // Characters 6 to 12 are columns 7-13. The length is tested first because compare throws when
  // its start lies beyond the end of the string.
  auto antenna_line = [](std::string_view l) { return l.size() >= 13 && l.compare(6, 7, "ANTENNA") == 0; };
  if (t41) rules.ends = antenna_line;
  const klib::StacovCorrEnd end = klib::read_stacov_corr_block(rr, rules, [&](const klib::StacovCorr& cr) {
    ++count;
    const int sp = klib::at1(slot, cr.p1), sq = klib::at1(slot, cr.p2);
    if (t41 && cr.p1 > 3200)
      klib::write_free(std::cout, {" inside loop:", static_cast<int>(count), sp, sq, cr.p1, cr.p2, cr.r});
    // A correlation with a parameter that was not kept has no element in the covariance.
    if (sp == 0 || sq == 0) return;
    // A correlation of 0.5 between sigmas 0.002 and 0.004 gives 0.000004 with a factor of 1.
    // Dropped lines do not upset the numbering, as sp and sq are places in obs.
    t.sltn.cov[klib::packed_index_sym(sp, sq)] = cr.r * klib::at1(sigma, sp) * klib::at1(sigma, sq) * r2;
  });
  const bool antenna_lines = t41 && end.line && antenna_line(end.text);
  // The correlation reader has already taken the first antenna line from the file. Its text is
  // handed on here, as another getline would skip that site.
  if (antenna_lines) line = end.text;

  // Antenna corrections (type 41, bit value 8).
  if (side.with_antenna) {
    // Takes an east, north, up offset out of one site's X, Y and Z. A listed site without values
    // in this file is passed over. The step of 3 holds because antenna files are used for type 41
    // alone.
    auto apply = [&](int s, const std::array<double, 3>& d) {
      const int k = static_cast<int>(std::find(out.sites.begin(), out.sites.end(), s) - out.sites.begin());
      if (k >= out.n) return;
      M3 j{};
      ext_jac(t.sites, s, j, 2);
      rotate_sub(&obs[static_cast<std::size_t>(3 * k)], j, d, 1.0);
    };
    if (antenna_lines) {
      long lines = 0;
      std::map<std::string, long> given;  // the line of each code's antenna line
      // The body runs before the first read because the first antenna line is already in hand.
      do {
        cut(line, 120);
        if (klib::nblen(line) == 0) {
          // A blank line ends the antenna lines, unless more follow it:
          // their sites would keep their heights uncorrected.
          const long blank = rr.line_number();
          while (rr.getline(line) && klib::nblen(line) == 0) {
          }
          if (klib::nblen(line) > 0 && line.find("ANTENNA") != std::string::npos)
            klib::input_error(qr.file_name(), blank, "",
                              "a blank line stands among the antenna lines: they would end there, and line " +
                                  std::to_string(rr.line_number()) + " after it be passed over");
          break;
        }
        if (line.size() < 13 || line.compare(6, 7, "ANTENNA") != 0) {
          // An antenna line off its columns (a tab or a blank before its
          // code) would end the block and leave its site uncorrected.
          if (const std::size_t at = line.find("ANTENNA"); at != std::string::npos) {
            const std::size_t tab = line.find('\t');
            // Without a tab, find gives npos, the largest value, so tab < at is false and the
            // message about columns is chosen.
            klib::input_error(qr.file_name(), rr.line_number(), klib::visible(klib::trim_right(line)),
                              tab < at ? "a tab stands in column " + std::to_string(tab + 1) +
                                             " before the word ANTENNA, which an antenna line holds in columns 7-13: "
                                             "a tab moves every column after it"
                                       : "an antenna line holds the word ANTENNA in columns " +
                                             std::to_string(at + 1) + "-" + std::to_string(at + 7) +
                                             ", not in columns 7-13");
          }
          // A line of words that is no antenna line (its word ANTENNA
          // deleted) ends the lines, and its site keeps its heights: named.
          if (call.pass == 2)
            klib::passed_over(rr, klib::visible(klib::trim_right(line)),
                              "a line after the antenna lines holds no word ANTENNA in columns 7-13: the antenna "
                              "lines end before it");
          break;
        }
        klib::check_capacity(++lines, max_antenna_lines, "antenna lines (" + qr.file_name() + ")", "lines");
        std::string code;
        double h1 = 0.0, h2 = 0.0, h3 = 0.0;
        // The columns beside the three heights are blank: a height that
        // begins before its field or runs on past it has been cut.
        static const klib::Layout antenna_line("(1X,A4,12X,F9.4,2(2X,F10.4))",
                                               klib::SkippedColumns::blank_beside_numbers);
        const klib::In items[] = {klib::In(code), klib::In(h1), klib::In(h2), klib::In(h3)};
        const klib::ReadResult res = klib::read_rec(line, antenna_line, items);
        klib::refuse_not_finite(res, qr.file_name(), rr.line_number());
        if (!res.ok())
          klib::input_error(qr.file_name(), rr.line_number(), res.field, "an antenna line does not read: " + res.reason);
        for (const double h : {h1, h2, h3}) klib::checked_value(h, klib::Quantity::offset, rr, "an antenna offset");
        // A site's antenna line given twice would take its heights out twice.
        if (const auto [at, fresh] = given.emplace(code, rr.line_number()); !fresh)
          klib::input_error(qr.file_name(), rr.line_number(), klib::visible(klib::trim_right(line)),
                            "the antenna line of site code " + code + " is given twice, here and on line " +
                                std::to_string(at->second));
        const int s = find_first(t, code);
        if (s <= 0) {
          // The filter pass names a code typed in another case (the
          // residual pass reads the lines again).
          if (call.pass == 2) name_case_twin(t, qr.file_name(), rr.line_number(), code);
          // In a do-while loop this goes on to the condition, so the next line is still read.
          continue;
        }
        std::array<double, 3> d{};
        chk_anten(side.antenna, c.names.antenna, klib::at1(t.sites.name, s), tyear, d);
        // The file's line gives up, north and east, the reverse of d. Its heights are already in
        // the positions, so just the difference is applied: 0.10 up in the correction file against
        // 0.08 here moves the site down by 0.02.
        const std::array<double, 3> delta = {d[0] - h3, d[1] - h2, d[2] - h1};
        if (std::fabs(delta[0]) + std::fabs(delta[2]) > 1e-6) apply(s, delta);
      } while (rr.getline(line));
    } else {
      // With no antenna lines there is nothing to set against the correction file, and its values
      // are taken out in full.
      for (int k = 0; k < out.n; ++k) {
        const int s = out.sites[static_cast<std::size_t>(k)];
        std::array<double, 3> d{};
        chk_anten(side.antenna, c.names.antenna, klib::at1(t.sites.name, s), tyear, d);
        apply(s, d);
      }
    }
  }

  // Outlier screening (type 41).
  if (t41 && (c.optnbank(opt::otl_sigma) > 0 || c.optnbank(opt::otl_resi) > 0) && call.index >= 1 &&
      call.index <= static_cast<int>(c.outlier_status.size()) && klib::at1(c.outlier_status, call.index) >= 0) {
    int nsite = out.n, nvalues = nv, n_outl = 0;
    rm_outl(c.outliers, nsite, nvalues, tyear, out.sites, 1, 6, n_outl, call.pass);
    // The screening reports the sites left through nsite, and the list is cut to match so that its
    // length agrees with out.n.
    out.sites.resize(static_cast<std::size_t>(nsite));
    out.n = nsite;
    t.sltn.n_cov = static_cast<long long>(t.sltn.cov.size());
    // A file without outliers gets -1, which fails the test above and keeps it from being screened
    // again. One with outliers keeps their number and is screened at the next reading too.
    klib::at1(c.outlier_status, call.index) = n_outl > 0 ? n_outl : -1;
    // Three components for each outlier, so 2 of them add 6. Adding in pass 2 alone keeps the
    // residual pass, which reads the file again, from counting them twice.
    if (call.pass == 2) c.n_outliers += 3 * n_outl;
  }
}

}  // namespace

void rd_qob41(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out) { read_point(t, qr, call, out, 41); }
void rd_qob43(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out) { read_point(t, qr, call, out, 43); }

}  // namespace morvel
