// Internal constraints: alignment of the solution to the internal-constraint
// sites by a similarity transformation of positions or velocities.
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "kord/constraints/inter_cons.hpp"
#include "kord/tables/pjac.hpp"
#include "lib/cholesky.hpp"
#include "lib/condition.hpp"
#include "lib/frame.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace kord {

namespace {

// Unit of the scale term of the transformation (its partials are the
// position times this).
constexpr double scale_unit = 1.0e-8;

// Takes 1-based parameter numbers in either order, since the packed covariance stores one triangle
// only.
double pcov(const CmdTables& t, int i, int j) { return t.snrm.cov[klib::packed_index_sym(i, j)]; }

// 3 x 3 products with matrices stored by columns (m[(j-1)*3 + i-1] = (i, j)).
using M3 = std::array<double, 9>;
// Indices here run from 0 to 2, unlike the 1-based pair in the note above.
double el(const M3& m, int i, int j) { return m[static_cast<std::size_t>(j * 3 + i)]; }
// R C R' (R the rotation to local components, C symmetric).
M3 rcrt(const M3& r, const M3& c) {
  M3 o{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) s += el(r, i, a) * el(c, a, b) * el(r, j, b);
      o[static_cast<std::size_t>(j * 3 + i)] = s;
    }
  return o;
}

void not_enough(const CmdTables& t, int n) {
  klib::write_free(t.out, {n, " sites are not enough for internal", " constraint."});
}
void abandon(const CmdTables& t, int n) {
  klib::write_free(t.out, {" Only", n, " common sites, not enough", " to align the network.  Abandon alignment!"});
}

// When the soluti option is 2 every pass becomes a position pass, whatever mode was asked for. The
// steps that pick parameters, flags or the update formula all go through this rule, so that they
// agree on the kind of pass.
int pass_mode_of(const CmdTables& t, int m) { return t.iomod(io::soluti) == 2 ? 1 : m; }

// The site's first pass parameter, or 0 when it does not estimate all three.
int first_param(const CmdTables& t, int s, int m) {
  const int base = m == 1 ? 1 : 4;
  // Slots 1 to 3 are the position and 4 to 6 the velocity. The callers address the components as
  // a, a+1 and a+2, so the three must be adjacent: first and third parameters 10 and 12 give 10,
  // while 10 and 11 (one component not estimated) give 0.
  const int a = t.live.site_slot(s, base), b = t.live.site_slot(s, base + 2);
  return a > 0 && b > 0 && b - a == 2 ? a : 0;
}

M3 cov_block(const CmdTables& t, int a, int b) {
  M3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[static_cast<std::size_t>(j * 3 + i)] = pcov(t, a + i, b + j);
  return c;
}

// Inverse of a packed symmetric matrix in place; false when not positive definite.
bool invert(std::vector<double>& p, int n) {
  int ierr = 0;
  klib::cholsk(p, {}, 1, n, ierr);
  return ierr == 0;
}

