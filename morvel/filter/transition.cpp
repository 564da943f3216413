/*
 * Builds the transition rows of the touched parameters for one step and propagates state and
 * covariance with them. set_st_tr opens each row with a unit diagonal and, for a coordinate, lets
 * the term routines append the change of each term over the step; terms that are not active move
 * the state in x directly instead. prop_sln1 then applies the rows and adds process noise. Name
 * searches go through StateLookups, filled partly on threads, and the touched indices from
 * set_touch must be current before either step.
 */
#include "morvel/filter/transition.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "lib/blas.hpp"
#include "lib/kalman.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/sort.hpp"
#include "lib/stop.hpp"
#include "morvel/filter/fault.hpp"
#include "morvel/input/sites.hpp"
#include "morvel/match.hpp"

namespace morvel {

namespace {

constexpr std::size_t site_width = 8;
constexpr std::size_t name_width = 16;
constexpr double window_widening = 0.0001;  // velocity windows
constexpr double min_net_step = 0.05;       // noise step of the network types 13-21

[[noreturn]] void stop_line(const std::string& text) {
  std::cout << text << '\n';
  klib::stop("");
}

int touched_of(const Active& act, int a) { return a >= 1 ? klib::at1(act.touched, a) : 0; }
int listed_of(const Active& act, int a) { return klib::at1(act.param, a); }

// Component (1-6: x, y, z, e, n, u) of a term type with six components from
// `first`.
int component(int ty, int first) { return (ty - first) % 6 + 1; }

// The row must already be open: the count raised is that of the last row.
void add_entry(IndexRows& rows, int col, double v) {
  rows.idx.push_back(col);
  rows.val.push_back(v);
  ++rows.num.back();
}

bool same_site(const Params& pr, int p, int a_param) {
  return klib::compare_names(klib::at1(pr.name, p), klib::at1(pr.name, a_param), site_width) == 0;
}

// The categories of the terms of a coordinate kept per site
// (StateLookups::Entry::terms), in that order.
constexpr std::array<int, 4> term_categories = {cat::jump, cat::periodic, cat::expo, cat::loga};

// Listed parameters of category k: first and last number.
std::pair<int, int> category(const StateTables& st, int k) {
  // An empty category gives last = first - 1, so loops over the pair do not run.
  const int first = st.categ_s(k);
  return {first, first + st.categ(k) - 1};
}

// The listed parameters of category k of the same site as listed parameter
// own, in list order.
void site_terms(const StateTables& st, int own, int k, std::vector<int>& out) {
  // Starting empty drops whatever a failed earlier attempt left in the list.
  out.clear();
  const auto [p0, p1] = category(st, k);
  for (int p = p0; p <= p1; ++p)
    if (same_site(st.q.params, p, own)) out.push_back(p);
}

// Calls f(p) for each listed parameter p of term category k (jump to loga)
// of the same site as active parameter a, in list order: from the job's
// look-ups where they are kept, otherwise (also where making the list fails,
// so that the scan fails where it always did) by scanning the category.
template <class F>
void each_site_param(const StateTables& st, int a, int k, F&& f) {
  const int own = listed_of(st.q.active, a);
  if (st.lookups) {
    st.lookups->size_for(static_cast<int>(st.q.active.param.size()));
    StateLookups::Entry& l = st.lookups->entry(a, own);
    // k must be one of the four term categories; another value would index past has_terms and
    // terms.
    const auto c = static_cast<std::size_t>(
        std::find(term_categories.begin(), term_categories.end(), k) - term_categories.begin());
    if (!l.has_terms[c]) {
      // A failure leaves has_terms false, so the scan below runs and raises it in its usual place.
      try {
        site_terms(st, own, k, l.terms[c]);
        l.has_terms[c] = true;
      } catch (const klib::Stop&) {
      } catch (const std::out_of_range&) {
      }
    }
    if (l.has_terms[c]) {
      for (const int p : l.terms[c]) f(p);
      return;
    }
  }
  const auto [p0, p1] = category(st, k);
  for (int p = p0; p <= p1; ++p)
    if (same_site(st.q.params, p, own)) f(p);
}

// The shared frame of the two decays: shape g(tau, x) with x >= t_s.
template <class Shape>
void decay_2_sit(const StateTables& st, int a, int ty, double dt, double t, int site, IndexRows& rows, int k,
                 int first_type, const char* untouched_msg, Shape g) {
  // Adds the change of a decay between the two ends of the step, as a row entry for an active term
  // or as a shift of the state otherwise.
  const Params& pr = st.q.params;
  const Active& act = st.q.active;
  const double tp = t - dt, sc = coord_scale(st, ty, site);
  each_site_param(st, a, k, [&](int p) {
    const int dty = klib::at1(pr.type, p);
    if (dty < first_type || dty > first_type + 5) return;
    // t2 holds the decay time here, not the end of a window.
    const double ts = klib::at1(pr.t1, p), tau = klib::at1(pr.t2, p);
    // Counted from its start on, either way of the step.
    if (!(ts < std::max(t, tp))) return;
    const double f = term_factor(ty, component(dty, first_type), site, st.q.sites);
    if (f == 0.0) return;
    // Both ends are clamped to the start, so the part of the step before it counts nothing. With
    // ts = 2000.0, tau = 0.5 and a step from 1999.9 to 2000.5, the exponential shape gives (1 -
    // exp(-1)) - 0 = 0.632.
    const double d = g(tau, std::max(t, ts) - ts) - g(tau, std::max(tp, ts) - ts);
    const int ap = active_index(act, p);
    if (ap >= 1) {
      const int tj = touched_of(act, ap);
      // An active decay has to be touched already; jumps and periodic terms in that state are
      // passed over instead.
      if (tj < 1) stop_line(untouched_msg);
      add_entry(rows, tj, f * d * sc);
    } else {
      // The term has no column of its own, so its apriori value shifts the coordinate, which must
      // itself be touched for the index to be valid.
      klib::at1(st.x, touched_of(act, a)) += f * klib::at1(pr.apr, p) * d * sc;
    }
  });
}

}  // namespace

// Half-open intervals make neighbouring steps count an epoch once, and a step back cancels the
// step forward. For e = 2000.5, the step 2000.0 to 2000.5 gives +1, the next one 0, and the step
// from 2000.5 back to 2000.0 gives -1.
int step_crossing(double e, double tp, double t) {
  if (tp < e && e <= t) return 1;
  if (t < e && e <= tp) return -1;
  return 0;
}

double term_factor(int ty, int comp, int site, const Sites& sites) {
  const bool coord_local = ty >= 4, term_local = comp >= 4;
  const int i = coord_local ? ty - 3 : ty, c = term_local ? comp - 3 : comp;
  if (coord_local == term_local) return i == c ? 1.0 : 0.0;
  // Only the mixed case needs the rotation, so a coordinate without a site still takes terms of
  // its own frame.
  if (site < 1) return 0.0;
  std::array<double, 9> r{};
  ext_jac(sites, site, r, 2);
  // R by rows X, Y, Z, columns e, n, u: R(i, c) onto X, Y, Z, R(c, i) onto
  // e, n, u.
  const int row = coord_local ? c : i, col = coord_local ? i : c;
  // For ty = 5 (n) and comp = 1 (x), row is 1 and col is 2, so element r[1] is taken.
  return r[static_cast<std::size_t>(3 * (row - 1) + (col - 1))];
}

// x is a view of the run's own state, so terms that are not active change it in place. lookups
// stays null until the caller sets it.
StateTables state_tables(Run& run) {
  return {site_query(run),        run.categ,        run.categ_s,       run.gtable.semi, run.gtable.e2(),
          run.banks.active.x,     &run.banks.faults, run.gtable};
}

double coord_scale(const Sites& s, double semi, double e2, int ty, int site) {
  // x, y, z and u return before the site test, so they need no site here.
  if (ty != 4 && ty != 5) return 1.0;
  if (site < 1) stop_line("no site related to this parameter");
  const klib::ArcRadii r =
      klib::arc_radii(semi, e2, site_value(s.geo, s.room, 2, site), site_value(s.geo, s.room, 3, site));
  return semi / (ty == 4 ? r.east : r.north);
}

double coord_scale(const StateTables& st, int ty, int site) { return coord_scale(st.q.sites, st.semi, st.e2, ty, site); }

namespace {

// Searches the velocity name made from the coordinate's name by putting "velo" in characters
// 10-13, then collects its neighbours in the list that match in characters 1-13 and 16. Characters
// 14 and 15 may differ, which lets several velocities of one site and component be candidates.
VeloCandidates velo_candidates(const StateTables& st, int own) {
  const Params& pr = st.q.params;
  VeloCandidates c;
  std::string key = klib::at1(pr.name, own);
  key.resize(name_width, ' ');
  key.replace(9, 4, "velo");
  const auto [p0, p1] = category(st, cat::site);
  if (p1 < p0) return c;
  const auto names = std::span<const std::string>(pr.name).subspan(static_cast<std::size_t>(p0 - 1),
                                                                     static_cast<std::size_t>(p1 - p0 + 1));
  const int hit = klib::mb_name(p1 - p0 + 1, name_width, names, key);
  if (hit < 1) return c;
  c.hit = true;
  // hit counts from the start of the category, so p0 + hit - 1 is the listed number. With p0 = 101
  // and hit = 20 that is 120, and the search covers 108 to 122: 15 numbers, exactly the room in
  // c.p.
  const int lo = std::max(p0, p0 + hit - 1 - VeloCandidates::search_before);
  const int hi = std::min(p1, p0 + hit - 1 + VeloCandidates::search_after);
  for (int p = lo; p <= hi; ++p) {
    const std::string& nm = klib::at1(pr.name, p);
    // The length test comes before nm[15], which a shorter name does not have.
    if (klib::compare_names(nm, key, 13) != 0 || nm.size() < name_width || nm[15] != key[15]) continue;
    c.p[static_cast<std::size_t>(c.n++)] = p;
  }
  return c;
}

// velo_2_sit on the candidates found for the coordinate.
void velo_terms(const StateTables& st, int a, int ty, double dt, double t, int site, const VeloCandidates& c,
                IndexRows& rows) {
  // Leaving before coord_scale matters: that call stops the run for e or n without a site.
  if (!c.hit) return;
  const Params& pr = st.q.params;
  const Active& act = st.q.active;
  const double sc = coord_scale(st, ty, site);
  for (int k = 0; k < c.n; ++k) {
    const int p = c.p[static_cast<std::size_t>(k)];
    const double t1 = klib::at1(pr.t1, p), t2 = klib::at1(pr.t2, p);
    // Windows that meet at an epoch do not both apply: at t = 2000.0 the one ending there holds
    // and the one starting there does not. The test looks at t alone, and the velocity chosen
    // covers the whole step.
    if (!(t1 + window_widening < t && t <= t2 + window_widening)) continue;
    const int ap = active_index(act, p);
    if (ap >= 1) {
      const int tv = touched_of(act, ap);
      if (tv < 1) stop_line(" velocity mismatch");
      // The position changes by velocity times the signed step, so dt is the partial derivative.
      add_entry(rows, tv, dt * sc);
    } else {
      klib::at1(st.x, touched_of(act, a)) += klib::at1(pr.apr, p) * dt * sc;
    }
  }
}

}  // namespace

void velo_2_sit(const StateTables& st, int a, int ty, double dt, double t, int site, IndexRows& rows) {
  velo_terms(st, a, ty, dt, t, site, velo_candidates(st, listed_of(st.q.active, a)), rows);
}

// Gives the row the share of each jump that switches on or off within the step; a jump lying
// wholly before or after it adds nothing.
void jump_2_sit(const StateTables& st, int a, int ty, double dt, double t, int site, IndexRows& rows) {
  const Params& pr = st.q.params;
  const Active& act = st.q.active;
  const double tp = t - dt, sc = coord_scale(st, ty, site);
  each_site_param(st, a, cat::jump, [&](int p) {
    // Jumps of types 27-32 in the order x, y, z, e, n, u: the own component
    // of the coordinate's frame, the other frame's through the rotation.
    const double f = term_factor(ty, component(klib::at1(pr.type, p), 27), site, st.q.sites);
    if (f == 0.0) return;
    // The jump holds from t1 to t2, so passing t1 forward gives +1 and passing t2 gives -1. A step
    // over both gives 1 - 1 = 0, and a step back reverses the signs.
    const int sign = step_crossing(klib::at1(pr.t1, p), tp, t) - step_crossing(klib::at1(pr.t2, p), tp, t);
    if (sign == 0) return;
    const int ap = active_index(act, p);
    if (ap >= 1) {
      const int tj = touched_of(act, ap);
      // An active jump that is not touched yet is left out of the row without a stop.
      if (tj >= 1) add_entry(rows, tj, f * sign * sc);
    } else {
      klib::at1(st.x, touched_of(act, a)) += f * sign * klib::at1(pr.apr, p) * sc;
    }
  });
}

// Handles each pair once, from its member of types 33-38. An active pair is linear, as
// coefficients of sine and cosine; otherwise the apriori values are read as an amplitude and a
// phase in degrees.
void peri_2_sit(const StateTables& st, int a, int ty, double dt, double t, int site, IndexRows& rows) {
  const Params& pr = st.q.params;
  const Active& act = st.q.active;
  const double tp = t - dt, sc = coord_scale(st, ty, site);
  each_site_param(st, a, cat::periodic, [&](int p) {
    const int pty = klib::at1(pr.type, p);
    if (pty < 33 || pty > 38) return;
    const int partner = mch_peri_par(pr, st.categ, st.categ_s, p);
    const double period = klib::at1(pr.t2, p);
    // The partner is required before the factor is looked at, so a missing one stops the run even
    // where the term would contribute nothing.
    if (partner < 1)
      stop_line(klib::format_free({" Can not find its amplitude", pty <= 35 ? pty - 32 : pty - 35, period, p}));
    const double f = term_factor(ty, pty - 32, site, st.q.sites) * sc;
    if (f == 0.0) return;
    // 730.5 is 2 * 365.25, so a period of 365.25 gives omega = 2 pi per year of t.
    const double omega = std::numbers::pi * 730.5 / period, tref = klib::at1(pr.t1, p);
    const double w = omega * (t - tref), wp = omega * (tp - tref);
    const int ap = active_index(act, p), aq = active_index(act, partner);
    if (ap >= 1) {
      // With the first member active, the sine and cosine form needs a column for both, so a
      // partner that is not active cannot be handled.
      if (aq < 1) stop_line(" Fix phase and estimate amp. Not implemented!");
      const int ta = touched_of(act, ap), tq = touched_of(act, aq);
      // The state already holds the term's value at the previous epoch, so the entry is only the
      // difference between the two ends of the step.
      if (ta >= 1) add_entry(rows, ta, f * (std::sin(w) - std::sin(wp)));
      if (tq >= 1) add_entry(rows, tq, f * (std::cos(w) - std::cos(wp)));
    } else {
      const double phi = klib::at1(pr.apr, partner) * std::numbers::pi / 180.0;
      klib::at1(st.x, touched_of(act, a)) += f * klib::at1(pr.apr, p) * (std::sin(w + phi) - std::sin(wp + phi));
    }
  });
}

// The shape levels off at 1: an age of one tau gives 0.632 of the full amplitude.
void expo_2_sit(const StateTables& st, int a, int ty, double dt, double t, int site, IndexRows& rows) {
  decay_2_sit(st, a, ty, dt, t, site, rows, cat::expo, 45, " Untouched exponential parameter",
              [](double tau, double x) { return 1.0 - std::exp(-x / tau); });
}

// The shape keeps growing with age: it is log 2 = 0.693 at one tau.
void loga_2_sit(const StateTables& st, int a, int ty, double dt, double t, int site, IndexRows& rows) {
  decay_2_sit(st, a, ty, dt, t, site, rows, cat::loga, 51, " Untouched logarithmic parameter",
              [](double tau, double x) { return std::log(1.0 + x / tau); });
}

namespace {

// coord_terms with the velocity candidates already found.
void coord_terms_with(const StateTables& st, int a, int ty, double dt, double t, int site,
                      const VeloCandidates& velo, IndexRows& rows) {
  // Velocities come first and need no count test, since candidates from an empty category have hit
  // false; the other calls are skipped for empty categories.
  velo_terms(st, a, ty, dt, t, site, velo, rows);
  if (st.categ(cat::jump) > 0) jump_2_sit(st, a, ty, dt, t, site, rows);
  if (st.categ(cat::periodic) > 0) peri_2_sit(st, a, ty, dt, t, site, rows);
  if (st.categ(cat::expo) > 0) expo_2_sit(st, a, ty, dt, t, site, rows);
  if (st.categ(cat::loga) > 0) loga_2_sit(st, a, ty, dt, t, site, rows);
  if (st.categ(cat::faults) > 0) faul_2_sit(fault_tables(st), ty, dt, t, site, rows);
}

// The site a listed parameter's name names (0: none).
int name_site(const SiteQuery& q, int p) {
  int site = 0;
  chk_qob_sit(q, site, 0.0, 4, p);
  return site;
}

// Whether active parameter a (listed p) takes coordinate terms at t.
bool takes_terms(const Params& pr, int p, double t) {
  // Both ends of the window are included. A coordinate outside it keeps only the diagonal of its
  // row.
  const int ty = klib::at1(pr.type, p);
  return ty >= 1 && ty <= 6 && klib::at1(pr.t1, p) <= t && t <= klib::at1(pr.t2, p);
}

}  // namespace

void coord_terms(const StateTables& st, int a, int ty, double dt, double t, int site, IndexRows& rows) {
  coord_terms_with(st, a, ty, dt, t, site, velo_candidates(st, listed_of(st.q.active, a)), rows);
}

// Only grows, with slot 0 spare so that active indices are used directly. Growing moves the
// entries, so it must happen before references are taken or threads start; the repeated calls from
// each_site_param during set_st_tr find the size already right.
void StateLookups::size_for(int nact) {
  if (entries_.size() < static_cast<std::size_t>(nact) + 1) entries_.resize(static_cast<std::size_t>(nact) + 1);
}

// Works in three passes: list the coordinates whose look-ups are incomplete, fill those in blocks,
// then form the rows in active order.
int set_st_tr(const StateTables& st, int ntouch, double dt, double t, IndexRows& rows) {
  const Params& pr = st.q.params;
  const Active& act = st.q.active;
  rows.num.clear();
  rows.idx.clear();
  rows.val.clear();
  const int nact = static_cast<int>(act.param.size());
  StateLookups own;
  // Without the job's look-ups a local set serves this call. It holds sites and velocities only,
  // because each_site_param reads term lists from st.lookups alone.
  StateLookups& look = st.lookups ? *st.lookups : own;
  look.size_for(nact);
  // The look-ups this step needs and the job has not made yet (name
  // searches, the bulk of the work on a job's first steps) only read the
  // tables: a block of them a part, on the library's threads. A look-up that
  // fails there (a stop, an index outside a table) is left to the rows' own
  // pass below, so that it fails where it always did. The rows are then formed in order on this thread.
  std::vector<int>& pending = look.pending;
  pending.clear();
  for (int a = 1; a <= nact; ++a) {
    try {
      const int p = listed_of(act, a);
      if (klib::at1(pr.status, p) <= 1 || !takes_terms(pr, p, t)) continue;
      // Taking the entry here also resets one made for another listed parameter, before any part
      // works on it.
      const StateLookups::Entry& l = look.entry(a, p);
      bool made = l.has_site && l.has_velo;
      for (std::size_t c = 0; c < term_categories.size() && st.lookups; ++c)
        made = made && (l.has_terms[c] || st.categ(term_categories[c]) <= 0);
      // An index enters the list once, so no two parts write the same entry.
      if (!made) pending.push_back(a);
    } catch (const klib::Stop&) {
    } catch (const std::out_of_range&) {
    }
  }
  constexpr std::size_t block = 64;
  // Rounded up: 130 pending look-ups give (130 + 63) / 64 = 3 parts, of 64, 64 and 2.
  const std::size_t parts = (pending.size() + block - 1) / block;
  // Any other fault of a part (no memory, say) ends the call once the parts
  // are done (run_parts throws it again here).
  if (parts > 0)
    klib::blas::run_parts(parts, parts > 1 ? klib::blas::threads() : 1, [&](std::size_t b) {
      const std::size_t k1 = std::min(pending.size(), (b + 1) * block);
      for (std::size_t k = b * block; k < k1; ++k) {
        const int a = pending[k], p = listed_of(act, a);
        StateLookups::Entry& l = look.entry(a, p);
        try {
          if (!l.has_site) {
            l.site = name_site(st.q, p);
            // Set after the value, so that a look-up that throws stays marked as not made and is
            // repeated in the row pass.
            l.has_site = true;
          }
          if (!l.has_velo) {
            l.velo = velo_candidates(st, p);
            l.has_velo = true;
          }
          // The terms' lists are read from the job's look-ups alone.
          for (std::size_t c = 0; c < term_categories.size() && st.lookups; ++c)
            if (!l.has_terms[c] && st.categ(term_categories[c]) > 0) {
              site_terms(st, p, term_categories[c], l.terms[c]);
              l.has_terms[c] = true;
            }
        } catch (const klib::Stop&) {
        } catch (const std::out_of_range&) {
        }
      }
    });
  for (int a = 1; a <= nact; ++a) {
    const int p = listed_of(act, a), status = klib::at1(pr.status, p);
    if (status < 1) {
      std::string name = klib::at1(pr.name, p);
      name.resize(name_width, ' ');
      stop_line(" Error: acitve parameter has dead status " + name);
    }
    if (status == 1) continue;
    // Opens the row; add_entry and the term routines count into it until the next one is opened.
    rows.num.push_back(0);
    // The parameter's own value carries over unchanged, and for most types this is the whole row.
    add_entry(rows, touched_of(act, a), 1.0);
    if (!takes_terms(pr, p, t)) continue;
    const int ty = klib::at1(pr.type, p);
    StateLookups::Entry& l = look.entry(a, p);
    // Reached only when the pass above failed on this entry; the failure now surfaces in parameter
    // order.
    if (!l.has_site) {
      l.site = name_site(st.q, p);
      l.has_site = true;
    }
    // e, n and u cannot be scaled or rotated without a site, while x, y, z go on and take only
    // terms of their own frame.
    if (ty >= 4 && l.site < 1) stop_line("no site related to this parameter");
    if (!l.has_velo) {
      l.velo = velo_candidates(st, p);
      l.has_velo = true;
    }
    coord_terms_with(st, a, ty, dt, t, l.site, l.velo, rows);
  }
  const int nrow = static_cast<int>(rows.num.size());
  // Rows are counted from the statuses and ntouch comes from the caller, so a status changed
  // without a new set_touch shows up here.
  if (nrow != ntouch) stop_line(klib::format_free({" touched parameter number mismatch", nrow, ntouch}));
  return static_cast<int>(rows.idx.size());
}

// ------------------------------------------------------------ propagation

namespace {

// First type of the x, y, z triple a type belongs to, or 0.
int triple_base(int ty) {
  // Only triples in x, y, z are listed: type 28 gives 27, while type 10 gives 0 and its noise is
  // later taken without rotation.
  for (int b : {1, 7, 27, 33, 45})
    if (ty >= b && ty <= b + 2) return b;
  return 0;
}

// Category of a type (for the triple search).
int category_of(int ty) {
  // Meant for types that triple_base accepts, so the wide ranges stand for 1-3 and 7-9, 27-29,
  // 33-35 and 45-47.
  if (ty <= 12) return cat::site;
  if (ty <= 32) return cat::jump;
  if (ty <= 44) return cat::periodic;
  return cat::expo;
}

}  // namespace

int TripleIndex::find(const Params& pr, int p, int base, int k, int first, int last) {
  // The table of a range is filled on its first use and then kept, so names, types and epochs must
  // not change afterwards.
  auto [it, fresh] = ranges_.try_emplace({first, last});
  if (fresh)
    for (int j = first; j <= last; ++j) {
      const double t1 = klib::at1(pr.t1, j);
      if (t1 != t1) continue;  // a NaN epoch equals nothing
      // try_emplace keeps the entry already there, so the first of several equal parameters wins,
      // as in the scan of triple_member.
      it->second.try_emplace(key(pr, j, klib::at1(pr.type, j)), j);
    }
  const double t1 = klib::at1(pr.t1, p);
  if (t1 != t1) return 0;
  // The name and t1 come from p, the type from the component wanted: base 7 and k = 3 look for
  // type 9.
  const auto hit = it->second.find(key(pr, p, base + k - 1));
  return hit == it->second.end() ? 0 : hit->second;
}

std::size_t TripleIndex::Hash::operator()(const Key& k) const {
  return std::hash<std::string>()(k.stem) ^ (std::hash<double>()(k.t1) * 31u) ^ static_cast<std::size_t>(k.type);
}

TripleIndex::Key TripleIndex::key(const Params& pr, int p, int type) {
  // Cutting drops the component letter, and padding makes a short name equal to its blank-filled
  // form.
  std::string stem = klib::at1(pr.name, p).substr(0, name_width - 1);
  stem.resize(name_width - 1, ' ');
  return {std::move(stem), type, klib::at1(pr.t1, p) + 0.0};  // -0 as +0
}

int triple_member(const Params& pr, int p, int base, int k, int first, int last) {
  const std::string& name = klib::at1(pr.name, p);
  for (int j = first; j <= last; ++j) {
    if (klib::at1(pr.type, j) != base + k - 1) continue;
    if (klib::compare_names(klib::at1(pr.name, j), name, name_width - 1) != 0) continue;
    if (klib::at1(pr.t1, j) != klib::at1(pr.t1, p)) continue;
    return j;
  }
  return 0;
}

// Moves the state by phi, with or without the covariance, and then adds noise to the diagonal of
// the touched block or hands it to the caller.
void prop_sln1(const NoiseTables& nt, int ntouch, std::span<double> work, double dt, double t,
               const IndexRows& phi, std::span<double> pwork, int flag, std::span<double> x,
               std::span<double> cov, std::vector<klib::CovEntry>* noise) {
  // Cleared before the early return, so the caller gets an empty list, not that of the last step,
  // when nothing is perturbed.
  if (noise) noise->clear();
  if (flag > 0 && noise) {
    klib::prop_state(ntouch, x.first(static_cast<std::size_t>(ntouch)), work, phi.val, phi.num, phi.idx);
  } else if (flag > 0) {
    klib::prop_sln(ntouch, x.first(static_cast<std::size_t>(ntouch)), cov.first(klib::packed_size(ntouch)), phi.val,
                   {}, pwork, work, {}, 3, 1, phi.num, phi.idx, 0);
  } else if (flag < 0) {
    // e runs on through all rows, since the entries of a row follow directly on those of the one
    // before.
    std::size_t e = 0;
    for (int j = 0; j < ntouch; ++j) {
      double v = 0.0;
      for (int k = 0; k < klib::at1(phi.num, j + 1); ++k, ++e)
        if (phi.idx[e] >= 1) v += phi.val[e] * x[static_cast<std::size_t>(phi.idx[e] - 1)];
      work[static_cast<std::size_t>(j)] = v;
    }
    // Results wait in work until all rows are done: they read the old x, and writing it sooner
    // would feed new values into later rows.
    std::copy(work.begin(), work.begin() + ntouch, x.begin());
  }
  // Noise comes after the propagation; added before it, the noise of this step would itself be
  // carried through phi.
  if (nt.categ(cat::perturbed) <= 0) return;
  const Params& pr = nt.q.params;
  const Active& act = nt.q.active;
  const int nact = static_cast<int>(act.param.size());
  StateLookups own;
  StateLookups& look = nt.lookups ? *nt.lookups : own;
  look.size_for(nact);
  for (int a = 1; a <= nact; ++a) {
    const int p = klib::at1(act.param, a), i = klib::at1(act.touched, a);
    if (klib::at1(pr.status, p) != 2 || i < 1) continue;
    const double q = klib::at1(pr.pert, p);
    const double w1 = klib::at1(pr.pert_t0, p), w2 = klib::at1(pr.pert_t1, p);
    // The negated tests also pass over a NaN perturbation or window.
    if (!(std::fabs(q) > 1e-8) || !(w1 <= t && t <= w2)) continue;
    const int ty = klib::at1(pr.type, p);
    double step = std::fabs(dt);
    // A step of 0.01 counts as 0.05 for these types, and so does a step of 0.
    if (ty >= 13 && ty <= 21) step = std::max(step, min_net_step);
    double qrot = q;
    if (const int base = triple_base(ty); base > 0) {
      StateLookups::Entry& l = look.entry(a, p);
      if (!l.has_site) {
        l.site = name_site(nt.q, p);
        l.has_site = true;
      }
      if (l.site < 1) continue;
      std::array<double, 9> r{};
      ext_jac(nt.q.sites, l.site, r, 2);
      const int m = ty - base + 1;
      if (!l.has_triple) {
        const int k = category_of(ty), first = nt.categ_s(k), last = first + nt.categ(k) - 1;
        // The parameter is its own member m; only the other two components are searched.
        for (int c = 1; c <= 3; ++c)
          l.triple[static_cast<std::size_t>(c - 1)] = c == m ? p : look.triples.find(pr, p, base, c, first, last);
        l.has_triple = true;
      }
      // Sums R(m,c)^2 q_c, the diagonal of R diag(q) R', so the members' perturbations act as e,
      // n, u values. A row 0.6, 0, 0.8 with q = 1, 1, 4 gives 0.36 + 0 + 2.56 = 2.92. A member
      // that is not listed counts as 0.
      qrot = 0.0;
      for (int c = 1; c <= 3; ++c) {
        const int member = l.triple[static_cast<std::size_t>(c - 1)];
        const double qc = member >= 1 ? klib::at1(pr.pert, member) : 0.0;
        const double rv = r[static_cast<std::size_t>(3 * (m - 1) + (c - 1))];
        qrot += rv * rv * qc;
      }
    }
    double add = 0.0;
    switch (klib::at1(pr.pert_mode, p)) {
      case 1: add = step * qrot; break;
      // t is already inside the window, so the test holds only for a forward step that began
      // before w1; later steps add 0.
      case 2: add = t - dt < w1 ? qrot : 0.0; break;
      case 3: add = qrot; break;
      default: break;
    }
    // The element carries the 1-based touched index as row and column, and is passed on even where
    // add is 0.
    if (noise) noise->push_back({i, i, add});
    else cov[klib::packed_index(i, i)] += add;
  }
}

}  // namespace morvel
