#include "convert/talvex/gamit_conv.hpp"

#include <algorithm>
#include <cctype>
#include <array>
#include <cmath>
#include <fstream>
#include <iostream>
#include <numbers>
#include <ostream>
#include <sstream>
#include <vector>

#include "convert/talvex/conv_common.hpp"
#include "lib/calendar.hpp"
#include "lib/datum.hpp"
#include "lib/drive.hpp"
#include "lib/hfile.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace talvex {

namespace {

constexpr const char* eop_names[3] = {"X-Pole__", "Y-Pole__", "UT1_____"};
constexpr const char* eop_terms[3] = {"X pole", "Y pole", "UT1"};

// Year, month, day, hour, minute and seconds of a keyword value.
// A value of more words stops the run naming the file and the line.
bool epoch_of(const std::string& value, std::string_view kind, std::array<int, 5>& itd, double& sec,
              std::string_view file, long line) {
  std::size_t got = 0;
  const klib::ReadResult r = klib::read_hfile_time(value, kind, itd, sec, file, line, &got);
  return r && got == 6;
}

struct EffSite {
  double lat = 0.0, lon = 0.0, rad = 0.0;
  std::string name;
  std::array<int, 3> r{};  // running numbers of latitude, longitude, radius
};


// A renamed site's shift, added to its position in X, Y, Z.
void shift_site(EffSite& s, const Rename& rn) {
  const bool negative = s.lon < 0.0;
  double x = 0, y = 0, z = 0;
  klib::sphxyz(s.lat, s.lon, s.rad, x, y, z, 1);
  x += rn.dx;
  y += rn.dy;
  z += rn.dz;
  klib::sphxyz(s.lat, s.lon, s.rad, x, y, z, 2);
  if (negative) s.lon -= 2.0 * std::numbers::pi;
}

// The lines of the h-file (a compressed file expanded first).
std::vector<std::string> read_hfile_lines(const std::string& name, std::ostream& log) {
  auto open_fault = [&](const std::string& why) {
    klib::write_free(log, {"RD_GAMITH: error in reading file: ", name + (why.empty() ? "" : " (" + why + ")")});
    klib::stop(" RD_GAMITH ...");
  };
  ExpandedInput in;
  std::string why;
  if (!in.open(name, "temp.gamit", why)) open_fault(why);
  std::vector<std::string> lines;
  std::ifstream is;
  why = klib::open_input(is, in.path());
  if (!why.empty()) open_fault(why);
  std::string l;
  while (std::getline(is, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (lines.empty()) klib::drop_bom(l);
    lines.push_back(std::move(l));
  }
  return lines;
}

// The chosen solution block: from its "track" line to the next one.
struct Block {
  std::vector<std::string> lines;
  long start = 0;  // line of the file (from 1) the block begins on
  std::string name;
  std::string file;
  // Line of the file (from 1) of line i (from 0) of the block.
  long file_line(std::size_t i) const { return start + static_cast<long>(i); }
};

Block choose_block(const std::vector<std::string>& lines, int want, const std::string& name) {
  const klib::HfileBlock pick = klib::hfile_pick_block(lines, want);
  Block b;
  b.start = pick.first;
  if (b.start == 0)
    klib::stop(" RD_GAMITH: " + name + " holds " + std::to_string(pick.count) + " \"track\" line" +
               (pick.count == 1 ? "" : "s") + "; solution block " + std::to_string(want) +
               " asked for by in_opt is not there");
  b.lines.assign(lines.begin() + (b.start - 1), lines.begin() + pick.last);
  b.name = name + " (block from line " + std::to_string(b.start) + ")";
  b.file = name;
  return b;
}

// Codes of the sites with estimated terms in the block's parameter list (the
// "Prefit" section from line index `from`), in the order of their first term.
std::vector<std::string> parameter_site_codes(const Block& b, std::size_t from) {
  std::vector<std::string> codes;
  const long prefit = klib::hfile_section(b.lines, from, "Prefit");
  if (prefit < 0) return codes;
  for (auto p = static_cast<std::size_t>(prefit) + 3; p < b.lines.size(); ++p) {
    klib::HfileParam hp;
    if (!klib::read_hfile_param(b.lines[p], hp, b.file, b.file_line(p))) break;
    if (hp.marker != '*' || klib::hfile_label(hp) != klib::HfileLabel::site) continue;
    if (std::find(codes.begin(), codes.end(), hp.part1) == codes.end()) codes.push_back(hp.part1);
  }
  return codes;
}

// The site lines after the "track" line: the site table (code + "_GPS" or
// the new name) of the sites with observations, not dropped. A block without
// site lines has as its sites those of its parameter list. `next` receives
// the first line after the site lines. False when the block ends inside the
// list.
bool read_site_table(const Block& b, const SitOpt& sitopt, std::vector<std::string>& table, std::size_t& next,
                     std::ostream& log) {
  std::vector<std::string> codes;
  std::size_t i = 1;
  for (int n = 0;; ++n, ++i) {
    if (i >= b.lines.size()) {
      klib::write_free(log, {" RD_GAMITH: " + b.name + " ends inside its site list; nothing converted"});
      return false;
    }
    int idx = 0, nobs = 0;
    std::string code;
    static const klib::Layout site_line("(i4,2x,a4,17x,i6)");
    const klib::In items[] = {klib::In(idx), klib::In(code), klib::In(nobs)};
    // A byte outside printable ASCII (a non-breaking space pasted for a
    // blank) would make a site line read as none, ending the list before
    // it and leaving its site and those after it out: the run stops.
    if (const std::size_t at = klib::unprintable_at(b.lines[i]);
        at != std::string::npos && std::isdigit(static_cast<unsigned char>(klib::word(b.lines[i], 1)[0])))
      klib::input_error(b.file, b.file_line(i), klib::visible(klib::trim_right(b.lines[i])),
                        klib::unprintable_text(b.lines[i], at) + " in a line of the block's site list");
    if (!klib::read_hfile_list_line(b.lines[i], site_line, items, b.file, b.file_line(i))) break;
    // A site line holds its number of observations: a blank field would
    // read as 0 and leave the site out.
    require_values(b.lines[i], {{28, 33, "number of observations"}}, b.file, b.file_line(i));
    if (n >= max_gamit_sites)
      klib::table_full("h-file site table", max_gamit_sites, "site lines (" + b.name + ")");
    if (nobs != 0) codes.push_back(klib::pad(code, 4));
  }
  next = i;
  if (i == 1) {
    codes = parameter_site_codes(b, next);
    klib::check_capacity(static_cast<long long>(codes.size()), max_gamit_sites, "h-file site table",
                         "sites (" + b.name + ")");
  }
  for (const std::string& code : codes) {
    if (!sitopt.drop.empty() && dropped(sitopt, 4, code)) continue;
    std::string nm = code + "_GPS";
    const int k = rename_entry(sitopt, 8, nm);
    if (k != 0) nm = klib::pad(klib::at1(sitopt.renames, k).new_name, 8);
    table.push_back(nm);
  }
  return true;
}

// The epoch: the orbit IC time, or the observation start when the block
// gives no IC time.
void read_epoch(const Block& b, std::array<int, 5>& itd, double& sec, std::ostream& log) {
  // A keyword line begins with a blank: one that a tab begins would be
  // passed over as no keyword line, and the epoch taken from another line
  // or not found.
  for (std::size_t i = 0; i < b.lines.size(); ++i) {
    const std::string_view l = b.lines[i];
    if (!l.starts_with('\t')) continue;
    const std::string_view head = l.substr(0, l.find(':'));
    for (const std::string_view key : {"Start", "ICs"})
      if (l.find(':') != std::string_view::npos && head.find(key) != std::string_view::npos)
        klib::input_error(b.file, b.file_line(i), klib::visible(klib::trim_right(l)),
                          "a tab stands in column 1 of the \"" + std::string(key) +
                              "\" line: a keyword line begins with a blank");
  }
  klib::DriveFile keys(b.lines, b.file, b.file_line(0));
  std::string val;
  if (klib::getcmd(keys, "Start", val, 1) <= 0 || !epoch_of(val, "Start time", itd, sec, b.file, b.file_line(keys.position() - 1)))
    klib::stop(" Can not get the observation time.");
  long line = b.file_line(keys.position() - 1);
  std::array<int, 5> ic{};
  double ics = 0.0;
  if (klib::getcmd(keys, "ICs", val, 1) > 0 && epoch_of(val, "ICs", ic, ics, b.file, b.file_line(keys.position() - 1))) {
    itd = ic;
    sec = ics;
    line = b.file_line(keys.position() - 1);
  } else {
    klib::write_free(log, {" Can not get the orbit IC time."});
  }
  // The epoch written, as a decimal year within the range of epochs.
  klib::checked_int(itd[0], 0, 9999, b.file, line, "the year of the epoch");
  klib::checked_int(itd[1], 1, 12, b.file, line, "the month of the epoch");
  double year = 0.0;
  klib::get_julday(itd, sec, year, 3);
  klib::checked_year(year, b.file, line, "the epoch");
}

// The estimated parameters of the "Prefit" section: unit factors, the
// sites' latitude, longitude and radius triples and the Earth-orientation
// terms.
struct Params {
  std::vector<double> factor;  // unit factor of each estimated parameter
  std::vector<EffSite> sites;  // sites in order of their first term
  std::array<int, 3> eop_r{};  // running number of X pole, Y pole, UT1
  std::array<double, 3> eop_v{};
  std::size_t end = 0;  // the line after the parameter lines
};

Params read_parameters(const Block& b, std::size_t from, const std::vector<std::string>& table, const SitOpt& sitopt) {
  const long prefit = klib::hfile_section(b.lines, from, "Prefit");
  if (prefit < 0) klib::stop(" RD_GAMITH: " + b.name + " has no \"Prefit\" section");
  Params pr;
  std::vector<int> table_eff(table.size() + 1, 0);  // effective site of a site-table entry, while its triple fills
  std::vector<int> table_rename(table.size() + 1, 0);
  std::array<long, 3> eop_line{};  // the line of each Earth-orientation term taken
  std::size_t p = static_cast<std::size_t>(prefit) + 3;
  for (int n = 0; p < b.lines.size(); ++p, ++n) {
    klib::HfileParam hp;
    if (!klib::read_hfile_param(b.lines[p], hp, b.file, b.file_line(p))) break;
    for (const double x : {hp.apriori, hp.adjust})
      klib::checked_value(x, klib::Quantity::coordinate, b.file, b.file_line(p),
                          "a value of parameter " + std::to_string(hp.number));
    if (n >= max_gamit_params)
      klib::table_full("h-file parameter table", max_gamit_params, "parameter lines (" + b.name + ")");
    if (hp.marker != '*') continue;
    pr.factor.push_back(1.0);
    const int r = static_cast<int>(pr.factor.size());
    const double v = hp.apriori + hp.adjust;
    const klib::HfileLabel label = klib::hfile_label(hp);
    if (label == klib::HfileLabel::x_pole || label == klib::HfileLabel::y_pole || label == klib::HfileLabel::ut1) {
      const int k = label == klib::HfileLabel::x_pole ? 0 : label == klib::HfileLabel::y_pole ? 1 : 2;
      const double f = k == 2 ? 15000.0 : 1000.0;
      // A repeated term replaces the earlier one; a line says so (a rate
      // whose label is written a column off reads as a second term).
      if (pr.eop_r[static_cast<std::size_t>(k)] != 0)
        std::cout << klib::input_warning_text(b.file, b.file_line(p), klib::trim_right(hp.part1 + hp.part2),
                                              "a second " + std::string(eop_terms[k]) +
                                                  " term replaces the one of line " +
                                                  std::to_string(eop_line[static_cast<std::size_t>(k)]))
                  << '\n';
      pr.eop_r[static_cast<std::size_t>(k)] = r;
      eop_line[static_cast<std::size_t>(k)] = b.file_line(p);
      pr.eop_v[static_cast<std::size_t>(k)] = v * f;
      klib::at1(pr.factor, r) = f;
      continue;
    }
    if (label != klib::HfileLabel::site) continue;
    std::string code = hp.part1;
    const int e = rename_entry(sitopt, 4, code);
    if (e != 0) code = klib::pad(klib::at1(sitopt.renames, e).new_name, 4).substr(0, 4);
    const int t = klib::match_name(static_cast<int>(table.size()), 4, table, code);
    if (t == 0) {
      // A label that reads as another kind's once in capitals (an Earth
      // orientation or satellite term with a letter typed in lower case,
      // "Y pOLE") would be taken for a site's and passed over: the run stops.
      {
        klib::HfileParam upper = hp;
        for (std::string* part : {&upper.part1, &upper.part2})
          for (char& ch : *part) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (klib::hfile_label(upper) != klib::HfileLabel::site)
          klib::input_error(b.file, b.file_line(p), klib::trim_right(hp.part1 + hp.part2),
                            "the parameter's label differs from '" + std::string(klib::trim_right(upper.part1 + upper.part2)) +
                                "' in the case of letters alone: labels are written in capitals, and the term would "
                                "be taken for a site's and passed over");
      }
      // A site of no site line (one without observations) is left out; one
      // whose code differs from a site line's in the case of letters alone
      // would leave that site without its terms: named.
      for (const std::string& nm : table)
        if (klib::case_folded(klib::pad(nm, 4).substr(0, 4)) == klib::case_folded(klib::pad(code, 4).substr(0, 4))) {
          std::cout << klib::case_twin_text(b.file, b.file_line(p), klib::pad(code, 4).substr(0, 4),
                                            klib::pad(nm, 4).substr(0, 4), "of the block's site lines") +
                           "; its term is passed over"
                    << '\n';
          break;
        }
      continue;
    }
    // A site's terms come as latitude, longitude, radius.
    int& eff = table_eff[static_cast<std::size_t>(t)];
    if (eff == 0 || klib::at1(pr.sites, eff).r[2] != 0) {
      pr.sites.push_back({});
      klib::at1(pr.sites, static_cast<int>(pr.sites.size())).name = klib::at1(table, t);
      eff = static_cast<int>(pr.sites.size());
      table_rename[static_cast<std::size_t>(t)] = e;
    }
    EffSite& s = klib::at1(pr.sites, eff);
    const int c = s.r[0] == 0 ? 1 : s.r[1] == 0 ? 2 : 3;
    if ((c == 3) != klib::hfile_radius(hp))
      klib::stop(" RD_GAMITH: " + b.name + " parameter " + std::to_string(hp.number) + " (" + hp.part1 + hp.part2 +
                 "): a site's terms must come as latitude, longitude and RADIUS");
    s.r[static_cast<std::size_t>(c - 1)] = r;
    if (c == 1) s.lat = v;
    if (c == 2) s.lon = v;
    if (c == 3) {
      s.rad = v * 1000.0;
      klib::at1(pr.factor, r) = 1000.0;
      const int re = table_rename[static_cast<std::size_t>(t)];
      if (re != 0) shift_site(s, klib::at1(sitopt.renames, re));
    }
  }
  pr.end = p;
  return pr;
}

// Covariance rows of every estimated parameter up to the last one kept, in
// output units, into the output places `slot` gives (0: left out).
std::vector<double> read_covariance(const Block& b, const Params& pr, const std::vector<int>& slot, int nout,
                                    std::ostream& log) {
  const long cov = klib::hfile_section(b.lines, pr.end, "Covariance");
  if (cov < 0) klib::stop(" RD_GAMITH: " + b.name + " has no \"Covariance\" section");
  std::string rest;
  for (std::size_t k = static_cast<std::size_t>(cov) + 1; k < b.lines.size(); ++k) rest += b.lines[k] + '\n';
  std::istringstream rs(rest);
  klib::RecordReader rr(rs, b.file);
  const int nest = static_cast<int>(pr.factor.size());
  std::vector<double> c(klib::packed_size(nout), 0.0);
  std::vector<double> row(static_cast<std::size_t>(nest));
  int last_kept = 0;
  for (int r = 1; r <= nest; ++r)
    if (slot[static_cast<std::size_t>(r)] != 0) last_kept = r;
  const long first_row_line = b.file_line(static_cast<std::size_t>(cov) + 1);
  for (int j = 1; j <= last_kept; ++j) {
    const klib::ReadResult res = klib::read_hfile_cov_row(rr, j, row, b.file, first_row_line);
    if (!res) {
      klib::write_free(log, {" Corrupted covariance matrix at", j - 1, " of", nest});
      klib::hfile_cov_fault(rr, res, j, b.file, first_row_line);
    }
    const int sj = slot[static_cast<std::size_t>(j)];
    if (sj == 0) continue;
    for (int k = 1; k <= j; ++k) {
      const int sk = slot[static_cast<std::size_t>(k)];
      if (sk == 0) continue;
      c[klib::packed_index_sym(sj, sk)] = row[static_cast<std::size_t>(k - 1)] * klib::at1(pr.factor, j) * klib::at1(pr.factor, k);
    }
  }
  return c;
}

}  // namespace

int gamit_block_number(std::string_view opt) {
  const std::string_view o = opt.substr(0, std::min<std::size_t>(8, opt.size()));
  if (o == "tight_fr") return 1;
  if (o == "tight_fi") return 2;
  if (o == "loose_fr") return 3;
  return klib::hfile_default_block;
}

int rd_gamith(Run& run, std::ostream& out, std::ostream& log) {
  klib::write_free(log, {" Begining to extract site adjusts from h-files ...."});
  const int type = 31;
  const std::string& name = run.filelib.input;
  const Block block = choose_block(read_hfile_lines(name, log), gamit_block_number(run.fmtlib.in_opt), name);

  run.sitn.names.clear();
  std::vector<std::string> table;
  std::size_t next = 0;
  if (!read_site_table(block, run.sitopt, table, next, log)) return 0;
  std::array<int, 5> itd{};
  double sec = 0.0;
  read_epoch(block, itd, sec, log);
  const Params pr = read_parameters(block, next, table, run.sitopt);

  // Sites whose triple is incomplete, earlier lines of a repeated
  // Earth-orientation term, rates and terms of sites not in the site table
  // keep slot 0: they are left out.
  std::vector<EffSite> done;
  for (const auto& s : pr.sites)
    if (s.r[2] != 0) done.push_back(s);
  const int ns = static_cast<int>(done.size());
  if (ns == 0) klib::stop(" RD_GAMITH: " + block.name + ": no site with latitude, longitude and radius");
  klib::check_capacity(ns + 3, max_sitn, "sitn", "site names");
  std::vector<int> slot(pr.factor.size() + 1, 0);
  for (int s = 1; s <= ns; ++s)
    for (int c = 1; c <= 3; ++c)
      slot[static_cast<std::size_t>(klib::at1(done, s).r[static_cast<std::size_t>(c - 1)])] = 3 * (s - 1) + c;
  int npmu = 0;
  std::vector<int> eop_kinds;
  for (int k = 0; k < 3; ++k)
    if (pr.eop_r[static_cast<std::size_t>(k)] != 0) {
      ++npmu;
      eop_kinds.push_back(k);
      slot[static_cast<std::size_t>(pr.eop_r[static_cast<std::size_t>(k)])] = 3 * ns + npmu;
    }
  const int nout = 3 * ns + npmu;
  const std::vector<double> c = read_covariance(block, pr, slot, nout, log);

  std::ostringstream os;
  klib::write_qobs_epoch_ymdh(os, itd, sec);
  klib::write_qobs_site_count(os, ns, npmu, 0);
  for (const auto& s : done) {
    run.sitn.names.push_back(s.name);
    klib::write_rec(os, "(a8)", {klib::pad(s.name, 8)});
  }
  for (int k : eop_kinds) klib::write_rec(os, "(a8)", {eop_names[k]});
  klib::write_qobs_obs_type(os, type, ns, npmu, 0, klib::QobsTypeLabel::spaced);
  for (const auto& s : done)
    klib::write_rec(os, "(2(1X,F23.16,1X),1X,F23.13,2X,A8)", {s.lat, s.lon, s.rad, klib::pad(s.name, 8)});
  for (int k : eop_kinds)
    klib::write_rec(os, "(1X,F23.12,2X,A8)", {pr.eop_v[static_cast<std::size_t>(k)], eop_names[k]});
  klib::write_qobs_cov(os, type, nout, c);
  out << os.str();
  out.flush();
  return type;
}

}  // namespace talvex