// Applies the fitted terms of a pass (methods 1 and 2): terms[0..6] are the
// rotations (mas), translations (m) and scale (1e-8) of the pass.
void apply_terms(CmdTables& t, const std::array<double, 7>& tr, int m) {
  // Changes the state vector only; the covariance keeps its values in methods 1 and 2. Dividing by
  // rad2mas turns the rotations from mas into radians.
  const double k = 1.0 / t.clibrary.rad2mas();
  const double e1 = tr[0] * k, e2 = tr[1] * k, e3 = tr[2] * k;
  // A position pass transforms whole coordinates, so the diagonal is 1 minus the scale. A velocity
  // pass needs only the change per unit of time, so the 1 is absent and the matrix gives a
  // correction to add.
  const double f = m == 1 ? 1.0 - tr[6] * 1.0e-8 : -tr[6] * 1.0e-8;
  const double r[3][3] = {{f, e3, -e2}, {-e3, f, e1}, {e2, -e1, f}};
  auto mul = [&](const std::array<double, 3>& v) {
    std::array<double, 3> o{};
    for (int i = 0; i < 3; ++i) o[static_cast<std::size_t>(i)] = r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2];
    return o;
  };
  for (int e = 1; e <= t.live.n_eff; ++e) {
    const int s = klib::at1(t.live.eff_site, e);
    if (s < 1 || s > t.glbp.nsite()) continue;
    const std::array<double, 3> apr{klib::at1(t.sited.x, s), klib::at1(t.sited.y, s), klib::at1(t.sited.z, s)};
    const int px = t.live.site_slot(s, 1), vx = t.live.site_slot(s, 4);
    if (m == 1) {
      if (px < 1) continue;
      std::array<double, 3> v{};
      // The state holds adjustments to the apriori position, so the full coordinate is rebuilt,
      // shifted and rotated, and the apriori value is taken off again. With a scale term of 2
      // alone, an apriori X of 6000000 m and no adjustment, the new adjustment is -6000000 * 2e-8
      // = -0.12 m.
      for (int c = 0; c < 3; ++c)
        v[static_cast<std::size_t>(c)] = apr[static_cast<std::size_t>(c)] + klib::at1(t.snrm.x, px + c) - tr[static_cast<std::size_t>(3 + c)];
      const auto nv = mul(v);
      for (int c = 0; c < 3; ++c) klib::at1(t.snrm.x, px + c) = nv[static_cast<std::size_t>(c)] - apr[static_cast<std::size_t>(c)];
      // Velocities turn and scale with the frame but take no translation. All three are read
      // before one is overwritten.
      if (vx > 0) {
        const auto vv = mul({klib::at1(t.snrm.x, vx), klib::at1(t.snrm.x, vx + 1), klib::at1(t.snrm.x, vx + 2)});
        for (int c = 0; c < 3; ++c) klib::at1(t.snrm.x, vx + c) = vv[static_cast<std::size_t>(c)];
      }
    } else {
      if (vx < 1) continue;
      // The rate terms act on the apriori position, and the result is added to the estimated
      // velocity.
      const auto rx = mul(apr);
      for (int c = 0; c < 3; ++c)
        klib::at1(t.snrm.x, vx + c) += rx[static_cast<std::size_t>(c)] - tr[static_cast<std::size_t>(3 + c)];
    }
  }
}

// Stores the estimates of a pass at their flag elements (rates at 8 to 14),
// prints the "cita:" lines and returns the seven terms of the pass.
std::array<double, 7> store_terms(CmdTables& t, const InterWork& w, std::span<const double> est,
                                  std::span<const double> sig) {
  // Terms that are not estimated stay zero here, so apply_terms leaves their effect out.
  std::array<double, 7> tr{};
  for (int i = 0; i < w.n_par; ++i) {
    const int flag = w.flags[static_cast<std::size_t>(i)];
    const double ti = est[static_cast<std::size_t>(i)], si = sig[static_cast<std::size_t>(i)];
    klib::write_free(t.out, {"cita:", flag, ti, si});
    klib::at1(t.frame.est, flag) = ti;
    klib::at1(t.frame.sig, flag) = si;
    // Flags 1 to 7 and 8 to 14 fold onto the same seven places: flag 8 goes to 0 like flag 1, and
    // flag 14 to 6.
    tr[static_cast<std::size_t>((flag - 1) % 7)] = ti;
  }
  return tr;
}

}  // namespace

