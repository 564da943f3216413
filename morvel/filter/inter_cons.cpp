/*
 * Fits a small frame transformation between the estimated positions or velocities of a site list
 * and their model values, and removes it from the state vector and covariance. Each iteration of
 * inter_cons rebuilds residuals, covariance and weights for the current list and solves the normal
 * equations; all but the last then screen the list and set new variance factors. The Work record
 * carries list, residuals and estimator between the steps, in one common site order. The state is
 * only read while iterating and is changed once at the end, with the last iteration's estimator;
 * an early exit leaves it as it was.
 */
#include "morvel/filter/inter_cons.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "lib/cholesky.hpp"
#include "lib/condition.hpp"
#include "lib/frame.hpp"
#include "lib/matrix.hpp"
#include "lib/median.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "morvel/filter/triples.hpp"
#include "morvel/input/sites.hpp"

namespace morvel {

namespace {

constexpr double scale_unit = 1.0e-9;    // parts per billion
constexpr double min_vertical_d = 0.005;
// Floor of the postfit variance when misfits are judged, a sigma of 0.002. It keeps the divisor in
// inter_newwt from reaching 0 after an exact fit.
constexpr double min_postfit_var = 4.0e-6;
constexpr std::size_t site_width = 8;

using V3 = std::array<double, 3>;
using M3 = std::array<double, 9>;  // by rows

// One internal-constraint site of the current list.
struct Entry {
  int entry = 0;     // number in the internal-constraint site list
  int site = 0;      // listed site
  TriplePiece piece; // its coordinate (or velocity) triple: listed and state indices
  int type = 0;      // the triple's first parameter's type
  // Starts at 1 in each call of inter_cons and is carried from one iteration to the next with the
  // entry.
  double fac = 1.0;  // variance factor
  // Variance along the site's vertical, sum of the two horizontal variances, and misfit. They are
  // kept in the entry because inter_newwt reads them after screening may have shortened the list,
  // when a position in the list no longer points at the right rows of r and c.
  double hv = 0.0, hh = 0.0, q = 0.0;
  V3 pos{};          // position at the epoch
  M3 rot{};          // rows X, Y, Z; columns east, north, up
};

// Working set of one call. r, c, w and e are laid out in the order of list with three components
// per site, so any removal from list makes them stale until set_inter_mtx and get_trsmtx2 fill
// them again.
struct Work {
  const InterTablesRef& t;
  int mode;          // 1 positions, 3 velocities
  double epoch, dt;
  FrameReport& rep;
  std::vector<Entry> list;
  std::vector<double> r, c;   // residuals (3n), their packed covariance
  std::vector<double> w;      // 6 per site: packed 3 x 3 weights
  std::vector<double> e;      // estimator, unknowns x 3n by rows
  std::vector<double> ninv;   // packed
  // Velocity terms 8-14 are stored here as 1-7, since both modes share the same partials.
  std::vector<int> terms;     // frame terms 1-7 of the unknowns
  double prefit = 0.0;
};

// Bits are counted from 1 at the low end: code 18 (binary 10010) has bits 2 and 5 set. A set bit
// switches a screening test off: 1 and 2 the two variance tests of positions, 3 and 4 those of
// velocities, 5 the misfit test.
bool option_bit(int code, int bit) { return ((code >> (bit - 1)) & 1) != 0; }

// Both numbers count from 1, so value 3 of entry 2 is element inter_values + 3.
double value(const InterTablesRef& t, int entry, int v) {
  return klib::at1(t.inter.values, inter_values * (entry - 1) + v);
}

// State covariance element for 1-based state indices, given in either order.
double pcov(const Active& a, int i, int j) { return a.cov[klib::packed_index_sym(i, j)]; }

bool same_site(const std::string& a, const std::string& b) { return a.compare(0, site_width, b, 0, site_width) == 0; }

// The site's triple of the block: the triple of its first coordinate
// parameter (mode 1), or its earliest active velocity piece (mode 3); no
// members when it has none active in the job.
TriplePiece block_piece(const InterTablesRef& t, int site, int mode) {
  if (mode != 1) return earliest_velocity(t.q, site);
  int p = 0, s = site;
  chk_qob_sit(t.q, s, 0.0, 3, p);
  return p >= 1 ? site_triple(t.q, p) : TriplePiece{};
}

// State index of component a (0-2) of an entry's triple.
int el(const Entry& en, int a) { return en.piece.state[static_cast<std::size_t>(a)]; }

// drop is indexed like list. The remaining entries keep their relative order.
void remove_if(std::vector<Entry>& list, const std::vector<bool>& drop) {
  std::vector<Entry> kept;
  for (std::size_t j = 0; j < list.size(); ++j)
    if (!drop[j]) kept.push_back(list[j]);
  list = std::move(kept);
}

void store(Work& w, std::string_view layout, std::initializer_list<klib::Item> items) {
  store_line(w.rep, klib::format_result(layout, items));
}

// The 3 x 3 covariance block between two sites, by rows. j1 and j2 count from 0 while the packed
// index counts from 1, hence the + 1; the symmetric index lets the lower half of a diagonal block
// be read too.
M3 block_of(const std::vector<double>& c, int j1, int j2) {
  M3 b{};
  for (int a = 0; a < 3; ++a)
    for (int d = 0; d < 3; ++d)
      b[static_cast<std::size_t>(3 * a + d)] = c[klib::packed_index_sym(3 * j1 + a + 1, 3 * j2 + d + 1)];
  return b;
}

// The vertical and horizontal variances of the sites (pass 1 from the state
// covariance, pass 2 from the residual covariance with the misfit), the
// screening by them; false when fewer than 3 sites are left to test.
bool hvar_check(Work& w, int pass, int iter, double& mean_hh) {
  const InterTablesRef& t = w.t;
  const bool vel = w.mode == 3;
  // The triple is looked up again in each iteration. A site with no active triple leaves the list
  // here without a report line, and before n is counted, so it takes no part in the minimum of 3
  // sites.
  if (pass == 1) {
    std::vector<Entry> kept;
    for (Entry en : w.list) {
      en.piece = block_piece(t, en.site, w.mode);
      if (!en.piece.active()) continue;
      en.type = klib::at1(t.q.params.type, en.piece.param[0]);
      kept.push_back(en);
    }
    w.list = std::move(kept);
  }
  const int n = static_cast<int>(w.list.size());
  std::vector<double> tested;
  double vmin = 0.0, vmax = 0.0;
  mean_hh = 0.0;
  for (int j = 0; j < n; ++j) {
    Entry& en = w.list[static_cast<std::size_t>(j)];
    M3 s{};
    if (pass == 1) {
      for (int a = 0; a < 3; ++a)
        for (int d = 0; d < 3; ++d) s[static_cast<std::size_t>(3 * a + d)] = pcov(t.active, el(en, a), el(en, d));
    } else {
      s = block_of(w.c, j, j);
    }
    // The direction from the origin to the site serves as its vertical. A position of length 0
    // gives a zero vector, so the whole variance then counts as horizontal.
    const double len = std::sqrt(en.pos[0] * en.pos[0] + en.pos[1] * en.pos[1] + en.pos[2] * en.pos[2]);
    V3 u{};
    for (int a = 0; a < 3; ++a) u[static_cast<std::size_t>(a)] = len > 0.0 ? en.pos[static_cast<std::size_t>(a)] / len : 0.0;
    double hv = 0.0;
    for (int a = 0; a < 3; ++a)
      for (int d = 0; d < 3; ++d) hv += u[static_cast<std::size_t>(a)] * s[static_cast<std::size_t>(3 * a + d)] * u[static_cast<std::size_t>(d)];
    en.hv = hv;
    // The trace does not depend on the axes, so taking the vertical part from it leaves the sum of
    // the east and north variances without a rotation.
    en.hh = s[0] + s[4] + s[8] - hv;
    if (pass == 2) {
      // rad is the residual along the vertical, so r2 - rad * rad is the squared length of its
      // horizontal part.
      double rad = 0.0, r2 = 0.0;
      for (int a = 0; a < 3; ++a) {
        const double ra = w.r[static_cast<std::size_t>(3 * j + a)];
        rad += u[static_cast<std::size_t>(a)] * ra;
        r2 += ra * ra;
      }
      en.q = rad * rad / klib::at1(t.ic.value13, en.entry) + (r2 - rad * rad);
    }
    // Pass 1 judges the sites by their vertical variance and pass 2 by the horizontal one, but hh
    // is averaged in both.
    const double v = pass == 1 ? en.hv : en.hh;
    tested.push_back(v);
    vmin = j == 0 ? v : std::min(vmin, v);
    vmax = j == 0 ? v : std::max(vmax, v);
    mean_hh += en.hh;
  }
  if (n < 3) {
    klib::write_free(t.out, {" Only", n, " common sites, not enough",
                             vel ? " to align the network.  Abandon velocity alignment!"
                                 : " to align the network.  Abandon alignment!"});
    return false;
  }
  // The mean is taken before the screening below, so it still includes sites that are about to be
  // dropped. inter_newwt scales its variance factors by this value.
  mean_hh /= n;
  std::vector<double> sorted = tested;
  double med = 0.0;
  klib::get_median(n, sorted, med);
  // From the third iteration on the larger median raises the middle sigma by a factor of about
  // 1.22, and with it d, so the horizontal test gets looser.
  if (pass == 2 && iter >= 3) med *= 1.5;
  const double sm = std::sqrt(med);
  // d is the distance from the smallest sigma to the median one, and a site fails when its sigma
  // exceeds the median by more than 3 d. With a median of 0.010 and a minimum of 0.008, d is
  // 0.002; pass 1 raises it to 0.005, which puts the limit at 0.025. Without that floor, nearly
  // equal sigmas would give a limit so tight that ordinary sites fail.
  double d = sm - std::sqrt(vmin);
  if (pass == 1) d = std::max(d, min_vertical_d);
  static constexpr const char* say[2][2] = {{"vertical sigma:", "horizontal sigma:"}, {"verti_velo sigma:", "hori_velo sigma:"}};
  static constexpr const char* lay[2][2] = {{"(2x,a30,3x,3f10.5,f10.5,i5)", "(2x,a32,3x,3f10.5,f10.5,i5)"},
                                            {"(2x,a32,3x,3f10.5,f10.5,i5)", "(2x,a31,3x,3f10.5,f10.5,i5)"}};
  static constexpr const char* lab[2][2] = {{"vertical min/max/median sigma:", "horizontal min/max/median sigma:"},
                                            {"verti_velo min/max/median sigma:", "hori_velo min/max/median sigma:"}};
  const int mi = vel ? 1 : 0, pi = pass - 1;
  klib::write_free(t.out, {say[mi][pi], std::sqrt(vmin), std::sqrt(vmax), sm, d, n});
  store(w, lay[mi][pi], {lab[mi][pi], std::sqrt(vmin), std::sqrt(vmax), sm, d, n});
  // The sigmas are printed and stored even when the option switches this test off.
  if (option_bit(t.ic.option, (vel ? 2 : 0) + pass)) return true;
  if (std::sqrt(vmax) - sm <= 3.0 * d) return true;
  std::vector<bool> drop(static_cast<std::size_t>(n), false);
  // tested and drop follow the list as it was counted above, so the removal has to wait until the
  // loop has ended.
  for (int j = 0; j < n; ++j) {
    const Entry& en = w.list[static_cast<std::size_t>(j)];
    const double sv = std::sqrt(tested[static_cast<std::size_t>(j)]);
    if (sv - sm <= 3.0 * d) continue;
    drop[static_cast<std::size_t>(j)] = true;
    const std::string& name = klib::at1(t.q.sites.name, en.site);
    if (pass == 1 && !vel) {
      klib::write_free(t.out, {" Remove site (vertical big sigma) ", name, j + 1, sv, sm, d});
      store(w, "(2x,a32,3x,a8,3f10.5)", {"Remove site (vertical big sigma)", name, sv, sm, d});
    } else if (pass == 1) {
      klib::write_free(t.out, {" Remove site (vertical velocity big sigma) ", name, sv, d});
      store(w, "(2x,a34,3x,a8,2f10.5)", {"Remove site (verti_velo big sigma)", name, sv, d});
    } else if (!vel) {
      klib::write_free(t.out, {" Remove site (horizontal big sigma) ", name, sv, d});
      store(w, "(2x,a34,3x,a8,2f10.5)", {"Remove site (horizontal big sigma)", name, sv, d});
    } else {
      klib::write_free(t.out, {" Remove site (horizontal velocity big sigma) ", name, sv, d});
      store(w, "(2x,a33,3x,a8,2f10.5)", {"Remove site (hori_velo big sigma)", name, sv, d});
    }
  }
  remove_if(w.list, drop);
  return true;
}

// The weight of a site: the inverse of its local covariance
// diag(f (3 - 1/h)/2, f (3 - 1/h)/2, f h), rotated to X, Y, Z when the
// site's parameters are Cartesian.
std::array<double, 6> form_wt_mtx(const Work& w, int j, const Entry& en) {
  const double h = klib::at1(w.mode == 1 ? w.t.ic.value13 : w.t.ic.value14, en.entry);
  // For h = 10 and a factor of 1 the local variances are 1.45, 1.45 and 10, and h = 1 gives 1 for
  // all three. An h below 1/3 makes the horizontal variance negative, and the job stops at the
  // factorization.
  const double hor = 0.5 * (3.0 - 1.0 / h) * en.fac;
  const bool cart = w.mode == 1 ? (en.type < 4 || en.type > 6) : (en.type < 10 || en.type > 12);
  M3 c{};
  if (cart)
    c = klib::rotate_variances(en.rot, {hor, hor, h * en.fac});
  else
    c = {hor, 0, 0, 0, hor, 0, 0, 0, h * en.fac};
  // Upper triangle by columns: (1,1), (1,2), (2,2), (1,3), (2,3), (3,3). The factorization routine
  // inverts it in place.
  std::array<double, 6> p{c[0], c[1], c[4], c[2], c[5], c[8]};
  int ierr = 0;
  klib::cholsk(p, {}, 1, 3, ierr);
  if (ierr != 0) klib::stop(klib::format_free({"stop at form_wt_mtx, ", j + 1, h}));
  return p;
}

// Residuals, their covariance and the weights of the current list: mode 1
// positions against their model, mode 3 velocities against their apriori
// values. False when fewer than 3 sites are left.
bool set_inter_mtx(Work& w, int iter) {
  const InterTablesRef& t = w.t;
  const Sites& s = t.q.sites;
  // Positions and rotations come first because the screening takes its vertical from pos, and the
  // seasonal model and the weights need rot.
  for (Entry& en : w.list) {
    for (int a = 1; a <= 3; ++a)
      en.pos[static_cast<std::size_t>(a - 1)] =
          site_value(s.xyz, s.room, a, en.site) + w.dt * site_value(s.vel_xyz, s.room, a, en.site);
    ext_jac(s, en.site, en.rot, 2);
  }
  double mean = 0.0;
  if (!hvar_check(w, 1, iter, mean) || w.list.size() < 3) return false;
  const int n = static_cast<int>(w.list.size());
  klib::check_capacity(3LL * n, max_inter_components, "internal-constraint components", "components");
  w.r.assign(static_cast<std::size_t>(3 * n), 0.0);
  const double pi2 = 2.0 * 3.141592653589793;
  // Only the fraction of the year sets the phase: an epoch of 2000.25 gives om = pi/2 and om2 =
  // pi. The first component of loc is then cv[1] - cv[8].
  const double om = pi2 * (w.epoch - std::floor(w.epoch)), om2 = 2.0 * om;
  const bool jumps = t.n_jump > 0 && std::any_of(t.addp.flag.begin() + 7, t.addp.flag.end(), [](int f) { return f == 1; });
  for (int j = 0; j < n; ++j) {
    const Entry& en = w.list[static_cast<std::size_t>(j)];
    V3 model{};
    if (w.mode == 1) {
      if (en.type >= 4 && en.type <= 6) klib::stop(" The enu part is not finished yet");
      double cv[13];
      // The values come in sine, cosine pairs for east, north and up: 1-6 for the yearly wave and
      // 7-12 for the half-yearly one.
      for (int v = 1; v <= 12; ++v) cv[v] = 0.001 * value(t, en.entry, v);
      const V3 loc{std::cos(om) * cv[2] + std::sin(om) * cv[1] + std::sin(om2) * cv[7] + std::cos(om2) * cv[8],
                   std::cos(om) * cv[4] + std::sin(om) * cv[3] + std::sin(om2) * cv[9] + std::cos(om2) * cv[10],
                   std::sin(om) * cv[5] + std::cos(om) * cv[6] + std::sin(om2) * cv[11] + std::cos(om2) * cv[12]};
      for (int a = 0; a < 3; ++a) {
        double sea = 0.0;
        for (int d = 0; d < 3; ++d) sea += en.rot[static_cast<std::size_t>(3 * a + d)] * loc[static_cast<std::size_t>(d)];
        model[static_cast<std::size_t>(a)] = en.pos[static_cast<std::size_t>(a)] + sea;
      }
      if (jumps) {
        const Params& pr = t.q.params;
        const std::string& name = klib::at1(s.name, en.site);
        const double t0 = t.q.ref_epoch;
        for (int p = t.first_jump; p < t.first_jump + t.n_jump; ++p) {
          const int ty = klib::at1(pr.type, p);
          if (ty < 27 || ty > 29 || !same_site(klib::at1(pr.name, p), name)) continue;
          const double e1 = klib::at1(pr.t1, p), e2 = klib::at1(pr.t2, p);
          const int kp = active_index(t.q.active, p);
          // An estimated jump enters with its current state value, one that is not estimated with
          // its apriori value.
          const double jv = kp >= 1 ? klib::at1(t.active.x, kp) : klib::at1(pr.apr, p);
          // The model must hold the jump as seen from the reference epoch. For a window (2005,
          // 2010], reference 2000 and epoch 2007 add it, while reference 2007 and epoch 2012
          // subtract it. With both inside the window, or with 2000 and 2012 on either side of it,
          // nothing changes.
          if (t0 <= e1 && e1 < w.epoch && w.epoch <= e2)
            model[static_cast<std::size_t>(ty - 27)] += jv;
          else if (e1 < t0 && t0 <= e2 && e2 < w.epoch)
            model[static_cast<std::size_t>(ty - 27)] -= jv;
        }
      }
    } else {
      if (en.type < 7 || en.type > 9) {
        klib::write_free(t.out, {" velocity type error", en.type, j + 1});
        klib::stop(" velocity type error");
      }
      for (int a = 0; a < 3; ++a)
        model[static_cast<std::size_t>(a)] = klib::at1(t.q.params.apr, en.piece.param[static_cast<std::size_t>(a)]);
    }
    for (int a = 0; a < 3; ++a)
      w.r[static_cast<std::size_t>(3 * j + a)] = klib::at1(t.active.x, el(en, a)) - model[static_cast<std::size_t>(a)];
  }
  // The residuals take their covariance from the state elements alone; the model adds none.
  w.c.assign(klib::packed_size(3 * n), 0.0);
  for (int j2 = 0; j2 < n; ++j2)
    for (int j1 = 0; j1 <= j2; ++j1)
      for (int a = 0; a < 3; ++a)
        for (int d = 0; d < 3; ++d) {
          const int row = 3 * j1 + a + 1, col = 3 * j2 + d + 1;
          // Only the upper triangle is stored, so the lower half of each diagonal block is
          // skipped.
          if (row > col) continue;
          w.c[klib::packed_index(row, col)] = pcov(t.active, el(w.list[static_cast<std::size_t>(j1)], a), el(w.list[static_cast<std::size_t>(j2)], d));
        }
  w.w.assign(static_cast<std::size_t>(6 * n), 0.0);
  for (int j = 0; j < n; ++j) {
    const auto wi = form_wt_mtx(w, j, w.list[static_cast<std::size_t>(j)]);
    std::copy(wi.begin(), wi.end(), w.w.begin() + 6 * j);
  }
  return true;
}

// Normal equations of the frame terms over the sites; the estimator
// E = N^-1 A'W and the prefit mean square. False when nothing is to be fitted.
bool get_trsmtx2(Work& w, std::vector<double>& b) {
  // Weights do not link different sites, so all sums are built site by site. With A the partials
  // and W the weights, aw holds A'W by rows of unknowns, nm is A'WA, b is A'Wr and pre is r'Wr.
  const InterTablesRef& t = w.t;
  const int base = w.mode == 1 ? 0 : 7;
  w.terms.clear();
  // Mode 1 takes terms 1-7 and mode 3 takes 8-14, reduced by 7: term 9 becomes 2. The order of the
  // listed terms becomes the order of the unknowns.
  for (int term : t.inter.terms)
    if (term > base && term <= base + 7) w.terms.push_back(term - base);
  const int np = static_cast<int>(w.terms.size()), n = static_cast<int>(w.list.size()), nc = 3 * n;
  if (np < 1 || nc < 3) return false;
  klib::check_capacity(np, max_frame_terms, "internal-constraint terms", "terms");
  std::vector<double> nm(klib::packed_size(np), 0.0), aw(static_cast<std::size_t>(np) * nc, 0.0);
  b.assign(static_cast<std::size_t>(np), 0.0);
  double pre = 0.0;
  for (int j = 0; j < n; ++j) {
    const Entry& en = w.list[static_cast<std::size_t>(j)];
    std::vector<V3> a(static_cast<std::size_t>(np));
    for (int u = 0; u < np; ++u) a[static_cast<std::size_t>(u)] = klib::frame_partials(w.terms[static_cast<std::size_t>(u)], en.pos, t.mas, scale_unit);
    const auto wij = [&](int x, int y) { return w.w[static_cast<std::size_t>(6 * j) + klib::packed_index_sym(x + 1, y + 1)]; };
    for (int u = 0; u < np; ++u)
      for (int x = 0; x < 3; ++x) {
        double v = 0.0;
        for (int y = 0; y < 3; ++y) v += a[static_cast<std::size_t>(u)][static_cast<std::size_t>(y)] * wij(y, x);
        aw[static_cast<std::size_t>(u) * nc + 3 * j + x] = v;
      }
    for (int u = 0; u < np; ++u) {
      for (int v = u; v < np; ++v) {
        double s = 0.0;
        for (int x = 0; x < 3; ++x) s += aw[static_cast<std::size_t>(u) * nc + 3 * j + x] * a[static_cast<std::size_t>(v)][static_cast<std::size_t>(x)];
        nm[klib::packed_index(u + 1, v + 1)] += s;
      }
      for (int x = 0; x < 3; ++x) b[static_cast<std::size_t>(u)] += aw[static_cast<std::size_t>(u) * nc + 3 * j + x] * w.r[static_cast<std::size_t>(3 * j + x)];
    }
    for (int x = 0; x < 3; ++x)
      for (int y = 0; y < 3; ++y) pre += w.r[static_cast<std::size_t>(3 * j + x)] * wij(x, y) * w.r[static_cast<std::size_t>(3 * j + y)];
  }
  int ierr = 0;
  // The conditioning is checked before the factorization, because nm is overwritten by its inverse
  // there.
  if (!klib::well_posed(nm, np)) ierr = klib::kNotPositiveDefinite;
  if (ierr == 0) klib::cholsk(nm, {}, 1, np, ierr);
  if (ierr != 0) klib::stop(klib::format_free({"stop at get_trsmtx2, irow=", np}));
  w.ninv = nm;
  // E times the residuals gives the frame estimates, the same numbers inter_cons gets from ninv
  // and b. E is kept because condition_state needs the relation in this form.
  w.e.assign(aw.size(), 0.0);
  for (int u = 0; u < np; ++u)
    for (int v = 0; v < np; ++v) {
      const double nuv = nm[klib::packed_index_sym(u + 1, v + 1)];
      for (int x = 0; x < nc; ++x) w.e[static_cast<std::size_t>(u) * nc + x] += nuv * aw[static_cast<std::size_t>(v) * nc + x];
    }
  w.prefit = pre / nc;
  return true;
}

// Between iterations: the residuals and their covariance after the fitted
// frame, then the screening by horizontal variance and by misfit, and the
// new variance factors.
void inter_newwt(Work& w, const std::vector<double>& est, double c, int iter) {
  const InterTablesRef& t = w.t;
  const int nc = static_cast<int>(w.r.size()), np = static_cast<int>(est.size());
  // All residuals take part, so the index list is simply 1 to nc. This works on w.r and w.c and
  // leaves the state alone; its dchi is not added to the job's sum.
  std::vector<int> idx(static_cast<std::size_t>(nc));
  for (int i = 0; i < nc; ++i) idx[static_cast<std::size_t>(i)] = i + 1;
  double dchi = 0.0;
  if (!klib::condition_state(nc, w.r, w.c, idx, np, w.e, est, dchi)) klib::stop(" at inter_newwt");
  double mean = 0.0;
  if (!hvar_check(w, 2, iter, mean)) return;
  const double a2 = t.ic.a * t.ic.a, b2 = t.ic.b * t.ic.b;
  std::vector<bool> drop(w.list.size(), false);
  for (std::size_t j = 0; j < w.list.size(); ++j) {
    Entry& en = w.list[j];
    // The factor mixes a constant part with the site's horizontal variance relative to the mean.
    // With a = 0.5 and hh twice the mean, f = 0.75 + 0.5 = 1.25; a site at the mean gets 1.
    const double f = 1.0 - a2 + a2 * en.hh / mean;
    const double tau = en.q / (f * c);
    // The misfit is judged relative to the site's own factor and the postfit variance, against b
    // squared. The first iteration removes no site by misfit, since its fit may still be bent by
    // bad sites.
    if (option_bit(t.ic.option, 5) || iter < 2 || tau <= b2) {
      en.fac = f;
      continue;
    }
    drop[j] = true;
    const char* word = w.mode == 1 ? "horizontal" : "horiz_velo";
    const std::string& name = klib::at1(t.q.sites.name, en.site);
    klib::write_free(t.out, {" Remove site (big ", word, " postfit residuals) ", name, std::sqrt(en.q), f, std::sqrt(tau)});
    store(w, "(2x,a17,a10,a19,3x,a8,3f10.5)", {"Remove site (big ", word, " postfit residuals)", name, std::sqrt(en.q), f, std::sqrt(tau)});
  }
  remove_if(w.list, drop);
}

// The fitted frame removed from the state as relations without noise.
void inter_soln(Work& w, const std::vector<double>& est, double& chi) {
  const InterTablesRef& t = w.t;
  const int np = static_cast<int>(est.size());
  std::vector<int> idx;
  // The state indices must follow the columns of w.e: three per site, in list order. That holds
  // only while the list is the one the estimator was built from.
  for (const Entry& en : w.list)
    for (int a = 0; a < 3; ++a) idx.push_back(el(en, a));
  const int n = static_cast<int>(t.active.x.size());
  double dchi = 0.0;
  if (!klib::condition_state(n, t.active.x, t.active.cov, idx, np, w.e, est, dchi)) klib::stop(" at inter_cons");
  // Unlike the increment in inter_newwt, this one counts towards the job's chi-square.
  store(w, "(2x,a15,3x,f11.5)", {" chi increment by internal constraint:", dchi});
  chi += dchi;
}

}  // namespace

InterTablesRef inter_tables(Run& run) {
  return {site_query(run), run.banks.inter, run.inter_c, run.addp, run.banks.active,
          run.categ_s(cat::jump), run.categ(cat::jump), run.clibrary.mas(), std::cout};
}

void store_line(FrameReport& rep, const std::string& line) {
  // The count passed is the one after the append, so a full list is caught before it grows.
  klib::check_capacity(static_cast<long long>(rep.lines.size()) + 1, max_inter_lines,
                       "qobfil_c (internal-constraint report lines)", "lines");
  rep.lines.push_back(line.substr(0, inter_line_width));
}

void inter_cons(const InterTablesRef& t, int mode, double epoch, FrameReport& rep, double& chi) {
  if (mode == 2) {
    klib::write_free(t.out, {" imode=2 is no longer used for ii_choice=3"});
    return;
  }
  Work w{t, mode, epoch, epoch - t.q.ref_epoch, rep, {}, {}, {}, {}, {}, {}, {}, 0.0};
  klib::check_capacity(t.ic.n_eff, max_inter_sites, "inter_c (internal-constraint sites)", "sites");
  // eff holds 1-based numbers into the internal-constraint site list, and inter.sites turns them
  // into listed sites.
  for (int j = 1; j <= t.ic.n_eff; ++j) {
    Entry en;
    en.entry = klib::at1(t.ic.eff, j);
    en.site = klib::at1(t.inter.sites, en.entry);
    w.list.push_back(en);
  }
  // Velocity results start at report element 7, counted from 0. Within each part they are packed
  // in the order of the fitted terms: terms 8 and 10 go to elements 7 and 8.
  const int off = mode == 1 ? 0 : 7;
  const int iters = t.ic.iterations;
  std::vector<double> est, sig;
  // The screened list is the job's list from here on, whatever the exit.
  const auto keep_list = [&] {
    t.ic.eff.clear();
    // site_value is refilled together with eff, so both have the same length and order.
    rep.site_value.clear();
    for (const Entry& en : w.list) {
      t.ic.eff.push_back(en.entry);
      rep.site_value.push_back(std::sqrt(en.fac));
    }
    t.ic.n_eff = static_cast<int>(t.ic.eff.size());
  };
  for (int i = 1; i <= iters; ++i) {
    t.out << ' ' << std::string(100, '=') << '\n';
    store(w, "(2x,a14,i3,3x,a10,i4,a4)", {"=== iteration:", i, " station:", static_cast<int>(w.list.size()), " ==="});
    if (!set_inter_mtx(w, i)) {
      klib::write_free(t.out, {static_cast<int>(w.list.size()), " sites are not enough for internal constraint."});
      return keep_list();
    }
    const int n = static_cast<int>(w.list.size());
    klib::write_free(t.out, {" iteration:", i, " site:", n});
    std::vector<double> b;
    if (!get_trsmtx2(w, b)) return keep_list();
    const int np = static_cast<int>(w.terms.size()), nc = 3 * n;
    est.assign(static_cast<std::size_t>(np), 0.0);
    sig.assign(static_cast<std::size_t>(np), 0.0);
    double x2 = 0.0;
    for (int u = 0; u < np; ++u) {
      for (int v = 0; v < np; ++v) est[static_cast<std::size_t>(u)] += w.ninv[klib::packed_index_sym(u + 1, v + 1)] * b[static_cast<std::size_t>(v)];
      // x2 is the part of the weighted square sum that the frame explains. With a prefit of 5e-5,
      // 30 components and x2 = 9e-4, the postfit variance is 5e-5 - 3e-5 = 2e-5.
      x2 += b[static_cast<std::size_t>(u)] * est[static_cast<std::size_t>(u)];
    }
    // An exact fit can round the difference below 0: no negative variance.
    const double s2 = std::max(w.prefit - x2 / nc, 0.0);
    for (int u = 0; u < np; ++u) sig[static_cast<std::size_t>(u)] = std::sqrt(s2 * w.ninv[klib::packed_index(u + 1, u + 1)]);
    for (int u = 0; u < np; ++u) klib::write_free(t.out, {"cita:", u + 1, est[static_cast<std::size_t>(u)], sig[static_cast<std::size_t>(u)]});
    klib::write_free(t.out, {"prefit:", std::sqrt(w.prefit), " postfit:", std::sqrt(s2), nc});
    store(w, "(2x,a15,i4,3x,a7,f9.5,3x,a8,f9.5)", {"For components:", nc, "prefit:", std::sqrt(w.prefit), "postfit:", std::sqrt(s2)});
    std::vector<klib::Item> items{"solutions: "};
    for (double v : est) items.emplace_back(v);
    store_line(rep, klib::format_result("(2x,a11,14f9.4)", items));
    items = {"sigmas: +-"};
    for (double v : sig) items.emplace_back(v);
    store_line(rep, klib::format_result("(3x,a10,14f9.4)", items));
    for (int u = 0; u < np; ++u) {
      rep.est[static_cast<std::size_t>(off + u)] = est[static_cast<std::size_t>(u)];
      rep.sig[static_cast<std::size_t>(off + u)] = sig[static_cast<std::size_t>(u)];
    }
    // Each iteration overwrites these, so the last fit is what the reports see.
    rep.prefit = w.prefit;
    rep.postfit = s2;
    rep.n_comp = nc;
    const double c = std::max(s2, min_postfit_var);
    // Skipped in the last iteration: screening there could shorten the list after the estimator
    // was built, and inter_soln would pair its columns with the wrong sites.
    if (i < iters) inter_newwt(w, est, c, i);
  }
  keep_list();
  // est is empty when the settings ask for no iterations; the state then stays unchanged.
  if (!est.empty()) inter_soln(w, est, chi);
}

}  // namespace morvel
