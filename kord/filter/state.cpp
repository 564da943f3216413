/*
 * Keeps the filter's state vector in step with time: it clears the tables, loads apriori values,
 * gives a site its state when a block first shows it, builds the sparse transition rows and moves
 * the parameter epochs on. The routines share snrm.x, the epochs and dated flags of r_t, the
 * itouch flags and the site maps. For each block asn_eff_st must come before set_st_tr, which
 * still needs the old epochs of the sites seen earlier, and updt_rtim must come last. State
 * indices and slots count from 1, and a slot of 0 or less means that the component is not
 * estimated.
 */
#include "kord/filter/state.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>
#include <string>

#include "kord/filter/djump.hpp"
#include "kord/input/events.hpp"
#include "kord/input/sidelists.hpp"
#include "lib/index.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace kord {

using klib::at1;

namespace {

// Two epochs closer than this, about five minutes, count as one, so rounding in the decimal years
// does not start a tiny transition step.
constexpr double same_epoch = 1e-5;  // years

// Cartesian component i of local axis k of site s: R(k, i) of the rotation
// from Cartesian to local components (stored by columns).
double rot(const Pjac& pj, int s, int k, int i) { return at1(pj.r, s)[static_cast<std::size_t>(3 * (i - 1) + k - 1)]; }

// Flags parameter p once and counts it, so the count rises by one per newly flagged parameter
// however often it is touched. An index below 1, as from the slot of a component that is not
// estimated, is ignored, which lets callers pass slots without testing them.
void touch(Itouch& it, int p) {
  if (p < 1) return;
  int& f = at1(it.flag, p);
  if (f <= 0) {
    f = 1;
    ++it.count;
  }
}

// A parameter that the transition leaves as it is: one no sub-file has dated
// yet (it keeps its apriori value until a block shows it), or one already at
// the epoch.
bool stays(const Rt& r_t, int p, double epoch) {
  return !at1(r_t.dated, p) || std::abs(at1(r_t.epoch, p) - epoch) <= same_epoch;
}

// Both read the site table at the time of the call, so a change made through sited_w shows up in
// later results. Row s may also be a pseudo-site, as in shift_apriori.
std::array<double, 3> apriori_pos(const Sited& sd, int s) { return {at1(sd.x, s), at1(sd.y, s), at1(sd.z, s)}; }
std::array<double, 3> apriori_vel(const Sited& sd, int s) { return {at1(sd.vx, s), at1(sd.vy, s), at1(sd.vz, s)}; }

}  // namespace

