#include "lib/resolution.hpp"

#include <algorithm>
#include <istream>
#include <string>

#include "lib/matrix.hpp"
#include "lib/stop.hpp"

namespace klib {

namespace {

// Start of the contiguous values P(1 .. j, j): packed column j, or row j of a
// full symmetric matrix.
const double* upper_column(const CovView& p, int j) {
  if (p.storage == CovStorage::packed) return p.p.data() + packed_index(1, j);
  return p.p.data() + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(p.n);
}

struct Member {
  int index;  // state index
  int triple;  // position of the triple in the list
  int slot;    // 0 .. 2 within the triple
};

}  // namespace

double CovView::operator()(int i, int j) const {
  if (storage == CovStorage::packed) return p[packed_index_sym(i, j)];
  return p[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j - 1)];
}

ResolutionSums resolution_sums(const CovView& p, std::span<const Triple> triples, const ColumnSource& next_column) {
  const int n = std::max(p.n, 0);
  const std::size_t need = p.storage == CovStorage::packed ? packed_size(n)
                                                           : static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  if (p.p.size() < need)
    stop(" resolution: the covariance holds " + std::to_string(p.p.size()) + " values, order " + std::to_string(n) +
         " needs " + std::to_string(need));

  std::vector<Member> members;
  for (std::size_t k = 0; k < triples.size(); ++k)
    for (int b = 0; b < 3; ++b) {
      const int idx = triples[k][static_cast<std::size_t>(b)];
      if (idx < 1 || idx > n)
        stop(" resolution: parameter index " + std::to_string(idx) + " outside 1 .. " + std::to_string(n));
      members.push_back({idx, static_cast<int>(k), b});
    }
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.index < b.index; });

  ResolutionSums r;
  r.diag.assign(static_cast<std::size_t>(n), 0.0);
  r.blocks.assign(triples.size(), std::array<double, 9>{});
  std::vector<double> col(static_cast<std::size_t>(n));
  double* d = r.diag.data();

  for (int j = 1; j <= n; ++j) {
    const std::span<double> w(col.data(), static_cast<std::size_t>(j));
    next_column(j, w);
    const double* pj = upper_column(p, j);

    // Diagonal: P(i, j) W(i, j) belongs to (P W)(i, i) and, off the
    // diagonal, to (P W)(j, j) as well (both matrices are symmetric).
    double dj = 0.0;
    for (int i = 0; i < j - 1; ++i) {
      const double v = pj[i] * w[static_cast<std::size_t>(i)];
      d[i] += v;
      dj += v;
    }
    d[j - 1] += dj + pj[j - 1] * w[static_cast<std::size_t>(j - 1)];

    // Blocks: column c of P W is P times column c of W. Column j of the
    // stream gives W(1 .. j, j), the upper part of column j, and, read as a
    // row, W(j, c) for every c < j, the lower part of the earlier columns.
    for (const Member& m : members) {
      if (m.index > j) break;
      const Triple& t = triples[static_cast<std::size_t>(m.triple)];
      auto& blk = r.blocks[static_cast<std::size_t>(m.triple)];
      if (m.index == j) {
        for (int a = 0; a < 3; ++a) {
          const int row = t[static_cast<std::size_t>(a)];
          double s = 0.0;
          for (int k = 1; k <= j; ++k) {
            const double wk = w[static_cast<std::size_t>(k - 1)];
            if (wk != 0.0) s += p(row, k) * wk;
          }
          blk[static_cast<std::size_t>(3 * a + m.slot)] += s;
        }
      } else {
        const double wjc = w[static_cast<std::size_t>(m.index - 1)];
        if (wjc == 0.0) continue;
        for (int a = 0; a < 3; ++a)
          blk[static_cast<std::size_t>(3 * a + m.slot)] += p(t[static_cast<std::size_t>(a)], j) * wjc;
      }
    }
  }
  return r;
}

ResolutionSums resolution_sums(const CovView& p, std::span<const Triple> triples, std::istream& unit) {
  int n = 0, m = 0;
  read_scratch_header(unit, n, m);
  if (n != p.n || m != p.n)
    stop(" resolution: the scratch matrix has order " + std::to_string(n) + " x " + std::to_string(m) +
         ", the covariance " + std::to_string(p.n));
  return resolution_sums(p, triples, [&](int, std::span<double> col) { read_scratch_record(unit, col); });
}

}  // namespace klib