// Selects the usable sites and stacks their values and covariance in `w`. Phase 1 adds a check of
// the local variances; phase 2 allows vertical weighting. The return value is the number of sites
// kept; below 3 the covariance is not built and callers must not go on with `w`.
int set_inter_mtx(CmdTables& t, InterWork& w, int phase, int fill, int m) {
  m = pass_mode_of(t, m);
  InterC& ic = t.inter_c;
  auto site_of = [&](int k) { return klib::at1(ic.site, k); };  // k: place in the site list
  if (phase == 1) {
    int kept = 0;
    for (int e = 0; e < ic.n_eff; ++e) {
      // `eff_site` holds places in the site list, not site numbers; `block`, `value1` and `value2`
      // are indexed by the same place.
      const int k = ic.eff_site[static_cast<std::size_t>(e)];
      const int s = site_of(k);
      const int a = first_param(t, s, m);
      if (a < 1) continue;
      const M3 c = cov_block(t, a, a);
      M3 r{};
      ext_jac(t.pjac, s, r, 2);
      const M3 loc = rcrt(r, c);
      // Written as a negated test so that a NaN variance is caught as well as a zero or negative
      // one.
      if (!(el(loc, 0, 0) > 0.0) || !(el(loc, 1, 1) > 0.0) || !(el(loc, 2, 2) > 0.0)) {
        klib::write_free(t.out, {"sig:", el(loc, 0, 0), el(loc, 1, 1), el(loc, 2, 2)});
        const double cv[6] = {el(c, 0, 0), el(c, 0, 1), el(c, 1, 1), el(c, 0, 2), el(c, 1, 2), el(c, 2, 2)};
        const double lv[6] = {el(loc, 0, 0), el(loc, 0, 1), el(loc, 1, 1), el(loc, 0, 2), el(loc, 1, 2), el(loc, 2, 2)};
        for (int i = 0; i < 6; ++i) klib::write_free(t.out, {"cov1:", i + 1, cv[i]});
        for (int i = 0; i < 6; ++i) klib::write_free(t.out, {"cjac1:", i + 1, lv[i]});
        klib::stop("Something wrong in set_inter_mtx ...");
      }
      // The list is compacted in place. `kept` never exceeds `e`, so no entry is overwritten
      // before it is read.
      ic.eff_site[static_cast<std::size_t>(kept++)] = k;
    }
    ic.n_eff = kept;
    if (kept < 3) {
      abandon(t, kept);
      return kept;
    }
  }
  // Second screening and the stacked values.
  w = InterWork{};
  int kept = 0;
  std::vector<int> firsts;
  for (int e = 0; e < ic.n_eff; ++e) {
    const int k = ic.eff_site[static_cast<std::size_t>(e)];
    const int s = site_of(k);
    const int a = first_param(t, s, m);
    if (a < 1) continue;
    const auto& blk = klib::at1(ic.block, k);
    if (m == 3) {
      M3 r{};
      ext_jac(t.pjac, s, r, 2);
      const M3 loc = rcrt(r, cov_block(t, a, a));
      // Velocity pass only: a site is dropped when any local variance exceeds its threshold.
      // Variances are compared, not sigmas, so 0.05 against 0.04 fails and exactly 0.04 passes.
      if (el(loc, 0, 0) > blk[9] || el(loc, 1, 1) > blk[10] || el(loc, 2, 2) > blk[11]) continue;
    }
    ic.eff_site[static_cast<std::size_t>(kept++)] = k;
    w.sites.push_back(s);
    firsts.push_back(a);
    // `xc` and `index` grow in step, three entries per site in the order of `w.sites`. The rows of
    // the partials and the covariance rely on this layout.
    for (int c = 0; c < 3; ++c) {
      w.xc.push_back(klib::at1(t.snrm.x, a + c));
      w.index.push_back(a + c);
    }
  }
  // The shortened list stays in the shared table, so a site dropped in one pass is also missing
  // from the passes that follow.
  ic.n_eff = kept;
  const int nobs = 3 * kept;
  w.n_obs = nobs;
  if (kept < 3) {
    abandon(t, kept);
    return kept;
  }
  w.f.assign(klib::packed_size(nobs), 0.0);
  if (fill == 2) {
    // The covariance of the stacked values, in the velocity pass as in the
    // position pass. The list entry's block values 7-12 are not added to the
    // velocity blocks: the list reader sets them to 0.04 whatever the line
    // holds, and added as a packed 3 x 3 block (correlation 1) they swamped
    // the velocity covariance, so that the rate terms came out with sigmas of
    // some 50 mm/yr. Values 10-12 stay the velocity screening thresholds above.
    for (int i = 1; i <= nobs; ++i)
      for (int j = i; j <= nobs; ++j)
        w.f[klib::packed_index(i, j)] = pcov(t, w.index[static_cast<std::size_t>(i - 1)], w.index[static_cast<std::size_t>(j - 1)]);
  } else {
    // With a unit matrix every stacked component counts alike and the covariance of the solution
    // plays no part.
    for (int i = 1; i <= nobs; ++i) w.f[klib::packed_index(i, i)] = 1.0;
  }
  if (phase >= 2 && ic.method != 1) {
    // Vertical weighting: W = R' diag(1, 1, d) R per site, F = W F W.
    std::vector<double> wm(static_cast<std::size_t>(nobs) * nobs, 0.0);  // dense by columns
    for (int i = 0; i < nobs; ++i) wm[static_cast<std::size_t>(i * nobs + i)] = 1.0;
    bool any = false;
    for (int e = 0; e < kept; ++e) {
      const int k = ic.eff_site[static_cast<std::size_t>(e)];
      // A factor d multiplies the vertical sigma of the site, so its variance grows by d squared:
      // 10 gives 100 times the variance and a much smaller vertical weight. A factor of 1 leaves
      // the unit block as it is.
      const double d = m == 1 ? klib::at1(ic.value1, k) : klib::at1(ic.value2, k);
      if (d == 1.0) continue;
      any = true;
      M3 r{};
      ext_jac(t.pjac, w.sites[static_cast<std::size_t>(e)], r, 2);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          double s = 0.0;
          // The row index of R is the summed one, which gives R' D R; the block is symmetric, so W
          // serves on both sides of F.
          for (int a = 0; a < 3; ++a) s += el(r, a, i) * (a == 2 ? d : 1.0) * el(r, a, j);
          wm[static_cast<std::size_t>((3 * e + j) * nobs + 3 * e + i)] = s;
        }
    }
    if (any) {
      // The product needs the old F throughout, so it is formed in a separate array and copied
      // back at the end.
      std::vector<double> fw(klib::packed_size(nobs), 0.0);
      for (int i = 0; i < nobs; ++i)
        for (int j = i; j < nobs; ++j) {
          double s = 0.0;
          for (int a = 0; a < nobs; ++a) {
            const double wia = wm[static_cast<std::size_t>(a * nobs + i)];
            // W is block diagonal with at most three nonzero entries in a row; skipping the zeros
            // avoids a full inner loop for nearly every `a` in a large network.
            if (wia == 0.0) continue;
            for (int b = 0; b < nobs; ++b) {
              const double wbj = wm[static_cast<std::size_t>(j * nobs + b)];
              if (wbj != 0.0) s += wia * w.f[klib::packed_index_sym(a + 1, b + 1)] * wbj;
            }
          }
          fw[klib::packed_index(i + 1, j + 1)] = s;
        }
      w.f = fw;
    }
  }
  return kept;
}