// The result holds references into run and the other arguments, so all of them must outlive it.
// The site table is bound twice, read-only as sited and writable as sited_w, and both name the
// same object. The initialiser at the end is positional and must follow the member order of
// StateTables.
StateTables state_tables(Run& run, Pertu& pertu, SiteMaps& maps, Resop& resop, QRs& q_rs, CstrWeight& cstr_w,
                         std::ostream& out) {
  // The look-ups hold narrow views of the tables they read, never the run.
  StateLookups look;
  // The lambdas below capture this small view by value, because they live on in the returned
  // object after this function's locals are gone.
  const EventTables ev = event_tables(run);
  look.quakes = [ev](int s, double epoch, double t_ref, int direction) {
    QuakeMatch m;
    double dt = 0.0;
    chk_qk_list(ev, s, epoch, t_ref, m.count, dt, m.entry, direction);
    return m;
  };
  look.posts = [ev](int s, double epoch, double t_ref, int direction) {
    PostMatch m;
    int last_type = 0;
    chk_pst_lst(ev, s, epoch, t_ref, m.count, m.dt, m.dt0, m.tau, m.cut, m.entry, direction, last_type,
                &m.decay_type);
    return m;
  };
  look.seasonal = [&seasonal = run.seasonal, &season2 = run.season2](int s) {
    int a = 0, b = 0;
    chk_ses_sit(seasonal, season2, s, a, b);
    return std::pair<int, int>(a, b);
  };
  look.djump = [jt = jump_tables(run)](double t_from, double t_to, int s) { djump(jt, t_from, t_to, s, 1); };
  const int nsite = run.glbp.nsite();
  // The size is nsite + 1 so that site numbers index it directly and element 0 stays unused. The
  // vector is therefore not empty here, even with no sites, and set_st_tr looks up just the marked
  // sites.
  look.with_terms.assign(static_cast<std::size_t>(std::max(nsite, 0)) + 1, 0);
  const auto mark = [&](int s) {
    if (s >= 1 && s <= nsite) look.with_terms[static_cast<std::size_t>(s)] = 1;
  };
  // Zero or out-of-range site numbers in the entry lists are dropped by mark. A site with several
  // entries is simply marked again.
  for (int j = 1; j <= run.quake.n_entry; ++j) mark(at1(run.quake.entry_site, j));
  for (int j = 1; j <= run.postsei.n_entry; ++j) mark(at1(run.postsei.entry_site, j));
  for (int j = 1; j <= std::min(run.seasonal.n_entry, max_seasonal); ++j) mark(at1(run.seasonal.site, j));
  return StateTables{run.live,   run.glbp,   run.scode,    run.sited,   run.pjac,     run.addp,
                     run.quake,  run.quake2, run.iom,      run.postsei, run.posts2,   run.phsc1,
                     run.phsc2,  run.seasonal, run.season2, run.iomod,  run.sited,    run.snrm,
                     run.r_t,    run.itouch, run.sltn,     pertu,       maps,         resop,
                     q_rs,       cstr_w,     out,         std::move(look)};
}

StateTables state_tables(Run& run, std::ostream& out) {
  return state_tables(run, run.pertu, run.maps, run.resop, run.q_rs, run.cstr_w, out);
}

// The three bases return the index before the block, so the first parameter is base + 1. With 12
// site, 3 coseismic and 3 postseismic parameters phs_base is 18; two phase-centre groups then put
// ses_base at 24. The network block is counted back from the end of the state instead.
int phs_base(const StateTables& st) { return st.live.n_site_par + st.addp.n_cosei + st.addp.n_post; }
int ses_base(const StateTables& st) { return phs_base(st) + 3 * st.phsc1.n_group; }
int net_base(const StateTables& st) { return st.live.n_live - st.addp.n_net; }

void initn(StateTables& st) {
  const auto n = static_cast<std::size_t>(std::max(st.live.n_live, 0));
  // Size of the packed triangle of a symmetric n x n matrix: 4 live parameters need 10 elements.
  const std::size_t np = n * (n + 1) / 2;
  st.snrm.cov.assign(np, 0.0);
  // The weights are read back only for the resolution matrix.
  const int resolu = st.iomod(io::resolu);
  // Any other setting swaps in an empty vector, which gives the memory back; clearing or assigning
  // would keep the capacity.
  if (resolu == 1 || resolu == 3) st.cstr_w.w.assign(np, 0.0);
  else std::vector<double>().swap(st.cstr_w.w);
  st.sltn.chi2 = 0.0;
  // The state and resolution arrays keep their size and only the first n elements are cleared, so
  // both must hold at least n.
  std::fill_n(st.snrm.x.begin(), n, 0.0);
  std::fill_n(st.resop.v.begin(), n, 0.0);
  // Each effective number stands for itself until chk_qtime points a site at an earthquake's
  // pseudo-site.
  for (int e = 1; e <= max_map_sites; ++e) {
    st.maps.pos_of(e) = e;
    st.maps.vel_of(e) = e;
  }
  st.pertu.count = 0;
  // The perturbation table uses two values per live parameter, hence 2n.
  std::fill_n(st.pertu.q.begin(), 2 * n, 0.0);
  st.q_rs = QRs{};
}

