/*
 * Screens the site records of one file and takes the failing ones out of its values, covariance
 * and site list. rm_outl drives the work: it copies the records into an OutlierWork, tests their
 * sigmas and radial offsets, then fits p frame parameters to the offsets from the predicted
 * positions and tests what the fit leaves. If that round marks new records, the copy, the fit and
 * its tests run once more without them. The tests share the site list: a failed record's entry
 * turns negative and later steps pass over it. The file's own values in sltn change only in the
 * final removal.
 */
#include "morvel/input/rm_outl.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "lib/cholesky.hpp"
#include "lib/frame.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/input/corrections.hpp"

namespace morvel {

namespace {

constexpr int max_rad_records = 3000;   // site records the radial test holds
constexpr double huge_offset = 100.0;   // m: an offset component beyond this is an outlier
constexpr double fit_offset = 1000.0;   // m: a site whose offsets sum beyond this stays out of the fit
constexpr double scale_unit = 1.0e-9;   // scale term in parts per billion
constexpr double fit_tol = 5.0e-5;      // years: velocity windows of the fit

using M3 = std::array<double, 9>;  // rows X, Y, Z by rows (ext_jac)

std::string site_name(const OutlierTables& t, int s) { return klib::pad(klib::at1(t.sites.name, s), 8); }

// Both names are compared over 8 characters with blanks filled in, so a short parameter name
// matches only a site name that is blank from there on.
bool same_site(const std::string& param_name, const std::string& site) {
  return klib::pad(param_name, 8).compare(0, 8, site, 0, 8) == 0;
}

// Marks record i (from 0) an outlier and writes its two lines in pass 2.
void mark(OutlierTables& t, const OutlierWork& w, std::vector<int>& sites, int& n_outl, int i, const char* fmt_out,
          const char* fmt_rep, const std::string& what, std::initializer_list<double> values,
          bool same_line = false) {
  const int s = sites[static_cast<std::size_t>(i)];
  // Callers must pass a record whose entry is still positive. Marking one twice would turn its
  // entry positive again and count it twice, and the count check before the removal in rm_outl
  // would stop the run.
  sites[static_cast<std::size_t>(i)] = -s;
  ++n_outl;
  // Marking and counting are done before this test, so the screening gives the same result in each
  // pass and only the messages depend on it.
  if (w.pass != 2) return;
  const std::string name = site_name(t, s);
  // The first width in each caller's formats is the length of these labels: 16 plus the length of
  // `what`, and 7 more with "remove ". For "huge offset" that gives a27 and a34. A changed text
  // needs changed formats.
  const std::string label = "outlier due to " + what + ":", remove = "remove " + label;
  std::vector<klib::Item> a{klib::Item(label), klib::Item(i + 1), klib::Item(n_outl), klib::Item(name)};
  // The no-data test writes its own line to the report, record number and all.
  std::vector<klib::Item> b = same_line ? a : std::vector<klib::Item>{klib::Item(remove), klib::Item(n_outl), klib::Item(name)};
  for (double v : values) {
    a.emplace_back(v);
    b.emplace_back(v);
  }
  klib::write_rec(t.out, fmt_out, a);
  if (t.report) klib::write_rec(*t.report, fmt_rep, b);
}

void say(OutlierTables& t, const OutlierWork& w, std::initializer_list<klib::Item> items) {
  if (w.pass == 2) klib::write_free(t.out, items);
}

double norm3(const std::array<double, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// ENU components of an X, Y, Z vector at site s.
std::array<double, 3> to_enu(const OutlierTables& t, int s, const double* v) {
  // The matrix lies by rows, so element 3r + c takes Cartesian component c into local component r.
  M3 m{};
  ext_jac(t.sites, s, m, 1);  // rows east, north, up
  std::array<double, 3> e{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) e[static_cast<std::size_t>(r)] += m[static_cast<std::size_t>(3 * r + c)] * v[c];
  return e;
}

// Copies the site values (and their covariance) of sltn, in Cartesian form.
void copy_work(const OutlierTables& t, OutlierWork& w, int form, bool with_cov) {
  const int nv = 3 * w.n;
  w.val.assign(t.sltn.obs.begin(), t.sltn.obs.begin() + nv);
  // The packed form grows column by column, so the block of the first nv values is simply the
  // front of the array, even when the file holds more values behind its sites.
  if (with_cov) w.cov.assign(t.sltn.cov.begin(), t.sltn.cov.begin() + static_cast<long>(klib::packed_size(nv)));
  if (form != 2) return;
  std::vector<klib::Jac3> jac;
  // The conversion works on the copies, so sltn keeps its spherical values. An empty span stands
  // for the covariance when none was copied.
  ner2xyz(w.n, nv, w.val, with_cov ? std::span<double>(w.cov) : std::span<double>(), jac);
}

}  // namespace

// The result holds references into run and to out, so both must outlive it. The report pointer is
// null when the output unit is not open, which mark tests before writing.
OutlierTables outlier_tables(Run& run, std::ostream& out) {
  return {run.banks.sites, run.banks.params, run.banks.active, run.categ,
          run.categ_s,     site_query(run),  run.optnbank,     run.outlr,
          run.clibrary.mas(), run.scode(1),  run.sltn,         out,
          run.iomod(io::output) > 0 ? &run.files.output : nullptr};
}

// Takes the position parameters' apriori values when the lookup finds some, else the site table's
// coordinates, and moves them by velocity times the years since the reference epoch. With dt = 5
// and 0.02 m a year, a component moves 0.1 m.
std::array<double, 3> predicted_position(const OutlierTables& t, int site, double epoch, double tol) {
  const double dt = epoch - t.ref_epoch;
  const Params& pr = t.params;
  const Sites& st = t.sites;
  int s = site, p = 0;
  chk_qob_sit(t.query, s, dt, 3, p);
  std::array<double, 3> x{};
  auto apriori_velocity = [&] {
    // The site tables hold all x values, then all y, then all z, each block `room` long, which is
    // why the component offset is c * st.room.
    for (int c = 0; c < 3; ++c) x[static_cast<std::size_t>(c)] += dt * klib::at1(st.vel_xyz, c * st.room + site);
  };
  if (p > 0 && klib::at1(pr.type, p) >= 1 && klib::at1(pr.type, p) <= 3) {
    // Reads three parameters in a row as x, y and z, so a site's position parameters must stand
    // together in the list in that order.
    for (int c = 0; c < 3; ++c) x[static_cast<std::size_t>(c)] = klib::at1(pr.apr, p + c);
    int pv = 0;
    chk_qob_sit(t.query, s, dt, 6, pv);
    if (pv > 0 && klib::at1(pr.type, pv) >= 7 && klib::at1(pr.type, pv) <= 9) {
      // The 15 parameters from the first velocity one on, within the list.
      const std::string name = site_name(t, site);
      const int last = std::min(pv + 14, static_cast<int>(pr.name.size()));
      for (int q = pv; q <= last; ++q) {
        const int ty = klib::at1(pr.type, q);
        if (ty < 7 || ty > 9 || !same_site(klib::at1(pr.name, q), name)) continue;
        // A velocity parameter that is not active adds nothing, and the site table's velocity does
        // not step in for it.
        if (active_index(t.active, q) < 1) continue;
        // The window is open at its start and closed at its end, so an epoch on the border of two
        // adjoining windows counts once, in the earlier. tol moves both ends later: with 5.0e-5,
        // an epoch 0.00004 after t2 still belongs to the window.
        if (!(klib::at1(pr.t1, q) + tol < epoch && epoch <= klib::at1(pr.t2, q) + tol)) continue;
        x[static_cast<std::size_t>(ty - 7)] += dt * klib::at1(pr.apr, q);
      }
    } else {
      // No velocity parameter, or a local (east, north, up) one first.
      apriori_velocity();
    }
    return x;
  }
  for (int c = 0; c < 3; ++c) x[static_cast<std::size_t>(c)] = klib::at1(st.xyz, c * st.room + site);
  apriori_velocity();
  return x;
}

std::array<double, 3> site_jumps(const OutlierTables& t, int site, double epoch) {
  std::array<double, 3> j{};
  const Params& pr = t.params;
  const std::string name = site_name(t, site);
  const int first = t.categ_s(cat::jump), count = t.categ(cat::jump);
  // The jumps in force add up: a site with two windows that hold the epoch gets the sum of both.
  // The count test keeps the loop from starting when the list has no jump parameters.
  for (int q = first; count > 0 && q < first + count; ++q) {
    const int ty = klib::at1(pr.type, q);
    if (ty < 27 || ty > 29 || !same_site(klib::at1(pr.name, q), name)) continue;
    if (!(klib::at1(pr.t1, q) < epoch && epoch <= klib::at1(pr.t2, q))) continue;
    const int ai = active_index(t.active, q);
    j[static_cast<std::size_t>(ty - 27)] += ai >= 1 ? klib::at1(t.active.x, ai) : klib::at1(pr.apr, q);
  }
  return j;
}

void rm_outl_nodata(OutlierTables& t, const OutlierWork& w, std::vector<int>& sites, int& n_outl) {
  for (int i = 0; i < w.n; ++i) {
    if (sites[static_cast<std::size_t>(i)] <= 0) continue;
    std::array<double, 3> sg{};
    bool out = false;
    for (int c = 0; c < 3; ++c) {
      const int k = 3 * i + c + 1;
      // A negative variance is taken as zero; its root would be NaN, which passes every >= test
      // unseen. The limits are elements 6 to 8 of outlr, one per Cartesian component.
      sg[static_cast<std::size_t>(c)] = std::sqrt(std::max(0.0, w.cov[klib::packed_index(k, k)]));
      if (sg[static_cast<std::size_t>(c)] >= t.outlr.v[static_cast<std::size_t>(6 + c)]) out = true;
    }
    if (out)
      mark(t, w, sites, n_outl, i, "(2x,a22,i6,i4,1x,a8,3f13.4)", "(4x,a22,i6,i4,1x,a8,3f13.4)", "no obs",
           {sg[0], sg[1], sg[2]}, true);
  }
}

void rm_outl_rad(OutlierTables& t, const OutlierWork& w, double epoch, std::vector<int>& sites, int& n_outl) {
  klib::check_capacity(w.n, max_rad_records, "rm_outl_rad", "site records of one file");
  struct Kept {
    int i;
    std::array<double, 3> p, c, d;
    double rd = 0.0;
  };
  std::vector<Kept> kept;
  std::array<double, 3> sum{};
  for (int i = 0; i < w.n; ++i) {
    const int s = sites[static_cast<std::size_t>(i)];
    if (s <= 0) continue;
    Kept k{i, predicted_position(t, s, epoch, 0.0), {}, {}};
    for (int c = 0; c < 3; ++c) k.d[static_cast<std::size_t>(c)] = w.val[static_cast<std::size_t>(3 * i + c)] - k.p[static_cast<std::size_t>(c)];
    // This test sees the whole offset, before the jumps are taken off. Such a record is left out
    // here so that it cannot pull the mean offset of the others.
    if (std::abs(k.d[0]) > huge_offset || std::abs(k.d[1]) > huge_offset || std::abs(k.d[2]) > huge_offset) {
      mark(t, w, sites, n_outl, i, "(1x,a27,i6,i4,1x,a8,3f12.3)", "(4x,a34,i4,1x,a8,3f12.3)", "huge offset",
           {k.d[0], k.d[1], k.d[2]});
      continue;
    }
    const std::array<double, 3> j = site_jumps(t, s, epoch);
    for (int c = 0; c < 3; ++c) {
      const auto u = static_cast<std::size_t>(c);
      k.d[u] -= j[u];
      // The record's position with its jumps removed; stats shifts it by the mean offset before
      // taking its length.
      k.c[u] = k.p[u] + k.d[u];
      sum[u] += k.d[u];
    }
    kept.push_back(k);
  }
  // Radial differences about the mean offset, their mean and mean absolute
  // deviation, over the records still in.
  struct Stats {
    double mean = 0.0, sigma = 0.0;
  };
  // Needs a non-empty list, which the size tests before both calls ensure. It also rewrites rd in
  // the records it is given, so rd and the returned mean must come from the same call.
  auto stats = [&](const std::vector<Kept*>& in) {
    std::array<double, 3> m{};
    for (const Kept* k : in)
      for (std::size_t c = 0; c < 3; ++c) m[c] += k->d[c];
    for (double& v : m) v /= static_cast<double>(in.size());
    Stats st;
    for (Kept* k : in) {
      const std::array<double, 3> cm{k->c[0] - m[0], k->c[1] - m[1], k->c[2] - m[2]};
      // How much farther from the origin the record lies than its prediction, once the shift
      // common to the records is removed.
      k->rd = norm3(cm) - norm3(k->p);
      st.mean += k->rd;
    }
    st.mean /= static_cast<double>(in.size());
    for (const Kept* k : in) st.sigma += std::abs(k->rd - st.mean);
    st.sigma /= static_cast<double>(in.size());
    return st;
  };
  const char* few = "there is no enough site to get mean radial diff";
  if (kept.size() < 2) {
    say(t, w, {few});
    return;
  }
  std::vector<Kept*> in;
  // These pointers reach into kept, which must not grow from here on.
  for (Kept& k : kept) in.push_back(&k);
  Stats st = stats(in);
  // The floor keeps a file with little scatter from losing good records. With outlr.v[5] = 0.1 and
  // a mean deviation of 0.03, the limit is max(0.3, 0.18) = 0.3; after a first rejection the
  // tighter rule below gives max(0.2, 0.15) = 0.2.
  double limit = std::max(t.outlr.v[5] + 0.2, 6.0 * st.sigma);
  std::vector<Kept*> in2;
  for (Kept* k : in) {
    const double dev = k->rd - st.mean;
    if (std::abs(dev) > limit) {
      mark(t, w, sites, n_outl, k->i, "(1x,a36,i6,i4,1x,a8,2f12.3)", "(4x,a43,i4,1x,a8,2f12.3)",
           "huge radial residual", {dev, st.sigma});
    } else {
      in2.push_back(k);
    }
  }
  if (in2.size() < 2) {
    say(t, w, {few});
    return;
  }
  // Mean, deviations and limit are renewed only when the first sieve dropped something; otherwise
  // the values from the full set stay in use.
  if (in2.size() < in.size()) {
    st = stats(in2);
    limit = std::max(t.outlr.v[5] + 0.1, 5.0 * st.sigma);
  }
  for (Kept* k : in2) {
    const double dev = k->rd - st.mean;
    if (std::abs(dev) >= limit)
      mark(t, w, sites, n_outl, k->i, "(1x,a35,i5,i4,1x,a8,2f12.3)", "(4x,a42,i4,1x,a8,2f12.3)",
           "big radial residual", {dev, st.sigma});
  }
}

// Turns the copied positions in w.val into offsets in place, so each call needs a fresh copy_work
// before it. Marked records keep zero rows in the design and so have no part in the fit.
void rm_outl_cita(OutlierTables& t, OutlierWork& w, double epoch, const std::vector<int>& sites) {
  const int nv = 3 * w.n, p = w.p;
  w.a.assign(static_cast<std::size_t>(nv) * static_cast<std::size_t>(p), 0.0);
  for (int i = 0; i < w.n; ++i) {
    const int s = sites[static_cast<std::size_t>(i)];
    if (s <= 0) continue;
    const std::array<double, 3> pos = predicted_position(t, s, epoch, fit_tol);
    const std::array<double, 3> j = site_jumps(t, s, epoch);
    double* d = &w.val[static_cast<std::size_t>(3 * i)];
    for (int c = 0; c < 3; ++c) d[c] -= pos[static_cast<std::size_t>(c)] + j[static_cast<std::size_t>(c)];
    // The three absolute offsets are summed: 400, 400 and 300 m make 1100 and keep the record out.
    // Its design rows stay zero, so its residual is later the full offset and it is still tested.
    if (std::abs(d[0]) + std::abs(d[1]) + std::abs(d[2]) > fit_offset) continue;
    for (int term = 1; term <= p; ++term) {
      const std::array<double, 3> col = klib::frame_partials(term, pos, t.mas_per_rad, scale_unit);
      for (int c = 0; c < 3; ++c)
        w.a[static_cast<std::size_t>(term - 1) * static_cast<std::size_t>(nv) + static_cast<std::size_t>(3 * i + c)] =
            col[static_cast<std::size_t>(c)];
    }
  }
  // N = A'A, b = A'd with unit weights; N inverted.
  w.ninv.assign(klib::packed_size(p), 0.0);
  std::vector<double> ones(static_cast<std::size_t>(nv), 1.0), work(static_cast<std::size_t>(nv));
  klib::atwa(p, nv, w.a, ones, w.ninv, work, 0);
  w.b.assign(static_cast<std::size_t>(p), 0.0);
  for (int c = 0; c < p; ++c)
    for (int r = 0; r < nv; ++r)
      w.b[static_cast<std::size_t>(c)] +=
          w.a[static_cast<std::size_t>(c) * static_cast<std::size_t>(nv) + static_cast<std::size_t>(r)] * w.val[static_cast<std::size_t>(r)];
  int ierr = 0;
  klib::cholsk(w.ninv, {}, 1, p, ierr);
  // The inversion fails when the records in the fit do not determine all p parameters; the run
  // then stops.
  if (ierr != klib::kMatrixOk) klib::stop(klib::format_free({"stop at rm_outl, irow=", p}));
}

// Solves x = N^-1 b and tests d - A x, turned to east, north and up, against elements 3 to 5 of
// outlr. Marks made here do not change the fit of the current round.
void rm_outl_resi(OutlierTables& t, const OutlierWork& w, std::vector<int>& sites, int& n_outl) {
  const int nv = 3 * w.n, p = w.p;
  std::vector<double> x(static_cast<std::size_t>(p), 0.0);
  for (int r = 1; r <= p; ++r)
    for (int c = 1; c <= p; ++c) klib::at1(x, r) += w.ninv[klib::packed_index_sym(r, c)] * klib::at1(w.b, c);
  for (int i = 0; i < w.n; ++i) {
    const int s = sites[static_cast<std::size_t>(i)];
    if (s <= 0) continue;
    double res[3];
    for (int c = 0; c < 3; ++c) {
      const std::size_t r = static_cast<std::size_t>(3 * i + c);
      double ax = 0.0;
      for (int k = 0; k < p; ++k) ax += w.a[static_cast<std::size_t>(k) * static_cast<std::size_t>(nv) + r] * x[static_cast<std::size_t>(k)];
      res[c] = w.val[r] - ax;
    }
    const std::array<double, 3> e = to_enu(t, s, res);
    bool out = false;
    for (int c = 0; c < 3; ++c)
      if (std::abs(e[static_cast<std::size_t>(c)]) >= t.outlr.v[static_cast<std::size_t>(3 + c)]) out = true;
    if (out)
      mark(t, w, sites, n_outl, i, "(1x,a28,i5,i4,1x,a8,3f12.3)", "(4x,a35,i4,1x,a8,3f12.3)", "big residual",
           {e[0], e[1], e[2]});
  }
}

// Tests the sigmas left when the part of the covariance that the frame parameters can take up is
// removed. A file whose frame is only loosely held thus does not fail for that alone. Needs the
// design of the last fit and the covariance copy; the limits are elements 0 to 2 of outlr.
void rm_outl_sigma(OutlierTables& t, const OutlierWork& w, std::vector<int>& sites, int& n_outl) {
  const int nv = 3 * w.n, p = w.p;
  // Q = (A'CA)^-1, G = CA (nv x p by columns).
  std::vector<double> q(klib::packed_size(p), 0.0), work(static_cast<std::size_t>(nv));
  klib::atwa(p, nv, w.a, w.cov, q, work, 1);
  int ierr = 0;
  klib::cholsk(q, {}, 1, p, ierr);
  if (ierr != klib::kMatrixOk) klib::stop(" at rm_outl_sigma");
  std::vector<double> g(static_cast<std::size_t>(nv) * static_cast<std::size_t>(p), 0.0);
  for (int k = 0; k < p; ++k) {
    const double* ak = &w.a[static_cast<std::size_t>(k) * static_cast<std::size_t>(nv)];
    double* gk = &g[static_cast<std::size_t>(k) * static_cast<std::size_t>(nv)];
    for (int c = 0; c < nv; ++c) {
      // A zero design element adds nothing to the product, so its whole column of C is skipped.
      if (ak[c] == 0.0) continue;
      for (int r = 0; r < nv; ++r) gk[r] += w.cov[klib::packed_index_sym(r + 1, c + 1)] * ak[c];
    }
  }
  for (int i = 0; i < w.n; ++i) {
    const int s = sites[static_cast<std::size_t>(i)];
    if (s <= 0) continue;
    // The record's block of C - G Q G', turned to east, north, up.
    double blk[3][3];
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) {
        const int ra = 3 * i + a, rb = 3 * i + b;
        double v = w.cov[klib::packed_index_sym(ra + 1, rb + 1)];
        for (int k = 0; k < p; ++k)
          for (int l = 0; l < p; ++l)
            v -= g[static_cast<std::size_t>(k) * static_cast<std::size_t>(nv) + static_cast<std::size_t>(ra)] *
                 q[klib::packed_index_sym(k + 1, l + 1)] *
                 g[static_cast<std::size_t>(l) * static_cast<std::size_t>(nv) + static_cast<std::size_t>(rb)];
        blk[a][b] = v;
      }
    M3 m{};
    ext_jac(t.sites, s, m, 1);  // rows east, north, up
    std::array<double, 3> sg{};
    bool out = false;
    for (int r = 0; r < 3; ++r) {
      double v = 0.0;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
          v += m[static_cast<std::size_t>(3 * r + a)] * blk[a][b] * m[static_cast<std::size_t>(3 * r + b)];
      // Rounding in the subtraction can leave a variance slightly below zero.
      sg[static_cast<std::size_t>(r)] = std::sqrt(std::max(0.0, v));
      if (sg[static_cast<std::size_t>(r)] >= t.outlr.v[static_cast<std::size_t>(r)]) out = true;
    }
    if (out)
      mark(t, w, sites, n_outl, i, "(1x,a25,i5,i4,1x,a8,3f10.4)", "(4x,a32,i4,1x,a8,3f10.4)", "big sigma",
           {sg[0], sg[1], sg[2]});
  }
}

void rm_outl(OutlierTables& t, int& n, int& nvalues, double epoch, std::vector<int>& sites, int form, int n_par,
             int& n_outl, int pass) {
  n_outl = 0;
  if (n_par < 1) return;
  OutlierWork w;
  w.n = n;
  w.p = n_par;
  w.pass = pass;
  const bool sigma = t.optnbank(opt::otl_sigma) > 0, resi = t.optnbank(opt::otl_resi) > 0;
  copy_work(t, w, form, true);
  if (t.optnbank(opt::otl_nodata) > 0) rm_outl_nodata(t, w, sites, n_outl);
  if (resi) rm_outl_rad(t, w, epoch, sites, n_outl);
  // At least three records, nine values, must remain for the fit.
  if (n - n_outl > 2) {
    rm_outl_cita(t, w, epoch, sites);
    const int before = n_outl;
    if (resi) rm_outl_resi(t, w, sites, n_outl);
    if (sigma) rm_outl_sigma(t, w, sites, n_outl);
    // With fewer than three left there is no second round, but the records marked so far are still
    // removed below.
    if (n - n_outl < 3) {
      say(t, w, {" most stations are outlier: ", n, n_outl});
    } else if (n_outl > before) {
      // The first fit left offsets in w.val, so the positions are copied again. The covariance is
      // copied too when the sigma test needs it or the spherical conversion has to turn it.
      copy_work(t, w, form, sigma || form == 2);
      rm_outl_cita(t, w, epoch, sites);
      if (resi) rm_outl_resi(t, w, sites, n_outl);
      if (sigma) rm_outl_sigma(t, w, sites, n_outl);
    }
  } else {
    say(t, w, {" total and abnormal sites:", n, n_outl});
    say(t, w, {" no enough normal sites to estimate 6 net parameters"});
    say(t, w, {" skip residual and sigma checking"});
  }
  if (n_outl < 1) return;

  // Removal: the kept records' values move down, the values behind the site
  // part follow them, and the covariance keeps the kept rows and columns.
  std::vector<double>& obs = t.sltn.obs;
  // With n = 3, the second record marked and nvalues = 10, this becomes 1, 2, 3, 7, 8, 9, 10, so n
  // ends as 2 and nvalues as 7.
  std::vector<int> keep_val;  // kept value positions (from 1)
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    const int s = sites[static_cast<std::size_t>(i)];
    if (s <= 0) continue;
    sites[static_cast<std::size_t>(kept)] = s;
    ++kept;
    for (int c = 1; c <= 3; ++c) keep_val.push_back(3 * i + c);
  }
  // An entry that was already zero or negative on entry is neither kept nor counted as an outlier,
  // so it ends the run here once something has been marked.
  if (kept + n_outl != n) {
    klib::write_free(t.out, {" iobs mismatch:", n, kept, n_outl});
    klib::stop("");
  }
  for (int v = 3 * n + 1; v <= nvalues; ++v) keep_val.push_back(v);
  // Site-list entries behind the site part move down with their values.
  sites.erase(sites.begin() + kept, sites.begin() + n);
  std::vector<double> nobs;
  nobs.reserve(keep_val.size());
  for (int v : keep_val) nobs.push_back(klib::at1(obs, v));
  std::size_t at = 0;
  std::vector<double>& cov = t.sltn.cov;
  for (std::size_t r = 0; r < keep_val.size(); ++r)
    for (std::size_t c = 0; c <= r; ++c) cov[at++] = cov[klib::packed_index(keep_val[c], keep_val[r])];
  cov.resize(at);
  t.sltn.n_cov = static_cast<long long>(at);
  obs = nobs;
  n = kept;
  nvalues = static_cast<int>(keep_val.size());
}

}  // namespace morvel