// Builds the partials H for the sites already in `w`, so set_inter_mtx has to run first. One
// column is made for each switched-on flag, and `n_par` is 0 when none is on.
void get_trs_mtx(CmdTables& t, InterWork& w, int m) {
  m = pass_mode_of(t, m);
  const int off = m == 1 ? 0 : 7;
  w.flags.clear();
  for (int f = 1; f <= 7; ++f)
    if (klib::at1(t.addp.flag, off + f) > 0) w.flags.push_back(off + f);
  w.n_par = static_cast<int>(w.flags.size());
  // Four sites with seven flags give a 12 x 7 matrix stored by columns; there the Y row of the
  // third site in the fourth column is element 3*12 + 3*2 + 1 = 43.
  w.n_obs = 3 * static_cast<int>(w.sites.size());
  w.h.assign(static_cast<std::size_t>(w.n_obs) * static_cast<std::size_t>(w.n_par), 0.0);
  for (int c = 0; c < w.n_par; ++c) {
    // A rate has the same partials as its position term, so flag 8 uses term 1 just as flag 1
    // does.
    const int term = (w.flags[static_cast<std::size_t>(c)] - 1) % 7 + 1;
    for (std::size_t si = 0; si < w.sites.size(); ++si) {
      const int s = w.sites[si];
      const std::array<double, 3> p = klib::frame_partials(
          term, {klib::at1(t.sited.x, s), klib::at1(t.sited.y, s), klib::at1(t.sited.z, s)}, t.clibrary.rad2mas(),
          scale_unit);
      for (int j = 0; j < 3; ++j)
        w.h[static_cast<std::size_t>(c) * static_cast<std::size_t>(w.n_obs) + 3 * si + static_cast<std::size_t>(j)] = p[static_cast<std::size_t>(j)];
    }
  }
}

