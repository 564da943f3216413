// Link commands of the command section and the scalar pseudo-observation
// update.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "kord/constraints/links.hpp"
#include "kord/tables/pjac.hpp"
#include "kord/input/classic.hpp"
#include "lib/link1.hpp"
#include "lib/link_wt1.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace kord {

// Ties parameters of sites together by scalar pseudo-observations, each a row of coefficients, a
// value and a variance. put_link splits a command into letters, sigma, options and site names and
// sends it by code to one of the link kinds; wild_link finds its pairs by name endings instead.
// Both gather each row in an Obs and pass it to apply, which updates state, covariance and chi2
// through exert_link1 and then records the weight. Rows are applied one after another, so each
// works on the state left by the one before, and chi2 runs on through them.
bool exert_link1(const Live& live, Snrm& snrm, int n, std::span<const int> k, std::span<const double> c,
                 double o, double& chi2, double var, std::ostream& out) {
  return klib::link_1(live.n_live, n, k, c, o, chi2, var, snrm.x, snrm.cov, out, " exert_link1: zero diag");
}

namespace {

// Lower bounds for the variance, not the sigma: 1e-16 is a sigma of 1e-8. They keep 1 / var finite
// in apply when a command gives a sigma of 0.
constexpr double link_floor = 1.0e-16;
constexpr double wild_floor = 1.0e-14;

// Names the link words are matched against: the listed sites, then the
// pseudo-sites of the earthquake and postseismic entries and the phase-centre
// entries of the pass.
int name_count(const CmdTables& t) {
  // The order of these groups fixes the number bands that link_postsei, link_rel_epi and
  // link_phas_ctr use to turn a name number back into an entry. The cap leaves names beyond
  // max_sites unmatched.
  return std::min(max_sites, t.glbp.nsite() + t.quake.n_entry + t.postsei.n_entry + t.phsc1.n_group);
}

int find_name(const CmdTables& t, const std::string& word, int count) {
  if (word.empty() || word.size() > 8) return 0;  // names hold 8 characters
  return klib::match_name(count, static_cast<int>(word.size()),
                          std::span<const std::string>(t.scode.name.data(), static_cast<std::size_t>(count)), word);
}

// The fixed width of 8 is what lets wild_link compare name endings by position.
std::string name8(const CmdTables& t, int s) { return klib::pad(klib::at1(t.scode.name, s), 8); }

// Index / 3 separates position from velocity letters and index % 3 gives the component; the link
// kinds depend on this order.
struct Letters {
  std::array<bool, 6> on{};  // x y z u v w
  bool pos() const { return on[0] || on[1] || on[2]; }
  bool vel() const { return on[3] || on[4] || on[5]; }
};

Letters letters_of(std::string_view w) {
  Letters l;
  static constexpr std::string_view set = "xyzuvw";
  // Other characters are ignored, and order or repetition makes no difference: "uxx" sets x and u.
  for (char ch : w) {
    const auto at = set.find(ch);
    if (at != std::string_view::npos) l.on[at] = true;
  }
  return l;
}

// Row d (1..3: east, north, up) of the stored rotation of site s.
std::array<double, 3> rot_row(const CmdTables& t, int s, int d) {
  std::array<double, 9> r{};
  ext_jac(t.pjac, s, r, 2);
  // The matrix is stored by columns, so a row is picked with a stride of 3: d = 2 reads elements
  // 1, 4 and 7.
  return {r[static_cast<std::size_t>(d - 1)], r[static_cast<std::size_t>(3 + d - 1)],
          r[static_cast<std::size_t>(6 + d - 1)]};
}
std::array<double, 3> rot_col(const CmdTables& t, int s, int c) {
  std::array<double, 9> r{};
  ext_jac(t.pjac, s, r, 2);
  // A column lies in one piece: c = 2 reads elements 3, 4 and 5.
  const auto b = static_cast<std::size_t>(3 * (c - 1));
  return {r[b], r[b + 1], r[b + 2]};
}
double dot3(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
std::array<double, 3> apr_pos(const CmdTables& t, int s) {
  return {klib::at1(t.sited.x, s), klib::at1(t.sited.y, s), klib::at1(t.sited.z, s)};
}
std::array<double, 3> apr_vel(const CmdTables& t, int s) {
  return {klib::at1(t.sited.vx, s), klib::at1(t.sited.vy, s), klib::at1(t.sited.vz, s)};
}
std::array<double, 3> loc_vel(const CmdTables& t, int s) {
  return {klib::at1(t.coord.ve, s), klib::at1(t.coord.vn, s), klib::at1(t.coord.vu, s)};
}

// One pseudo-observation: state update, then its weight.
struct Obs {
  // k and c run in parallel: c[i] is the coefficient of state parameter k[i].
  std::vector<int> k;
  std::vector<double> c;
  void add(int idx, double v) {
    k.push_back(idx);
    c.push_back(v);
  }
  // Takes the three unknowns to sit next to each other in the state, starting at first.
  void add3(int first, const std::array<double, 3>& v) {
    for (int i = 0; i < 3; ++i) add(first + i, v[static_cast<std::size_t>(i)]);
  }
};

void apply(CmdTables& t, const Obs& ob, double o, double& chi2, double var) {
  const int n = static_cast<int>(ob.k.size());
  // A row without unknowns would constrain nothing, so neither the state nor the weights are
  // touched.
  if (n == 0) return;
  exert_link1(t.live, t.snrm, n, ob.k, ob.c, o, chi2, var, t.out);
  klib::link_wt1(n, ob.k, ob.c, 1.0 / var, t.cstr_w.w);
}

// Title " link site  ,  :" with the position and velocity marks.
std::string site_title(const Letters& l) {
  std::string s = " link site  ,  :";
  // Positions 11 and 13 are the blanks around the comma; both marks give " link site x,v :", still
  // the 16 characters the report layout takes.
  if (l.pos()) s[11] = 'x';
  if (l.vel()) s[13] = 'v';
  return s;
}

void pair_rows(CmdTables& t, std::string_view say, const std::string& title, int s1, int s2, double chi2,
               double dchi2, std::string_view screen_layout = "(a,a8,a2,a8,f18.4,f12.4)",
               std::string_view report_layout = "(a16,2x,a8,2x,a8,10x,f18.4,f12.4)") {
  // Writes the pair to the output and to the report table. chi2 is the running total and dchi2 the
  // part this pair added, so callers must save chi2 before their first row.
  klib::write_rec(t.out, screen_layout, {say, name8(t, s1), "--", name8(t, s2), chi2, dchi2});
  table_row(t, report_layout, {title, name8(t, s1), name8(t, s2), chi2, dchi2}, chi2, dchi2);
}

// The parsed common part of a link command.
struct LinkLine {
  // Order matters in sites: the first is the reference the others are tied to. With tot set, the
  // total values are tied, apriori part included, instead of the adjustments.
  Letters l;
  double var = 0.0;
  bool tot = false;
  std::vector<int> sites;
};

// Sites from word `first` (1-based) on: unknown words are reported and
// dropped; more than max_link_sites named sites stop the run.
std::vector<int> link_sites(CmdTables& t, const std::vector<std::string>& w, std::size_t first) {
  std::vector<int> s;
  const int count = name_count(t);
  for (std::size_t i = first - 1; i < w.size(); ++i) {
    const int id = find_name(t, w[i], count);
    if (id == 0) {
      klib::write_free(t.out, {" PUT_LINK name mismatch: ", w[i]});
      name_mismatch(t, w[i], "a link names no site of the run; the word is left out of the link");
      continue;
    }
    // Tested before storing and after the name check, so unknown words do not use up the limit.
    if (static_cast<int>(s.size()) >= max_link_sites)
      klib::input_error(t.drive_name, t.line, w[i],
                        "a command links at most " + std::to_string(max_link_sites) + " sites");
    s.push_back(id);
  }
  return s;
}

double variance_of(const CmdTables& t, const std::string& word, double floor) {
  // The word is a sigma and is squared: 0.001 gives 1e-6.
  const double s = number_of(t, word);
  return std::max(s * s, floor);
}

// Serves components 1 to 6, velocities (4 to 6) included. A result below 1 means the component is
// not estimated.
int pos_idx(const CmdTables& t, int s, int c) { return t.live.site_slot(s, c); }

// Local direction of a component letter: x/u east, y/v north, z/w up.
int dir_of(int letter) { return letter % 3 + 1; }

// ---------------------------------------------------------------- the kinds

void link_site(CmdTables& t, const LinkLine& ll, double& chi2) {
  // Ties each further site to the first one, component by component. Letters mean X, Y, Z when the
  // apriori frame option is 1, and otherwise east, north and up, taken in each site's own axes.
  const int s1 = ll.sites[0];
  const bool xyz = t.iomod(io::apr_frame) == 1;
  auto has = [&](int s) { return pos_idx(t, s, 1) > 0 || pos_idx(t, s, 4) > 0; };
  // Without the first site there is nothing to tie to, so the command ends; a later site that is
  // missing is just passed over.
  if (!has(s1)) {
    klib::write_free(t.out, {" PUT_LINK: missing site ", name8(t, s1), s1});
    return;
  }
  for (std::size_t j = 1; j < ll.sites.size(); ++j) {
    const int sk = ll.sites[j];
    if (!has(sk)) continue;
    const double before = chi2;
    for (int letter = 0; letter < 6; ++letter) {
      if (!ll.l.on[static_cast<std::size_t>(letter)]) continue;
      const bool vel = letter >= 3;
      const int base = vel ? 4 : 1;
      const int comp = letter % 3;
      Obs ob;
      double o = 0.0;
      if (xyz) {
        const int i1 = pos_idx(t, s1, base + comp), ik = pos_idx(t, sk, base + comp);
        if (i1 < 1 || ik < 1) continue;
        ob.add(i1, 1.0);
        ob.add(ik, -1.0);
        // Equal totals need x1 + a1 = xk + ak, hence x1 - xk = ak - a1: apriori values of 0.020
        // and 0.025 give o = 0.005. Position letters keep o at 0 even with tot.
        if (vel && ll.tot)
          o = apr_vel(t, sk)[static_cast<std::size_t>(comp)] - apr_vel(t, s1)[static_cast<std::size_t>(comp)];
      } else {
        const int i1 = pos_idx(t, s1, base), ik = pos_idx(t, sk, base);
        if (i1 < 1 || ik < 1) continue;
        const int d = dir_of(letter);
        ob.add3(i1, rot_row(t, s1, d));
        auto rk = rot_row(t, sk, d);
        for (double& v : rk) v = -v;
        ob.add3(ik, rk);
        if (vel && ll.tot)
          o = loc_vel(t, sk)[static_cast<std::size_t>(d - 1)] - loc_vel(t, s1)[static_cast<std::size_t>(d - 1)];
      }
      apply(t, ob, o, chi2, ll.var);
    }
    // One report row for the pair, with the increases of all its letters summed.
    pair_rows(t, " LINK (site) chi2, dchi2: ", site_title(ll.l), s1, sk, chi2, chi2 - before);
  }
}

// One row between the two sites of a link: the coefficients c on the three
// unknowns from i1 of the first site and -c on those from i2 of the second (an
// index below 1 leaves its site out; both out, no row), with observation o;
// the row's chi2 and its increase are reported.
void pair_row(CmdTables& t, const LinkLine& ll, const std::array<double, 3>& c, int i1, int i2, double o,
              double& chi2, std::string_view say, const char* title) {
  if (i1 < 1 && i2 < 1) return;
  const double before = chi2;
  Obs ob;
  if (i1 > 0) ob.add3(i1, c);
  if (i2 > 0) ob.add3(i2, {-c[0], -c[1], -c[2]});
  apply(t, ob, o, chi2, ll.var);
  pair_rows(t, say, title, ll.sites[0], ll.sites[1], chi2, chi2 - before, "(a,a8,a2,a8,f19.4,f12.4)");
}

// Keeps the direction of the baseline from the first to the second site: x with y holds the
// horizontal direction, x with z the slope of Z against X, and u with v or w do the same for
// velocities. A letter without its partner makes no row.
void link_dire(CmdTables& t, const LinkLine& ll, double& chi2) {
  const int s1 = ll.sites[0], s2 = ll.sites[1];
  const int p1 = pos_idx(t, s1, 1), p2 = pos_idx(t, s2, 1);
  const int v1 = pos_idx(t, s1, 4), v2 = pos_idx(t, s2, 4);
  auto bad = [&] { klib::write_free(t.out, {" PUT_LINK bad index: ", s1, s2, p1 - 1, p2 - 1}); };
  // The position slots decide here even when just velocity letters are given.
  if (p1 < 1 && p2 < 1) return bad();
  const auto& L = ll.l.on;
  const auto a1 = apr_pos(t, s1), a2 = apr_pos(t, s2);
  const std::array<double, 3> d{a2[0] - a1[0], a2[1] - a1[1], a2[2] - a1[2]};
  const double east = dot3(rot_row(t, s1, 1), d), north = dot3(rot_row(t, s1, 2), d);
  const bool horiz = (L[0] && L[1]) || (L[3] && L[4]);
  const bool vert = (L[0] && L[2]) || (L[3] && L[5]);
  // A baseline without east component has no ratio f, sites of equal X no g.
  if ((horiz && east == 0.0) || (vert && a2[0] == a1[0])) return bad();
  const double f = horiz ? north / east : 0.0;
  const double g = vert ? (a2[2] - a1[2]) / (a2[0] - a1[0]) : 0.0;
  const double phi = klib::at1(t.coord.lat, s1), lam = klib::at1(t.coord.lon, s1);
  // This is f times the east axis minus the north axis of site 1. Applied to x1 - x2 with o = 0 it
  // demands a north change of f times the east change: a baseline 100 east and 50 north has f =
  // 0.5, so 0.002 east goes with 0.001 north.
  const std::array<double, 3> r{std::sin(phi) * std::cos(lam) - f * std::sin(lam),
                                std::sin(phi) * std::sin(lam) + f * std::cos(lam), -std::cos(phi)};
  auto row = [&](int i1, int i2, double o, std::string_view say, const char* title) {
    pair_row(t, ll, r, i1, i2, o, chi2, say, title);
  };
  auto vrow = [&](int i1, int i2, double o, std::string_view say, const char* title) {
    // (X1, Z1, X2, Z2) of positions (i = 1) or velocities (i = 4)
    if (i1 < 1 && i2 < 1) return;
    const double before = chi2;
    Obs ob;
    if (i1 > 0) {
      // The row reads g (X1 - X2) - (Z1 - Z2) = o, so with o = 0 the Z difference changes by g
      // times the X difference.
      ob.add(i1, g);
      ob.add(i1 + 2, -1.0);
    }
    if (i2 > 0) {
      ob.add(i2, -g);
      ob.add(i2 + 2, 1.0);
    }
    apply(t, ob, o, chi2, ll.var);
    pair_rows(t, say, title, s1, s2, chi2, chi2 - before, "(a,a8,a2,a8,f19.4,f12.4)");
  };
  if (L[0] && L[1]) row(p1, p2, 0.0, " LINK (x dir) chi2, dchi2: ", " link site cdir:");
  if (L[3] && L[4]) {
    double o = 0.0;
    if (ll.tot) {
      const auto l1 = loc_vel(t, s1), l2 = loc_vel(t, s2);
      // Moves the apriori part of the same condition to the right side, so that the total velocity
      // difference lies along the baseline.
      o = (l1[1] - l2[1]) - (l1[0] - l2[0]) * f;
    }
    row(v1, v2, o, " LINK (v dir) chi2, dchi2: ", " link site vdir:");
  }
  if (L[0] && L[2]) vrow(p1, p2, 0.0, " LINK (3dx dir) chi2, dchi2: ", " link site udir:");
  if (L[3] && L[5]) {
    double o = 0.0;
    if (ll.tot) {
      // The coefficients and g are Cartesian: so are the apriori velocities.
      const auto w1 = apr_vel(t, s1), w2 = apr_vel(t, s2);
      o = (w1[2] - w2[2]) - (w1[0] - w2[0]) * g;
    }
    vrow(v1, v2, o, " LINK (3dv dir) chi2, dchi2: ", " link site wdir:");
  }
}

// Holds the baseline length, to first order, by tying the changes along the baseline. The letter x
// asks for the position row and u for the velocity row; the other letters have no effect here.
void link_leng(CmdTables& t, const LinkLine& ll, double& chi2) {
  const int s1 = ll.sites[0], s2 = ll.sites[1];
  const int p1 = pos_idx(t, s1, 1), p2 = pos_idx(t, s2, 1);
  const double b = baslen(t.sited, s1, s2, 0.0);
  // The length is a divisor below, so sites at the same place, or one site named twice, are turned
  // away here.
  if ((p1 < 1 && p2 < 1) || !(b > 0.0)) {
    klib::write_free(t.out, {" check index: ", s1, s2, p1 - 1, p2 - 1});
    return;
  }
  const auto a1 = apr_pos(t, s1), a2 = apr_pos(t, s2);
  // Unit vector from site 2 to site 1: a difference of (3, 4, 0) has b = 5 and gives (0.6, 0.8,
  // 0).
  const std::array<double, 3> a{(a1[0] - a2[0]) / b, (a1[1] - a2[1]) / b, (a1[2] - a2[2]) / b};
  auto row = [&](int i1, int i2, double o, std::string_view say, const char* title) {
    pair_row(t, ll, a, i1, i2, o, chi2, say, title);
  };
  if (ll.l.on[0]) row(p1, p2, 0.0, " LINK (len) chi2, dchi2: ", " link base lenx:");
  if (ll.l.on[3]) {
    double o = 0.0;
    if (ll.tot) {
      const auto w1 = apr_vel(t, s1), w2 = apr_vel(t, s2);
      // Cancels the apriori rate of length change, so the total velocities leave the baseline
      // length unchanged.
      o = a[0] * (w2[0] - w1[0]) + a[1] * (w2[1] - w1[1]) + a[2] * (w2[2] - w1[2]);
    }
    row(pos_idx(t, s1, 4), pos_idx(t, s2, 4), o, " LINK (vel) chi2, dchi2: ", " link base lenv:");
  }
}

void link_gradient(CmdTables& t, const LinkLine& ll, const std::string& kind_word, double alpha, double& chi2) {
  // Works on the first three sites, the second being the middle one that distances are taken from;
  // further sites are ignored.
  if (ll.sites.size() < 3) return;
  const int s[3] = {ll.sites[0], ll.sites[1], ll.sites[2]};
  const int v[3] = {pos_idx(t, s[0], 4), pos_idx(t, s[1], 4), pos_idx(t, s[2], 4)};
  // All three velocities are needed: leaving one out would break the zero sum of the weights.
  if (v[0] < 1 || v[1] < 1 || v[2] < 1) {
    klib::write_free(t.out, {" PUT_LINK bad index: ", s[0], s[1], s[2], v[0], v[1], v[2]});
    return;
  }
  const std::string kw = klib::pad(kind_word, 10);
  // A word that is none of the other three names is taken as dvxdx.
  int kind = 1;  // dvxdx
  if (kw == "dvxdy     ") kind = 2;
  if (kw == "dvydx     ") kind = 3;
  if (kw == "dvydy     ") kind = 4;
  const double ca = std::cos(alpha), sa = std::sin(alpha);
  const auto p1 = apr_pos(t, s[0]), p2 = apr_pos(t, s[1]), p3 = apr_pos(t, s[2]);
  const double lat2 = klib::at1(t.coord.lat, s[1]), lon2 = klib::at1(t.coord.lon, s[1]);
  auto rotated = [&](const std::array<double, 3>& a) {
    double e = 0, n = 0, u = 0;
    klib::sph_ca(lat2, lon2, a[0] - p2[0], a[1] - p2[1], a[2] - p2[2], e, n, u, 2);
    // Axes turned by alpha from east towards north; alpha is in radians here.
    return std::pair<double, double>{e * ca + n * sa, n * ca - e * sa};
  };
  const auto [e12, n12] = rotated(p1);
  const auto [e32, n32] = rotated(p3);
  const bool along_x = kind == 1 || kind == 3;  // dvxdx, dvydx: derivative along E'
  const double a1 = along_x ? e12 : n12, a3 = along_x ? e32 : n32;
  // The weights sum to 0, and so do the weights times the distances, so a velocity linear in the
  // distance gives 0: the row asks for equal slopes on both sides of the middle site. With a1 =
  // -10 and a3 = 20 they are 20, -30, 10, and velocities 1, 2, 4 give 20 - 60 + 40 = 0. As the
  // weights hold distances, the sigma applies to velocity times distance.
  const double w[3] = {a3, a1 - a3, -a1};
  const auto er = rot_row(t, s[0], 1), nr = rot_row(t, s[0], 2);
  const bool vx = kind == 1 || kind == 2;
  std::array<double, 3> dir{};
  // One direction, from the turned axes of the first site, serves the adjustments of all three
  // sites.
  for (int i = 0; i < 3; ++i)
    dir[static_cast<std::size_t>(i)] = vx ? ca * er[static_cast<std::size_t>(i)] + sa * nr[static_cast<std::size_t>(i)]
                                          : -sa * er[static_cast<std::size_t>(i)] + ca * nr[static_cast<std::size_t>(i)];
  Obs ob;
  double tv = 0.0;  // the combination of the apriori velocities
  for (int i = 0; i < 3; ++i) {
    ob.add3(v[i], {w[i] * dir[0], w[i] * dir[1], w[i] * dir[2]});
    const auto lv = loc_vel(t, s[i]);
    tv += w[i] * (vx ? lv[0] * ca + lv[1] * sa : lv[1] * ca - lv[0] * sa);
  }
  // The gradient of the total velocities vanishes: the adjustments take the
  // negated combination of the apriori velocities.
  const double before = chi2;
  apply(t, ob, -tv, chi2, ll.var);
  const double dchi2 = chi2 - before;
  klib::write_rec(t.out, "(a,a8,2(a2,a8),f19.4,f12.4)",
                  {vx ? " LINK (Ve gradi) chi2, dchi2: " : " LINK (Vn gradi) chi2, dchi2: ", name8(t, s[0]), "--",
                   name8(t, s[1]), "--", name8(t, s[2]), chi2, dchi2});
  table_row(t, "(a16,3(2x,a8),f18.4,f12.4)",
            {vx ? " link Ve gradie:" : " link Vn gradie:", name8(t, s[0]), name8(t, s[1]), name8(t, s[2]), chi2, dchi2},
            chi2, dchi2);
}

// The spans look into t.live without copying, so the result must not outlive a resize of those
// tables.
LiveIndex live_index(const CmdTables& t) {
  return LiveIndex{std::span<const int>(t.live.idx.data(), t.live.idx.size()),
                   std::span<const int>(t.live.eff_num.data(), t.live.eff_num.size())};
}

void link_episo(CmdTables& t, const LinkLine& ll, double epoch, double& chi2) {
  const LiveIndex li = live_index(t);
  int j1 = 0, found = 0;
  // Delivers in j1 the state index where the unknowns of the site at this epoch start; j1 is used
  // only once found is set.
  chk_epi_list(t.events, li, ll.sites[0], epoch, j1, found);
  if (!found) {
    klib::write_free(t.out, {" PUT_LINK: missing epi_site ", name8(t, ll.sites[0])});
    return;
  }
  const int s1 = ll.sites[0];
  for (std::size_t j = 1; j < ll.sites.size(); ++j) {
    const int sk = ll.sites[j];
    int jk = 0, fk = 0;
    chk_epi_list(t.events, li, sk, epoch, jk, fk);
    if (!fk) continue;
    const double before = chi2;
    for (int letter = 0; letter < 6; ++letter) {
      if (!ll.l.on[static_cast<std::size_t>(letter)]) continue;
      const bool vel = letter >= 3;
      // Velocity letters also need estimated velocities at both sites, although the row acts on
      // the episodic unknowns.
      if (vel && (pos_idx(t, s1, 4) < 1 || pos_idx(t, sk, 4) < 1)) continue;
      const int c = letter % 3 + 1;
      Obs ob;
      // The velocity part follows the three position unknowns of the entry, hence the offset of 3.
      // The observation is 0, so the projected episodic adjustments of the two sites are made
      // equal.
      ob.add3(vel ? j1 + 3 : j1, rot_col(t, s1, c));
      auto ck = rot_col(t, sk, c);
      for (double& x : ck) x = -x;
      ob.add3(vel ? jk + 3 : jk, ck);
      apply(t, ob, 0.0, chi2, ll.var);
    }
    pair_rows(t, " LINK (epi_site) chi2, dchi2: ", " link epi_site :", s1, sk, chi2, chi2 - before);
  }
}

void link_postsei(CmdTables& t, const LinkLine& ll, double& chi2) {
  const int n = t.glbp.nsite(), nq = t.quake.n_entry;
  // Names are numbered sites first, then earthquake entries, then postseismic ones; a result below
  // 1 is therefore no postseismic entry.
  auto entry = [&](int s) { return s - (n + nq); };
  auto first = [&](int s) {
    const int e = entry(s);
    if (e < 1 || e > t.postsei.n_entry) return 0;
    // The state has 6 slots per site and earthquake entry, then 3 per postseismic entry: with n =
    // 10, nq = 2 and name number 14, the entry is 2 and the slot 72 + 3 + 1 = 76.
    return t.live.slot(6 * (n + nq) + 3 * (e - 1) + 1);
  };
  const int s1 = ll.sites[0];
  if (entry(s1) < 1) {
    klib::write_free(t.out, {" PUT_LINK: missing post_site ", name8(t, s1)});
    return;
  }
  const int i1 = first(s1);
  if (i1 < 1) return;
  for (std::size_t j = 1; j < ll.sites.size(); ++j) {
    const int sk = ll.sites[j];
    const int ik = first(sk);
    if (ik < 1) continue;
    const double before = chi2;
    for (int i = 1; i <= 3; ++i) {
      // Just the letters x, y and z count, as east, north and up, since an entry has three
      // unknowns.
      if (!ll.l.on[static_cast<std::size_t>(i - 1)]) continue;
      const auto r1 = rot_row(t, s1, i);
      auto rk = rot_row(t, sk, i);
      double o = 0.0;
      if (ll.tot)
        o = dot3(rk, klib::at1(t.posts2.value, entry(sk))) - dot3(r1, klib::at1(t.posts2.value, entry(s1)));
      // The sign is turned after o is formed, because o needs the unchanged row of the second
      // site.
      for (double& x : rk) x = -x;
      Obs ob;
      ob.add3(i1, r1);
      ob.add3(ik, rk);
      apply(t, ob, o, chi2, ll.var);
    }
    pair_rows(t, " LINK (post_site) chi2, dchi2: ", site_title(ll.l), s1, sk, chi2, chi2 - before);
  }
}

void link_rel_epi(CmdTables& t, const LinkLine& ll, double& chi2) {
  const int n = t.glbp.nsite();
  const int s1 = ll.sites[0], s2 = ll.sites[1];
  const int e1 = s1 - n, e2 = s2 - n;
  // Both names must be estimated earthquake entries, numbered n + 1 to n + n_entry; the first that
  // fails is reported and no row is made.
  for (int s : {s1, s2}) {
    const int e = s - n;
    if (e < 1 || e > t.quake.n_entry || pos_idx(t, s, 1) < 1) {
      klib::write_free(t.out, {" PUT_LINK: missing epi_site ", name8(t, s)});
      return;
    }
  }
  const bool xyz = t.iomod(io::apr_frame) == 1;
  const double before = chi2;
  for (int letter = 0; letter < 6; ++letter) {
    if (!ll.l.on[static_cast<std::size_t>(letter)]) continue;
    const bool vel = letter >= 3;
    const int comp = letter % 3;
    const int b1 = pos_idx(t, s1, vel ? 4 : 1), b2 = pos_idx(t, s2, vel ? 4 : 1);
    if (b1 < 1 || b2 < 1) continue;
    Obs ob;
    double o = 0.0;
    if (xyz) {
      ob.add(b1 + comp, 1.0);
      ob.add(b2 + comp, -1.0);
    } else {
      const int d = dir_of(letter);
      // Both entries are projected on the local axes of the first one, unlike link_site, where
      // each site has its own.
      const double phi = klib::at1(t.coord.lat, s1), lam = klib::at1(t.coord.lon, s1);
      std::array<double, 3> row{};
      if (d == 1) row = {-std::sin(lam), std::cos(lam), 0.0};
      if (d == 2) row = {-std::sin(phi) * std::cos(lam), -std::sin(phi) * std::sin(lam), std::cos(phi)};
      if (d == 3) row = {std::cos(phi) * std::cos(lam), std::cos(phi) * std::sin(lam), std::sin(phi)};
      ob.add3(b1, row);
      ob.add3(b2, {-row[0], -row[1], -row[2]});
      if (ll.tot) {
        if (!vel) {
          // Totals equal: the adjustments differ by the apriori jumps, site 2 minus site 1.
          const auto& j1 = klib::at1(t.iom.jump, e1);
          const auto& j2 = klib::at1(t.iom.jump, e2);
          // Jumps of 0.10 and 0.13 along the row give o = 0.03, so the first adjustment comes out
          // 0.03 larger and the totals agree.
          o = dot3(row, {j2[0] - j1[0], j2[1] - j1[1], j2[2] - j1[2]});
        } else {
          o = loc_vel(t, s2)[static_cast<std::size_t>(d - 1)] - loc_vel(t, s1)[static_cast<std::size_t>(d - 1)];
        }
      }
    }
    apply(t, ob, o, chi2, ll.var);
  }
  pair_rows(t, " LINK (rel_epi_site) chi2, dchi2: ", " link rel_epi_site :", s1, s2, chi2, chi2 - before,
            "(a,a8,a2,a8,f18.4,f12.4)", "(a20,2x,a8,2x,a8,10x,f18.4,f12.4)");
}

void link_phas_ctr(CmdTables& t, const LinkLine& ll, double& chi2) {
  const int n = t.glbp.nsite(), nq = t.quake.n_entry, np = t.postsei.n_entry;
  const int nall = n + nq + np;
  auto first = [&](int s) {
    const int g = s - nall;
    if (g < 1 || g > t.phsc1.n_group) return 0;
    // Phase-centre groups come last in the state, 3 slots each: with n = 10, nq = 2, np = 3 and
    // group 2 the slot is 72 + 9 + 3 + 1 = 85.
    return t.live.slot(6 * (n + nq) + 3 * np + 3 * (g - 1) + 1);
  };
  const int s1 = ll.sites[0];
  const int i1 = first(s1);
  if (i1 < 1) {
    klib::write_free(t.out, {" PUT_LINK: missing phase para ", name8(t, s1), s1});
    return;
  }
  for (std::size_t j = 1; j < ll.sites.size(); ++j) {
    const int ik = first(ll.sites[j]);
    if (ik < 1) continue;
    const double before = chi2;
    for (int i = 0; i < 3; ++i) {
      if (!ll.l.on[static_cast<std::size_t>(i)]) continue;
      Obs ob;
      // The components are compared as they are stored, without a rotation to local axes.
      ob.add(i1 + i, 1.0);
      ob.add(ik + i, -1.0);
      apply(t, ob, 0.0, chi2, ll.var);
    }
    std::string title = " link phas  ,  :";
    title[11] = 'x';
    pair_rows(t, " LINK (phas) chi2, dchi2: ", title, s1, ll.sites[j], chi2, chi2 - before);
  }
}

}  // namespace

// Word order is letters, sigma, options, sites. chi2 is read and increased, so the caller's total
// carries on over several commands. Code 0 and codes above 9 count as a plain site link, code 9
// does nothing, and a negative code ends in the default branch without a row.
void put_link(CmdTables& t, std::string_view text, double& chi2, int code) {
  if (code == 0 || code > 9) code = 1;
  if (code == 9) return;
  const auto w = words_of(text);
  // A link that names fewer sites than it ties (a site left out, a word
  // where a site stands) is not made: named in the report with its line.
  const std::size_t needed = code == 4 ? 3 : 2;
  const auto not_made = [&](std::size_t named) {
    std::string_view field = klib::trim_right(text);
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
    if (t.report)
      *t.report << klib::input_warning_text(t.drive_name, t.line, field,
                                            "a link needs " + std::to_string(needed) + " sites or more, and this "
                                            "one names " + std::to_string(named) + ": it is not made")
                << '\n';
  };
  if (w.size() < 2) return not_made(0);
  LinkLine ll;
  ll.l = letters_of(w[0]);
  ll.var = variance_of(t, w[1], link_floor);
  double epoch = 0.0, alpha = 0.0;
  std::string kind;
  // Number of the first site word, counted from 1; it moves on by one for each option word read.
  std::size_t first = 3;
  if (code == 4) {
    if (w.size() < 4) return not_made(0);
    kind = w[2];
    // The angle is given in degrees, while link_gradient takes radians.
    alpha = number_of(t, w[3]) * t.clibrary.deg2rad();
    first = 5;
  } else if (code == 5) {
    if (w.size() < 3) return not_made(0);
    epoch = number_of(t, w[2]);
    first = 4;
  } else if (w.size() >= 3 && w[2].compare(0, 3, "tot") == 0) {
    ll.tot = true;
    first = 4;
  }
  ll.sites = link_sites(t, w, first);
  // Counted after unknown names were dropped, so one misspelt name in a link of two sites leaves
  // it unmade.
  if (ll.sites.size() < needed) return not_made(ll.sites.size());
  switch (code) {
    case 1: return link_site(t, ll, chi2);
    case 2: return link_dire(t, ll, chi2);
    case 3: return link_leng(t, ll, chi2);
    case 4: return link_gradient(t, ll, kind, alpha, chi2);
    case 5: return link_episo(t, ll, epoch, chi2);
    case 6: return link_postsei(t, ll, chi2);
    case 7: return link_rel_epi(t, ll, chi2);
    case 8: return link_phas_ctr(t, ll, chi2);
    default: return;
  }
}

// Word order is letters, sigma, a word that is not read, then the two name endings. Adds straight
// to the run's chi2 and ends without a message when words are missing.
void wild_link(CmdTables& t, std::string_view text, int code) {
  double& chi2 = t.srms.chi2;
  const auto w = words_of(text);
  if (w.size() < 5) return;
  const Letters l = letters_of(w[0]);
  const double var = variance_of(t, w[1], wild_floor);
  auto pattern = [](std::string s) {
    // Stars are removed only from a word that starts with one: "*_2ps" becomes "_2ps".
    if (!s.empty() && s[0] == '*') s.erase(std::remove(s.begin(), s.end(), '*'), s.end());
    return s;
  };
  const std::string p1 = pattern(w[3]), p2 = pattern(w[4]);
  if (p1.empty() || p1.size() > 8) return;
  // One velocity letter switches the whole command to velocities, and position letters beside it
  // are then ignored.
  const bool vel = l.vel();
  const int base = vel ? 4 : 1;
  const int n = t.glbp.nsite(), nq = t.quake.n_entry;
  const std::size_t lp = p1.size();
  for (int q = n + 1; q <= n + nq; ++q) {
    if (t.live.eff(q) < 1 || pos_idx(t, q, base) < 1) continue;
    const std::string qn = name8(t, q);
    // Compares the last lp characters of the padded name, so a name shorter than 8 ends in blanks
    // here.
    if (qn.compare(8 - lp, lp, p1) != 0) continue;
    // Same stem with the other ending: "abcd_2ps" with the endings "_2ps" and "_gps" looks for
    // "abcd_gps". A shorter second ending is filled with blanks to keep 8 characters.
    const std::string partner = qn.substr(0, 8 - lp) + klib::pad(p2, lp);
    int ps = 0;
    for (int s = 1; s <= n + nq; ++s)
      if (name8(t, s) == partner) {
        ps = s;
        break;
      }
    // An entry without a partner, paired with itself, or with a partner that is not estimated is
    // passed over silently.
    if (ps == 0 || ps == q || pos_idx(t, ps, base) < 1) continue;
    const double before = chi2;
    for (int letter = vel ? 3 : 0; letter < (vel ? 6 : 3); ++letter) {
      if (!l.on[static_cast<std::size_t>(letter)]) continue;
      const int d = dir_of(letter);
      Obs ob;
      ob.add3(pos_idx(t, q, base), rot_row(t, q, d));
      auto rp = rot_row(t, ps, d);
      // Code 1 makes the two adjustments equal; with other codes the sign stays and their sum is
      // tied to 0.
      if (code == 1)
        for (double& x : rp) x = -x;
      ob.add3(pos_idx(t, ps, base), rp);
      apply(t, ob, 0.0, chi2, var);
    }
    pair_rows(t, " LINK (site) chi2, dchi2: ", site_title(l), ps, q, chi2, chi2 - before);
  }
}

}  // namespace kord
