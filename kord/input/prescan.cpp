#include "kord/input/prescan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "kord/filter/fnd_fix.hpp"
#include "kord/input/events.hpp"
#include "kord/input/rd_qobs.hpp"
#include "kord/input/sidelists.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"

namespace kord {

namespace {

// The pre-scan's site and parameter counts stop the run with their own
// messages, the count following in free format.
[[noreturn]] void count_overflow(const char* msg, int value) { klib::stop(klib::format_free({msg, value})); }

// An input-list line the pre-scan cannot use: the one input-error form, then
// the list's own stop text.
[[noreturn]] void list_fault(const std::string& file, long line, std::string_view field, std::string_view why) {
  klib::stop(klib::input_error_text(file, line, field, why) + "\nCan not read list file");
}

// A sub-file's scale factor multiplies its standard deviations: only a
// positive finite factor gives a covariance.
bool usable_scale_factor(double r_fac) { return std::isfinite(r_fac) && r_fac > 0.0; }

void open_scratch(Run& run) { klib::open_scratch_file(run.scratch.s, "kord"); }

// The counts of a pass that the numbering finds and the report and the
// capacity checks use.
struct PassCounts {
  int n = 0;   // listed sites
  int nq = 0;  // earthquake entries
  int np = 0;  // postseismic entries
  int implicit_jump = 0, implicit_rate = 0;  // implicitly solved jump and rate components
  int n_eff_cos = 0;                         // effective coseismic entries
  int nphs = 0, nses = 0;                    // phase-centre and seasonal groups
  int npar = 0;                              // parameters of the pass, effective or not
  int nall() const { return n + nq + np; }
};

// 1. Clears the index tables, the site markers, the epochs and the groups of
// the pass.
void reset_pass(Run& run, int nall) {
  auto& live = run.live;
  auto& idxpr = run.idxpr;
  for (int s = 1; s <= nall; ++s) {
    idxpr.marker(s) = 0;
    live.eff(s) = 0;
    klib::at1(run.r_t.epoch, s) = run.scode.rtime;
  }
  live.idx.fill(0);
  live.eff_site.fill(0);
  live.eff_num.fill(0);
  run.addp.n_net = run.iomod(io::net_adj);
  run.bad_sig.v.fill(9.9e16);
  run.phsc1.n_group = 0;
  run.phsc1.group.fill(0);
  run.seasonal.n_group = 0;
  run.seasonal.group.fill(0);
}

// 2. Marks the abandoned sites of the abandoned-site list; returns their number.
int mark_abandoned(Run& run, int pass) {
  auto& idxpr = run.idxpr;
  int removed = 0;
  if (run.iomod(io::abandon) > 0) {
    // A site word that names no listed site is named in the report once,
    // at the first pass.
    std::ostream* const report[] = {pass == 1 && run.iomod(io::output) != 0 ? &run.files.output.s : nullptr};
    const Notes notes(report);
    removed = get_unuse(run.tdel, run.bad_sig, listed_sites(run), run.files.abandon.s, run.files.abandon.name,
                        std::span<int>(idxpr.col.data(), static_cast<std::size_t>(max_sites)), notes);
    if (pass == 1) klib::write_free(std::cout, {" ", removed, " sites have been removed!"});
  }
  return removed;
}

// 3. Reads the sub-file lines of the input list into subf; returns the list
// line number of each. A line after the sub-file lines the count announces
// is named at the first pass, on the screen and in the report.
std::vector<long> read_subfile_lines(Run& run, int pass) {
  auto& lf = run.files.in_list;
  lf.s.clear();
  lf.s.seekg(0);
  klib::RecordReader rr(lf.s, lf.name);
  int nlisted = 0;
  if (const klib::ReadResult r = rr.read_free({klib::In(nlisted)}); !r.ok())
    list_fault(lf.name, rr.line_number(), r.field, "no site count");
  std::string line;
  for (int i = 0; i < nlisted; ++i)
    if (!rr.getline(line)) list_fault(lf.name, rr.line_number(), "", "end of file among the site lines");
  int nsub = 0;
  if (const klib::ReadResult r = rr.read_free({klib::In(nsub)}); !r.ok())
    list_fault(lf.name, rr.line_number(), r.field, "no sub-file count");
  klib::check_capacity(nsub, max_subfiles, "subf", "sub-file lines");
  auto& subf = run.subf;
  subf.t_first = subf.t_last = 0.0;
  subf.line.assign(static_cast<std::size_t>(std::max(nsub, 0)), std::string());
  subf.n = std::max(nsub, 0);
  std::vector<long> subf_line_no(static_cast<std::size_t>(subf.n), 0);
  for (int i = 0; i < subf.n; ++i) {
    if (!rr.getline(line)) {
      klib::write_rec(std::cout, "(a)", {line});
      list_fault(lf.name, rr.line_number(), "", "end of file among the sub-file lines");
    }
    // Every line is checked here, before any sub-file is read.
    subfile_words(line, lf.name, rr.line_number());
    subf.line[static_cast<std::size_t>(i)] = line;
    subf_line_no[static_cast<std::size_t>(i)] = rr.line_number();
  }
  if (pass == 1) {
    std::ostream* const notes[] = {&std::cout, run.iomod(io::output) != 0 ? &run.files.output.s : nullptr};
    klib::lines_after_count(rr, subf.n, "sub-file lines", notes);
  }
  subf.line_no = subf_line_no;
  return subf_line_no;
}

// 4. The sub-files of the pass in processing order: all of them, last first
// when filtering backward; only sub-file `pass` in the separate mode.
std::vector<int> processing_order(int nsub, bool backward, bool separate, int pass) {
  std::vector<int> order;
  for (int i = 1; i <= nsub; ++i) order.push_back(backward ? nsub + 1 - i : i);
  if (separate) {
    std::vector<int> one;
    if (pass >= 1 && pass <= nsub) one.push_back(pass);
    order = one;
  }
  return order;
}

// The state holds a site from the first block that shows it to the end of
// the pass, and moves it at every step by its terms: an earthquake entry of
// a site is effective where a step crosses the earthquake with the site in
// the state, a decay entry where a step with the site in the state ends
// after the event (backward: starts after it), whether or not a block shows
// the site after the event. The smoother's backward sweep carries every
// site over the whole span of the sub-files: there both directions count.
void mark_crossed_events(Run& run, const PassCounts& pc, const EventTables& events,
                         const std::vector<double>& shown_from, const std::vector<double>& shown_to, double t_start,
                         double t_end) {
  auto& idxpr = run.idxpr;
  const int n = pc.n, nq = pc.nq, np = pc.np;
  if (nq <= 0 && np <= 0) return;
  const bool backward = run.iomod(io::filtering) == 2;
  const bool smoother = !backward && run.iomod.resolution() == Resolution::smoother;
  for (int s = 1; s <= n; ++s) {
    if (idxpr.marker(s) <= 0) continue;
    const double from = klib::at1(shown_from, s), to = klib::at1(shown_to, s);
    // Forward: from the site's first block to the end of the pass;
    // backward: from its last block back to the start of the pass.
    const auto mark = [&](int dir, double epoch, double ref) {
      if (std::abs(epoch - ref) < 0.0001) return;
      if (nq > 0) {
        int count = 0;
        double dtq = 0.0;
        MatchList ent{};
        chk_qk_list(events, s, epoch, ref, count, dtq, ent, dir);
        for (int m = 0; m < count; ++m) idxpr.marker(n + ent[static_cast<std::size_t>(m)]) += 1;
      }
      if (np > 0) {
        int count = 0, dtype = 0;
        MatchValues d1{}, d0{}, tau{}, tc{};
        MatchList ent{};
        chk_pst_lst(events, s, epoch, ref, count, d1, d0, tau, tc, ent, dir, dtype);
        for (int m = 0; m < count; ++m) idxpr.marker(n + nq + ent[static_cast<std::size_t>(m)]) += 1;
      }
    };
    if (!backward) mark(1, t_end, from);
    if (backward || smoother) mark(2, t_start, to);
  }
}

// 5. Opens the sub-files in order, learns their epochs and sites and marks
// the sites, event entries and side-list entries they use.
void scan_subfiles(Run& run, const PassCounts& pc, const std::vector<int>& order,
                   const std::vector<long>& subf_line_no, int& removed) {
  auto& idxpr = run.idxpr;
  auto& subf = run.subf;
  const auto& lf = run.files.in_list;
  const int n = pc.n, nall = pc.nall();
  const bool separate = run.iomod(io::soluti) == 2;
  // The earliest and latest epochs of the blocks that show each site, and
  // of the pass's sub-files.
  std::vector<double> shown_from(static_cast<std::size_t>(n), 0.0), shown_to(static_cast<std::size_t>(n), 0.0);
  double pass_from = 0.0, pass_to = 0.0;
  bool any = false;
  const auto span = [&](double t) {
    pass_from = any ? std::min(pass_from, t) : t;
    pass_to = any ? std::max(pass_to, t) : t;
    any = true;
  };
  for (std::size_t o = 0; o < order.size(); ++o) {
    const int isub = order[o];
    std::string name;
    double r_fac = 1.0;
    const long line_no = klib::at1(subf_line_no, isub);
    if (!subfile_line(subfile_words(klib::at1(subf.line, isub), lf.name, line_no), name, r_fac)) {
      list_fault(lf.name, klib::at1(subf_line_no, isub), klib::at1(subf.line, isub),
                 "the scale factor after the sub-file name is not a number");
    }
    if (!usable_scale_factor(r_fac)) {
      list_fault(lf.name, klib::at1(subf_line_no, isub), klib::at1(subf.line, isub),
                 "the scale factor after the sub-file name is not a positive finite number");
    }
    if (name.size() > max_subfile_name) {
      list_fault(lf.name, klib::at1(subf_line_no, isub), name,
                 "a sub-file name is longer than " + std::to_string(max_subfile_name) + " characters");
    }
    // A compressed sub-file is read through an expanded copy of a unique name,
    // removed when this sub-file is done or the run stops, so that no file of
    // the user is overwritten or deleted.
    klib::SubfileInput sub(compressed_copy);
    if (!sub.open(name)) {
      std::cout << klib::input_error_text(lf.name, line_no, name, "the sub-file cannot be opened") << '\n';
      klib::write_free(std::cout, {isub, " ", name});
      klib::write_free(std::cout, {name + ": " + sub.fault()});
      klib::stop("Can not open sub-file");
    }
    std::istream& is = sub.stream();
    klib::QobsReader qr(is, name);
    const klib::QobsEpoch ep = qr.read_epoch();
    const double epoch = ep.year;
    if (separate) {
      const auto& t = run.tdel;
      for (int k = 0; k < t.n; ++k) {
        const int s = t.site[static_cast<std::size_t>(k)];
        if (s < 1 || s > nall) continue;
        if (t.t1[k] - 0.00001 <= epoch && epoch <= t.t2[k] + 0.00001 && idxpr.marker(s) >= 0) {
          idxpr.marker(s) = -s;
          ++removed;
        }
      }
    }
    qr.read_site_block();
    const klib::QobsTypeLine head = qr.read_type_line();
    if (head.type <= 30) span(epoch);
    if (head.type > 30) {
      double dt = 0.0;
      int ns = head.c;
      std::vector<int> sites;
      std::array<int, 5> itd = ep.itd;
      rd_qobs(run, qr, head, dt, ns, sites, r_fac, 1, 0.0, itd, ep.secd, 0.0);
      const double tb = dt + run.scode.rtime;
      span(tb);
      if (o == 0) subf.t_first = tb;
      if (o + 1 == order.size()) subf.t_last = tb;
      const int nsite_entries = head.c * klib::qobs_names_per_entry(head.type);
      for (int k = 0; k < nsite_entries && k < static_cast<int>(sites.size()); ++k) {
        const int s = sites[static_cast<std::size_t>(k)];
        if (s <= 0 || idxpr.marker(s) < 0) continue;
        // Its marker tells whether it was shown, not its epoch: a block may
        // lie at the reference epoch. The events it crosses are marked once
        // the spans of every site are known (mark_crossed_events).
        const bool shown = idxpr.marker(s) > 0;
        if (s <= n) {
          double& from = klib::at1(shown_from, s);
          double& to = klib::at1(shown_to, s);
          from = shown ? std::min(from, tb) : tb;
          to = shown ? std::max(to, tb) : tb;
        }
        idxpr.marker(s) = 1;
        klib::at1(run.r_t.epoch, s) = tb;
        if (run.phsc1.n_entry > 0 && run.iomod(io::soluti) < 2) chk_phs_lst(run.phsc1, run.phsc2, s, tb);
        if (run.seasonal.n_entry > 0) chk_ses_lst(run.seasonal, s);
      }
    }
    sub.close();
  }
  if (any) mark_crossed_events(run, pc, event_tables(run), shown_from, shown_to, pass_from, pass_to);
}

// 6. Numbers the state parameters of the pass: listed sites, event entries,
// side-list groups and network parameters; orders the effective
// internal-constraint sites.
void number_parameters(Run& run, PassCounts& pc) {
  auto& live = run.live;
  auto& idxpr = run.idxpr;
  const int n = pc.n, nq = pc.nq, np = pc.np, nall = pc.nall();
  int next = 0;  // running state index
  int ne = 0;    // running effective number
  int pseudo = nall;  // last site-table row in use
  auto take_eff = [&](int s) {
    ++ne;
    live.eff(s) = ne;
    klib::at1(live.eff_site, ne) = s;
  };
  for (int s = 1; s <= n; ++s) {
    if (idxpr.marker(s) >= 1) {
      take_eff(s);
      for (int c = 1; c <= 6; ++c) live.site_slot(s, c) = ++next;
    }
  }
  live.n_eff = ne;
  live.n_site_par = 6 * ne;

  int implicit_jump = 0, implicit_rate = 0, n_eff_cos = 0;
  run.addp.n_cosei = 0;
  if (run.iomod(io::co_seis) > 0 && nq > 0) {
    for (int j = 1; j <= nq; ++j) {
      const int ps = n + j;
      if (idxpr.marker(ps) < 1) continue;
      take_eff(ps);
      ++n_eff_cos;
      const int mode = klib::at1(run.quake2.mode, j);
      if (mode >= 3) {
        for (int c = 1; c <= 3; ++c) live.site_slot(ps, c) = ++next;
        run.addp.n_cosei += 3;
      } else {
        implicit_jump += 3;
      }
      if (mode == 2 || mode == 4) {
        for (int c = 4; c <= 6; ++c) live.site_slot(ps, c) = ++next;
        run.addp.n_cosei += 3;
      } else {
        implicit_rate += 3;
      }
    }
  }
  live.n_eff_cos = n_eff_cos;
  run.quake.word3 = 5;
  run.quake2.n_kept = implicit_jump;  // the report's "implicitly resolved" count

  const int base_post = 6 * (n + nq);
  run.addp.n_post = 0;
  if (run.iomod(io::post_seis) > 0 && np > 0) {
    for (int j = 1; j <= np; ++j) {
      const int ps = n + nq + j;
      if (idxpr.marker(ps) < 1) continue;
      take_eff(ps);
      for (int c = 1; c <= 3; ++c) live.slot(base_post + 3 * (j - 1) + c) = ++next;
      run.addp.n_post += 3;
    }
  }

  int slot_end = base_post + 3 * np;  // slots used so far
  // The entries of a side list marked in the scan (group(j) = j) become
  // pseudo-sites of `width` parameters each, named as in the list; their
  // numbers are packed to the front of group and the rest of it cleared.
  auto number_group = [&](auto& group, int& n_group, int n_entry, const auto& names, int width) {
    for (int j = 1; j <= n_entry; ++j) {
      if (klib::at1(group, j) != j) continue;
      if (++pseudo > max_sites) count_overflow(" list site number overflow!", pseudo);
      klib::check_capacity(slot_end + width, state_index_rows, "live (state-index slots)", "slots");
      group[static_cast<std::size_t>(n_group++)] = j;
      take_eff(pseudo);
      klib::at1(run.scode.name, pseudo) = klib::at1(names, j);
      for (int c = 1; c <= width; ++c) live.slot(++slot_end) = ++next;
    }
    std::fill(group.begin() + n_group, group.end(), 0);
  };
  if (run.iomod(io::phase_center) > 0)
    number_group(run.phsc1.group, run.phsc1.n_group, run.phsc1.n_entry, run.phsc2.name, 3);
  if (run.iomod(io::seasonal) == 1)
    number_group(run.seasonal.group, run.seasonal.n_group, run.seasonal.n_entry, run.season2.name, 6);

  // Effective internal-constraint sites, by the state index of their X.
  auto& ic = run.inter_c;
  ic.n_eff = 0;
  for (int k = 1; k <= ic.n_site; ++k) {
    const int s = klib::at1(ic.site, k);
    if (s >= 1 && s <= n && live.eff(s) > 0) ic.eff_site[static_cast<std::size_t>(ic.n_eff++)] = k;
  }
  auto first_index = [&](int k) { return live.site_slot(klib::at1(ic.site, k), 1); };
  for (int a = 0; a < ic.n_eff; ++a) {
    int best = a;
    for (int b = a + 1; b < ic.n_eff; ++b)
      if (first_index(ic.eff_site[static_cast<std::size_t>(b)]) < first_index(ic.eff_site[static_cast<std::size_t>(best)])) best = b;
    std::swap(ic.eff_site[static_cast<std::size_t>(a)], ic.eff_site[static_cast<std::size_t>(best)]);
  }

  // Network parameters: none when more than three internal-constraint sites
  // are effective (the frame is then aligned to them instead).
  if (ic.n_eff > 3) run.addp.n_net = 0;
  klib::check_capacity(slot_end + n_net_flags, state_index_rows, "live (state-index slots)", "slots");
  if (run.addp.n_net > 0) {
    for (int f = 1; f <= n_net_flags; ++f)
      if (klib::at1(run.addp.flag, f) > 0) live.slot(slot_end + f) = ++next;
    if (++pseudo > max_sites) count_overflow(" list site number overflow!", pseudo);
    take_eff(pseudo);
  }
  slot_end += n_net_flags;

  const int nphs = run.phsc1.n_group, nses = run.seasonal.n_group;
  live.n_live = 3 * nphs + 6 * nses + run.addp.n_cosei + 6 * live.n_eff + run.addp.n_post + run.addp.n_net;
  const int npar = 3 * nphs + 6 * nses + 3 * np + 6 * (n + nq) + run.addp.n_net;
  pc.implicit_jump = implicit_jump;
  pc.implicit_rate = implicit_rate;
  pc.n_eff_cos = n_eff_cos;
  pc.nphs = nphs;
  pc.nses = nses;
  pc.npar = npar;
}

// 7. Prints the counts of the pass on standard output; no effective site
// stops the run.
void report_counts(const Run& run, const PassCounts& pc) {
  const auto& live = run.live;
  const int n = pc.n, nq = pc.nq, np = pc.np, nphs = pc.nphs, nses = pc.nses;
  const int n_eff_cos = pc.n_eff_cos, implicit_jump = pc.implicit_jump, implicit_rate = pc.implicit_rate;
  const int npar = pc.npar;
  klib::pline(std::cout, 72, '=', 2);
  klib::write_free(std::cout, {" total and effective sites: ", n, live.n_eff});
  klib::write_free(std::cout, {" total and effective coseismic sites: ", nq, n_eff_cos});
  klib::write_free(std::cout, {" total and effective postseismic sites: ", np, run.addp.n_post / 3});
  if (nphs > 0) klib::write_free(std::cout, {" total phase center parameters: ", 3 * nphs});
  if (nses > 0) klib::write_free(std::cout, {" total seasonal parameters: ", 6 * nses});
  if (live.n_eff <= 0) klib::stop(" no effective site!");
  klib::write_free(std::cout, {" implicitly solved episodic parameters: ", implicit_jump, implicit_rate});
  klib::write_free(std::cout, {" total and effective parameters: ", npar, live.n_live});
}

// 8. The capacities of the site, effective-site and parameter tables.
void check_capacities(const Run& run, const PassCounts& pc) {
  const auto& live = run.live;
  const int n = pc.n, nq = pc.nq, np = pc.np, nphs = pc.nphs, nses = pc.nses;
  const int n_eff_cos = pc.n_eff_cos, implicit_jump = pc.implicit_jump, implicit_rate = pc.implicit_rate;
  if (n + nq + np + nses > max_sites) count_overflow(" list site number overflow!", n + nq + np + nses);
  const int neff = live.n_eff + n_eff_cos - (implicit_jump + implicit_rate) / 6 + run.addp.n_post / 3 + nphs;
  if (neff > max_eff_sites) count_overflow(" effective site number overflow!", neff);
  if (live.n_live > max_params) count_overflow("parameter number overflow!", live.n_live);
}

// 9. Removes the fixed components, marks the phase-centre and network
// parameters as touched, and opens the scratch file of the pass.
void finish_pass(Run& run, const PassCounts& pc) {
  auto& live = run.live;
  int npar = pc.npar;
  const int nphs = pc.nphs;
  fnd_fix(run, npar);
  auto& it = run.itouch;
  std::fill(it.flag.begin(), it.flag.begin() + live.n_live, 0);
  it.count = 0;
  const int first_phs = live.n_site_par + run.addp.n_cosei + run.addp.n_post;
  for (int k = first_phs + 1; k <= first_phs + 3 * nphs; ++k) {
    klib::at1(it.flag, k) = 1;
    ++it.count;
  }
  for (int k = live.n_live - run.addp.n_net + 1; k <= live.n_live; ++k) {
    klib::at1(it.flag, k) = 1;
    ++it.count;
  }
  open_scratch(run);
}

}  // namespace


bool subfile_line(const std::string& line, std::string& name, double& r_fac) {
  int iend = 0;
  std::string word;
  klib::lift_arg1(line, word, 1, iend);
  name = word;
  r_fac = 1.0;
  if (iend > 0 && iend < static_cast<int>(line.size())) {
    const std::string rest = line.substr(static_cast<std::size_t>(iend));
    if (klib::count_arg(rest) > 0) {
      double v = 1.0;
      if (!klib::read_free(rest, {klib::In(v)}).ok()) return false;
      r_fac = v;
    }
  }
  return true;
}

std::string subfile_words(std::string_view line, const std::string& list_name, long line_no) {
  const klib::SubfileWords w = klib::subfile_words(list_name, line_no, line);
  // kord reads the name and at most four factors.
  klib::form_words(line, {1, 2, 3, 4, 5}, "a sub-file line", list_name, line_no);
  return w.rest.empty() ? w.name : w.name + " " + w.rest;
}

bool is_compressed(const std::string& name) { return klib::is_compressed(name); }

void pre_cln(Run& run, int pass) {
  PassCounts pc;
  pc.n = run.glbp.nsite();
  pc.nq = run.quake.n_entry;
  pc.np = run.postsei.n_entry;
  // Every listed site and event entry owns a row of the site tables.
  if (pc.nall() > max_sites) count_overflow(" list site number overflow!", pc.nall());

  reset_pass(run, pc.nall());
  int removed = mark_abandoned(run, pass);
  const std::vector<long> line_no = read_subfile_lines(run, pass);
  const std::vector<int> order = processing_order(run.subf.n, run.iomod(io::filtering) == 2,
                                                  run.iomod(io::soluti) == 2, pass);
  scan_subfiles(run, pc, order, line_no, removed);
  number_parameters(run, pc);
  report_counts(run, pc);
  check_capacities(run, pc);
  finish_pass(run, pc);
}

}  // namespace kord