void asn_ini_st(StateTables& st, double t) {
  const auto& lv = st.live;
  auto& x = st.snrm.x;
  for (int e = 1; e <= lv.n_eff; ++e) {
    const int s = at1(lv.eff_site, e);
    // The shift is written into the site table and adds up, so a second call with the same t moves
    // the positions again. For t = 2.5 and a velocity of 0.02 a coordinate grows by 0.05. The
    // positions read just below already contain it.
    if (t != 0.0) {
      at1(st.sited_w.x, s) += t * at1(st.sited.vx, s);
      at1(st.sited_w.y, s) += t * at1(st.sited.vy, s);
      at1(st.sited_w.z, s) += t * at1(st.sited.vz, s);
    }
    const auto pos = apriori_pos(st.sited, s);
    const auto vel = apriori_vel(st.sited, s);
    for (int k = 1; k <= 3; ++k) {
      if (const int p = lv.site_slot(s, k); p > 0) at1(x, p) = pos[static_cast<std::size_t>(k - 1)];
      if (const int p = lv.site_slot(s, 3 + k); p > 0) at1(x, p) = vel[static_cast<std::size_t>(k - 1)];
    }
  }
  // Everything after the site block starts at zero and the loops below fill in the terms that have
  // apriori values. The network parameters get none and stay at zero.
  for (int p = lv.n_site_par + 1; p <= lv.n_live; ++p) at1(x, p) = 0.0;

  const int nsite = st.glbp.nsite();
  for (int j = 1; j <= st.quake.n_entry; ++j) {
    const int ps = nsite + j;
    // An earthquake entry whose pseudo-site is not in the state has no parameters to load.
    if (lv.eff(ps) <= 0) continue;
    const int s = at1(st.quake.entry_site, j);
    const int k = s >= 1 ? lv.eff(s) : 0;
    // An effective pseudo-site needs an effective parent site, since its jump and velocity
    // describe that site; a table that breaks this stops the run.
    if (k <= 0) {
      klib::write_free(st.out, {" Some index error: " + at1(st.scode.name, ps), s, k});
      klib::stop("");
    }
    if (lv.site_slot(ps, 1) > 0)
      for (int c = 1; c <= 3; ++c)
        if (const int p = lv.site_slot(ps, c); p > 0) at1(x, p) = at1(at1(st.iom.jump, j), c);
    if (lv.site_slot(ps, 4) > 0) {
      // The velocity after the earthquake starts from the parent site's apriori velocity, so the
      // two agree until data separate them.
      const auto vel = apriori_vel(st.sited, s);
      for (int c = 1; c <= 3; ++c)
        if (const int p = lv.site_slot(ps, 3 + c); p > 0) at1(x, p) = vel[static_cast<std::size_t>(c - 1)];
    }
  }
  // Slots run six per listed site, then six per pseudo-site, then three per postseismic entry.
  // With 10 sites and 2 earthquake entries the base is 72, and component 1 of postseismic entry 2
  // is slot 76.
  const int base_post = 6 * (nsite + st.quake.n_entry);
  for (int j = 1; j <= st.postsei.n_entry; ++j)
    for (int c = 1; c <= 3; ++c)
      if (const int p = lv.slot(base_post + 3 * (j - 1) + c); p > 0) at1(x, p) = at1(at1(st.posts2.value, j), c);
  const int pb = phs_base(st);
  for (int i = 1; i <= st.phsc1.n_group; ++i) {
    // The place i in the group list fixes the state index, while the entry number found there
    // picks the apriori value; the two numberings differ. The seasonal loop below works the same
    // way.
    const int entry = at1(st.phsc1.group, i);
    for (int k = 1; k <= 3; ++k) at1(x, pb + 3 * (i - 1) + k) = at1(at1(st.phsc2.value, entry), k);
  }
  const int sb = ses_base(st);
  for (int i = 1; i <= st.seasonal.n_group; ++i) {
    const int entry = at1(st.seasonal.group, i);
    for (int k = 1; k <= 6; ++k) at1(x, sb + 6 * (i - 1) + k) = at1(at1(st.season2.term, entry), k);
  }
  // Clearing the dated flags is what lets asn_eff_st recognise the first block that shows a site,
  // and what makes set_st_tr leave a parameter alone until then.
  std::fill_n(st.r_t.epoch.begin(), std::max(lv.n_live, 0), st.scode.rtime);
  std::fill_n(st.r_t.held.begin(), std::max(lv.n_live, 0), st.scode.rtime);
  std::fill_n(st.r_t.dated.begin(), std::max(lv.n_live, 0), false);
}

