/*
 * Turns the combined solution into quasi-observation files for the sites named in a site list.
 * Each writer first runs a selection, which marks the state parameters to write and orders the
 * site rows by effective site. It then prints value rows and collects the matching state indices
 * in the same sequence. That index list picks the covariance out of the state covariance, so value
 * rows and indices must stay in step. A value is an apriori number plus its adjustment from the
 * state vector.
 */
#include "kord/output/quasi.hpp"

#include <algorithm>
#include <array>
#include <istream>
#include <ostream>
#include <span>

#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace kord {

using klib::at1;

// The result holds references into run, so run must outlive it. The initializers are positional
// and must follow the member order of QuasiTables.
QuasiTables quasi_tables(const Run& run) {
  return QuasiTables{run.iomod, run.glbp,   run.scode, run.sited, run.coord, run.live,  run.snrm,
                     run.addp,  run.quake,  run.quake2, run.iom,  run.aprmx, run.strad, run.srms};
}

namespace {

enum class Kind { coordinates, both, velocities };

struct KindText {
  const char* mismatch;      // unknown name
  const char* inconsistent;  // count of the site order against the selection
};

KindText text_of(Kind k) {
  switch (k) {
    case Kind::coordinates: return {" CO_INDX name mismatch:", " inconsistent :"};
    case Kind::both: return {" CV_INDX name mismatch:", " inconsistent :"};
    case Kind::velocities: break;
  }
  return {" VS_INDX name mismatch:", " V inconsistent :"};
}

// Components of a site that a selection needs: first and last of 1..6.
std::array<int, 2> components(Kind k) {
  switch (k) {
    case Kind::coordinates: return {1, 3};
    case Kind::both: return {1, 6};
    case Kind::velocities: break;
  }
  return {4, 6};
}

// State indices run from 1 to n_live; an index outside that range has no parameter in the
// solution.
bool live_index(const QuasiTables& t, int p) { return p >= 1 && p <= t.live.n_live; }

// A parameter without a state index gets adjustment 0, so its final value equals its apriori
// value.
double state(const QuasiTables& t, int p) { return p > 0 ? at1(t.snrm.x, p) : 0.0; }

// Needs p in 1..n_live, because usa is indexed unchecked; select tests live_index on each
// component before it marks one.
void mark(Selection& sel, int p) { sel.usa[static_cast<std::size_t>(p - 1)] = 1.0; }

void push_indx(Selection& sel, int s) {
  klib::check_capacity(static_cast<long long>(sel.indx.size()) + 1, max_indx, "indx",
                       "sites of a quasi-observation or SINEX file");
  sel.indx.push_back(s);
}

// Coseismic pseudo-site row s: its entry number, 0 for any other row.
int coseismic_entry(const QuasiTables& t, int s) {
  const int n = t.glbp.nsite();
  // With 100 listed sites and 5 entries, row 103 gives entry 3, while rows 100 and 106 give 0.
  return s > n && s <= n + t.quake.n_entry ? s - n : 0;
}

// The effective sites in effective order (listed sites, then pseudo-sites).
template <class F>
void for_each_effective(const QuasiTables& t, F&& f) {
  for (int g = 1; g <= max_sites; ++g) {
    const int s = at1(t.live.eff_site, g);
    if (s <= 0) break;
    f(g, s);
  }
}

// Works in two passes. The first reads the names in list order and marks state indices; the second
// walks the effective sites and builds indx from the marks, so the file order does not depend on
// the list order.
Selection select(const QuasiTables& t, std::istream& list, const std::string& list_name, Kind kind, int type,
                 std::ostream& log) {
  const KindText txt = text_of(kind);
  // Plain variables, not a structured binding: the lambdas below capture
  // them, which clang 14 refuses for bindings.
  const std::array<int, 2> comp = components(kind);
  const int c0 = comp[0], c1 = comp[1];
  const int n = t.glbp.nsite();
  // Velocities are looked up among the listed sites and the coseismic
  // pseudo-sites (the rows that carry six parameters each).
  const int rows = kind == Kind::velocities ? n + t.quake.n_entry : n;
  // The search sees just these rows, so a pseudo-site name in a coordinate list is reported as a
  // mismatch.
  const std::span<const std::string> names(t.scode.name.data(), static_cast<std::size_t>(rows));

  Selection sel;
  // A negative n_live would become a huge size in the conversion; max turns it into an empty
  // vector.
  sel.usa.assign(static_cast<std::size_t>(std::max(t.live.n_live, 0)), 0.0);
  std::ostream* const notes[] = {&log};
  const klib::QobsSiteList lst = klib::read_qobs_site_list(list, list_name, notes);
  sel.lines = lst.lines;
  for (std::size_t i = 0; i < lst.names.size(); ++i) {
    // The whole word is the name: a word longer than a site name (two names
    // glued together, a blank between them lost) matches no site, and is
    // named, rather than read as the first name alone.
    const std::string& w = lst.names[i];
    const int s = rows > 0 ? klib::match_name(rows, klib::nblen(w), names, w) : 0;
    if (s <= 0) {
      klib::write_free(log, {txt.mismatch, w});
      log << klib::input_warning_text(list_name, lst.name_lines[i], klib::visible(lst.names[i]),
                                      "a site word names no site of the solution; it is passed over")
          << '\n';
      continue;
    }
    // A site is taken whole or not at all: one component outside the state drops it without a
    // message, and it is not counted in n.
    bool all = true;
    for (int c = c0; c <= c1; ++c) all = all && live_index(t, t.live.site_slot(s, c));
    if (!all) continue;
    for (int c = c0; c <= c1; ++c) mark(sel, t.live.site_slot(s, c));
    ++sel.n;
    // The jumps of the site's coseismic entries (velocity files of type 38).
    if (kind == Kind::velocities && type == 38 && t.addp.n_cosei > 0 && s <= n) {
      for (int k = 1; k <= t.quake.n_entry; ++k) {
        if (at1(t.quake.entry_site, k) != s) continue;
        const int ps = n + k;
        bool jumps = true;
        for (int c = 1; c <= 3; ++c) jumps = jumps && live_index(t, t.live.site_slot(ps, c));
        if (!jumps) continue;
        for (int c = 1; c <= 3; ++c) mark(sel, t.live.site_slot(ps, c));
        ++sel.e;
      }
    }
  }
  klib::write_free(log, {" output quasi-observation:", sel.n, sel.e, sel.lines});

  int count = 0;
  for_each_effective(t, [&](int, int s) {
    // Skips this row and not the rest of the walk.
    if (s > rows) return;
    if (sel.marked(t.live.site_slot(s, c0))) {
      push_indx(sel, s);
      ++count;
    }
  });
  // A site named twice raises n to 2 but is found once here, so the message appears; the run
  // continues with the single row.
  if (count != sel.n) klib::write_free(log, {txt.inconsistent, count, sel.n});
  if (sel.e > 0) {
    // Walking the entry table gives ascending entries without repeats, whatever the order of names
    // in the list.
    for (int k = 1; k <= t.quake.n_entry; ++k)
      if (sel.marked(t.live.site_slot(n + k, 1))) sel.entries.push_back(k);
    // A pseudo-site selected for both its velocity and its jumps enters indx a second time here.
    // That keeps the total equal to n + e, and written_sites later drops the repeat.
    for_each_effective(t, [&](int, int s) {
      if (coseismic_entry(t, s) > 0 && sel.marked(t.live.site_slot(s, 1))) push_indx(sel, s);
    });
    const int total = static_cast<int>(sel.indx.size());
    if (total != sel.n + sel.e) klib::write_free(log, {" inconsistent :", total, sel.n + sel.e});
  }
  return sel;
}

// The sites of a selection whose parameter c is marked, in the order of indx.
std::vector<int> written_sites(const QuasiTables& t, const Selection& sel, int c) {
  // Testing c separates the two uses of a pseudo-site: one present for its jumps alone fails the
  // test for parameter 4 and gets no velocity row.
  std::vector<int> out;
  for (int s : sel.indx)
    if (sel.marked(t.live.site_slot(s, c)) && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  return out;
}

const std::string& name_of(const QuasiTables& t, int s) { return at1(t.scode.name, s); }

}  // namespace

Selection co_indx(const QuasiTables& t, std::istream& list, const std::string& list_name, std::ostream& log) {
  return select(t, list, list_name, Kind::coordinates, 33, log);
}

Selection cv_indx(const QuasiTables& t, std::istream& list, const std::string& list_name, std::ostream& log) {
  return select(t, list, list_name, Kind::both, 35, log);
}

Selection vs_indx(const QuasiTables& t, std::istream& list, const std::string& list_name, int type,
                  std::ostream& log) {
  return select(t, list, list_name, Kind::velocities, type, log);
}

// Positions move linearly from the reference epoch: 0.02 m/yr over 5 years adds 0.1 m. Velocities
// ignore epoch, and c = 6 reaches the final return.
double site_apriori(const QuasiTables& t, int s, int c, double epoch) {
  const double dt = epoch - t.scode.rtime;
  switch (c) {
    case 1: return at1(t.sited.x, s) + dt * at1(t.sited.vx, s);
    case 2: return at1(t.sited.y, s) + dt * at1(t.sited.vy, s);
    case 3: return at1(t.sited.z, s) + dt * at1(t.sited.vz, s);
    case 4: return at1(t.sited.vx, s);
    case 5: return at1(t.sited.vy, s);
    default: break;
  }
  return at1(t.sited.vz, s);
}

double site_final(const QuasiTables& t, int s, int c, double epoch) {
  return site_apriori(t, s, c, epoch) + state(t, t.live.site_slot(s, c));
}

void wrt_cqsi(const QuasiTables& t, std::istream& list, const std::string& list_name, std::ostream& os, int type,
              double epoch, std::ostream& log) {
  klib::write_free(log, {" Writing a quasi-observation file ..."});
  const Selection sel = co_indx(t, list, list_name, log);
  const std::vector<int> sites = written_sites(t, sel, 1);
  const int n = static_cast<int>(sites.size());
  const int resolu = t.iomod(io::resolu);
  klib::write_qobs_epoch(os, epoch);
  klib::write_qobs_count_line(os, n, 0);
  for (int s : sites) {
    // Stays 3.0, one per component, unless resolution mode 1 or 3 is set; then it is the sum over
    // the three components, for example 0.9 + 0.8 + 1.0 = 2.7.
    double reso = 3.0;
    if (resolu == 1 || resolu == 3) {
      reso = 0.0;
      for (int c = 1; c <= 3; ++c)
        if (const int p = t.live.site_slot(s, c); live_index(t, p)) reso += at1(t.aprmx.res, p);
    }
    klib::write_rec(os, "(A8,2X,F6.3,3(1X,1P,D13.6))", {name_of(t, s), reso});
  }
  klib::write_qobs_type_line(os, type, n, 0);
  // Filled in the loop that prints the values, so covariance row 3(i-1)+c belongs to component c
  // of the i-th site; Y of the second site is row 5.
  std::vector<int> params;
  for (int s : sites) {
    klib::write_rec(os, "(3(1X,F17.7,1X),1X,A8)",
                    {site_final(t, s, 1, epoch), site_final(t, s, 2, epoch), site_final(t, s, 3, epoch), name_of(t, s)});
    for (int c = 1; c <= 3; ++c) params.push_back(t.live.site_slot(s, c));
  }
  klib::write_qobs_param_cov(os, type, t.snrm.cov, params);
}

void wrt_cvqob(const QuasiTables& t, std::istream& list, const std::string& list_name, std::ostream& os, int type,
               double epoch, std::ostream& log) {
  klib::write_free(log, {" Writing a C+V quasi-observation file ..."});
  const Selection sel = cv_indx(t, list, list_name, log);
  const std::vector<int> sites = written_sites(t, sel, 1);
  // These checks come before the first write to os, so a stop here leaves no partly written file
  // content.
  for (int s : sites) {
    if (t.live.site_slot(s, 1) <= 0) {
      klib::write_free(log, {" site ", name_of(t, s), " coordinate fixed!"});
      klib::stop(" stop at writing qob file");
    }
    if (t.live.site_slot(s, 4) <= 0) {
      klib::write_free(log, {" site ", name_of(t, s), " velocity fixed!"});
      klib::stop(" stop at writing qob file");
    }
  }
  const int n = static_cast<int>(sites.size());
  klib::write_qobs_epoch(os, epoch);
  klib::write_qobs_count_line(os, n, 0);
  for (int s : sites) klib::write_rec(os, "(a8)", {name_of(t, s)});
  klib::write_qobs_type_line(os, type, n, 0);
  std::vector<int> params;
  for (int s : sites) {
    std::array<double, 6> v{};
    for (int c = 1; c <= 6; ++c) {
      v[static_cast<std::size_t>(c - 1)] = site_final(t, s, c, epoch);
      params.push_back(t.live.site_slot(s, c));
    }
    klib::write_rec(os, "(3(1X,F17.7,1X),3(1X,F9.5,1X),1X,A8)", {v[0], v[1], v[2], v[3], v[4], v[5], name_of(t, s)});
  }
  klib::write_qobs_param_cov(os, type, t.snrm.cov, params);
}

void wrt_vqsi(const QuasiTables& t, std::istream& list, const std::string& list_name, std::ostream& os, int& type,
              std::ostream& log) {
  klib::write_free(log, {" Writing a velocity quasi-observation file ..."});
  const Selection sel = vs_indx(t, list, list_name, type, log);
  // Must precede the copy into f.type and the test for the jump block, so that header, content and
  // the type returned to the caller agree.
  if (type == 38 && sel.entries.empty()) type = 34;
  const int n = t.glbp.nsite();
  klib::QobsVelocityFile f;
  // Velocities are given at the reference epoch, so this writer takes no solution epoch.
  f.epoch = t.scode.rtime;
  f.type = type;
  for (int s : written_sites(t, sel, 4)) {
    // A coseismic pseudo-site carries the velocity change after its
    // earthquake: apriori of the underlying site plus the adjustment.
    const int k = coseismic_entry(t, s);
    // With 100 listed sites, row 103 is entry 3; if that entry belongs to site 17, apriori and
    // resolution come from row 17 and the adjustment from row 103.
    const int u = k > 0 ? at1(t.quake.entry_site, k) : s;
    klib::QobsVelocitySite site;
    site.name = name_of(t, s);
    double reso = 0.0;
    for (int c = 4; c <= 6; ++c)
      if (const int p = t.live.site_slot(u, c); live_index(t, p)) reso += at1(t.aprmx.res, p);
    // A sum outside (0, 3], including the 0 left when no component is live, is written as 3.0; 2.4
    // stays as it is.
    site.reso = (reso > 3.0 || reso <= 0.0) ? 3.0 : reso;
    // Weights are stored three per effective site: g = 4 reads elements 10 to 12. A row that is
    // not effective gets zeros.
    const int g = t.live.eff(s);
    for (int j = 1; j <= 3; ++j)
      site.weight[static_cast<std::size_t>(j - 1)] = g > 0 ? at1(t.strad.w, 3 * (g - 1) + j) : 0.0;
    f.sites.push_back(site);
    klib::QobsVelocityValue v;
    v.name = site.name;
    for (int c = 4; c <= 6; ++c) {
      const int p = t.live.site_slot(s, c);
      v.v[static_cast<std::size_t>(c - 4)] = site_apriori(t, u, c, 0.0) + state(t, p);
      f.params.push_back(p);
    }
    f.values.push_back(v);
  }
  if (type == 38) {
    for (int k : sel.entries) {
      const int ps = n + k;
      // The earthquake whose entry range holds entry k.
      int q = 1;
      // Keeps the last earthquake starting at or before k, which relies on ascending first
      // entries: with starts 1, 4 and 9, entry 5 gives q = 2.
      for (int e = 1; e <= t.quake.n_quake; ++e)
        if (at1(t.quake.first_entry, e) <= k) q = e;
      // Four characters of the site name, "_G" and two of the earthquake tag make exactly eight:
      // site ABCD with tag 07 becomes ABCD_G07.
      const std::string name =
          klib::pad(klib::pad(name_of(t, at1(t.quake.entry_site, k)), 4).substr(0, 4) + "_G" +
                        klib::pad(at1(t.quake2.tag, q), 2).substr(0, 2),
                    8);
      f.extra_names.push_back(name);
      klib::QobsVelocityValue v;
      v.name = name;
      // The apriori jump comes from the entry's own record, not from the site table. These indices
      // follow all the velocity indices in f.params, just as the jump values follow the velocities
      // in f.values.
      const auto& apr = at1(t.iom.jump, k);
      for (int c = 1; c <= 3; ++c) {
        const int p = t.live.site_slot(ps, c);
        v.v[static_cast<std::size_t>(c - 1)] = apr[static_cast<std::size_t>(c - 1)] + state(t, p);
        f.params.push_back(p);
      }
      f.values.push_back(v);
    }
  }
  klib::write_qobs_velocities(os, f, t.snrm.cov);
}

}  // namespace kord
