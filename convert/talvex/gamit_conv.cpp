#include "convert/talvex/gamit_conv.hpp"

#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <ostream>
#include <sstream>
#include <vector>

#include "convert/talvex/conv_common.hpp"
#include "lib/datum.hpp"
#include "lib/drive.hpp"
#include "lib/hfile.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace talvex {

namespace {

constexpr const char* eop_names[3] = {"X-Pole__", "Y-Pole__", "UT1_____"};

// First line from `from` (index) holding key before its first ":" (or
// anywhere when it has none); -1 when none does.
long find_section(const std::vector<std::string>& lines, std::size_t from, std::string_view key) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    const auto colon = lines[i].find(':');
    const std::string_view head = std::string_view(lines[i]).substr(0, colon);
    if (head.find(key) != std::string_view::npos) return static_cast<long>(i);
  }
  return -1;
}

// Year, month, day, hour, minute and seconds of a keyword value.
bool epoch_of(const std::string& value, std::array<int, 5>& itd, double& sec) {
  std::size_t got = 0;
  const klib::ReadResult r = klib::read_free(
      value, {klib::In(itd[0]), klib::In(itd[1]), klib::In(itd[2]), klib::In(itd[3]), klib::In(itd[4]), klib::In(sec)},
      &got);
  return r && got == 6;
}

struct EffSite {
  double lat = 0.0, lon = 0.0, rad = 0.0;
  std::string name;
  std::array<int, 3> r{};  // running numbers of latitude, longitude, radius
};

}  // namespace

int gamit_block_number(std::string_view opt) {
  const std::string_view o = opt.substr(0, std::min<std::size_t>(8, opt.size()));
  if (o == "tight_fr") return 1;
  if (o == "tight_fi") return 2;
  if (o == "loose_fr") return 3;
  return 4;
}