void asn_eff_st(StateTables& st, int n, double epoch, std::span<const int> sites, int type) {
  const auto& lv = st.live;
  const double rtime = st.scode.rtime;
  const double pi2 = 2.0 * std::numbers::pi;
  for (int i = 0; i < n && i < static_cast<int>(sites.size()); ++i) {
    const int s = sites[static_cast<std::size_t>(i)];
    if (s < 1 || s > st.glbp.nsite()) continue;
    const int e = lv.eff(s);
    // Effective numbers above n_eff belong to coseismic pseudo-sites, which are not set here.
    if (e <= 0 || e > lv.n_eff) continue;
    const int px = lv.site_slot(s, 1);
    const int vx = lv.site_slot(s, 4);
    if (px > 0) {
      if (at1(st.r_t.dated, px)) continue;  // seen before, also when at the reference epoch
    } else {
      // A site whose position is not estimated: its velocity is set and
      // touched once, when a block first shows it.
      if (vx <= 0 || at1(st.itouch.flag, vx) > 0) continue;
    }
    // Years from the reference epoch, negative before it. With a reference of 2000.0, an epoch of
    // 2003.5 and a velocity of 0.02 the position moves by 0.07.
    const double dt = epoch - rtime;
    auto pos = apriori_pos(st.sited, s);
    const auto vel = apriori_vel(st.sited, s);
    for (int k = 0; k < 3; ++k) pos[static_cast<std::size_t>(k)] += dt * vel[static_cast<std::size_t>(k)];
    for (int c = 1; c <= 6; ++c) touch(st.itouch, lv.site_slot(s, c));

    if (st.seasonal.n_group > 0 && st.look.seasonal) {
      const auto [annual, semi] = st.look.seasonal(s);
      // Phase within the calendar year: epoch 2003.25 gives pi/2, where the annual term is its
      // sine amplitude alone, and the semi-annual term, called with twice the angle, is minus its
      // cosine amplitude.
      const double w = pi2 * (epoch - std::floor(epoch));
      // Adds one seasonal entry to the position. Each local axis has a cosine and a sine
      // amplitude, and summing R(k, c) over the local axes k applies the transposed rotation,
      // which takes the local value back to Cartesian. A place of 0 means that the site has no
      // such entry.
      auto add_term = [&](int place, double om) {
        if (place <= 0) return;
        const int first = ses_base(st) + 6 * (place - 1);
        const int entry = at1(st.seasonal.group, place);
        const auto& term = at1(st.season2.term, entry);
        for (int k = 1; k <= 3; ++k) {
          const double local = term[static_cast<std::size_t>(2 * k - 2)] * std::cos(om) +
                               term[static_cast<std::size_t>(2 * k - 1)] * std::sin(om);
          for (int c = 1; c <= 3; ++c) pos[static_cast<std::size_t>(c - 1)] += rot(st.pjac, s, k, c) * local;
        }
        for (int c = 1; c <= 6; ++c) touch(st.itouch, first + c);
      };
      add_term(annual, w);
      add_term(semi, 2.0 * w);
    }
    if ((st.iomod(io::co_seis) == 2 || st.iomod(io::phase_center) == 2) && st.look.djump && px > 0)
      st.look.djump(at1(st.r_t.epoch, px), epoch, s);

    // Only the state values are replaced; the covariance is left as it is. Dating at this epoch
    // makes set_st_tr keep the identity rows, so the site is not moved a second time by the same
    // step.
    for (int k = 1; k <= 3; ++k) {
      if (const int p = lv.site_slot(s, k); p > 0) {
        at1(st.snrm.x, p) = pos[static_cast<std::size_t>(k - 1)];
        st.r_t.date(p, epoch);
      }
      if (const int p = lv.site_slot(s, 3 + k); p > 0) {
        at1(st.snrm.x, p) = vel[static_cast<std::size_t>(k - 1)];
        st.r_t.date(p, epoch);
        if (type == 34) touch(st.itouch, p);
      }
    }
  }
}

