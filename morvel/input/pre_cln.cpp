#include "morvel/input/pre_cln.hpp"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "lib/files.hpp"
#include "lib/index.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/sort.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"
#include "morvel/sitecheck.hpp"
#include "morvel/input/banks.hpp"
#include "morvel/input/qoblist.hpp"
#include "morvel/input/rd_qobs.hpp"
#include "morvel/input/satellites.hpp"
#include "morvel/input/sidelists.hpp"
#include "morvel/input/staid.hpp"

namespace morvel {

namespace {

constexpr double min_sigma = 1.0e-6;  // an apriori sigma below this switches a parameter off
constexpr double min_pert = 1.0e-8;   // smallest perturbation value that counts

// Site number of each listed parameter (its name's first 8 characters in the
// sorted site list), 0 when none.
std::vector<int> parameter_sites(const Run& run) {
  const Sites& st = run.banks.sites;
  const Params& pr = run.banks.params;
  const int ns = std::min<int>(run.glbp(gp::sites), static_cast<int>(st.name.size()));
  const std::span<const std::string> names(st.name.data(), static_cast<std::size_t>(ns));
  std::vector<int> site(pr.name.size(), 0);
  for (std::size_t p = 0; p < pr.name.size(); ++p)
    site[p] = ns > 0 ? klib::mb_name(ns, 8, names, klib::pad(pr.name[p], 8).substr(0, 8)) : 0;
  return site;
}

// The file's sites: a mark per listed site, and whether it has any.
struct FileSites {
  std::vector<char> present;
  bool any = false;
};

// Station identity marks of a file of group g: every known identifier that
// begins the name of one of the file's sites.
void mark_stations(Usa& usa, const Sites& sites, const QobRead& r, int names_per_entry, int g) {
  if (g < 1 || g > n_groups) return;  // groups outside 1-10 take no part
  const std::size_t n_site_entries = std::min(r.sites.size(), static_cast<std::size_t>(r.n * names_per_entry));
  for (std::size_t k = 0; k < n_site_entries; ++k) {
    const int s = r.sites[k];
    if (s <= 0) continue;
    const std::string& name = klib::at1(sites.name, s);
    for (std::size_t id = 0; id < usa.sta_known.size(); ++id)
      if (klib::pad(name, 4).compare(0, 4, klib::pad(usa.sta_known[id], 4), 0, 4) == 0)
        usa.seen(g, static_cast<int>(id) + 1) = 1;
  }
}

// Marks the parameters one file activates (listed numbers from 1).
void activate(const Run& run, const QobRead& r, int names_per_entry, double t, const std::vector<int>& psite,
              FileSites& fs, std::vector<int>& mark) {
  const Params& pr = run.banks.params;
  std::fill(fs.present.begin(), fs.present.end(), 0);
  fs.any = false;
  const std::size_t n_site_entries = std::min(r.sites.size(), static_cast<std::size_t>(r.n * names_per_entry));
  for (std::size_t k = 0; k < n_site_entries; ++k) {
    const int s = r.sites[k];
    if (s <= 0 || s > static_cast<int>(fs.present.size())) continue;
    klib::at1(fs.present, s) = 1;
    fs.any = true;
  }
  const int np = static_cast<int>(pr.name.size());
  for (int p = 1; p <= np; ++p) {
    int& m = klib::at1(mark, p);
    if (m > 0) continue;
    const int ty = klib::at1(pr.type, p);
    const double t1 = klib::at1(pr.t1, p), t2 = klib::at1(pr.t2, p);
    if (ty >= 101 && ty <= 115) {
      if (r.nsat > 0 && std::find(r.sat_params.begin(), r.sat_params.end(), p) != r.sat_params.end()) m = 1;
      continue;
    }
    if (ty >= 60 && ty <= 65) {
      m = 1;
      continue;
    }
    if (!fs.any) continue;
    const int s = klib::at1(psite, p);
    const bool named = s > 0 && klib::at1(fs.present, s) != 0;
    if ((ty >= 1 && ty <= 12) || (ty >= 27 && ty <= 32)) {
      if (named && t1 <= t && t <= t2) m = 1;
    } else if (ty >= 13 && ty <= 26) {
      if (t1 + 0.0001 < t && t <= t2 + 0.0001) m = 1;
    } else if (ty >= 33 && ty <= 44) {
      if (named) m = 1;
    } else if (ty >= 45 && ty <= 56) {
      if (named && t1 < t) m = 1;
    } else if (ty >= 71 && ty <= 82) {
      if (t1 <= t && t <= t2) m = 1;
    } else if (ty >= 57 && ty <= 59) {
      // A phase-centre parameter: a file site in one of its influence groups.
      for (std::size_t k = 0; k < n_site_entries && m == 0; ++k) {
        const int s1 = r.sites[k];
        if (s1 > 0 && chk_phs_par(run.banks.influence, run.glbp(gp::infl1), run.banks.sites, s1, p) >= 1) m = 1;
      }
    }
    // Other types are not activated by data.
  }
}

}  // namespace

int pre_cln(Run& run, int first, std::ostream& out) {
  Banks& b = run.banks;
  QobList& qob = b.qob;
  Params& pr = b.params;
  const int np = run.glbp(gp::params);
  const int n_files = run.glbp(gp::files);

  // 1-3: marks, the sites' text lines, the always-active categories.
  std::vector<int> mark(static_cast<std::size_t>(std::max(np, 0)), 0);
  b.sites.text.assign(b.sites.name.size(), klib::pad(std::string(43, '-'), 128));
  if (run.categ(cat::phase) > 0 && run.categ_s(cat::phase) > 0)
    for (int p = run.categ_s(cat::phase) + run.categ(cat::phase); p <= np; ++p) klib::at1(mark, p) = 1;
  std::array<int, n_groups> group_seen{};
  const bool staid = run.iomod(io::sta_id) > 0;
  if (staid)
    for (auto& g : run.usa.sta_seen) g.assign(run.usa.sta_known.size(), 0);

  // 4-5: direction, the job's files and the span. The job's extent is
  // job_extent's: up to the next file that starts a job, or with backward
  // filtering every file from `first` to the end of the list, last first.
  const bool backward = run.iomod(io::filtering) == 2;
  const int n_job = std::min(job_extent(qob, first, run.iomod(io::filtering)), n_files - first + 1);
  run.scode(2) = 10000.0;
  run.scode(3) = -10000.0;
  int n = 0;
  bool sats_refreshed = false;
  double t_min = 0.0, t_max = 0.0, t_last = 0.0;

  const std::vector<int> psite = parameter_sites(run);
  FileSites fs;
  fs.present.assign(b.sites.name.size(), 0);
  klib::SubfileInput sub("temp.compressubfil");
  ReaderTables rt = reader_tables(run);
  QobRead r;

  for (int j = 0; j < n_job; ++j) {
    const int k = backward ? n_files - j : first + j;
    // 6.1: the file's values and bits.
    const std::string& name = klib::at1(qob.name, k);
    const int type = klib::at1(qob.type, k);
    use_listed_file(run, rt, k);
    const int group = rt.group;
    // Groups outside 1-10 take no part in the group marks.
    if (group >= 1 && group <= n_groups) klib::at1(group_seen, group) = 1;
    ++n;

    // 6.4-6.5: open (expanded when compressed) and read.
    if (!sub.open(name)) {
      klib::write_free(out, {k, " ", klib::pad(name, qob_name_width)});
      klib::stop("Can not open sub-file");
    }
    klib::QobsReader qr(sub.stream(), name);
    rd_qobs(rt, qr, type, listed_call(qob, k, 1), r);

    // 6.6: epochs.
    const double t = r.epoch + run.scode(1);
    if (n == 1) {
      run.scode(4) = t;
      t_min = t_max = t;
    }
    t_min = std::min(t_min, t);
    t_max = std::max(t_max, t);
    t_last = t;
    run.scode(5) = t;  // the epoch of the scan's last file read so far
    klib::at1(qob.epoch, k) = t;

    // 6.7: satellite values at the first file with satellite entries.
    if (r.nsat > 0 && !sats_refreshed) {
      std::ifstream sl;
      if (!klib::open_input(sl, run.names.sate_list).empty()) {
        klib::write_free(out, {klib::pad(name, qob_name_width)});
        klib::stop("Can not read list file");
      }
      getsat(sl, run.names.sate_list, t, 2, run.glbp, b.satellites, pr);
      sats_refreshed = true;
    }

    // 6.8: station identity marks.
    if (staid) mark_stations(run.usa, b.sites, r, std::max(1, klib::qobs_names_per_entry(type)), group);
    // 6.9: activation.
    activate(run, r, std::max(1, klib::qobs_names_per_entry(type)), t, psite, fs, mark);
    // 6.10
    sub.close();
  }

  // 7: status of every listed parameter. An episodic jump whose window holds
  // the job's whole span (its earliest to its latest file) is switched off.
  run.glbp(gp::inactive) = 0;
  run.glbp(gp::active) = 0;
  std::vector<int> active_list;
  for (int p = 1; p <= np; ++p) {
    int& st = klib::at1(pr.status, p);
    const int ty = klib::at1(pr.type, p);
    if (klib::at1(mark, p) <= 0) {
      st = 0;
    } else if (klib::at1(pr.sig, p) < min_sigma) {
      st = -1;
    } else if (ty >= 27 && ty <= 32 && n > 0 && t_min >= klib::at1(pr.t1, p) && t_max <= klib::at1(pr.t2, p)) {
      st = -1;
    } else {
      st = 1;
      active_list.push_back(p);
      continue;
    }
    ++run.glbp(gp::inactive);
  }
  run.glbp(gp::active) = static_cast<int>(active_list.size());

  // 8: the active tables, the state cleared.
  asn_par_index(5, run.glbp, run.categ, b);
  Active& a = b.active;
  for (std::size_t i = 0; i < active_list.size(); ++i) {
    a.param[i] = active_list[i];
    klib::at1(a.index, active_list[i]) = static_cast<int>(i) + 1;
  }

  // 9
  klib::pline(out, 80, '=', 2);
  klib::write_free(out, {" listed parameters: ", run.glbp(gp::params)});
  klib::write_free(out, {" active parameters: ", run.glbp(gp::active)});

  // 10: the stations each group's files lacked.
  if (staid) {
    const StaidOutputs o{out, run.iomod(io::warning) > 0 ? &run.files.warning : nullptr,
                         run.iomod(io::output) > 0 ? &run.files.output : nullptr};
    check_staid(run.usa, b.sites, run.glbp(gp::sites), run.files.sta_id, run.names.sta_id, group_seen, t_last, 2, o);
  }

  // 11: perturbed active parameters whose window meets the perturbation's.
  int n_pert = 0;
  for (std::size_t i = 0; i < active_list.size(); ++i) {
    const int p = active_list[i];
    if (klib::at1(pr.pert_mode, p) <= 0 || klib::at1(pr.pert, p) < min_pert) continue;
    if (klib::at1(pr.t1, p) > klib::at1(pr.pert_t1, p) || klib::at1(pr.t2, p) < klib::at1(pr.pert_t0, p)) continue;
    a.perturbed[static_cast<std::size_t>(n_pert++)] = static_cast<int>(i) + 1;
  }
  run.categ(cat::perturbed) = n_pert;

  // 12: the internal-constraint sites with an active coordinate parameter,
  // in ascending order of that parameter.
  InterC& ic = run.inter_c;
  ic.eff.clear();
  std::vector<int> key;
  if (run.glbp(gp::ic_sites) > 0) {
    const SiteQuery q = site_query(run);
    for (int k = 1; k <= run.glbp(gp::ic_sites); ++k) {
      int s = klib::at1(b.inter.sites, k), p = 0;
      chk_qob_sit(q, s, t_last - run.scode(1), 3, p);
      if (p <= 0) continue;
      ic.eff.push_back(k);
      key.push_back(p);
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
      const std::size_t m = static_cast<std::size_t>(std::min_element(key.begin() + static_cast<long>(i), key.end()) - key.begin());
      std::swap(key[i], key[m]);
      std::swap(ic.eff[i], ic.eff[m]);
    }
  }
  ic.n_eff = static_cast<int>(ic.eff.size());
  return n;
}

}  // namespace morvel
