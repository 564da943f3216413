#include "convert/talvex/prawl_conv.hpp"

#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

#include "convert/talvex/conv_common.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/ranges.hpp"
#include "lib/stacov.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace talvex {

namespace {

[[noreturn]] void open_fault(const std::string& name, const std::string& why, std::ostream& log) {
  klib::write_free(log, {"RD_PRAWL_DAT: error in reading file: ", name + (why.empty() ? "" : " (" + why + ")")});
  klib::stop("talvex: rd_prawl_dat ...");
}

struct Kept {
  int p = 0;          // input parameter number
  std::string code;   // site code
  bool vel = false;
  char comp = ' ';
  double value = 0.0, sigma = 0.0;
};

}  // namespace

int rd_prawl_dat(Run& run, std::ostream& out, std::ostream& log) {
  const int type = opt_type(run.fmtlib.in_opt);
  const int ps = type == 35 ? 6 : 3;
  const std::string& name = run.filelib.input;

  ExpandedInput in;
  std::string why;
  if (!in.open(name, "temp.prawl", why)) open_fault(name, why, log);
  std::ifstream is;
  why = klib::open_input(is, in.path());
  if (!why.empty()) open_fault(name, why, log);
  klib::RecordReader rr(is, name);

  std::string line;
  if (!rr.getline(line)) return 0;  // empty input: nothing written
  klib::StacovHead head;
  int year = 0, month = 0, day = 0;
  klib::read_stacov_head(line, head, rr.name(), rr.line_number());
  if (!klib::stacov_date(head.date, year, month, day)) {
    klib::write_free(log, {"700 error in reading file: ", name});
    return 0;
  }
  klib::check_capacity(head.count, max_params, "stacov parameter table", "parameter lines");

  // Parameter lines.
  std::vector<int> pos(static_cast<std::size_t>(head.count) + 1, 0);  // output position of each parameter
  std::vector<Kept> kept;
  run.sitn.names.clear();
  std::vector<int> site_of;  // site (from 1) of each kept value
  // Site codes in site order: a renamed site is still found by its code.
  std::vector<std::string> codes;
  std::vector<std::string> all_codes;  // every code of the file, dropped ones too
  for (int p = 1; p <= head.count; ++p) {
    if (!rr.getline(line)) klib::count_not_met(rr, p - 1, head.count, "parameter lines");
    klib::StacovParam sp;
    if (!klib::read_stacov_param(line, sp, rr.name(), rr.line_number()))
      klib::input_error(rr, klib::trim_right(line), "a parameter line that does not read");
    klib::check_stacov_param(sp, rr.name(), rr.line_number());
    if (klib::match_name(static_cast<int>(all_codes.size()), 4, all_codes, sp.code) == 0)
      all_codes.push_back(klib::pad(sp.code, 4).substr(0, 4));
    const bool vel = sp.kind == "VEL";
    if (type == 33 && vel) continue;
    if (type == 34 && sp.kind == "STA") continue;
    if (vel) {
      sp.value *= 0.001;
      sp.sigma *= 0.001;
    }
    if (!run.sitopt.drop.empty() && dropped(run.sitopt, 4, sp.code)) continue;
    int s = klib::match_name(static_cast<int>(codes.size()), 4, codes, sp.code);
    if (s == 0) {
      klib::check_capacity(static_cast<long long>(run.sitn.names.size()) + 1, max_sitn, "sitn", "site names");
      codes.push_back(klib::pad(sp.code, 4).substr(0, 4));
      run.sitn.names.push_back(codes.back() + "_GPS");
      s = static_cast<int>(run.sitn.names.size());
    }
    kept.push_back({p, sp.code, vel, sp.comp, sp.value, sp.sigma});
    site_of.push_back(s);
    pos[static_cast<std::size_t>(p)] = static_cast<int>(kept.size());
    if (!vel && sp.comp == 'Z' && type != 34) {
      const int k = rename_entry(run.sitopt, 4, sp.code);
      if (k != 0 && kept.size() >= 3) {
        const Rename& r = klib::at1(run.sitopt.renames, k);
        klib::at1(run.sitn.names, s) = r.new_name;
        const std::size_t n = kept.size();
        kept[n - 3].value += r.dx;
        kept[n - 2].value += r.dy;
        kept[n - 1].value += r.dz;
      }
    }
  }

  // The side lists' names that match no site code of the file are named
  // (both lists are applied on the code, the first 4 characters).
  meet_drops(run.sitopt, all_codes, 4, name, log);
  if (type != 34) meet_renames(run.sitopt, all_codes, 4, name, log);  // type 34 renames no site

  // Each site's values follow one another: X, Y, Z (then VX, VY, VZ).
  const int nsites = static_cast<int>(run.sitn.names.size());
  if (static_cast<int>(kept.size()) != ps * nsites) {
    klib::stop(" stacov file " + name + ": " + std::to_string(kept.size()) + " values kept for " +
               std::to_string(nsites) + " sites; each site needs " + std::to_string(ps));
  }
  static constexpr char xyz[3] = {'X', 'Y', 'Z'};
  for (int i = 1; i <= static_cast<int>(kept.size()); ++i) {
    const Kept& k = klib::at1(kept, i);
    const int site = (i - 1) / ps + 1;
    const int j = (i - 1) % ps;
    const bool want_vel = type == 34 || j >= 3;
    if (klib::at1(site_of, i) != site || k.vel != want_vel || k.comp != xyz[j % 3]) {
      klib::stop(" stacov file " + name + ": parameter " + std::to_string(k.p) + " (" + k.code + " " +
                 (k.vel ? "VEL " : "STA ") + k.comp + ") is not value " + std::to_string(j + 1) + " of site " +
                 std::string(klib::trim_right(klib::at1(run.sitn.names, site))) + "; a site's values must follow one another as " +
                 (type == 35 ? "X, Y, Z, VX, VY, VZ" : type == 34 ? "VX, VY, VZ" : "X, Y, Z"));
    }
  }
  if (nsites == 0) klib::stop(" No enough effective site!");

  // Covariance from sigmas and correlations.
  const int n = static_cast<int>(kept.size());
  std::vector<double> cov(klib::packed_size(n), 0.0);
  for (int i = 1; i <= n; ++i) cov[klib::packed_index(i, i)] = klib::at1(kept, i).sigma * klib::at1(kept, i).sigma;
  klib::StacovCorrRules rules;
  rules.n = head.count;
  rules.max_lines = max_stacov_corr_lines;
  rules.table = "of stacov correlation lines";
  const klib::StacovCorrEnd end = klib::read_stacov_corr_block(rr, rules, [&](const klib::StacovCorr& c) {
    const int u = pos[static_cast<std::size_t>(c.p1)], v = pos[static_cast<std::size_t>(c.p2)];
    if (u == 0 || v == 0) return;
    cov[klib::packed_index_sym(u, v)] = klib::at1(kept, u).sigma * c.r * klib::at1(kept, v).sigma;
  });
  // The correlations run to the end of the file: a line of another kind
  // ends them, and the lines after it are not read. A parameter line there
  // is one more than the first line announces (a line doubled, or added
  // without raising the count), and every correlation after it would be
  // lost: the run stops. Any other such line is named.
  if (end.line) {
    if (klib::count_arg(klib::words_before_comment(end.text)) == 7 && klib::word(end.text, 3).size() == 3 &&
        (klib::word(end.text, 3) == "STA" || klib::word(end.text, 3) == "VEL"))
      klib::input_error(rr.name(), end.line_no, klib::visible(klib::trim_right(end.text)),
                        "a parameter line after the " + std::to_string(head.count) +
                            " parameter lines the first line announces: it ends the correlations, and those after "
                            "it would not be read");
    long after = 0;
    std::string rest;
    while (rr.getline(rest))
      if (klib::count_arg(rest) > 0) ++after;
    log << klib::input_warning_text(rr.name(), end.line_no, klib::visible(klib::trim_right(end.text)),
                                    "a line of another kind ends the correlations: it and the " +
                                        std::to_string(after) + " line(s) with words after it are not read")
        << '\n';
  }

  std::ostringstream os;
  klib::write_qobs_epoch_ymdh(os, {year, month, day, 12, 0}, 0.0);
  klib::write_qobs_site_count(os, nsites, 0, 0, 15);
  for (const auto& s : run.sitn.names) klib::write_rec(os, "(a8)", {klib::pad(s, 8)});
  klib::write_qobs_obs_type(os, type, nsites, 0, 0, klib::QobsTypeLabel::padded30);
  for (int s = 1; s <= nsites; ++s) {
    const std::string nm = klib::pad(klib::at1(run.sitn.names, s), 8);
    auto v = [&](int j) { return klib::at1(kept, ps * (s - 1) + j).value; };
    if (type == 35)
      klib::write_rec(os, "(3(1X,F17.7,1X),3(1X,F9.5,1X),1X,A8)", {v(1), v(2), v(3), v(4), v(5), v(6), nm});
    else
      klib::write_rec(os, "(3(1X,F17.7,1X),1X,A8)", {v(1), v(2), v(3), nm});
  }
  klib::write_qobs_cov(os, type, n, cov);
  out << os.str();
  out.flush();
  return type;
}

}  // namespace talvex
