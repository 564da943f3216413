#include "kord/filter/gsln.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <string>

#include "lib/blas.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/submtx.hpp"

namespace kord {

using klib::at1;

namespace {

using Vec3 = std::array<double, 3>;
using Pk3 = std::array<double, 6>;  // packed 3 x 3

constexpr double h_limit = 5.88;
constexpr double v_limit = 7.199999999999999;  // one unit in the last place below 7.2

inline int pk(int i, int j) { return std::min(i, j) + std::max(i, j) * (std::max(i, j) - 1) / 2; }

// The kinds of tested blocks: a listed site's position (m) and velocity
// (mm/yr), an earthquake's jump (m) and its rate terms (mm/yr), a
// postseismic entry (mm).
enum class Kind { position, velocity, jump, jump_rate, post };

// The blocks whose values are in millimetres, whose radius is scaled to them.
bool in_mm(Kind k) { return k == Kind::velocity || k == Kind::jump_rate || k == Kind::post; }

struct Check {
  const GslnTables& g;
  SavedBlocks& saved;
  int mode;
  double max_ratio = 0.0;

  // Packed 3 x 3 block of the state covariance at index i.
  Pk3 block(int i) const {
    Pk3 b{};
    if (g.deferred) {
      for (int c = 1; c <= 3; ++c)
        for (int r = 1; r <= c; ++r) b[static_cast<std::size_t>(pk(r, c) - 1)] = cov(i + r - 1, i + c - 1);
      return b;
    }
    std::vector<double>& all = const_cast<std::vector<double>&>(g.snrm.cov);
    klib::submtx(i, i, 3, 3, all, b, 1, 1);
    return b;
  }
  // Element (i, j) of the state covariance.
  double cov(int i, int j) const {
    return g.deferred ? g.deferred->value(g.snrm.cov, i, j) : g.snrm.cov[static_cast<std::size_t>(pk(i, j) - 1)];
  }
  Vec3 values(int i) const { return {at1(g.snrm.x, i), at1(g.snrm.x, i + 1), at1(g.snrm.x, i + 2)}; }

  Vec3 rotate(int s, const Vec3& v) const { return local_values(g.pjac, s, v); }
  Pk3 rotate(int s, const Pk3& c) const { return local_block(g.pjac, s, c); }

  void store(int o, const Vec3& v, const Pk3& c) {
    for (int m = 1; m <= 3; ++m) at1(saved.par, o + m) = at1(v, m);
    for (int m = 1; m <= 6; ++m) at1(saved.cov, 2 * o + m) = at1(c, m);
  }

  void incompatible(int index, const std::string& label, int pad, double ratio, double d) {
    const std::string fmt = "(a19,i4,2x,a10," + (pad > 0 ? std::to_string(pad) + "x," : std::string()) + "f8.2,d12.4)";
    klib::write_rec(g.out, fmt, {std::string(" incompatibility at"), index, label, ratio, d});
  }