namespace {

// N = H' Fi H and b = H' Fi xc (Fi packed).
void normals(const InterWork& w, const std::vector<double>& fi, std::vector<double>& nm, std::vector<double>& b) {
  const int no = w.n_obs, np = w.n_par;
  auto H = [&](int r, int c) { return w.h[static_cast<std::size_t>(c) * static_cast<std::size_t>(no) + static_cast<std::size_t>(r)]; };
  // Kept because it serves twice: with H for N and, as Fi is symmetric, transposed with xc for b.
  std::vector<double> fh(static_cast<std::size_t>(no) * np, 0.0);  // Fi H, by columns
  for (int c = 0; c < np; ++c)
    for (int r = 0; r < no; ++r) {
      double s = 0.0;
      for (int a = 0; a < no; ++a) s += fi[klib::packed_index_sym(r + 1, a + 1)] * H(a, c);
      fh[static_cast<std::size_t>(c * no + r)] = s;
    }
  nm.assign(klib::packed_size(np), 0.0);
  b.assign(static_cast<std::size_t>(np), 0.0);
  for (int c = 0; c < np; ++c) {
    for (int r = 0; r < no; ++r) b[static_cast<std::size_t>(c)] += fh[static_cast<std::size_t>(c * no + r)] * w.xc[static_cast<std::size_t>(r)];
    // Only the triangle with c2 >= c is formed, as the packed storage holds no more.
    for (int c2 = c; c2 < np; ++c2) {
      double s = 0.0;
      for (int r = 0; r < no; ++r) s += H(r, c) * fh[static_cast<std::size_t>(c2 * no + r)];
      nm[klib::packed_index(c + 1, c2 + 1)] = s;
    }
  }
}

}  // namespace

// Returns the operator G that turns stacked values into transformation terms, and C, the inverse
// normal matrix. `weighted` equal to 2 uses the inverse of `w.f`; other values use a unit weight.
void get_trsmtx2(CmdTables& t, InterWork& w, int m, int weighted, std::vector<double>& g, std::vector<double>& c) {
  get_trs_mtx(t, w, m);
  const int no = w.n_obs, np = w.n_par;
  std::vector<double> fi(klib::packed_size(no), 0.0);
  if (weighted == 2) {
    fi = w.f;
    if (!invert(fi, no)) {
      klib::write_free(t.out, {"stop at get_trsmtx2, icol=", no, np, m});
      klib::stop("stop at get_trsmtx2");
    }
  } else {
    for (int i = 1; i <= no; ++i) fi[klib::packed_index(i, i)] = 1.0;
  }
  std::vector<double> b;
  // The right-hand side `b` is a by-product here. `c` first receives the normal matrix and is then
  // inverted in place.
  normals(w, fi, c, b);
  if (!invert(c, np)) {
    klib::write_free(t.out, {"stop at get_trsmtx2, irow=", np, m});
    klib::stop("stop at get_trsmtx2");
  }
  // G = C H' Fi, n_par x n_obs by rows.
  auto H = [&](int r, int cc) { return w.h[static_cast<std::size_t>(cc) * static_cast<std::size_t>(no) + static_cast<std::size_t>(r)]; };
  std::vector<double> htf(static_cast<std::size_t>(np) * no, 0.0);  // H' Fi by rows
  for (int i = 0; i < np; ++i)
    for (int j = 0; j < no; ++j) {
      double s = 0.0;
      for (int a = 0; a < no; ++a) s += H(a, i) * fi[klib::packed_index_sym(a + 1, j + 1)];
      htf[static_cast<std::size_t>(i * no + j)] = s;
    }
  g.assign(static_cast<std::size_t>(np) * no, 0.0);
  for (int i = 0; i < np; ++i)
    for (int j = 0; j < no; ++j) {
      double s = 0.0;
      for (int a = 0; a < np; ++a) s += c[klib::packed_index_sym(i + 1, a + 1)] * htf[static_cast<std::size_t>(a * no + j)];
      g[static_cast<std::size_t>(i * no + j)] = s;
    }
}