// Collects each row as a list of column and value pairs, since a row's length depends on the
// events crossed, and flattens them at the end. It also touches the columns it uses and, for sites
// without an estimated velocity, changes snrm.x directly, so calling it twice for one step would
// move those positions twice.
int set_st_tr(StateTables& st, Idxpr& idxpr, int type, int n, double delt, double epoch,
              std::span<double> values, std::span<const int> sites, std::vector<int>& list, int direction) {
  (void)type;
  const auto& lv = st.live;
  const int nlive = lv.n_live;
  const double pi2 = 2.0 * std::numbers::pi;
  // A jump is added when the step runs forward and taken off again when it runs backward.
  const double sign = direction == 2 ? -1.0 : 1.0;
  const int nsite = st.glbp.nsite();
  const int nq = st.quake.n_entry;
  const int base_post = 6 * (nsite + nq);

  // The block's sites by effective number.
  list.assign(static_cast<std::size_t>(std::max(lv.n_eff + lv.n_eff_cos, 0)), 0);
  for (int i = 0; i < n && i < static_cast<int>(sites.size()); ++i) {
    const int s = sites[static_cast<std::size_t>(i)];
    if (s < 1 || s > nsite) continue;
    const int e = lv.eff(s);
    // updt_rtim later reads this list, by effective number, to tell the sites of the block from
    // those merely carried along.
    if (e >= 1 && e <= static_cast<int>(list.size())) at1(list, e) = s;
  }

  // Every row starts as the identity.
  std::vector<std::vector<std::pair<int, double>>> rows(static_cast<std::size_t>(std::max(nlive, 0)));
  for (int p = 1; p <= nlive; ++p) at1(rows, p).push_back({p, 1.0});
  // Noise step of one parameter: zero when it does not move, and 0.1 for a step between 0.001 and
  // 0.1 years in size. So 0.02 becomes 0.1, while 0.25 and 0.0005 are used as they are.
  auto noise_step = [&](int p) {
    if (stays(st.r_t, p, epoch)) return 0.0;
    if (std::abs(delt) > 0.001 && std::abs(delt) < 0.1) return 0.1;
    return delt;
  };

  // The rows of the sites' parameters.
  for (int e = 1; e <= lv.n_eff; ++e) {
    const int s = at1(lv.eff_site, e);
    int first = 0;
    // The first estimated component supplies the epoch for the whole site, which relies on the
    // site's position components being dated together, as asn_eff_st and updt_rtim do.
    for (int c = 1; c <= 6 && first == 0; ++c) first = lv.site_slot(s, c);
    if (first == 0) continue;
    const double te = at1(st.r_t.epoch, first);
    QuakeMatch qm;
    PostMatch pm;
    std::pair<int, int> ses{0, 0};
    // The events a site crosses over the step, from the previous epoch of
    // the state (te) to this one: for every site a block has shown before,
    // whether or not this block holds it (asn_eff_st has dated every site of
    // this one at the epoch: a site shown for the first time crosses none).
    const bool terms = st.look.with_terms.empty() ||
                       (s < static_cast<int>(st.look.with_terms.size()) && st.look.with_terms[static_cast<std::size_t>(s)]);
    if (terms && std::abs(epoch - te) >= 0.0001 && at1(st.r_t.dated, first)) {
      if (nq > 0 && st.look.quakes) qm = st.look.quakes(s, epoch, te, direction);
      if (st.postsei.n_entry > 0 && st.look.posts) pm = st.look.posts(s, epoch, te, direction);
      if (st.seasonal.n_group > 0 && st.look.seasonal) ses = st.look.seasonal(s);
    }
    for (int k = 1; k <= 3; ++k) {
      const int p = lv.site_slot(s, k);
      if (p <= 0) continue;
      at1(st.r_t.noise, p) = noise_step(p);
      // The row stays the identity and the state value is not moved, so neither velocity nor
      // events act on a parameter that is undated or already at the epoch.
      if (stays(st.r_t, p, epoch)) continue;
      auto& row = at1(rows, p);
      // The jump of every earthquake of modes 3 and 4 the step crosses.
      for (int m = 0; m < qm.count; ++m) {
        const int quake_entry = qm.entry[static_cast<std::size_t>(m)];
        // Modes 1 and 2 have no jump parameter to refer to; add_qk_im puts their jump straight
        // into the state and its covariance.
        if (at1(st.quake2.mode, quake_entry) < 3) continue;
        const int ps = nsite + quake_entry;
        const int col = lv.site_slot(ps, k);
        if (col <= 0) {
          klib::write_free(st.out, {"wrong in " + at1(st.scode.name, ps), lv.site_slot(ps, 1),
                                       lv.site_slot(ps, 2), lv.site_slot(ps, 3)});
          klib::write_free(st.out, {"nsit,iek:", nsite, quake_entry, ps});
          klib::stop(" check your files!");
        }
        row.push_back({col, sign});
        touch(st.itouch, col);
      }
      // The velocity map gives the effective number whose velocity moves the site now. After an
      // earthquake of mode 2 or 4 that is the pseudo-site, so the column may lie outside the
      // site's own six parameters.
      const int ve = st.maps.vel_of(e);
      const int vsite = ve >= 1 ? at1(lv.eff_site, ve) : 0;
      const int vcol = vsite >= 1 ? lv.site_slot(vsite, 3 + k) : 0;
      if (vcol > 0) {
        row.push_back({vcol, delt});
        touch(st.itouch, vcol);
      } else {
        // With no velocity parameter there is no column to use, so the apriori motion is added to
        // the state value itself and the row carries no trace of it.
        at1(st.snrm.x, p) += delt * apriori_vel(st.sited, s)[static_cast<std::size_t>(k - 1)];
      }
      // Each term changes by its value at the epoch less its value at the
      // previous epoch of the state te, whichever way the filter runs, at
      // every step: the state holds every site with all its terms at the
      // step's epoch, the sub-files that hold it or not.
      for (int m = 0; m < pm.count; ++m) {
        const auto mm = static_cast<std::size_t>(m);
        const int col = lv.slot(base_post + 3 * (pm.entry[mm] - 1) + k);
        if (col <= 0) break;
        double v = 0.0;
        // Times since the event at the epoch and at te (0 before it).
        const double d = pm.dt[mm], d0 = pm.dt0[mm], tau = pm.tau[mm];
        // With tau = 1, an event at the previous epoch (d0 = 0) and d = 1, the factors are 1 for
        // the linear type, 1 - exp(-1) = 0.632 for the exponential and ln 2 = 0.693 for the
        // logarithmic one. An event that neither end has reached gives 0, as d and d0 are both 0.
        switch (pm.decay_type[mm]) {
          case 1: v = d - d0; break;
          case 2: v = std::exp(-d0 / tau) - std::exp(-d / tau); break;
          case 3:
            // No change over a step that starts later than tau x cut after
            // the event (the earlier of its two ends): the steps are the
            // run's, the same in both directions.
            v = tau * pm.cut[mm] < std::min(d, d0) ? 0.0 : std::log(1.0 + d / tau) - std::log(1.0 + d0 / tau);
            break;
          default: break;
        }
        row.push_back({col, v});
        touch(st.itouch, col);
      }
      // Both phases are measured from the start of the new epoch's year. A step from 2003.9 to
      // 2004.1 has phases of -0.1 and 0.1 cycles; whole years drop out because cosine and sine are
      // periodic.
      const double whole = std::floor(epoch);
      auto seasonal_terms = [&](int place, double f) {
        if (place <= 0) return;
        const int first_ses = ses_base(st) + 6 * (place - 1);
        const double w = f * pi2 * (epoch - whole), w0 = f * pi2 * (te - whole);
        // Index j runs over the local axes and k is the Cartesian component of this row, so r is
        // the share of local axis j in it. The cosine column is odd and the sine column even
        // within the group's six.
        for (int j = 1; j <= 3; ++j) {
          const double r = rot(st.pjac, s, j, k);
          row.push_back({first_ses + 2 * j - 1, r * (std::cos(w) - std::cos(w0))});
          row.push_back({first_ses + 2 * j, r * (std::sin(w) - std::sin(w0))});
        }
      };
      seasonal_terms(ses.first, 1.0);
      seasonal_terms(ses.second, 2.0);
    }
    // Velocities are constant over a step: their rows stay the identity and they get no noise.
    for (int k = 4; k <= 6; ++k) {
      const int p = lv.site_slot(s, k);
      if (p <= 0) continue;
      at1(st.r_t.noise, p) = 0.0;
      touch(st.itouch, p);
    }
  }

  // Everything after the site block; network rates feed their basic terms.
  const int nb = net_base(st);
  for (int p = lv.n_site_par + 1; p <= nlive; ++p) at1(st.r_t.noise, p) = p > nb ? delt : noise_step(p);
  if (st.addp.n_net > 0) {
    std::array<int, n_net_flags> col{};
    int c = 0;
    // Selected flags take consecutive state indices and unselected ones keep column 0. If flags 1,
    // 3 and 8 are selected they sit at nb + 1, nb + 2 and nb + 3.
    for (int f = 1; f <= n_net_flags; ++f)
      if (at1(st.addp.flag, f) > 0) at1(col, f) = nb + (++c);
    // Flag f + 7 is the rate of flag f. In the example above the row of nb + 1 gains column nb + 3
    // with factor delt, while flag 3, without a selected rate, keeps its identity row.
    for (int f = 1; f <= 7; ++f)
      if (at1(col, f) > 0 && at1(col, f + 7) > 0) at1(rows, at1(col, f)).push_back({at1(col, f + 7), delt});
  }

  // Flatten, checking the tables first.
  long long total = 0;
  // The total is taken in a wide type and checked against both arrays before anything is written,
  // so the copy below needs no bounds test.
  for (const auto& r : rows) total += static_cast<long long>(r.size());
  klib::check_capacity(total, static_cast<long long>(idxpr.col.size()), "design-row columns", "column numbers");
  klib::check_capacity(total, static_cast<long long>(values.size()), "transition values", "values");
  int k = 0;
  // Rows follow each other without gaps, so row p starts after the sum of the earlier counts. The
  // diagonal element comes first in each row and the other columns are not sorted.
  for (int p = 1; p <= nlive; ++p) {
    const auto& r = at1(rows, p);
    at1(idxpr.count, p) = static_cast<int>(r.size());
    for (const auto& [c, v] : r) {
      idxpr.col[static_cast<std::size_t>(k)] = c;
      values[static_cast<std::size_t>(k)] = v;
      ++k;
    }
  }
  return k;
}

