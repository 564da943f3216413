/*
 * Puts off the covariance part of transition steps. Parameters are gathered in groups, each with a
 * block D and a block N, so that the current covariance is D P D' + N with P the stored one;
 * outside the groups P is current itself. A step then changes D and N instead of P, and bring
 * carries them into P when that is wanted. The other methods read elements, rewrite measurement
 * rows or convert state changes while P stays as stored. Each change of the groups or of D must
 * end in sparse_rows, which rebuilds the row lists several of them read.
 */
#include "lib/deferred_cov.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "lib/blas.hpp"
#include "lib/kalman_detail.hpp"
#include "lib/matrix.hpp"
#include "lib/stop.hpp"

namespace klib {

using detail::ArgCheck;
using detail::row_starts;
using detail::Rows;
using detail::without_column_zero;

namespace {

// Works on numbers from 0 and shortens the path as it climbs, by pointing each visited node at its
// grandparent.
int find_root(std::vector<int>& uf, int a) {
  while (uf[static_cast<std::size_t>(a)] != a) {
    uf[static_cast<std::size_t>(a)] = uf[static_cast<std::size_t>(uf[static_cast<std::size_t>(a)])];
    a = uf[static_cast<std::size_t>(a)];
  }
  return a;
}

void unite(std::vector<int>& uf, int a, int b) {
  a = find_root(uf, a);
  b = find_root(uf, b);
  // The smaller root wins, so a root is the smallest parameter of its group. The numbering in
  // defer relies on meeting the root before the other members.
  if (a != b) uf[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
}

// Whether row r of the k x k matrix m (by rows) is the unit row r.
bool unit_row(const double* m, int k, int r) {
  for (int c = 0; c < k; ++c)
    if (m[r * k + c] != (c == r ? 1.0 : 0.0)) return false;
  return true;
}

}  // namespace

// The range test lets callers ask about column numbers outside the state; those are simply not
// held.
bool DeferredCov::held(int i) const {
  return i >= 1 && i <= n_ && group_[static_cast<std::size_t>(i - 1)] >= 0;
}

// Absorbs one step as D = Phi D and N = Phi N Phi' + noise without touching P. Returns false when
// the order changes while groups are held, or when a group would grow beyond max_group; the held
// groups are then as before.
bool DeferredCov::defer(int n, std::span<const int> num, std::span<const int> idx, std::span<const double> val,
                        std::span<const CovEntry> noise) {
  const ArgCheck ck("defer");
  ck.size("n", n);
  ck.rows(n, n, num, idx, val);
  for (const CovEntry& e : noise)
    if (e.i < 1 || e.j < 1 || e.i > n || e.j > n)
      stop(" defer: noise element (" + std::to_string(e.i) + ", " + std::to_string(e.j) + ") is outside 1.." +
           std::to_string(n));
  if (n != n_) {
    if (!empty()) return false;
    n_ = n;
    group_.assign(static_cast<std::size_t>(n), -1);
    slot_.assign(static_cast<std::size_t>(n), 0);
  }
  const Rows phi = without_column_zero(n, num, idx, val);
  const auto start = row_starts(n, phi.num);
  const auto nn = static_cast<std::size_t>(n);
  // A row that is its own unit row leaves its parameter alone. Unless something else draws it in,
  // such a parameter stays outside the groups and costs nothing.
  const auto moved = [&](int j) { return !detail::unit_index_row(phi, start, j); };

  // The step's groups: the held groups joined by the moved rows' entries and
  // the noise elements.
  uf_.resize(nn);
  std::iota(uf_.begin(), uf_.end(), 0);
  in_step_.assign(nn, 0);
  for (int g = 0; g < groups(); ++g)
    for (int a = gbeg_[g]; a < gbeg_[g + 1]; ++a) {
      in_step_[static_cast<std::size_t>(mem_[a] - 1)] = 1;
      unite(uf_, mem_[gbeg_[g]] - 1, mem_[a] - 1);
    }
  for (int j = 0; j < n; ++j) {
    if (!moved(j)) continue;
    in_step_[static_cast<std::size_t>(j)] = 1;
    for (std::size_t t = start[j]; t < start[j + 1]; ++t) {
      in_step_[static_cast<std::size_t>(phi.idx[t] - 1)] = 1;
      // A moved row mixes in the parameters it refers to, so they must share its block; later
      // look-ups by slot depend on this.
      unite(uf_, j, phi.idx[t] - 1);
    }
  }
  for (const CovEntry& e : noise) {
    if (e.v == 0.0) continue;
    in_step_[static_cast<std::size_t>(e.i - 1)] = in_step_[static_cast<std::size_t>(e.j - 1)] = 1;
    unite(uf_, e.i - 1, e.j - 1);
  }
  // Sizes per root, then the groups numbered by their first parameter.
  root_group_.assign(nn, 0);
  // Counts members per root and gives up as soon as one group is too large, before any held block
  // is changed.
  for (int a = 0; a < n; ++a)
    if (in_step_[static_cast<std::size_t>(a)] && ++root_group_[static_cast<std::size_t>(find_root(uf_, a))] > max_group)
      return false;
  std::vector<int> sizes;
  new_group_.assign(nn, -1);
  new_slot_.assign(nn, 0);
  for (int a = 0; a < n; ++a) {
    if (!in_step_[static_cast<std::size_t>(a)]) continue;
    const auto r = static_cast<std::size_t>(find_root(uf_, a));
    if (r == static_cast<std::size_t>(a)) {
      // The root is the group's first parameter: number it now.
      sizes.push_back(root_group_[r]);
      root_group_[r] = -static_cast<int>(sizes.size());  // -(group + 1) from here on
    }
    // The entry held the size until the root was met and now holds the number in negative form:
    // the second group is stored as -2, which gives g = 1 here.
    const int g = -root_group_[r] - 1;
    new_group_[static_cast<std::size_t>(a)] = g;
  }
  const int ng = static_cast<int>(sizes.size());
  new_gbeg_.assign(static_cast<std::size_t>(ng) + 1, 0);
  new_dbeg_.assign(static_cast<std::size_t>(ng) + 1, 0);
  for (int g = 0; g < ng; ++g) {
    const int k = sizes[static_cast<std::size_t>(g)];
    new_gbeg_[g + 1] = new_gbeg_[g] + k;
    // Blocks of differing sizes lie end to end: sizes 2 and 3 give new_gbeg_ {0, 2, 5} and
    // new_dbeg_ {0, 4, 13}.
    new_dbeg_[g + 1] = new_dbeg_[g] + static_cast<std::size_t>(k) * k;
  }
  new_mem_.assign(static_cast<std::size_t>(new_gbeg_[ng]), 0);
  {
    std::vector<int> fill(new_gbeg_.begin(), new_gbeg_.end() - 1);
    // Going through the parameters in order leaves the members of a group increasing, which the
    // packed upper triangle needs wherever a pair of members addresses P.
    for (int a = 0; a < n; ++a) {
      const int g = new_group_[static_cast<std::size_t>(a)];
      if (g < 0) continue;
      new_slot_[static_cast<std::size_t>(a)] = fill[g] - new_gbeg_[g];
      new_mem_[static_cast<std::size_t>(fill[g]++)] = a + 1;
    }
  }
  // Each group's D and N: the held groups' blocks where they were (I and 0
  // elsewhere), then the step on them.
  new_d_.assign(new_dbeg_[ng], 0.0);
  new_q_.assign(new_dbeg_[ng], 0.0);
  for (int g = 0; g < ng; ++g) {
    const int k = new_gbeg_[g + 1] - new_gbeg_[g];
    for (int s = 0; s < k; ++s) new_d_[new_dbeg_[g] + static_cast<std::size_t>(s) * k + s] = 1.0;
  }
  for (int og = 0; og < groups(); ++og) {
    const int ok = gbeg_[og + 1] - gbeg_[og];
    const auto p0 = static_cast<std::size_t>(mem_[gbeg_[og]] - 1);
    // The members of a held group were united above, so its first member tells where the whole
    // block goes. Groups may merge but never split here.
    const int g = new_group_[p0];
    const int k = new_gbeg_[g + 1] - new_gbeg_[g];
    for (int a = 0; a < ok; ++a) {
      const int sa = new_slot_[static_cast<std::size_t>(mem_[gbeg_[og] + a] - 1)];
      for (int b = 0; b < ok; ++b) {
        const int sb = new_slot_[static_cast<std::size_t>(mem_[gbeg_[og] + b] - 1)];
        const std::size_t to = new_dbeg_[g] + static_cast<std::size_t>(sa) * k + sb;
        const std::size_t from = dbeg_[og] + static_cast<std::size_t>(a) * ok + b;
        new_d_[to] = d_[from];
        new_q_[to] = q_[from];
      }
    }
  }
  for (int g = 0; g < ng; ++g) {
    const int k = new_gbeg_[g + 1] - new_gbeg_[g];
    const auto kk = static_cast<std::size_t>(k);
    double* d = new_d_.data() + new_dbeg_[g];
    double* q = new_q_.data() + new_dbeg_[g];
    tmp_.assign(2 * kk * kk, 0.0);
    double* t1 = tmp_.data();       // Phi D, then Phi N
    double* t2 = t1 + kk * kk;      // Phi N Phi'
    const auto row_of = [&](int s) { return new_mem_[static_cast<std::size_t>(new_gbeg_[g] + s)] - 1; };
    // Phi's row of member s times the k x k matrix m into row s of out.
    const auto times_phi = [&](const double* m, double* out) {
      for (int s = 0; s < k; ++s) {
        const int j = row_of(s);
        double* o = out + static_cast<std::size_t>(s) * kk;
        if (!moved(j)) {
          std::copy(m + static_cast<std::size_t>(s) * kk, m + static_cast<std::size_t>(s + 1) * kk, o);
          continue;
        }
        for (std::size_t t = start[j]; t < start[j + 1]; ++t) {
          // The column belongs to this same group, since the moved row was united with its
          // columns; its slot is therefore a row of m.
          const double* mr = m + static_cast<std::size_t>(new_slot_[static_cast<std::size_t>(phi.idx[t] - 1)]) * kk;
          const double v = phi.val[t];
          for (int c = 0; c < k; ++c) o[c] += v * mr[c];
        }
      }
    };
    times_phi(d, t1);
    std::copy(t1, t1 + kk * kk, d);
    // times_phi adds into its output for moved rows, so what is left of Phi D must be cleared
    // before Phi N is formed.
    std::fill(t1, t1 + kk * kk, 0.0);
    times_phi(q, t1);
    // (Phi N) Phi': element (a, b) is Phi's row b times row a of Phi N.
    for (int b = 0; b < k; ++b) {
      const int j = row_of(b);
      for (int a = 0; a < k; ++a) {
        const double* ta = t1 + static_cast<std::size_t>(a) * kk;
        double v = 0.0;
        if (!moved(j)) {
          v = ta[b];
        } else {
          for (std::size_t t = start[j]; t < start[j + 1]; ++t)
            v += phi.val[t] * ta[new_slot_[static_cast<std::size_t>(phi.idx[t] - 1)]];
        }
        t2[static_cast<std::size_t>(a) * kk + b] = v;
      }
    }
    std::copy(t2, t2 + kk * kk, q);
  }
  for (const CovEntry& e : noise) {
    if (e.v == 0.0) continue;
    const int g = new_group_[static_cast<std::size_t>(e.i - 1)];
    const auto k = static_cast<std::size_t>(new_gbeg_[g + 1] - new_gbeg_[g]);
    const auto si = static_cast<std::size_t>(new_slot_[static_cast<std::size_t>(e.i - 1)]);
    const auto sj = static_cast<std::size_t>(new_slot_[static_cast<std::size_t>(e.j - 1)]);
    double* q = new_q_.data() + new_dbeg_[g];
    // The step's own noise comes after Phi N Phi', as it is not carried by this step's transition.
    // N is kept full, so an off-diagonal element goes to both (i, j) and (j, i).
    q[si * k + sj] += e.v;
    if (si != sj) q[sj * k + si] += e.v;
  }
  // The new layout takes effect here, after the last return that can refuse the step. The swap
  // also keeps the old vectors as room for the next call.
  std::swap(group_, new_group_);
  std::swap(slot_, new_slot_);
  std::swap(mem_, new_mem_);
  std::swap(gbeg_, new_gbeg_);
  std::swap(dbeg_, new_dbeg_);
  std::swap(d_, new_d_);
  std::swap(q_, new_q_);
  sparse_rows();
  return true;
}

bool DeferredCov::step(int n, std::span<double> p, std::span<double> pwork, std::span<double> xwork,
                       std::span<const int> num, std::span<const int> idx, std::span<const double> val,
                       std::span<const CovEntry> noise) {
  if (defer(n, num, idx, val, noise)) return true;
  // Returning true means the step was held back, false that P was carried through it here. Phi
  // must act on the current covariance, so D and N have to go into P before prop_cov.
  bring_all_current(p);
  prop_cov(n, p, pwork, xwork, val, num, idx);
  for (const CovEntry& e : noise) p[packed_index(e.i, e.j)] += e.v;
  return false;
}

// Lists the nonzero elements of D by parameter. With one group {3, 5} and D rows (1, 0.5) and (0,
// 1), parameter 3 gets columns 3 and 5, parameter 5 gets column 5, and rbeg_ is {0, 0, 0, 2, 2,
// 3}. Parameters outside the groups get an empty range, which readers must treat as a unit row.
void DeferredCov::sparse_rows() {
  rbeg_.assign(static_cast<std::size_t>(n_) + 1, 0);
  rpar_.clear();
  rval_.clear();
  for (int i = 1; i <= n_; ++i) {
    const int g = group_[static_cast<std::size_t>(i - 1)];
    if (g >= 0) {
      const int k = gbeg_[g + 1] - gbeg_[g];
      const double* dr = d_.data() + dbeg_[g] + static_cast<std::size_t>(slot_[static_cast<std::size_t>(i - 1)]) * k;
      for (int c = 0; c < k; ++c)
        if (dr[c] != 0.0) {
          rpar_.push_back(mem_[static_cast<std::size_t>(gbeg_[g] + c)]);
          rval_.push_back(dr[c]);
        }
    }
    rbeg_[static_cast<std::size_t>(i)] = rpar_.size();
  }
}

// Carries the marked groups into P as D P D' + N and drops them. The rows and columns linking them
// to the rest of the state are carried too, because D acts on the full matrix with unit rows
// elsewhere.
void DeferredCov::bring(const std::vector<char>& which, std::span<double> p) {
  const int n = n_;
  const auto nn = static_cast<std::size_t>(n);
  ArgCheck("bring_current").span("P", p.size(), packed_size(n));
  // D of the groups brought as index rows, unit rows elsewhere.
  std::vector<int> num(nn, 1), idx;
  std::vector<double> val;
  idx.reserve(nn);
  val.reserve(nn);
  bool identity = true;
  for (int i = 1; i <= n; ++i) {
    const int g = group_[static_cast<std::size_t>(i - 1)];
    if (g < 0 || !which[static_cast<std::size_t>(g)]) {
      idx.push_back(i);
      val.push_back(1.0);
      continue;
    }
    const int k = gbeg_[g + 1] - gbeg_[g];
    const int s = slot_[static_cast<std::size_t>(i - 1)];
    const double* dr = d_.data() + dbeg_[g] + static_cast<std::size_t>(s) * k;
    // Groups that hold nothing but noise have D = I; when this is so for all marked groups, the
    // costly product is skipped.
    if (!unit_row(d_.data() + dbeg_[g], k, s)) identity = false;
    int cnt = 0;
    for (int c = 0; c < k; ++c)
      if (dr[c] != 0.0) {
        idx.push_back(mem_[static_cast<std::size_t>(gbeg_[g] + c)]);
        val.push_back(dr[c]);
        ++cnt;
      }
    num[static_cast<std::size_t>(i - 1)] = cnt;
  }
  if (!identity) {
    std::vector<double> xwork(nn);
    prop_cov(n, p, {}, xwork, val, num, idx);
  }
  // N on the brought groups' blocks; the rest of the groups kept, renumbered.
  std::vector<int> mem, gbeg{0};
  std::vector<std::size_t> dbeg{0};
  std::vector<double> d, q;
  for (int g = 0; g < groups(); ++g) {
    const int k = gbeg_[g + 1] - gbeg_[g];
    const int* m = mem_.data() + gbeg_[g];
    if (which[static_cast<std::size_t>(g)]) {
      // N already refers to the current parameters, so it is added after the product; added
      // before, it would be multiplied by D. One triangle is enough since both N and P are
      // symmetric.
      const double* nq = q_.data() + dbeg_[g];
      for (int b = 0; b < k; ++b)
        for (int a = 0; a <= b; ++a)
          if (nq[static_cast<std::size_t>(a) * k + b] != 0.0) p[packed_index(m[a], m[b])] += nq[static_cast<std::size_t>(a) * k + b];
      // From here on the parameter is read straight from P. Its slot_ entry goes stale, which does
      // no harm because slots are read for held parameters alone.
      for (int a = 0; a < k; ++a) group_[static_cast<std::size_t>(m[a] - 1)] = -1;
      continue;
    }
    // The remaining groups close up in order: with group 1 of 0, 1, 2 brought, group 2 becomes 1.
    // Slots stay as they were, since the members keep their places.
    const int ng = static_cast<int>(gbeg.size()) - 1;
    for (int a = 0; a < k; ++a) group_[static_cast<std::size_t>(m[a] - 1)] = ng;
    mem.insert(mem.end(), m, m + k);
    gbeg.push_back(static_cast<int>(mem.size()));
    d.insert(d.end(), d_.begin() + static_cast<std::ptrdiff_t>(dbeg_[g]), d_.begin() + static_cast<std::ptrdiff_t>(dbeg_[g + 1]));
    q.insert(q.end(), q_.begin() + static_cast<std::ptrdiff_t>(dbeg_[g]), q_.begin() + static_cast<std::ptrdiff_t>(dbeg_[g + 1]));
    dbeg.push_back(d.size());
  }
  std::swap(mem_, mem);
  std::swap(gbeg_, gbeg);
  std::swap(dbeg_, dbeg);
  std::swap(d_, d);
  std::swap(q_, q);
  sparse_rows();
}

// A group is brought as a whole even for one listed parameter, because D and N couple its members.
// Parameters that are not held are passed over.
void DeferredCov::bring_current(std::span<const int> params, std::span<double> p) {
  if (empty()) return;
  std::vector<char> which(static_cast<std::size_t>(groups()), 0);
  bool any = false;
  for (const int i : params)
    if (held(i)) {
      which[static_cast<std::size_t>(group_[static_cast<std::size_t>(i - 1)])] = 1;
      any = true;
    }
  if (any) bring(which, p);
}

void DeferredCov::bring_all_current(std::span<double> p) {
  if (empty()) return;
  bring(std::vector<char>(static_cast<std::size_t>(groups()), 1), p);
}

double DeferredCov::value(std::span<const double> p, int i, int j) const {
  const bool hi = held(i), hj = held(j);
  if (!hi && !hj) return p[packed_index_sym(i, j)];
  // Row i of D times the stored covariance times row j of D.
  const auto ui = static_cast<std::size_t>(i), uj = static_cast<std::size_t>(j);
  // A parameter outside the groups becomes a row of one term, itself times 1, so one double loop
  // serves all cases. With D row {3: 1, 5: 0.5} for i and j = 2 outside, the sum is P(3,2) + 0.5
  // P(5,2).
  const int one_i = i, one_j = j;
  const double unit = 1.0;
  const int* pi = hi ? rpar_.data() + rbeg_[ui - 1] : &one_i;
  const double* vi = hi ? rval_.data() + rbeg_[ui - 1] : &unit;
  const std::size_t ki = hi ? rbeg_[ui] - rbeg_[ui - 1] : 1;
  const int* pj = hj ? rpar_.data() + rbeg_[uj - 1] : &one_j;
  const double* vj = hj ? rval_.data() + rbeg_[uj - 1] : &unit;
  const std::size_t kj = hj ? rbeg_[uj] - rbeg_[uj - 1] : 1;
  double sum = 0.0;
  for (std::size_t a = 0; a < ki; ++a)
    for (std::size_t b = 0; b < kj; ++b) sum += vi[a] * vj[b] * p[packed_index_sym(pi[a], pj[b])];
  const int g = hi ? group_[ui - 1] : -1;
  // N has no elements between different groups, so its share is added just when both parameters
  // lie in one.
  if (hi && hj && g == group_[uj - 1]) {
    const auto k = static_cast<std::size_t>(gbeg_[g + 1] - gbeg_[g]);
    sum += q_[dbeg_[g] + static_cast<std::size_t>(slot_[ui - 1]) * k + static_cast<std::size_t>(slot_[uj - 1])];
  }
  return sum;
}

// Expects x to hold x_old plus a change computed against the stored P, and replaces that change dx
// by D dx. A D row (1, 0.5) with dx (2, 4) moves its parameter by 4.
void DeferredCov::correct_state(std::span<const double> x_old, std::span<double> x) const {
  std::vector<double> dx;
  for (int g = 0; g < groups(); ++g) {
    const int k = gbeg_[g + 1] - gbeg_[g];
    const int* m = mem_.data() + gbeg_[g];
    const double* d = d_.data() + dbeg_[g];
    dx.assign(static_cast<std::size_t>(k), 0.0);
    // The changes of the whole group are taken before x is written, as later rows still need the
    // uncorrected ones.
    for (int a = 0; a < k; ++a) dx[static_cast<std::size_t>(a)] = x[static_cast<std::size_t>(m[a] - 1)] - x_old[static_cast<std::size_t>(m[a] - 1)];
    for (int a = 0; a < k; ++a) {
      // For a unit row x is right already, and leaving it avoids rounding.
      if (unit_row(d, k, a)) continue;
      double v = 0.0;
      for (int b = 0; b < k; ++b) v += d[static_cast<std::size_t>(a) * k + b] * dx[static_cast<std::size_t>(b)];
      x[static_cast<std::size_t>(m[a] - 1)] = x_old[static_cast<std::size_t>(m[a] - 1)] + v;
    }
  }
}

// Moves the held groups to new parameter numbers in a state of order n. With to = {1, 3} and n =
// 3, parameter 2 becomes 3 and the new parameter 2 is not held. D and N stay as they are, since
// slots do not change.
void DeferredCov::renumber(std::span<const int> to, int n) {
  const ArgCheck ck("renumber");
  ck.size("n", n);
  ck.span("to", to.size(), static_cast<std::size_t>(n_));
  for (int i = 1; i <= n_; ++i) {
    // Starting before at 0 also refuses numbers below 1. Strict increase rules out duplicates and
    // keeps the members of each group in order.
    const int t = to[static_cast<std::size_t>(i - 1)], before = i > 1 ? to[static_cast<std::size_t>(i - 2)] : 0;
    if (t <= before || t > n)
      stop(" renumber: parameter " + std::to_string(i) + " to " + std::to_string(t) + " (numbers must increase within 1.." +
           std::to_string(n) + ")");
  }
  std::vector<int> group(static_cast<std::size_t>(n), -1), slot(static_cast<std::size_t>(n), 0);
  for (int i = 1; i <= n_; ++i) {
    const auto t = static_cast<std::size_t>(to[static_cast<std::size_t>(i - 1)] - 1);
    group[t] = group_[static_cast<std::size_t>(i - 1)];
    slot[t] = slot_[static_cast<std::size_t>(i - 1)];
  }
  for (int& m : mem_) m = to[static_cast<std::size_t>(m - 1)];
  std::swap(group_, group);
  std::swap(slot_, slot);
  n_ = n;
  sparse_rows();
}

void DeferredCov::apply_change(std::span<const double> dx, std::span<double> x) const {
  // With nothing held, n_ need not match the caller's state, so the shorter span sets the range
  // and the change is added unaltered.
  const auto n = empty() ? std::min(dx.size(), x.size()) : static_cast<std::size_t>(n_);
  ArgCheck ck("apply_change");
  ck.span("dx", dx.size(), n);
  ck.span("x", x.size(), n);
  for (std::size_t i = 1; i <= n; ++i) {
    if (!held(static_cast<int>(i))) {
      x[i - 1] += dx[i - 1];
      continue;
    }
    double v = 0.0;
    // dx refers to the stored covariance; row i of D turns it into the change of the current
    // parameter, as correct_state does from an old and a new state.
    for (std::size_t s = rbeg_[i - 1]; s < rbeg_[i]; ++s) v += rval_[s] * dx[static_cast<std::size_t>(rpar_[s] - 1)];
    x[i - 1] += v;
  }
}

// Moves a group's N into the stored P as F = D^-1 N D^-T, so that D (P + F) D' equals D P D' + N
// up to rounding. On false neither P nor N has been changed, and the caller can still bring the
// group current.
bool DeferredCov::fold_noise(int g, std::span<double> p) {
  const int k = gbeg_[g + 1] - gbeg_[g];
  const auto kk = static_cast<std::size_t>(k);
  double* q = q_.data() + dbeg_[g];
  if (std::all_of(q, q + kk * kk, [](double v) { return v == 0.0; })) return true;
  // D_g^-1 through LAPACK's LU factors (D_g by rows is D_g' by columns,
  // whose inverse by columns is D_g^-1 by rows). Where D_g is singular or far
  // from well-conditioned, the folded noise would swamp the stored block:
  // the group is brought current instead.
  const double* d = d_.data() + dbeg_[g];
  tmp_.assign(d, d + kk * kk);
  // Room for three k x k matrices: the inverse, a work matrix and F. The pointers are taken after
  // this call because it may move the storage.
  tmp_.resize(3 * kk * kk);
  double* inv = tmp_.data();
  double* a = inv + kk * kk;
  double* f = a + kk * kk;  // a is also dgetri's work room (k x k >= k)
  ipiv_.resize(kk);
  int info = 0;
  const int lw = k * k;
  dgetrf_(&k, &k, inv, &k, ipiv_.data(), &info);
  if (info != 0) return false;
  dgetri_(&k, inv, &k, ipiv_.data(), a, &lw, &info);
  if (info != 0) return false;
  double dmax = 0.0, imax = 0.0;
  for (std::size_t t = 0; t < kk * kk; ++t) {
    dmax = std::max(dmax, std::fabs(d[t]));
    imax = std::max(imax, std::fabs(inv[t]));
  }
  // The product of the largest elements is a rough measure of conditioning: D = diag(1, 1e-9)
  // gives 1 * 1e9 and is refused.
  if (!(dmax * imax <= 1e8)) return false;
  // F = D^-1 N D^-T on the upper triangle, added to the group's block.
  for (std::size_t r = 0; r < kk; ++r)
    for (std::size_t c = 0; c < kk; ++c) {
      double v = 0.0;
      for (std::size_t t = 0; t < kk; ++t) v += inv[r * kk + t] * q[t * kk + c];
      a[r * kk + c] = v;  // D^-1 N
    }
  for (std::size_t r = 0; r < kk; ++r)
    for (std::size_t c = r; c < kk; ++c) {
      double v = 0.0;
      for (std::size_t t = 0; t < kk; ++t) v += a[r * kk + t] * inv[c * kk + t];
      f[r * kk + c] = v;
    }
  const int* m = mem_.data() + gbeg_[g];
  for (std::size_t r = 0; r < kk; ++r)
    for (std::size_t c = r; c < kk; ++c) p[packed_index(m[r], m[c])] += f[r * kk + c];
  // The noise now sits in P; left here as well, it would count twice in value and bring.
  std::fill(q, q + kk * kk, 0.0);
  return true;
}

// Rewrites measurement rows H as H D, so that an update can run on the stored P. That holds only
// without N, so the groups the rows reach have N folded into P or are brought current first; p can
// therefore change here.
void DeferredCov::stored_design(int nobs, std::span<const int> num, std::span<const int> idx,
                                std::span<const double> val, std::span<double> p, std::span<const int> usable,
                                IndexRows& out) {
  const ArgCheck ck("stored_design");
  ck.size("nobs", nobs);
  // With nothing held there is no order to check the columns against, so the bound is left open.
  const std::size_t ne = ck.rows(nobs, empty() ? std::numeric_limits<int>::max() : n_, num, idx, val, true);
  if (!empty()) ck.span("P", p.size(), packed_size(n_));
  out.num.assign(num.begin(), num.begin() + nobs);
  out.idx.clear();
  out.val.clear();
  if (empty()) {
    out.idx.assign(idx.begin(), idx.begin() + static_cast<std::ptrdiff_t>(ne));
    out.val.assign(val.begin(), val.begin() + static_cast<std::ptrdiff_t>(ne));
    return;
  }
  // The groups the rows reach: their noise folded, or brought current.
  std::vector<char> reached(static_cast<std::size_t>(groups()), 0), now(reached.size(), 0);
  for (std::size_t e = 0; e < ne; ++e)
    if (held(idx[e])) reached[static_cast<std::size_t>(group_[static_cast<std::size_t>(idx[e] - 1)])] = 1;
  bool any = false;
  for (int g = 0; g < groups(); ++g) {
    if (!reached[static_cast<std::size_t>(g)]) continue;
    bool ok = true;
    if (!usable.empty())
      for (int a = gbeg_[g]; a < gbeg_[g + 1] && ok; ++a) {
        const int i = mem_[static_cast<std::size_t>(a)];
        // Rows of D can spread a measurement over all members of a group. If one of them is not
        // marked usable, or lies beyond the list, the group is brought current and the row keeps
        // its own columns.
        ok = i <= static_cast<int>(usable.size()) && usable[static_cast<std::size_t>(i - 1)] >= 1;
      }
    if (ok) ok = fold_noise(g, p);
    if (!ok) now[static_cast<std::size_t>(g)] = any = true;
  }
  // Done once after the loop, because bring renumbers the groups and both flag lists go by the old
  // numbers.
  if (any) bring(now, p);

  // For each column, its place in the output row being built, or -1; terms that meet in one column
  // are summed instead of listed twice.
  at_.assign(static_cast<std::size_t>(n_) + 1, -1);
  const auto add = [&](int c, double v) {
    // Columns outside the state have no entry in at_ and are passed on as they are.
    if (c < 1 || c > n_) {
      out.idx.push_back(c);
      out.val.push_back(v);
      return;
    }
    int& at = at_[static_cast<std::size_t>(c)];
    if (at >= 0) {
      out.val[static_cast<std::size_t>(at)] += v;
      return;
    }
    at = static_cast<int>(out.idx.size());
    out.idx.push_back(c);
    out.val.push_back(v);
  };
  std::size_t e = 0;
  for (int r = 0; r < nobs; ++r) {
    const std::size_t first = out.idx.size();
    for (int t = 0; t < num[static_cast<std::size_t>(r)]; ++t, ++e) {
      const int j = idx[e];
      if (!held(j)) {
        add(j, val[e]);
        continue;
      }
      const auto uj = static_cast<std::size_t>(j);
      // With D rows {3: 1, 5: 0.5} and {5: 1}, a measurement row of 2 on parameter 3 and 1 on
      // parameter 5 becomes 2 on column 3 and 0.5 * 2 + 1 = 2 on column 5.
      for (std::size_t s = rbeg_[uj - 1]; s < rbeg_[uj]; ++s) add(rpar_[s], val[e] * rval_[s]);
    }
    // Clears just the columns this row used, so the next row starts fresh without a pass over the
    // whole state.
    for (std::size_t t = first; t < out.idx.size(); ++t)
      if (out.idx[t] >= 1 && out.idx[t] <= n_) at_[static_cast<std::size_t>(out.idx[t])] = -1;
    out.num[static_cast<std::size_t>(r)] = static_cast<int>(out.idx.size() - first);
  }
}

}  // namespace klib