  // The block test of a block at value offset o against the saved one.
  void test(int o, const Vec3& v, const Pk3& c, Kind kind, const std::string& name10, int k, int index,
            const std::string& hl, const std::string& vl) {
    Vec3 q{};
    for (int m = 1; m <= 3; ++m) at1(q, m) = at1(saved.par, o + m) - at1(v, m);
    Pk3 d{};
    for (int m = 1; m <= 6; ++m) at1(d, m) = at1(saved.cov, 2 * o + m) - at1(c, m);
    for (int m = 1; m <= 3; ++m) {
      const int pm = pk(m, m);
      const double dm = at1(d, pm);
      if (dm <= -1e-10) {
        const double old_v = at1(saved.cov, 2 * o + pm), new_v = at1(c, pm);
        switch (kind) {
          case Kind::position:
            klib::write_free(g.out, {" wrong dif_c(C) at: " + name10.substr(0, 8) + " ", k, pm, old_v, new_v});
            break;
          case Kind::velocity:
            klib::write_free(g.out,
                             {" wrong dif_c(V) at: " + name10.substr(0, 8) + " ", k, pm, 2 * o + pm, old_v, new_v});
            klib::stop("");
          case Kind::jump:
          case Kind::jump_rate: klib::write_free(g.out, {" wrong dif_c(S) at: ", k, pm, old_v, new_v}); break;
          case Kind::post: klib::write_free(g.out, {" wrong dif_c(P) at: ", k, pm, old_v, new_v}); break;
        }
      }
      if (dm <= 1e-6) return;
    }
    const double scale = in_mm(kind) ? 1000.0 : 1.0;
    const int pad_h = kind == Kind::position ? 0 : kind == Kind::velocity ? 10 : 20;
    // Horizontal: the move against the shrink ellipse in its direction.
    const double dp = std::sqrt(q[0] * q[0] + q[1] * q[1]);
    double r = shrink_radius(d[0], d[1], d[2], q[0], q[1]) * scale;
    // A radius below 1e-8 gives the ratio 2.0, for every kind of block.
    const double ratio = dp == 0.0 ? 0.0 : std::abs(r) < 1e-8 ? 2.0 : std::abs(dp / r);
    max_ratio = std::max(max_ratio, ratio);
    if (ratio > h_limit) incompatible(index, name10 + hl, pad_h, ratio, dp);
    // Vertical.
    const double rv = std::sqrt(d[5]) * scale;
    const double ratio_v = std::abs(rv) < 1e-8 ? 2.0 : std::abs(q[2] / rv);
    max_ratio = std::max(max_ratio, ratio_v);
    if (ratio_v > v_limit) incompatible(index + 2, name10 + vl, pad_h + 5, ratio_v, q[2]);
  }
};

// Earthquake (or postseismic event) m of entry j, entries of event m running
// from its first entry up to the first entry of the next event.
template <class First>
int event_of(const First& first, int n_event, int j) {
  int m = 1;
  for (int e = 1; e <= n_event; ++e)
    if (at1(first, e) <= j) m = e;
  return m;
}

std::string label6(const std::string& name, const std::string& tag) {
  std::string s = name.substr(0, std::min<std::size_t>(name.size(), 6));
  s.resize(6, ' ');
  std::string t = tag.substr(0, std::min<std::size_t>(tag.size(), 2));
  t.resize(2, ' ');
  return s + t;
}

}  // namespace

std::array<double, 3> local_values(const Pjac& pjac, int s, const std::array<double, 3>& v) {
  auto rot = [&](int k, int i) { return at1(pjac.r, s)[static_cast<std::size_t>(3 * (i - 1) + k - 1)]; };
  Vec3 o{};
  for (int k = 1; k <= 3; ++k)
    for (int i = 1; i <= 3; ++i) at1(o, k) += rot(k, i) * at1(v, i);
  return o;
}

std::array<double, 6> local_block(const Pjac& pjac, int s, const std::array<double, 6>& c) {
  auto rot = [&](int k, int i) { return at1(pjac.r, s)[static_cast<std::size_t>(3 * (i - 1) + k - 1)]; };
  Pk3 o{};
  for (int a = 1; a <= 3; ++a)
    for (int b = a; b <= 3; ++b) {
      double v = 0.0;
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) v += rot(a, i) * at1(c, pk(i, j)) * rot(b, j);
      at1(o, pk(a, b)) = v;
    }
  return o;
}

double shrink_radius(double d11, double d12, double d22, double q1, double q2) {
  const double phi = 0.5 * std::atan2(2.0 * d12, d11 - d22);
  const double rr = std::sqrt((d11 - d22) * (d11 - d22) + 4.0 * d12 * d12);
  const double a = std::sqrt((d11 + d22 + rr) / 2.0), b = std::sqrt(std::max((d11 + d22 - rr) / 2.0, 0.0));
  const double t1 = q1 * std::cos(phi) + q2 * std::sin(phi), t2 = q2 * std::cos(phi) - q1 * std::sin(phi);
  const double den = (b * t1) * (b * t1) + (a * t2) * (a * t2);
  return den > 0.0 ? a * b * std::sqrt((t1 * t1 + t2 * t2) / den) : 0.0;
}

