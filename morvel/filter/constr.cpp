#include "morvel/filter/constr.hpp"

#include <iostream>
#include <string>
#include <vector>

#include "lib/link1.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/filter/triples.hpp"
#include "morvel/input/qoblist.hpp"

namespace morvel {

namespace {

constexpr double min_link_var = 1.0e-14;
constexpr std::size_t site_width = 8;

// One constraint of the table: its running total, kind, component code and
// the offset of its parameters in the integer record.
struct ConstrEntry {
  int total = 0, code = 0, first = 0, count = 0;
  double sigma = 0.0;
};

// Walks the table; an entry whose total does not exceed the previous one is
// reported and passed over.
template <class F>
void for_each_constraint(const Constraints& c, int n, std::ostream& out, F&& f) {
  std::size_t pos = 0;
  int prev = 0;
  for (int i = 1; i <= n; ++i) {
    ConstrEntry e;
    e.total = c.ints.at(pos);
    e.code = c.ints.at(pos + 2);
    e.first = static_cast<int>(pos) + 3;
    e.sigma = klib::at1(c.values, i);
    if (e.total <= prev) {
      klib::write_free(out, {" Constraint index error!", e.total, prev});
      // The entry's parameters cannot be counted; nothing after it can be placed.
      return;
    }
    e.count = e.total - prev;
    pos += 3 + static_cast<std::size_t>(e.count);
    prev = e.total;
    f(e);
  }
}

std::array<int, 6> component_bits(int code) {
  std::array<int, 16> b{};
  de_bit(16, code, b);
  return {b[0], b[1], b[2], b[3], b[4], b[5]};
}

int site_of_state(const SiteQuery& q, int k) {
  const int p = klib::at1(q.active.param, k);
  int site = 0, pp = p;
  chk_qob_sit(q, site, 0.0, 4, pp);
  return site;
}

// The state indices of a site's x, y, z (or e, n, u) components and the
// rows east, north, up that take them (by rows, 3 x 3); no indices when the
// triple is not active in the job.
struct Block {
  std::array<int, 3> state{};
  std::array<double, 9> rows{};
  bool active() const { return state[0] >= 1; }
};

Block block_of(const SiteQuery& q, const TriplePiece& t, int site, bool rotate) {
  Block b;
  if (!t.active()) return b;
  b.state = t.state;
  if (rotate)
    ext_jac(q.sites, site, b.rows, 1);
  else
    b.rows = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return b;
}

// The position block of the triple of the listed parameter at state index k.
Block position_block(const SiteQuery& q, int k, int site) {
  return block_of(q, site_triple(q, klib::at1(q.active.param, k)), site, true);
}

// The velocity block of a site: its earliest active velocity piece; rows of
// J for X, Y, Z velocities, unit rows for east, north, up ones.
Block velocity_block(const SiteQuery& q, int site) {
  const TriplePiece t = earliest_velocity(q, site);
  return block_of(q, t, site, t.active() && klib::at1(q.params.type, t.param[0]) == 7);
}

}  // namespace

ConstrTables constr_tables(Run& run) {
  return {site_query(run), run.banks.constraints, run.glbp(gp::constraints), run.banks.active, std::cout,
          run.iomod(io::output) > 0 ? &run.files.output : nullptr};
}

void link_para(const ConstrTables& t, std::span<const int> state_idx, double sigma, const std::array<int, 6>& bits,
               double& chi) {
  const double r = sigma * sigma > min_link_var ? sigma * sigma : min_link_var;
  const SiteQuery& q = t.q;
  Active& act = t.active;
  const int n = static_cast<int>(act.param.size());
  const int k1 = klib::at1(state_idx, 1);
  const int s1 = site_of_state(q, k1);
  if (s1 < 1) klib::stop(" link_para error");
  const std::string& name1 = klib::at1(q.sites.name, s1);
  const Block p1 = position_block(q, k1, s1);
  const Block v1 = velocity_block(q, s1);
  for (std::size_t i = 1; i < state_idx.size(); ++i) {
    const int k2 = state_idx[i];
    const int s2 = site_of_state(q, k2);
    if (s2 < 1) klib::stop(" link_para error 2");
    const std::string& name2 = klib::at1(q.sites.name, s2);
    const double chi0 = chi;
    const Block p2 = position_block(q, k2, s2);
    const Block v2 = velocity_block(q, s2);
    bool pos = false, vel = false;
    for (int b = 1; b <= 6; ++b) {
      if (bits[static_cast<std::size_t>(b - 1)] == 0) continue;
      const Block& a1 = b <= 3 ? p1 : v1;
      const Block& a2 = b <= 3 ? p2 : v2;
      if (!a1.active() || !a2.active()) {
        klib::write_free(t.out, {b <= 3 ? " link_para: no active position parameters at "
                                        : " link_para: no active velocity parameter at ",
                                 !a1.active() ? name1 : name2,
                                 ", component skipped:", b});
        continue;
      }
      const int row = (b - 1) % 3;
      std::array<int, 6> idx{};
      std::array<double, 6> c{};
      for (int j = 0; j < 3; ++j) {
        idx[static_cast<std::size_t>(j)] = a1.state[static_cast<std::size_t>(j)];
        idx[static_cast<std::size_t>(j + 3)] = a2.state[static_cast<std::size_t>(j)];
        c[static_cast<std::size_t>(j)] = a1.rows[static_cast<std::size_t>(3 * row + j)];
        c[static_cast<std::size_t>(j + 3)] = -a2.rows[static_cast<std::size_t>(3 * row + j)];
      }
      klib::link_1(n, 6, idx, c, 0.0, chi, r, act.x, act.cov, t.out, " exert_link1: zero diag");
      (b <= 3 ? pos : vel) = true;
    }
    klib::write_rec(t.out, "(a,a8,a2,a8,f18.4,f12.4)", {" LINK (site) chi2, dchi2: ", name1, "--", name2, chi, chi - chi0});
    if (t.report) {
      std::string title = " link site  ,  :";
      if (pos) title[11] = 'x';
      if (vel) title[13] = 'v';
      klib::write_rec(*t.report, "(a16,2x,a8,2x,a8,10x,f18.4,f12.4)", {title, name1, name2, chi, chi - chi0});
    }
  }
}

void do_constr(const ConstrTables& t, double& chi) {
  if (t.n_constraints < 1) return;
  if (t.report) {
    klib::pline(*t.report, 80, '-', 2);
    klib::write_rec(*t.report, "(6x,a4,9x,3(a5,5x),8x,a4,8x,a5)", {"type", "site1", "site2", "site3", "chi2", "dchi2"});
    klib::pline(*t.report, 80, '-', 1);
  }
  for_each_constraint(t.constraints, t.n_constraints, t.out, [&](const ConstrEntry& e) {
    std::vector<int> idx;
    for (int j = 0; j < e.count; ++j) {
      const int k = active_index(t.active, t.constraints.ints.at(static_cast<std::size_t>(e.first + j)));
      if (k >= 1) idx.push_back(k);
    }
    if (idx.size() >= 2) link_para(t, idx, e.sigma, component_bits(e.code), chi);
  });
}

ConstrFactors chk_constr(const SiteQuery& q, const Constraints& c, int n_constraints, int site, int type,
                         std::ostream& out) {
  ConstrFactors f;
  if (n_constraints < 1) return f;
  const int b0 = type <= 6 ? 0 : 3;
  const std::string& name = klib::at1(q.sites.name, site);
  for_each_constraint(c, n_constraints, out, [&](const ConstrEntry& e) {
    const std::array<int, 6> bits = component_bits(e.code);
    if (bits[b0] == 0 && bits[b0 + 1] == 0 && bits[b0 + 2] == 0) return;
    for (int j = 0; j < e.count; ++j) {
      const int p = c.ints.at(static_cast<std::size_t>(e.first + j));
      if (active_index(q.active, p) < 1) continue;
      if (klib::at1(q.params.name, p).compare(0, site_width, name, 0, site_width) != 0) continue;
      for (int m = 0; m < 3; ++m)
        if (bits[static_cast<std::size_t>(b0 + m)] != 0) {
          f.factor[static_cast<std::size_t>(m)] *= 0.5;
          f.found = true;
        }
    }
  });
  return f;
}

}  // namespace morvel
