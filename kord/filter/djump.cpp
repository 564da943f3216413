/*
 * Sums into one Cartesian shift the displacements of a site between two epochs, from earthquakes,
 * phase-centre windows and postseismic decay. Each source gets a signed factor that scales its
 * tabulated vectors, and swapping the epochs flips that factor. The site tables are written only
 * after all three sums, and the geodetic coordinates then follow from the moved position.
 */
#include "kord/filter/djump.hpp"

#include <array>
#include <algorithm>
#include <cmath>

#include "kord/tables/pjac.hpp"
#include "lib/datum.hpp"
#include "lib/index.hpp"

namespace kord {

namespace {

// Last entry (from 1) of event j whose entries start at first[j-1].
template <class First>
int last_entry(const First& first, int j, int n_event, int n_entry) {
  // The next event's start closes this one: with starts 1 and 4 and six entries, event 1 ends at 3
  // and event 2 at 6.
  return j < n_event ? first[j] - 1 : n_entry;
}

// Each known form is 0 at x = 0, so the motion grows from nothing at the event; an unknown type
// gives 0, and djump then skips the event.
double decay(int type, double x, double tau) {
  switch (type) {
    case 1: return x;
    case 2: return 1.0 - std::exp(-x / tau);
    case 3: return std::log(1.0 + x / tau);
  }
  return 0.0;
}

}  // namespace

JumpTables jump_tables(Run& run) {
  return JumpTables{run.quake,  run.quake2,    run.iom,  run.phsc1, run.phsc2,  run.postsei, run.posts2,
                    run.misc.bcos, run.live, run.pjac, run.gtable, run.sited, run.coord};
}

void djump(const JumpTables& run, double t_from, double t_to, int s, int mode) {
  const auto& q = run.quake;
  const auto& ph = run.phsc1;
  const auto& ps = run.postsei;
  if (q.n_entry <= 0 && ph.n_entry <= 0 && ps.n_entry <= 0) return;
  if (s < 1 || run.live.eff(s) <= 0 || run.live.site_slot(s, 1) <= 0) return;

  std::array<double, 3> d{};
  bool applied = false;

  if (run.bcos[0] == 1) {
    for (int j = 1; j <= q.n_quake; ++j) {
      const double tq = klib::at1(run.quake2.epoch, j);
      double f = 0.0;
      // The earlier epoch belongs to the span, the later one does not, so adjoining moves count a
      // quake once: at 2000.0 it gives 0 from 1999 to 2000 and 1 from 2000 to 2001.
      if (t_from <= tq && tq < t_to) f = 1.0;
      else if (t_to <= tq && tq < t_from) f = -1.0;
      if (f == 0.0) continue;
      for (int e = klib::at1(q.first_entry, j); e <= last_entry(q.first_entry, j, q.n_quake, q.n_entry); ++e) {
        if (e < 1 || klib::at1(q.entry_site, e) != s) continue;
        for (int k = 0; k < 3; ++k) d[k] += f * klib::at1(run.iom.jump, e)[k];
        applied = true;
      }
    }
  }

  if (run.bcos[1] == 1 && ph.n_entry > 0) {
    const double lo = std::min(t_from, t_to), hi = std::max(t_from, t_to);
    std::array<double, 9> rt{};
    ext_jac(run.pjac, s, rt, 1);  // local to Cartesian
    for (int j = 1; j <= ph.n_entry; ++j) {
      const double w1 = klib::at1(run.phsc2.start, j), w2 = klib::at1(run.phsc2.end, j);
      if (!ph.lists(j, s)) continue;
      const bool overlap = w1 <= hi && w2 >= lo;
      const bool inside = lo <= w1 && w2 <= hi;
      // A window wholly within the span opens and closes again, leaving no net offset.
      if (!overlap || inside) continue;
      double f = 0.0;
      // Here a start at the later epoch counts: window 2001 to 2005 gives 1 from 2000 to 2001, and
      // -1 on the way back.
      if (t_from < w1 && w1 <= t_to) f = 1.0;
      else if (t_to < w1 && w1 <= t_from) f = -1.0;
      if (mode == 2) f = -f;
      if (f == 0.0) continue;
      const auto& v = klib::at1(run.phsc2.value, j);
      for (int i = 0; i < 3; ++i)
        d[i] += f * (rt[i] * v[0] + rt[3 + i] * v[1] + rt[6 + i] * v[2]);
      applied = true;
    }
  }

  if (run.bcos[2] == 1) {
    for (int j = 1; j <= ps.n_event; ++j) {
      const double tq = klib::at1(run.posts2.epoch, j);
      const double tau = klib::at1(run.posts2.decay_time, j);
      const int type = klib::at1(ps.decay_type, j);
      const double a = t_to - tq, b = t_from - tq;
      double f = 0.0;
      // Past the event at both epochs, only the growth between them counts: type 1 at 3 and 1
      // gives 2.
      if (a > 0.0 && b > 0.0) f = decay(type, a, tau) - decay(type, b, tau);
      else if (a > 0.0) f = decay(type, a, tau);
      else if (b > 0.0) f = -decay(type, b, tau);
      if (f == 0.0) continue;
      for (int e = klib::at1(ps.first_entry, j); e <= last_entry(ps.first_entry, j, ps.n_event, ps.n_entry); ++e) {
        if (e < 1 || klib::at1(ps.entry_site, e) != s) continue;
        for (int k = 0; k < 3; ++k) d[k] += f * klib::at1(run.posts2.value, e)[k];
        applied = true;
      }
    }
  }

  if (!applied) return;
  auto& sd = run.sited;
  klib::at1(sd.x, s) += d[0];
  klib::at1(sd.y, s) += d[1];
  klib::at1(sd.z, s) += d[2];
  double x = klib::at1(sd.x, s), y = klib::at1(sd.y, s), z = klib::at1(sd.z, s), rnh = 0.0;
  const auto& g = run.gtable;
  klib::geoxyz(g.semi, g.finv, g.dx, g.dy, g.dz, klib::at1(run.coord.lat, s), klib::at1(run.coord.lon, s),
               klib::at1(run.coord.h, s), x, y, z, 2, rnh);
}

}  // namespace kord