GslnTables gsln_tables(const Run& run, std::ostream& out) {
  return GslnTables{run.live,    run.glbp,  run.snrm,  run.sited,   run.coord,    run.pjac,
                    run.scode,   run.quake, run.quake2, run.postsei, run.posts2, run.phsc1,
                    run.seasonal, run.addp, run.iomod, run.clibrary, out};
}

namespace {

// What one call of get_gsln works with.
struct MapPass {
  Check& ck;
  const GslnTables& g;
  SavedBlocks& saved;
  int mode;
  bool local;
  double dt, ratio_limit;
};

// A velocity's adjustment in mm/yr: the estimate less the site's apriori
// velocity.
Vec3 rate_adjustment(const Vec3& v, const Sited& sd, int s) {
  return {(at1(v, 1) - at1(sd.vx, s)) * 1000.0, (at1(v, 2) - at1(sd.vy, s)) * 1000.0,
          (at1(v, 3) - at1(sd.vz, s)) * 1000.0};
}

// The values and covariance blocks of one listed site, in the frame of the
// test (local or Cartesian): its position adjustment and its velocity
// adjustment, each where the site estimates it. Reads the state only.
struct SiteValues {
  bool ready = false, pos = false, vel = false;
  Vec3 p{}, pl{}, v{}, vl{};
  Pk3 c{}, cl{}, cv{}, cvl{};
};

SiteValues site_values(const Check& ck, const GslnTables& g, int k, bool local, bool separate, double dt) {
  const auto& lv = g.live;
  const auto& sd = g.sited;
  const int s = at1(lv.eff_site, k);
  SiteValues sv;
  sv.ready = true;
  if (const int i = lv.site_slot(s, 1); i > 0) {
    sv.pos = true;
    sv.p = ck.values(i);
    at1(sv.p, 1) -= at1(sd.x, s) + dt * at1(sd.vx, s);
    at1(sv.p, 2) -= at1(sd.y, s) + dt * at1(sd.vy, s);
    at1(sv.p, 3) -= at1(sd.z, s) + dt * at1(sd.vz, s);
    sv.c = ck.block(i);
    sv.pl = local ? ck.rotate(s, sv.p) : sv.p;
    sv.cl = local ? ck.rotate(s, sv.c) : sv.c;
  }
  if (separate) return sv;
  if (const int j = lv.site_slot(s, 4); j > 0) {
    sv.vel = true;
    sv.v = rate_adjustment(ck.values(j), sd, s);
    sv.cv = ck.block(j);
    sv.vl = local ? ck.rotate(s, sv.v) : sv.v;
    sv.cvl = local ? ck.rotate(s, sv.cv) : sv.cv;
  }
  return sv;
}

// Whether the blocks of listed site k lie inside the state and the rotation
// table, so that site_values cannot fail on a helper thread.
bool site_in_range(const GslnTables& g, int k) {
  const auto& lv = g.live;
  const int s = at1(lv.eff_site, k);
  if (s < 1 || static_cast<std::size_t>(s) > g.pjac.r.size() || static_cast<std::size_t>(s) > g.sited.vz.size() ||
      static_cast<std::size_t>(s) > g.sited.z.size())
    return false;
  for (const int c : {1, 4}) {
    const int i = lv.site_slot(s, c);
    if (i <= 0) continue;
    const auto last = static_cast<std::size_t>(i) + 2;
    if (last > g.snrm.x.size() || static_cast<std::size_t>(pk(i + 2, i + 2)) > g.snrm.cov.size()) return false;
  }
  return true;
}

// Listed sites per part when the site values are formed on several threads.
constexpr int sites_per_part = 32;

// The site values of every listed site formed ahead on the library's threads
// (each site as site_values forms it on one thread); empty on one thread or
// for few sites. A site outside the tables is left to the serial pass, which
// stops on it where it would have.
std::vector<SiteValues> site_values_ahead(const Check& ck, const GslnTables& g, bool local, bool separate, double dt) {
  const int n = g.live.n_eff;
  const int threads = klib::blas::threads();
  if (threads <= 1 || n < 2 * sites_per_part) return {};
  std::vector<SiteValues> ahead(static_cast<std::size_t>(n));
  const auto parts = static_cast<std::size_t>((n + sites_per_part - 1) / sites_per_part);
  klib::blas::run_parts(parts, threads, [&](std::size_t t) {
    const int first = static_cast<int>(t) * sites_per_part + 1;
    const int last = std::min(n, first + sites_per_part - 1);
    for (int k = first; k <= last; ++k)
      if (site_in_range(g, k)) at1(ahead, k) = site_values(ck, g, k, local, separate, dt);
  });
  return ahead;
}

// The listed sites: position and velocity blocks (the separate mode keeps the
// Cartesian position block in the velocity's place). The blocks are read (on
// several threads when asked) before they are tested and stored in site order.
void site_blocks(MapPass& mp) {
  Check& ck = mp.ck;
  const GslnTables& g = mp.g;
  const auto& lv = g.live;
  const int mode = mp.mode;
  const bool local = mp.local;
  const bool separate = g.iomod.separate();
  const std::vector<SiteValues> ahead = site_values_ahead(ck, g, local, separate, mp.dt);
  for (int k = 1; k <= lv.n_eff; ++k) {
    const int s = at1(lv.eff_site, k);
    std::string name = at1(g.scode.name, s);
    name.resize(8, ' ');
    const int o = 6 * (k - 1);
    const SiteValues sv =
        !ahead.empty() && at1(ahead, k).ready ? at1(ahead, k) : site_values(ck, g, k, local, separate, mp.dt);
    if (sv.pos) {
      const int i = lv.site_slot(s, 1);
      if (mode == 2) ck.test(o, sv.pl, sv.cl, Kind::position, name, k, i, ":h", ":u");
      ck.store(o, sv.pl, sv.cl);
      // The separate mode keeps the Cartesian adjustment in the velocity's
      // place (values 4-6) and has no velocity block.
      if (separate) {
        ck.store(o + 3, sv.p, sv.c);
        continue;
      }
    }
    if (!sv.vel) continue;
    const int j = lv.site_slot(s, 4);
    if (local && sv.cvl[0] <= 0.0) {
      const Pk3& c = sv.cv;
      const Pk3& cl = sv.cvl;
      const double deg = g.clibrary.rad2deg();
      klib::write_free(g.out, {"lon,lat,rad:", at1(g.coord.lon, s) * deg, at1(g.coord.lat, s) * deg,
                                   at1(g.coord.h, s), " " + name});
      klib::write_free(g.out, {"coef:", c[0], c[1], c[2], c[3], c[4], c[5]});
      const auto& r = at1(g.pjac.r, s);
      klib::write_free(g.out, {"coe1:", r[0], r[3], r[6], r[1], r[4], r[7]});
      klib::write_free(g.out, {"cja2:", cl[0], cl[1], cl[2], cl[3], cl[4], cl[5]});
    }
    // A site whose position is not estimated keeps its velocity in values
    // 4-6 of its own group all the same.
    if (mode == 2) ck.test(o + 3, sv.vl, sv.cvl, Kind::velocity, name, k, j, ":H", ":U");
    ck.store(o + 3, sv.vl, sv.cvl);
  }
}

// One block of an event entry (site s): its values v, its covariance that of
// parameter idx, rotated to the local frame when asked, tested in the check
// mode and stored at `at`.
void entry_block(MapPass& mp, int s, int at, Vec3 v, int idx, Kind kind, const std::string& name, int count,
                 const char* h_label, const char* v_label) {
  Check& ck = mp.ck;
  Pk3 c = ck.block(idx);
  if (mp.local) {
    v = ck.rotate(s, v);
    c = ck.rotate(s, c);
  }
  if (mp.mode == 2) ck.test(at, v, c, kind, name, count, idx, h_label, v_label);
  ck.store(at, v, c);
}

// The n entries of an event kind that follow site `first` in the site table:
// take(i, s, e, count) stores the blocks of entry i (site s, group e of the
// solution) and counts them; the count is checked against the kind's
// parameters (n_param, three per block), a difference printed after `label`.
template <class Take>
void event_entries(MapPass& mp, int first, int n, int n_param, const char* label, Take take) {
  if (n_param <= 0) return;
  int count = 0;
  for (int i = 1; i <= n; ++i) {
    const int s = first + i;
    const int e = mp.g.live.eff(s);
    if (e > 0) take(i, s, e, count);
  }
  if (3 * count != n_param) klib::write_free(mp.g.out, {label, 3 * count, n_param});
}

// The earthquake entries: the jump (m) and its rate terms (mm/yr).
void quake_blocks(MapPass& mp) {
  const GslnTables& g = mp.g;
  event_entries(mp, g.glbp.nsite(), g.quake.n_entry, g.addp.n_cosei, "k,jeaux:", [&](int i, int s, int q, int& count) {
    const int m = event_of(g.quake.first_entry, g.quake.n_quake, i);
    const std::string name = label6(at1(g.scode.name, s), at1(g.quake2.tag, m));
    if (const int i1 = g.live.site_slot(s, 1); i1 > 1)
      entry_block(mp, s, 6 * (q - 1), mp.ck.values(i1), i1, Kind::jump, name, ++count, ":h", ":u");
    if (const int i4 = g.live.site_slot(s, 4); i4 > 1)
      entry_block(mp, s, 6 * q - 3, rate_adjustment(mp.ck.values(i4), g.sited, s), i4, Kind::jump_rate, name,
                  ++count, ":H", ":U");
  });
}

// The postseismic entries (mm).
void post_blocks(MapPass& mp) {
  const GslnTables& g = mp.g;
  const int base = g.glbp.nsite() + g.quake.n_entry;
  event_entries(mp, base, g.postsei.n_entry, g.addp.n_post, "k,jpaux:", [&](int i, int s, int p, int& count) {
    ++count;
    const int m = event_of(g.postsei.first_entry, g.postsei.n_event, i);
    const std::string name = label6(at1(g.scode.name, s), at1(g.posts2.tag, m));
    const int idx = g.live.slot(6 * base + 3 * (i - 1) + 1);
    if (idx <= 0) return;
    Vec3 v = mp.ck.values(idx);
    for (int c = 1; c <= 3; ++c) at1(v, c) = (at1(v, c) - at1(at1(g.posts2.value, i), c)) * 1000.0;
    entry_block(mp, s, 6 * (p - 1), v, idx, Kind::post, name, count, ":h", ":u");
  });
}

// The phase-centre blocks and the seasonal entries: stored as estimated.
void phase_and_seasonal_blocks(MapPass& mp) {
  Check& ck = mp.ck;
  const GslnTables& g = mp.g;
  SavedBlocks& saved = mp.saved;
  const auto& lv = g.live;
  const int nsite = g.glbp.nsite();
  const int nq = g.quake.n_entry;
  const int np = g.postsei.n_entry;
  const int nall = nsite + nq + np;
  const int pbase = lv.n_site_par + g.addp.n_cosei + g.addp.n_post;
  for (int b = 1; b <= g.phsc1.n_group; ++b) {
    const int e = lv.eff(nall + b);
    if (e <= 0) continue;
    const int i = pbase + 3 * (b - 1) + 1;
    ck.store(6 * (e - 1), ck.values(i), ck.block(i));
  }
  const int sbase = pbase + 3 * g.phsc1.n_group;
  for (int j = 1; j <= g.seasonal.n_group; ++j) {
    const int e = lv.eff(nall + g.phsc1.n_group + j);
    if (e <= 0) continue;
    for (int c = 1; c <= 3; ++c) {
      const int i = sbase + 6 * (j - 1) + 2 * (c - 1) + 1;
      at1(saved.par, 6 * (e - 1) + 2 * c - 1) = at1(g.snrm.x, i);
      at1(saved.par, 6 * (e - 1) + 2 * c) = at1(g.snrm.x, i + 1);
      const int w = 12 * (e - 1) + 4 * (c - 1);
      at1(saved.cov, w + 1) = ck.cov(i, i);
      at1(saved.cov, w + 2) = ck.cov(i, i + 1);
      at1(saved.cov, w + 3) = ck.cov(i + 1, i + 1);
    }
  }
}

// The network: its first three estimated parameters.
void network_block(MapPass& mp) {
  Check& ck = mp.ck;
  const GslnTables& g = mp.g;
  SavedBlocks& saved = mp.saved;
  const auto& lv = g.live;
  const int nall = g.glbp.nsite() + g.quake.n_entry + g.postsei.n_entry;
  const int mode = mp.mode;
  const double ratio_limit = mp.ratio_limit;
  if (g.addp.n_net > 0) {
    const int e = lv.eff(nall + g.phsc1.n_group + g.seasonal.n_group + 1);
    const int first = lv.n_live - g.addp.n_net;
    const int nt = std::min(3, g.addp.n_net);
    static const char* const tags[3] = {"PX", "PY", "UT"};
    for (int m = 1; m <= nt && e > 0; ++m) {
      const int i = first + m;
      const double v = at1(g.snrm.x, i);
      const double var = ck.cov(i, i);
      const int o = 6 * (e - 1);
      if (mode == 2) {
        const double dp = at1(saved.par, o + m) - v;
        const double dc = at1(saved.cov, 2 * o + m) - var;
        if (dc <= -1e-10) klib::write_free(g.out, {" xyu wrong dif_c at:", i, m, at1(saved.cov, 2 * o + m), var});
        if (dc > 1e-6) {
          const double ratio = std::abs(dp) / std::sqrt(dc);
          ck.max_ratio = std::max(ck.max_ratio, ratio);
          if (ratio > ratio_limit) ck.incompatible(i, std::string("x,y,ut1:") + tags[m - 1], 30, ratio, dp);
        }
      }
      at1(saved.par, o + m) = v;
      at1(saved.cov, 2 * o + m) = var;
    }
  }
}

}  // namespace

