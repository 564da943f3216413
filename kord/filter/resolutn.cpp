#include "kord/filter/resolutn.hpp"

#include <algorithm>
#include <array>
#include <istream>
#include <ostream>
#include <span>
#include <vector>

#include "kord/tables/pjac.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/resolution.hpp"
#include "lib/stop.hpp"

namespace kord {

using klib::at1;

namespace {

using M3 = std::array<std::array<double, 3>, 3>;

enum class Order { neu, enu };

// A parameter triple whose local resolution is formed.
struct Group {
  klib::Triple idx{};
  int site = 0;           // site row of the rotation; 0: the triple is local already
  Order order = Order::enu;
  bool velocity = false;  // a velocity block (checked for wild elements)
};

void rewind(std::iostream& s) {
  s.clear();
  s.seekg(0);
  s.seekp(0);
}

// Passes over one packed matrix of the scratch file.
void skip_matrix(std::istream& s) {
  int n = 0, m = 0;
  klib::read_scratch_header(s, n, m);
  std::vector<double> col(static_cast<std::size_t>(std::max(n, 0)));
  for (int j = 1; j <= n; ++j) klib::read_scratch_record(s, std::span<double>(col.data(), static_cast<std::size_t>(j)));
}

M3 rotation(const Pjac& pjac, int s) {
  std::array<double, 9> jac{};
  ext_jac(pjac, s, jac, 2);  // Cartesian to local, by columns
  M3 r{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) r[i][j] = jac[3 * j + i];
  return r;
}

std::span<double> packed_cov(std::vector<double>& v, int n) { return {v.data(), klib::packed_size(n)}; }

}  // namespace

ResoTables reso_tables(Run& run) {
  return ResoTables{run.live,  run.glbp, run.addp, run.phsc1, run.seasonal, run.pjac,
                    run.scode, run.snrm, run.strad, run.aprmx};
}

void demapping(const Live& live, int n_rows, int k, int& site, int& pos) {
  site = 0;
  pos = 0;
  if (k < 1) return;
  for (int row = 1; row <= n_rows; ++row)
    for (int c = 1; c <= 6; ++c)
      if (live.site_slot(row, c) == k) {
        site = live.eff(row);
        pos = 6 * (row - 1) + c;
        return;
      }
}

double resolutn(ResoTables& t, std::iostream& scratch, std::ostream& out) {
  const Live& lv = t.live;
  const int n = std::max(lv.n_live, 0);
  rewind(scratch);
  skip_matrix(scratch);
  skip_matrix(scratch);

  // The groups, in the state layout: sites and earthquake pseudo-sites
  // (positions, velocities; jumps, rates), postseismic and phase-centre
  // triples. A triple with a component fixed out of the state forms no block:
  // its estimated components keep the Cartesian value.
  std::vector<Group> groups;
  std::vector<int> single;  // parameters valued 1 - R(i, i)
  const int nsite = t.glbp.nsite();
  const int n_site_eff = lv.n_eff + lv.n_eff_cos;
  for (int e = 1; e <= n_site_eff; ++e) {
    const int s = at1(lv.eff_site, e);
    if (s < 1) continue;
    for (int part = 0; part < 2; ++part) {
      klib::Triple idx{};
      int have = 0;
      for (int c = 1; c <= 3; ++c)
        if ((idx[static_cast<std::size_t>(c - 1)] = lv.site_slot(s, 3 * part + c)) > 0) ++have;
      if (have == 3)
        groups.push_back({idx, s, part == 0 && s <= nsite ? Order::neu : Order::enu, part == 1});
      else
        for (int p : idx)
          if (p > 0) single.push_back(p);
    }
  }
  const int first_post = lv.n_site_par + t.addp.n_cosei;
  const int n_post = t.addp.n_post / 3;
  for (int c = 1; c <= n_post; ++c) {
    const int m = first_post + 3 * (c - 1) + 1;
    const int e = n_site_eff + c;
    groups.push_back({{m, m + 1, m + 2}, e <= max_sites ? at1(lv.eff_site, e) : 0, Order::enu, false});
  }
  const int first_phs = first_post + t.addp.n_post;
  for (int j = 1; j <= t.phsc1.n_group; ++j) {
    const int m = first_phs + 3 * (j - 1) + 1;
    groups.push_back({{m, m + 1, m + 2}, 0, Order::enu, false});
  }
  const int first_ses = first_phs + 3 * t.phsc1.n_group;
  for (int i = first_ses + 1; i <= first_ses + 6 * t.seasonal.n_group; ++i) single.push_back(i);
  // Indices beyond the state (a damaged layout) are left out rather than read.
  std::erase_if(groups, [n](const Group& g) { return g.idx[0] < 1 || g.idx[2] > n; });
  std::erase_if(single, [n](int p) { return p < 1 || p > n; });

  std::vector<klib::Triple> triples;
  triples.reserve(groups.size());
  for (const Group& g : groups) triples.push_back(g.idx);
  const klib::ResolutionSums sums = klib::resolution_sums(
      klib::CovView{n, std::span<const double>(t.snrm.cov.data(), klib::packed_size(n)), klib::CovStorage::packed},
      triples, scratch);

  std::vector<double> value(static_cast<std::size_t>(n), 0.0);
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const Group& g = groups[k];
    const auto& b = sums.blocks[k];  // by rows
    if (g.velocity && (b[1] > 3.0 || b[2] > 3.0 || b[5] > 3.0)) {
      klib::write_free(out, {" something(v) wrong in: ", at1(t.scode.name, g.site)});
      // The nine elements by columns, as positions 1 .. 9.
      for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) klib::write_free(out, {3 * c + r + 1, b[static_cast<std::size_t>(3 * r + c)]});
    }
    // L(k, k) = sum over a, b of J(k, a) B(a, b) J(k, b); without a rotation L = B.
    std::array<double, 3> ldiag{};
    if (g.site > 0) {
      const M3 j = rotation(t.pjac, g.site);
      for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t a = 0; a < 3; ++a)
          for (std::size_t c = 0; c < 3; ++c) ldiag[r] += j[r][a] * b[3 * a + c] * j[r][c];
    } else {
      ldiag = {b[0], b[4], b[8]};
    }
    const std::array<double, 3> v = g.order == Order::neu
                                         ? std::array<double, 3>{1.0 - ldiag[1], 1.0 - ldiag[0], 1.0 - ldiag[2]}
                                         : std::array<double, 3>{1.0 - ldiag[0], 1.0 - ldiag[1], 1.0 - ldiag[2]};
    for (std::size_t c = 0; c < 3; ++c) value[static_cast<std::size_t>(g.idx[c] - 1)] = v[c];
  }
  for (int p : single) value[static_cast<std::size_t>(p - 1)] = 1.0 - sums.diag[static_cast<std::size_t>(p - 1)];

  double dim = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double r = sums.diag[static_cast<std::size_t>(i - 1)];
    dim += std::clamp(r, 0.0, 1.0);
    at1(t.strad.w, i) = r;
    at1(t.aprmx.res, i) = value[static_cast<std::size_t>(i - 1)];
  }
  return dim;
}

void save_reso_start(Run& run) {
  auto& s = run.scratch.s;
  int n = run.live.n_live, m = n;
  rewind(s);
  klib::dsk_tool(s, n, m, packed_cov(run.snrm.cov, n), 1, 1, 0);
  klib::dsk_tool(s, n, m, packed_cov(run.cstr_w.w, n), 1, 1, 0);
}

void reload_reso_weights(Run& run) {
  auto& s = run.scratch.s;
  rewind(s);
  skip_matrix(s);
  int n = 0, m = 0;
  klib::dsk_tool(s, n, m, run.cstr_w.w, 2, 1, 0);
}

void append_reso_weights(Run& run) {
  auto& s = run.scratch.s;
  s.seekp(s.tellg());
  int n = run.live.n_live, m = n;
  klib::dsk_tool(s, n, m, packed_cov(run.cstr_w.w, n), 1, 1, 0);
}

}  // namespace kord