// Method 1: an unweighted least-squares fit, since fill 1 makes F a unit matrix. The sigmas are
// therefore scaled by the scatter of the residuals.
void ii_choice1(CmdTables& t, int m) {
  InterWork w;
  const int n = set_inter_mtx(t, w, 1, 1, m);
  if (n < 3) return not_enough(t, n);
  get_trs_mtx(t, w, m);
  const int no = w.n_obs, np = w.n_par;
  if (np < 1) return;
  std::vector<double> fi = w.f;
  if (!invert(fi, no)) klib::stop("stop due to t_cov at ii_choice1");
  double prefit = 0.0;
  for (int i = 0; i < no; ++i)
    for (int j = 0; j < no; ++j)
      prefit += w.xc[static_cast<std::size_t>(i)] * fi[klib::packed_index_sym(i + 1, j + 1)] * w.xc[static_cast<std::size_t>(j)];
  prefit /= no;
  std::vector<double> nm, b;
  normals(w, fi, nm, b);
  if (!invert(nm, np)) klib::stop(" in ii_choice1");
  std::vector<double> est(static_cast<std::size_t>(np), 0.0), sig(static_cast<std::size_t>(np), 0.0);
  double tb = 0.0;
  for (int i = 0; i < np; ++i) {
    for (int j = 0; j < np; ++j) est[static_cast<std::size_t>(i)] += nm[klib::packed_index_sym(i + 1, j + 1)] * b[static_cast<std::size_t>(j)];
    tb += est[static_cast<std::size_t>(i)] * b[static_cast<std::size_t>(i)];
  }
  // The fit lowers the sum of squares by est'b. With 12 values, a sum of 0.0012 and a reduction of
  // 0.0009, prefit is 0.0001 and postfit 0.000025, so sigmas are 0.005 times the root of the
  // inverse normal diagonal. The divisor is the number of values, not the degrees of freedom.
  const double postfit = prefit - tb / no;
  // Rounding can push a near-perfect fit slightly below zero; the absolute value keeps the square
  // root real.
  for (int i = 0; i < np; ++i)
    sig[static_cast<std::size_t>(i)] = std::sqrt(std::abs(postfit) * nm[klib::packed_index(i + 1, i + 1)]);
  const auto tr = store_terms(t, w, est, sig);
  apply_terms(t, tr, pass_mode_of(t, m));
}