void get_gsln(const GslnTables& g, SavedBlocks& saved, double ratio_limit, double dt, int mode, int frame) {
  Check ck{g, saved, mode};
  MapPass p{ck, g, saved, mode, frame != 1, dt, ratio_limit};
  site_blocks(p);
  quake_blocks(p);
  post_blocks(p);
  phase_and_seasonal_blocks(p);
  network_block(p);
  if (mode == 2) klib::write_rec(g.out, "(a17,2f8.2)", {std::string(" maximum ratio = "), ck.max_ratio, ratio_limit});
}

namespace {

// The block test of chk_s_cmp: the change q against the covariance D of the
// change, both already in the frame of the test.
struct DiffCheck {
  std::ostream& out;
  double max_ratio = 0.0;
  int blocks = 0;

  void incompatible(int index, const std::string& label, int pad, double ratio, double d) {
    const std::string fmt = "(a19,i4,2x,a10," + (pad > 0 ? std::to_string(pad) + "x," : std::string()) + "f8.3,d12.4)";
    klib::write_rec(out, fmt, {std::string(" incompatibility at"), index, label, ratio, d});
  }

  // pad: the blanks before the horizontal ratio (the vertical one has 5 more);
  // scale: 1000 for blocks whose values are in millimetres.
  void test(const Vec3& q, const Pk3& d, double scale, int pad, const std::string& name, int index,
            const std::string& hl, const std::string& vl) {
    ++blocks;
    for (int m = 1; m <= 3; ++m) {
      const int pm = pk(m, m);
      const double dm = at1(d, pm);
      if (dm <= -1e-10) klib::write_free(out, {" wrong dif_c at: ", blocks, pm, dm});
      if (dm <= 1e-6) return;
    }
    const double dp = std::sqrt(q[0] * q[0] + q[1] * q[1]);
    const double r = shrink_radius(d[0], d[1], d[2], q[0], q[1]) * scale;
    const double ratio = dp == 0.0 ? 0.0 : std::abs(dp / r);
    max_ratio = std::max(max_ratio, ratio);
    if (ratio > h_limit) incompatible(index, name + hl, pad, ratio, dp);
    const double rv = std::sqrt(d[5]) * scale;
    const double ratio_v = q[2] == 0.0 ? 0.0 : std::abs(q[2] / rv);
    max_ratio = std::max(max_ratio, ratio_v);
    if (ratio_v > v_limit) incompatible(index + 2, name + vl, pad + 5, ratio_v, q[2]);
  }
};

}  // namespace

