#include "kord/input/prescan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "kord/filter/fnd_fix.hpp"
#include "kord/input/events.hpp"
#include "kord/input/rd_qobs.hpp"
#include "kord/input/sidelists.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"

namespace kord {

static_assert(obs_max_sites == max_sites && obs_max_params == max_params,
              "capacities of kord/input/obs_tables.hpp and kord/tables.hpp differ");

namespace {

[[noreturn]] void overflow(const char* msg, int value) { klib::stop(klib::format_free({msg, value})); }

// Stops unless `needed` rows fit a table of `capacity` rows.
void check_table(const char* table, int needed, int capacity) {
  if (needed > capacity)
    klib::stop(klib::format_free({std::string(" ") + table + " overflow: needs", needed, " rows, capacity", capacity}));
}

// A sub-file's scale factor multiplies its standard deviations: only a
// positive finite factor gives a covariance.
bool usable_scale_factor(double r_fac) { return std::isfinite(r_fac) && r_fac > 0.0; }

void open_scratch(Run& run) {
  auto& sc = run.scratch;
  if (sc.s.is_open()) sc.s.close();
  std::string path = (std::filesystem::temp_directory_path() / "kord_scratch_XXXXXX").string();
  const int fd = ::mkstemp(path.data());
  if (fd < 0) klib::stop(" cannot create the scratch matrix file in " + std::filesystem::temp_directory_path().string());
  ::close(fd);
  sc.s.open(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  std::filesystem::remove(path);
  if (!sc.s.is_open()) klib::stop(" cannot open the scratch matrix file");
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

bool is_compressed(const std::string& name) { return klib::is_compressed(name); }

void pre_cln(Run& run, int pass) {
  auto& live = run.live;
  auto& idxpr = run.idxpr;
  const int n = run.glbp.nsite();
  const int nq = run.quake.n_entry;
  const int np = run.postsei.n_entry;
  const int nall = n + nq + np;
  // Every listed site and event entry owns a row of the site tables.
  if (nall > max_sites) overflow(" list site number overflow!", nall);

  // 1. Reset.
  for (int s = 1; s <= nall; ++s) {
    idxpr.marker(s) = 0;
    live.eff(s) = 0;
    run.r_t.epoch[static_cast<std::size_t>(s - 1)] = run.scode.rtime;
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

  // 2. Abandoned sites.
  int removed = 0;
  if (run.iomod(io::abandon) > 0) {
    removed = get_unuse(run, run.files.abandon.s, run.files.abandon.name,
                        std::span<int>(idxpr.col.data(), static_cast<std::size_t>(max_sites)));
    if (pass == 1) klib::write_free(std::cout, {" ", removed, " sites have been removed!"});
  }

  // 3. The sub-file lines of the input list.
  auto& lf = run.files.in_list;
  lf.s.clear();
  lf.s.seekg(0);
  klib::RecordReader rr(lf.s, lf.name);
  auto list_fault = [&](const std::string& what) {
    klib::stop(" " + what + " in " + lf.name + " at line " + std::to_string(rr.line_number()) +
               "\nCan not read list file");
  };
  int nlisted = 0;
  if (!rr.read_free({klib::In(nlisted)}).ok()) list_fault("no site count");
  std::string line;
  for (int i = 0; i < nlisted; ++i)
    if (!rr.getline(line)) list_fault("end of file among the site lines");
  int nsub = 0;
  if (!rr.read_free({klib::In(nsub)}).ok()) list_fault("no sub-file count");
  if (nsub > max_subfiles) {
    klib::stop(klib::format_free({" sub-file list overflow: ", nsub, " sub-files, capacity", max_subfiles}));
  }
  auto& subf = run.subf;
  subf.t_first = subf.t_last = 0.0;
  subf.line.assign(static_cast<std::size_t>(std::max(nsub, 0)), std::string());
  subf.n = std::max(nsub, 0);
  std::vector<long> subf_line_no(static_cast<std::size_t>(subf.n), 0);
  for (int i = 0; i < subf.n; ++i) {
    if (!rr.getline(line)) {
      klib::write_rec(std::cout, "(a)", {line});
      list_fault("end of file among the sub-file lines");
    }
    subf.line[static_cast<std::size_t>(i)] = line.substr(0, std::min<std::size_t>(line.size(), 96));
    subf_line_no[static_cast<std::size_t>(i)] = rr.line_number();
  }

  // 4. Processing order.
  const bool backward = run.iomod(io::filtering) == 2;
  const bool separate = run.iomod(io::soluti) == 2;
  const int dir = backward ? 2 : 1;
  std::vector<int> order;
  for (int i = 1; i <= subf.n; ++i) order.push_back(backward ? subf.n + 1 - i : i);
  if (separate) {
    std::vector<int> one;
    if (pass >= 1 && pass <= subf.n) one.push_back(pass);
    order = one;
  }

  // 5. Scan.
  for (std::size_t o = 0; o < order.size(); ++o) {
    const int isub = order[o];
    std::string name;
    double r_fac = 1.0;
    if (!subfile_line(subf.line[static_cast<std::size_t>(isub - 1)], name, r_fac)) {
      klib::stop(" the scale factor after the sub-file name is not a number in " + lf.name + " at line " +
                 std::to_string(subf_line_no[static_cast<std::size_t>(isub - 1)]) + ": " +
                 subf.line[static_cast<std::size_t>(isub - 1)] + "\nCan not read list file");
    }
    if (!usable_scale_factor(r_fac)) {
      klib::stop(" the scale factor after the sub-file name is not a positive finite number in " + lf.name +
                 " at line " + std::to_string(subf_line_no[static_cast<std::size_t>(isub - 1)]) + ": " +
                 subf.line[static_cast<std::size_t>(isub - 1)] + "\nCan not read list file");
    }
    if (name.size() > max_subfile_name) {
      klib::stop(klib::format_free({" sub-file name longer than", static_cast<int>(max_subfile_name),
                                    " characters in " + lf.name + " at line " +
                                        std::to_string(subf_line_no[static_cast<std::size_t>(isub - 1)]) + ": " + name}) +
                 "\nCan not read list file");
    }
    // A compressed sub-file is read through an expanded copy of a unique name,
    // removed when this sub-file is done or the run stops, so that no file of
    // the user is overwritten or deleted.
    klib::SubfileInput sub(compressed_copy);
    if (!sub.open(name)) {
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
    if (head.type > 30) {
      double dt = 0.0;
      int ns = head.c;
      std::vector<int> sites;
      std::array<int, 5> itd = ep.itd;
      rd_qobs(run, qr, head, dt, ns, sites, r_fac, 1, 0.0, itd, ep.secd, 0.0);
      const double tb = dt + run.scode.rtime;
      if (o == 0) subf.t_first = tb;
      if (o + 1 == order.size()) subf.t_last = tb;
      const int nsite_entries = head.c * klib::qobs_names_per_entry(head.type);
      for (int k = 0; k < nsite_entries && k < static_cast<int>(sites.size()); ++k) {
        const int s = sites[static_cast<std::size_t>(k)];
        if (s <= 0 || idxpr.marker(s) < 0) continue;
        const double prev = run.r_t.epoch[static_cast<std::size_t>(s - 1)];
        idxpr.marker(s) = 1;
        if (nq > 0) {
          int count = 0;
          double dtq = 0.0;
          MatchList ent{};
          chk_qk_list(run, s, tb, prev, count, dtq, ent, dir);
          if (count >= 1) {
            const int e = backward ? ent[0] : ent[static_cast<std::size_t>(count - 1)];
            idxpr.marker(n + e) += 1;
          }
        }
        if (np > 0) {
          int count = 0, dtype = 0;
          MatchValues d1{}, d0{}, tau{}, tc{};
          MatchList ent{};
          chk_pst_lst(run, s, tb, prev, count, d1, d0, tau, tc, ent, dir, dtype);
          for (int m = 0; m < count; ++m) idxpr.marker(n + nq + ent[static_cast<std::size_t>(m)]) += 1;
        }
        run.r_t.epoch[static_cast<std::size_t>(s - 1)] = tb;
        if (run.phsc1.n_entry > 0 && run.iomod(io::soluti) < 2) chk_phs_lst(run, s, tb);
        if (run.seasonal.n_entry > 0) chk_ses_lst(run, s);
      }
    }
    sub.close();
  }

  // 6. Numbering.
  int next = 0;  // running state index
  int ne = 0;    // running effective number
  int pseudo = nall;  // last site-table row in use
  auto take_eff = [&](int s) {
    ++ne;
    live.eff(s) = ne;
    live.eff_site[static_cast<std::size_t>(ne - 1)] = s;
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
      const int mode = run.quake2.mode[static_cast<std::size_t>(j - 1)];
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
      if (group[static_cast<std::size_t>(j - 1)] != j) continue;
      if (++pseudo > max_sites) overflow(" list site number overflow!", pseudo);
      check_table("state-index table", slot_end + width, state_index_rows);
      group[static_cast<std::size_t>(n_group++)] = j;
      take_eff(pseudo);
      run.scode.name[static_cast<std::size_t>(pseudo - 1)] = names[static_cast<std::size_t>(j - 1)];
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
    const int s = ic.site[static_cast<std::size_t>(k - 1)];
    if (s >= 1 && s <= n && live.eff(s) > 0) ic.eff_site[static_cast<std::size_t>(ic.n_eff++)] = k;
  }
  auto first_index = [&](int k) { return live.site_slot(ic.site[static_cast<std::size_t>(k - 1)], 1); };
  for (int a = 0; a < ic.n_eff; ++a) {
    int best = a;
    for (int b = a + 1; b < ic.n_eff; ++b)
      if (first_index(ic.eff_site[static_cast<std::size_t>(b)]) < first_index(ic.eff_site[static_cast<std::size_t>(best)])) best = b;
    std::swap(ic.eff_site[static_cast<std::size_t>(a)], ic.eff_site[static_cast<std::size_t>(best)]);
  }

  // Network parameters: none when more than three internal-constraint sites
  // are effective (the frame is then aligned to them instead).
  if (ic.n_eff > 3) run.addp.n_net = 0;
  check_table("state-index table", slot_end + n_net_slots, state_index_rows);
  if (run.addp.n_net > 0) {
    for (int f = 1; f <= n_net_flags; ++f)
      if (run.addp.flag[static_cast<std::size_t>(f - 1)] > 0) live.slot(slot_end + f) = ++next;
    if (++pseudo > max_sites) overflow(" list site number overflow!", pseudo);
    take_eff(pseudo);
  }
  slot_end += n_net_slots;

  const int nphs = run.phsc1.n_group, nses = run.seasonal.n_group;
  live.n_live = 3 * nphs + 6 * nses + run.addp.n_cosei + 6 * live.n_eff + run.addp.n_post + run.addp.n_net;
  int npar = 3 * nphs + 6 * nses + 3 * np + 6 * (n + nq) + run.addp.n_net;

  // 7. Report.
  klib::pline(std::cout, 72, '=', 2);
  klib::write_free(std::cout, {" total and effective sites: ", n, live.n_eff});
  klib::write_free(std::cout, {" total and effective coseismic sites: ", nq, n_eff_cos});
  klib::write_free(std::cout, {" total and effective postseismic sites: ", np, run.addp.n_post / 3});
  if (nphs > 0) klib::write_free(std::cout, {" total phase center parameters: ", 3 * nphs});
  if (nses > 0) klib::write_free(std::cout, {" total seasonal parameters: ", 6 * nses});
  if (live.n_eff <= 0) klib::stop(" no effective site!");
  klib::write_free(std::cout, {" implicitly solved episodic parameters: ", implicit_jump, implicit_rate});
  klib::write_free(std::cout, {" total and effective parameters: ", npar, live.n_live});

  // 8. Capacities.
  if (n + nq + np + nses > max_sites) overflow(" list site number overflow!", n + nq + np + nses);
  const int neff = live.n_eff + n_eff_cos - (implicit_jump + implicit_rate) / 6 + run.addp.n_post / 3 + nphs;
  if (neff > max_eff_sites) overflow(" effective site number overflow!", neff);
  if (live.n_live > max_params) overflow("parameter number overflow!", live.n_live);

  // 9. Fixed components, touched parameters, scratch file.
  fnd_fix(run, npar);
  auto& it = run.itouch;
  std::fill(it.flag.begin(), it.flag.begin() + live.n_live, 0);
  it.count = 0;
  const int first_phs = live.n_site_par + run.addp.n_cosei + run.addp.n_post;
  for (int k = first_phs + 1; k <= first_phs + 3 * nphs; ++k) {
    it.flag[static_cast<std::size_t>(k - 1)] = 1;
    ++it.count;
  }
  for (int k = live.n_live - run.addp.n_net + 1; k <= live.n_live; ++k) {
    it.flag[static_cast<std::size_t>(k - 1)] = 1;
    ++it.count;
  }
  open_scratch(run);
}

}  // namespace kord