// Method 2: the fit is weighted by the covariance of the solution, with vertical factors applied,
// so the sigmas come straight from the inverse normal matrix without a residual scale.
void ii_choice2(CmdTables& t, int m) {
  InterWork w;
  klib::write_free(t.out, {"  sites for internal constraint:", t.inter_c.n_eff});
  const int n = set_inter_mtx(t, w, 2, 2, m);
  if (n < 3) return not_enough(t, n);
  get_trs_mtx(t, w, m);
  const int no = w.n_obs, np = w.n_par;
  if (np < 1) return;
  std::vector<double> fi = w.f;
  if (!invert(fi, no)) klib::stop(" in ii_choice2: stacked covariance not positive definite");
  std::vector<double> nm, b;
  normals(w, fi, nm, b);
  if (!invert(nm, np)) klib::stop(" in ii_choice2: normal matrix not positive definite");
  std::vector<double> est(static_cast<std::size_t>(np), 0.0), sig(static_cast<std::size_t>(np), 0.0);
  for (int i = 0; i < np; ++i) {
    for (int j = 0; j < np; ++j) est[static_cast<std::size_t>(i)] += nm[klib::packed_index_sym(i + 1, j + 1)] * b[static_cast<std::size_t>(j)];
    sig[static_cast<std::size_t>(i)] = std::sqrt(nm[klib::packed_index(i + 1, i + 1)]);
  }
  const auto tr = store_terms(t, w, est, sig);
  apply_terms(t, tr, pass_mode_of(t, m));
}

// Method 3: the terms are removed by conditioning the state rather than by apply_terms, so the
// covariance changes together with the estimates.
void ii_choice3(CmdTables& t, int m) {
  if (m == 2) {
    klib::write_free(t.out, {" imode=2 is no longer used for ii_choice=3"});
    return;
  }
  InterWork w;
  const int n = set_inter_mtx(t, w, 2, 2, m);
  if (n < 3) return not_enough(t, n);
  klib::write_free(t.out, {"  sites for internal constraint:", n});
  std::vector<double> g, c;
  get_trsmtx2(t, w, m, 2, g, c);
  const int no = w.n_obs, np = w.n_par;
  if (np < 1) return;
  std::vector<double> est(static_cast<std::size_t>(np), 0.0), sig(static_cast<std::size_t>(np), 0.0);
  for (int i = 0; i < np; ++i) {
    // `est` is G applied to the stacked values, the t of the update below. It has to be computed
    // before the state is conditioned.
    for (int j = 0; j < no; ++j) est[static_cast<std::size_t>(i)] += g[static_cast<std::size_t>(i * no + j)] * w.xc[static_cast<std::size_t>(j)];
    sig[static_cast<std::size_t>(i)] = std::sqrt(c[klib::packed_index(i + 1, i + 1)]);
  }
  store_terms(t, w, est, sig);
  // Condition the state on G x = 0: Q = P G', S = G P G', P -= Q S^-1 Q',
  // x -= Q S^-1 t.
  double dchi = 0.0;
  // `w.index` ties the columns of G to state parameters, while the update covers all live
  // parameters through their covariances with the stacked ones.
  if (!klib::condition_state(t.live.n_live, t.snrm.x, t.snrm.cov, w.index, np, g, est, dchi))
    klib::stop(" at ii_choice3");
}

// Runs the position pass before the velocity pass. Each pass rereads the state, so the second one
// works on what the first left behind.
void inter_cons(CmdTables& t) {
  InterC& ic = t.inter_c;
  t.frame.applied = true;  // the report and the mapping file print the terms
  if (ic.n_eff < 3) return not_enough(t, ic.n_eff);
  // Method 2 calls set_inter_mtx with phase 2 later, which skips the variance check, so phase 1 is
  // run here first. Only its shortening of the site list is kept; the local `w` is discarded.
  if (ic.method == 2) {
    InterWork w;
    const int n = set_inter_mtx(t, w, 1, 1, ic.frame_mode);
    if (n < 3) return not_enough(t, n);
  }
  const int m = t.iomod(io::soluti) == 2 ? 1 : ic.frame_mode;
  switch (ic.method) {
    case 2:
      ii_choice2(t, m);
      break;
    case 3:
      ii_choice3(t, 1);
      if (m != 1) ii_choice3(t, 3);
      break;
    default:
      if (m == 1) ii_choice1(t, 1);
      else {
        // In method 1 the position pass before the velocity pass depends on `n_net7` being
        // positive. When it runs, it also rotates and scales the velocities that the velocity pass
        // then fits.
        if (ic.n_net7 > 0) ii_choice1(t, 1);
        ii_choice1(t, 3);
      }
      break;
  }
}

}  // namespace kord