// Call this after set_st_tr for the same step: it overwrites the old epochs from which that
// routine takes the step's length for each site.
void updt_rtim(StateTables& st, double epoch, std::span<const int> list) {
  const auto& lv = st.live;
  for (int e = 1; e <= lv.n_eff; ++e) {
    // Every site in the state is at the epoch now; the block's are held there.
    const int se = at1(lv.eff_site, e);
    const bool in_block = e <= static_cast<int>(list.size()) && list[static_cast<std::size_t>(e - 1)] > 0;
    // A site that no block has shown stays undated, so that asn_eff_st can still give it its first
    // values.
    if (const int px = lv.site_slot(se, 1); px > 0 && at1(st.r_t.dated, px))
      for (int k = 1; k <= 3; ++k) {
        if (in_block) st.r_t.date(lv.site_slot(se, k), epoch);
        else st.r_t.carry(lv.site_slot(se, k), epoch);
      }
    // The velocity dated is the one the map names, which may be a pseudo-site's; a velocity that
    // the map no longer names keeps its older epoch.
    const int ve = st.maps.vel_of(e);
    const int vs = ve >= 1 ? at1(lv.eff_site, ve) : 0;
    if (vs > 0 && lv.site_slot(vs, 4) > 0)
      for (int k = 4; k <= 6; ++k) st.r_t.date(lv.site_slot(vs, k), epoch);
  }
  for (int p = lv.n_site_par + 1; p <= lv.n_live; ++p) st.r_t.date(p, epoch);
}