void chk_s_cmp(const GslnTables& g, std::span<const double> dif, std::span<const double> dif_c, double ratio_limit,
               int frame) {
  const auto& lv = g.live;
  const bool local = frame != 1;
  const int nsite = g.glbp.nsite();
  DiffCheck ck{g.out};
  auto values = [&](int i, double scale) {
    return Vec3{at1(dif, i) * scale, at1(dif, i + 1) * scale, at1(dif, i + 2) * scale};
  };
  auto block = [&](int i) {
    Pk3 b{};
    for (int c = 1; c <= 3; ++c)
      for (int r = 1; r <= c; ++r) at1(b, pk(r, c)) = dif_c[klib::packed_index(i + r - 1, i + c - 1)];
    return b;
  };
  auto test = [&](int s, int i, double scale, int pad, const std::string& name, const std::string& hl,
                  const std::string& vl) {
    Vec3 q = values(i, scale);
    Pk3 d = block(i);
    if (local) {
      q = local_values(g.pjac, s, q);
      d = local_block(g.pjac, s, d);
    }
    ck.test(q, d, scale, pad, name, i, hl, vl);
  };

  // Listed sites: positions, then velocities (millimetres per year).
  for (int k = 1; k <= lv.n_eff; ++k) {
    const int s = at1(lv.eff_site, k);
    std::string name = at1(g.scode.name, s);
    name.resize(8, ' ');
    if (const int i = lv.site_slot(s, 1); i > 0) test(s, i, 1.0, 0, name, ":h", ":u");
    if (const int j = lv.site_slot(s, 4); j > 0) test(s, j, 1000.0, 10, name, ":H", ":U");
  }
  // Earthquake pseudo-sites.
  if (g.addp.n_cosei > 0) {
    int count = 0;
    for (int i = 1; i <= g.quake.n_entry; ++i) {
      const int s = nsite + i;
      if (lv.eff(s) <= 0) continue;
      const int m = event_of(g.quake.first_entry, g.quake.n_quake, i);
      const std::string name = label6(at1(g.scode.name, s), at1(g.quake2.tag, m));
      if (const int i1 = lv.site_slot(s, 1); i1 > 0) {
        ++count;
        test(s, i1, 1.0, 20, name, ":h", ":u");
      }
      if (const int i4 = lv.site_slot(s, 4); i4 > 0) {
        ++count;
        test(s, i4, 1000.0, 20, name, ":H", ":U");
      }
    }
    if (3 * count != g.addp.n_cosei) klib::write_free(g.out, {"k,jeaux:", 3 * count, g.addp.n_cosei});
  }
  // The first three network parameters (only those estimated).
  if (g.addp.n_net > 0) {
    static const char* const tags[3] = {"PX", "PY", "UT"};
    const int first = lv.n_live - g.addp.n_net;
    for (int m = 1; m <= std::min(3, g.addp.n_net); ++m) {
      const int i = first + m;
      const double dp = at1(dif, i), dc = dif_c[klib::packed_index(i, i)];
      if (dc <= -1e-10) klib::write_free(g.out, {" wrong dif_c at: ", i, m, dc});
      if (dc > 1e-6) {
        const double ratio = std::abs(dp) / std::sqrt(dc);
        ck.max_ratio = std::max(ck.max_ratio, ratio);
        if (ratio > ratio_limit) ck.incompatible(i, std::string("x,y,ut1:") + tags[m - 1], 30, ratio, dp);
      }
    }
  }
  klib::write_rec(g.out, "(a17,2f8.2)", {std::string(" maximum ratio = "), ck.max_ratio, ratio_limit});
}

}  // namespace kord