int rd_gamith(Run& run, std::ostream& out, std::ostream& log) {
  klib::write_free(log, {" Begining to extract site adjusts from h-files ...."});
  const int type = 31;
  const int want = gamit_block_number(run.fmtlib.in_opt);
  const std::string& name = run.filelib.input;
  auto open_fault = [&](const std::string& why) {
    klib::write_free(log, {"RD_GAMITH: error in reading file: ", name + (why.empty() ? "" : " (" + why + ")")});
    klib::stop(" RD_GAMITH ...");
  };

  ExpandedInput in;
  std::string why;
  if (!in.open(name, "temp.gamit", why)) open_fault(why);
  std::vector<std::string> lines;
  {
    std::ifstream is;
    why = klib::open_input(is, in.path());
    if (!why.empty()) open_fault(why);
    std::string l;
    while (std::getline(is, l)) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines.push_back(std::move(l));
    }
  }

  // The chosen block: from its "track" line to the next one.
  const std::vector<long> tracks = klib::hfile_track_lines(lines);
  long start = 0;
  const int seen = std::min<int>(4, static_cast<int>(tracks.size()));
  if (want <= seen) {
    start = klib::at1(tracks, want);
  } else if (want == 3 && seen >= 1) {
    start = tracks.front();
  } else if (want == 4 && seen >= 1) {
    start = klib::at1(tracks, seen);
  } else {
    klib::stop(" RD_GAMITH: " + name + " holds " + std::to_string(tracks.size()) + " \"track\" line" +
               (tracks.size() == 1 ? "" : "s") + "; solution block " + std::to_string(want) + " asked for by in_opt " +
               "is not there");
  }
  long end = static_cast<long>(lines.size());
  for (long t : tracks)
    if (t > start) {
      end = t - 1;
      break;
    }
  const std::vector<std::string> block(lines.begin() + (start - 1), lines.begin() + end);
  const std::string block_name = name + " (block from line " + std::to_string(start) + ")";

  // Site lines after the "track" line.
  run.sitn.names.clear();
  std::vector<std::string> table;  // site table: code + "_GPS" or the new name
  std::size_t i = 1;
  for (int n = 0;; ++n, ++i) {
    if (i >= block.size()) {
      klib::write_free(log, {" RD_GAMITH: " + block_name + " ends inside its site list; nothing converted"});
      return 0;
    }
    int idx = 0, nobs = 0;
    std::string code;
    if (!klib::read_rec(block[i], "(i4,2x,a4,17x,i6)", {klib::In(idx), klib::In(code), klib::In(nobs)})) break;
    if (n >= max_gamit_sites)
      klib::table_full("h-file site table", max_gamit_sites, "site lines (" + block_name + ")");
    if (nobs == 0) continue;
    code = klib::pad(code, 4);
    if (!run.sitopt.drop.empty() && dropped(run.sitopt, 4, code)) continue;
    std::string nm = code + "_GPS";
    const int k = rename_entry(run.sitopt, 8, nm);
    if (k != 0) nm = klib::pad(klib::at1(run.sitopt.renames, k).new_name, 8);
    table.push_back(nm);
  }

  // Satellite lines (not used), observation start and orbit epoch.
  klib::DriveFile keys(block);
  std::string val;
  std::array<int, 5> itd{};
  double sec = 0.0;
  if (klib::getcmd(keys, "Start", val, 1) <= 0 || !epoch_of(val, itd, sec))
    klib::stop(" Can not get the observation time.");
  {
    std::array<int, 5> ic{};
    double ics = 0.0;
    if (klib::getcmd(keys, "ICs", val, 1) > 0 && epoch_of(val, ic, ics)) {
      itd = ic;
      sec = ics;
    } else {
      klib::write_free(log, {" Can not get the orbit IC time."});
    }
  }

  // Parameter lines.
  const long prefit = find_section(block, i, "Prefit");
  if (prefit < 0) klib::stop(" RD_GAMITH: " + block_name + " has no \"Prefit\" section");
  std::vector<double> factor;        // unit factor of each estimated parameter
  std::vector<int> slot;             // its place in the output (0: left out), filled below
  std::vector<int> site_of;          // effective site (from 1) of a site term; 0 none
  std::vector<int> comp_of;          // 1 latitude, 2 longitude, 3 radius
  std::array<int, 3> eop_r{};        // running number of X pole, Y pole, UT1
  std::array<double, 3> eop_v{};
  std::vector<EffSite> sites;
  std::vector<int> table_eff(table.size() + 1, 0);  // effective site of a site-table entry, while its triple fills
  std::vector<int> table_rename(table.size() + 1, 0);
  int junk = 0;
  std::size_t p = static_cast<std::size_t>(prefit) + 3;
  for (int n = 0; p < block.size(); ++p, ++n) {
    klib::HfileParam hp;
    if (!klib::read_hfile_param(block[p], hp)) break;
    if (n >= max_gamit_params)
      klib::table_full("h-file parameter table", max_gamit_params, "parameter lines (" + block_name + ")");
    if (hp.marker != '*') continue;
    factor.push_back(1.0);
    site_of.push_back(0);
    comp_of.push_back(0);
    const int r = static_cast<int>(factor.size());
    const double v = hp.apriori + hp.adjust;
    const klib::HfileLabel label = klib::hfile_label(hp);
    if (label == klib::HfileLabel::x_pole || label == klib::HfileLabel::y_pole || label == klib::HfileLabel::ut1) {
      const int k = label == klib::HfileLabel::x_pole ? 0 : label == klib::HfileLabel::y_pole ? 1 : 2;
      const double f = k == 2 ? 15000.0 : 1000.0;
      eop_r[static_cast<std::size_t>(k)] = r;  // a repeated term replaces the earlier one
      eop_v[static_cast<std::size_t>(k)] = v * f;
      klib::at1(factor, r) = f;
      continue;
    }
    if (label != klib::HfileLabel::site) {
      ++junk;
      continue;
    }
    std::string code = hp.part1;
    const int e = rename_entry(run.sitopt, 4, code);
    if (e != 0) code = klib::pad(klib::at1(run.sitopt.renames, e).new_name, 4).substr(0, 4);
    const int t = klib::match_name(static_cast<int>(table.size()), 4, table, code);
    if (t == 0) {
      ++junk;
      continue;
    }
    // A site's terms come as latitude, longitude, radius.
    int& eff = table_eff[static_cast<std::size_t>(t)];
    if (eff == 0 || klib::at1(sites, eff).r[2] != 0) {
      sites.push_back({});
      klib::at1(sites, static_cast<int>(sites.size())).name = klib::at1(table, t);
      eff = static_cast<int>(sites.size());
      table_rename[static_cast<std::size_t>(t)] = e;
    }
    EffSite& s = klib::at1(sites, eff);
    const int c = s.r[0] == 0 ? 1 : s.r[1] == 0 ? 2 : 3;
    if ((c == 3) != klib::hfile_radius(hp))
      klib::stop(" RD_GAMITH: " + block_name + " parameter " + std::to_string(hp.number) + " (" + hp.part1 +
                 hp.part2 + "): a site's terms must come as latitude, longitude and RADIUS");
    s.r[static_cast<std::size_t>(c - 1)] = r;
    klib::at1(site_of, r) = eff;
    klib::at1(comp_of, r) = c;
    if (c == 1) s.lat = v;
    if (c == 2) s.lon = v;
    if (c == 3) {
      s.rad = v * 1000.0;
      klib::at1(factor, r) = 1000.0;
      const int re = table_rename[static_cast<std::size_t>(t)];
      if (re != 0) {
        const Rename& rn = klib::at1(run.sitopt.renames, re);
        const bool negative = s.lon < 0.0;
        double x = 0, y = 0, z = 0;
        klib::sphxyz(s.lat, s.lon, s.rad, x, y, z, 1);
        x += rn.dx;
        y += rn.dy;
        z += rn.dz;
        klib::sphxyz(s.lat, s.lon, s.rad, x, y, z, 2);
        if (negative) s.lon -= 2.0 * std::numbers::pi;
      }
    }
  }
  const int nest = static_cast<int>(factor.size());
  // Sites whose triple is incomplete are left out.
  std::vector<EffSite> done;
  for (const auto& s : sites) {
    if (s.r[2] != 0) done.push_back(s);
    else
      for (int r : s.r)
        if (r != 0) ++junk;
  }
  const int ns = static_cast<int>(done.size());
  if (ns == 0) klib::stop(" RD_GAMITH: " + block_name + ": no site with latitude, longitude and radius");
  klib::check_capacity(ns + 3, max_sitn, "sitn", "site names");
  slot.assign(static_cast<std::size_t>(nest) + 1, 0);
  for (int s = 1; s <= ns; ++s)
    for (int c = 1; c <= 3; ++c) slot[static_cast<std::size_t>(klib::at1(done, s).r[static_cast<std::size_t>(c - 1)])] = 3 * (s - 1) + c;
  int npmu = 0;
  std::vector<int> eop_kinds;
  for (int k = 0; k < 3; ++k)
    if (eop_r[static_cast<std::size_t>(k)] != 0) {
      ++npmu;
      eop_kinds.push_back(k);
      slot[static_cast<std::size_t>(eop_r[static_cast<std::size_t>(k)])] = 3 * ns + npmu;
    }
  // Earlier lines of a repeated Earth-orientation term, rates and terms of
  // sites not in the site table keep slot 0: they are left out.
  const int nout = 3 * ns + npmu;
  (void)junk;

  // Covariance rows of every estimated parameter, in output units.
  const long cov = find_section(block, p, "Covariance");
  if (cov < 0) klib::stop(" RD_GAMITH: " + block_name + " has no \"Covariance\" section");
  std::string rest;
  for (std::size_t k = static_cast<std::size_t>(cov) + 1; k < block.size(); ++k) rest += block[k] + '\n';
  std::istringstream rs(rest);
  klib::RecordReader rr(rs, name + " (covariance from line " + std::to_string(start + cov + 1) + ")");
  std::vector<double> c(klib::packed_size(nout), 0.0);
  std::vector<double> row(static_cast<std::size_t>(nest));
  int last_kept = 0;
  for (int r = 1; r <= nest; ++r)
    if (slot[static_cast<std::size_t>(r)] != 0) last_kept = r;
  for (int j = 1; j <= last_kept; ++j) {
    const klib::ReadResult res = klib::read_hfile_cov_row(rr, j, row);
    if (!res) {
      klib::write_free(log, {" Corrupted covariance matrix at", j - 1, " of", nest});
      klib::input_error(rr, res);
    }
    const int sj = slot[static_cast<std::size_t>(j)];
    if (sj == 0) continue;
    for (int k = 1; k <= j; ++k) {
      const int sk = slot[static_cast<std::size_t>(k)];
      if (sk == 0) continue;
      c[klib::packed_index_sym(sj, sk)] = row[static_cast<std::size_t>(k - 1)] * klib::at1(factor, j) * klib::at1(factor, k);
    }
  }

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
    klib::write_rec(os, "(1X,F23.12,2X,A8)", {eop_v[static_cast<std::size_t>(k)], eop_names[k]});
  klib::write_qobs_cov(os, type, nout, c);
  out << os.str();
  out.flush();
  return type;
}

}  // namespace talvex