namespace {

// Takes the apriori values away from the state (sign -1) or adds them back (+1).
void shift_apriori(StateTables& st, double dt, double sign) {
  // The two directions cancel only if dt and the apriori tables are the same in both calls. With
  // an apriori position of 100, a velocity of 0.02 and dt = 3.5, a state of 100.09 becomes the
  // adjustment 0.02. Seasonal and network parameters are not changed.
  const auto& lv = st.live;
  auto& x = st.snrm.x;
  for (int e = 1; e <= lv.n_eff; ++e) {
    const int s = at1(lv.eff_site, e);
    const auto pos = apriori_pos(st.sited, s);
    const auto vel = apriori_vel(st.sited, s);
    for (int k = 1; k <= 3; ++k) {
      const auto kk = static_cast<std::size_t>(k - 1);
      if (const int p = lv.site_slot(s, k); p > 0) at1(x, p) += sign * (pos[kk] + dt * vel[kk]);
      if (const int p = lv.site_slot(s, 3 + k); p > 0) at1(x, p) += sign * vel[kk];
    }
  }
  const int nsite = st.glbp.nsite();
  if (st.addp.n_cosei > 0)
    for (int j = 1; j <= st.quake.n_entry; ++j) {
      const int ps = nsite + j;
      const auto vel = apriori_vel(st.sited, ps);
      for (int k = 1; k <= 3; ++k) {
        if (const int p = lv.site_slot(ps, k); p > 0) at1(x, p) += sign * at1(at1(st.iom.jump, j), k);
        if (const int p = lv.site_slot(ps, 3 + k); p > 0) at1(x, p) += sign * vel[static_cast<std::size_t>(k - 1)];
      }
    }
  if (st.addp.n_post > 0) {
    // Same slot base as in asn_ini_st: the postseismic slots follow six slots for every site and
    // pseudo-site.
    const int base = 6 * (nsite + st.quake.n_entry);
    for (int j = 1; j <= st.postsei.n_entry; ++j)
      for (int k = 1; k <= 3; ++k)
        if (const int p = lv.slot(base + 3 * (j - 1) + k); p > 0) at1(x, p) += sign * at1(at1(st.posts2.value, j), k);
  }
  const int pb = phs_base(st);
  for (int i = 1; i <= st.phsc1.n_group; ++i) {
    const int entry = at1(st.phsc1.group, i);
    for (int k = 1; k <= 3; ++k) at1(x, pb + 3 * (i - 1) + k) += sign * at1(at1(st.phsc2.value, entry), k);
  }
}

}  // namespace

void to_adjust(StateTables& st, double dt) { shift_apriori(st, dt, -1.0); }

void from_adjust(StateTables& st, double dt) { shift_apriori(st, dt, 1.0); }

}  // namespace kord
