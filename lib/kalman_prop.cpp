// The state propagation x <- Phi x, P <- Phi P Phi' with its noise, and
// the in-place sweeps behind it.
#include "lib/kalman.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>


#include "lib/kalman_detail.hpp"
#include "lib/matrix.hpp"
#include "lib/blas.hpp"
#include "lib/simd.hpp"
#include "lib/stop.hpp"

namespace klib {

using detail::ArgCheck;
using detail::atwa_rows;
using detail::Rows;
using detail::row_starts;
using detail::without_column_zero;

namespace {

// P <- Phi P Phi' in place where most rows of Phi are the unit row of their
// own parameter (the parameter carried unchanged). Where rows i and k are
// both unit rows, P(i, k) stays as it is; only the rows and columns of the m
// other ("moved") parameters change. With W = Phi_M P (m x n, the moved rows
// times the old P):
//   P(i, k) = W(i, k)                      i moved, k a unit row;
//   P(i, k) = sum over row k of Phi(k, c) W(i, c)   i, k moved.
// W is held by rows in pwork; returns false, changing nothing, when it does
// not fit there (more than about half of the rows moved).
bool propagate_moved_rows(int n, const Rows& phi, std::span<double> p, std::span<double> pwork) {
  const auto start = row_starts(n, phi.num);
  std::vector<int> moved;  // moved parameters, ascending
  for (int j = 0; j < n; ++j)
    if (!detail::unit_index_row(phi, start, j)) moved.push_back(j + 1);
  const size_t m = moved.size();
  const size_t nn = static_cast<size_t>(n);
  if (m == 0) return true;
  if (m * nn > packed_size(n)) return false;
  std::vector<double> own;
  if (pwork.size() < m * nn) {
    own.resize(m * nn);
    pwork = own;
  }

  // The moved rows' entries by column: W's row r gets v times row c of P.
  // Sorted by column: the entries with column below a bound are a leading part.
  struct Entry {
    int c;
    size_t r;
    double v;
  };
  std::vector<Entry> ent;
  for (size_t r = 0; r < m; ++r) {
    const int j = moved[r] - 1;
    for (size_t t = start[j]; t < start[j + 1]; ++t) ent.push_back({phi.idx[t], r, phi.val[t]});
  }
  std::stable_sort(ent.begin(), ent.end(), [](const Entry& a, const Entry& b) { return a.c < b.c; });

  // W(r, t) = sum over row r's entries of v P(c, t). For t < c, P(t, c) is
  // the upper part of packed column c: added as a whole (contiguous). For
  // t >= c, P(c, t) lies in a different column for every t: taken a block
  // of kCols columns at a time, whose columns stay in cache while every
  // entry adds its stretch of kCols values to its row of W.
  constexpr int kCols = 16;
  double* w = pwork.data();
  std::fill(w, w + m * nn, 0.0);
  const double* pp = p.data();
  for (const Entry& e : ent) {
    const double* col = pp + packed_index(1, e.c);
    double* wr = w + e.r * nn;
    for (int t = 0; t < e.c - 1; ++t) wr[t] += e.v * col[t];
  }
  size_t upto = 0;  // entries with column below the block's end
  for (int t0 = 1; t0 <= n; t0 += kCols) {
    const int t1 = std::min(n + 1, t0 + kCols);
    while (upto < ent.size() && ent[upto].c < t1) ++upto;
    for (size_t t = 0; t < upto; ++t) {
      const Entry& e = ent[t];
      double* wr = w + e.r * nn;
      for (int tt = std::max(t0, e.c); tt < t1; ++tt) wr[tt - 1] += e.v * pp[packed_index(e.c, tt)];
    }
  }

  // Write the moved rows and columns: P(i, k) = W(i, k) for k a unit row,
  // and for a moved k >= i Phi's row of k times W's row of i. Elements left
  // of the diagonal lie in column i (contiguous); those right of it are
  // written a block of columns at a time.
  std::vector<int> pos(nn + 1, -1);  // W row of a moved parameter
  for (size_t r = 0; r < m; ++r) pos[moved[r]] = static_cast<int>(r);
  for (size_t r = 0; r < m; ++r) {
    const int i = moved[r];
    const double* wr = w + r * nn;
    double* col = p.data() + packed_index(1, i);
    for (int k = 1; k < i; ++k)
      if (pos[k] < 0) col[k - 1] = wr[k - 1];
  }
  for (int k0 = 1; k0 <= n; k0 += kCols) {
    const int k1 = std::min(n + 1, k0 + kCols);
    for (size_t r = 0; r < m && moved[r] < k1; ++r) {
      const int i = moved[r];
      const double* wr = w + r * nn;
      for (int k = std::max(k0, i); k < k1; ++k) {
        double v = wr[k - 1];
        if (pos[k] >= 0) {
          v = 0.0;
          for (size_t t = start[k - 1]; t < start[k]; ++t) v += phi.val[t] * wr[phi.idx[t] - 1];
        }
        p[packed_index(i, k)] = v;
      }
    }
  }
  return true;
}

// One moved row of the streaming form: P(i, .) <- a P(i, .) + v P(c, .),
// counted from 0; c < 0 where the row has no second entry.
struct ShiftRow {
  int i, c;
  double a, v;
};

// The moved rows in the streaming form, or false where a row is not its own
// parameter times a plus at most one unit parameter beyond it times v.
bool shift_form(const Rows& phi, const std::vector<size_t>& start, const std::vector<int>& moved,
                const std::vector<int>& pos, std::vector<ShiftRow>& rows) {
  rows.clear();
  for (const int i : moved) {
    const size_t b = start[i - 1], e = start[i];
    if (e - b == 1 && phi.idx[b] == i) {
      rows.push_back({i - 1, -1, phi.val[b], 0.0});
      continue;
    }
    if (e - b != 2) return false;
    const size_t own = phi.idx[b] == i ? b : b + 1, other = own == b ? b + 1 : b;
    const int c = phi.idx[other];
    if (phi.idx[own] != i || c <= i || pos[c] >= 0) return false;
    rows.push_back({i - 1, c - 1, phi.val[own], phi.val[other]});
  }
  return true;
}

// P <- Phi P Phi' for the streaming form, one sweep over the packed columns,
// each element written once. With W(r, d) = a P(i, d) + v P(c, d) for the
// moved row r (i, c, a, v):
//   unit column t, moved row i < t:  P(i, t) = W(r, t);
//   moved column k (row s), unit row u < k:  P(u, k) = a_s P(u, k) + v_s P(u, c_s);
//   moved column k, moved row i <= k:  P(i, k) = a_s W(r, k) + v_s W(r, c_s).
// Every value read is an old one: unit x unit elements never change, and a
// moved x unit element P(i, c) read for column k lies in the unit column
// c > k, which a sweep in increasing column order reaches later. Each sum
// has two terms, so the results are those of propagate_moved_rows to the
// last bit. The columns are cut into stretches that no row reaches across
// (every c of a moved row lies in the stretch of its row), which run on
// separate threads.
// Columns t0 .. t1-1 of the streaming propagation; block: room for the
// moved rows.
constexpr int kAhead = 2;  // columns between a prefetch and its use
KLIB_VECTOR_CLONES void stream_columns(int t0, int t1, const std::vector<ShiftRow>& rows, const std::vector<int>& pos,
                                       double* pp, double* block) {
  const size_t m = rows.size();
  const ShiftRow* rw = rows.data();
  auto w = [rw, pp](size_t r, int d, const double* cold) {
    const ShiftRow& q = rw[r];
    const double first = q.a * cold[q.i];  // i <= d: in column d
    if (q.c < 0) return first;
    return first + q.v * (q.c <= d ? cold[q.c] : pp[packed_index(d + 1, q.c + 1)]);
  };
  size_t upto = 0;  // moved rows i < t
  while (upto < m && rw[upto].i < t0) ++upto;
  // Rows of the moved rows' lines in a column, where they lie apart (where
  // they lie close the processor finds the next line itself).
  std::vector<int> lines;
  for (size_t r = 0, q = 0; r < m; r = q) {
    q = r + 1;
    while (q < m && rw[q].i - rw[q - 1].i < 8) ++q;
    if (q - r < 16)
      for (size_t e = r; e < q; e += 8) lines.push_back(rw[e].i);
  }
  for (int t = t0; t < t1; ++t) {
    double* col = pp + packed_index(1, t + 1);
    // The moved rows of a later column lie scattered over it: their lines
    // are asked for ahead of their use.
    if (t + kAhead < t1) {
      const double* later = pp + packed_index(1, t + kAhead + 1);
      for (size_t q = 0; q < lines.size() && lines[q] < t; ++q) __builtin_prefetch(later + lines[q], 1);
    }
    if (pos[t + 1] < 0) {
      for (size_t r = 0; r < upto; ++r) col[rw[r].i] = w(r, t, col);
      continue;
    }
    const size_t s = static_cast<size_t>(pos[t + 1]);
    const ShiftRow& k = rw[s];
    // Moved rows i <= t first, from the old values.
    if (k.c < 0) {
      for (size_t r = 0; r <= s; ++r) block[r] = k.a * w(r, t, col);
    } else {
      const double* cc = pp + packed_index(1, k.c + 1);
      for (size_t r = 0; r <= s; ++r) block[r] = k.a * w(r, t, col) + k.v * w(r, k.c, cc);
    }
    const double a = k.a, v = k.v;
    if (k.c < 0) {
      for (int u = 0; u < t; ++u) col[u] = a * col[u];
    } else {
      const double* cc = pp + packed_index(1, k.c + 1);
      for (int u = 0; u < t; ++u) col[u] = a * col[u] + v * cc[u];
    }
    for (size_t r = 0; r <= s; ++r) col[rw[r].i] = block[r];
    upto = s + 1;
  }
}

// The moved rows of the streaming form as arrays over all parameters, where
// every row with a second entry has it the same distance o beyond its own
// (a site's position moved by its velocity): a column is then swept
// element by element in vector form, the moved rows picked by their kind.
struct UniformRows {
  int o = 0;                       // c - i of every row with a second entry
  std::vector<std::int64_t> kind;  // per parameter: 0 unit, 1 own entry only, 2 two entries
  std::vector<double> a, v;        // per parameter: the row's entries (1 and 0 for unit rows)
};

bool uniform_form(int n, const std::vector<ShiftRow>& rows, UniformRows& un) {
  un.o = 0;
  for (const ShiftRow& q : rows) {
    if (q.c < 0) continue;
    if (un.o == 0) un.o = q.c - q.i;
    if (q.c - q.i != un.o) return false;
  }
  const size_t nn = static_cast<size_t>(n);
  un.kind.assign(nn, 0);
  un.a.assign(nn, 1.0);
  un.v.assign(nn, 0.0);
  for (const ShiftRow& q : rows) {
    const size_t i = static_cast<size_t>(q.i);
    un.kind[i] = q.c < 0 ? 1 : 2;
    un.a[i] = q.a;
    un.v[i] = q.v;
  }
  return true;
}

// Rows u0 .. u0+len-1 of column t (col), all with u + o <= t, into out:
// for a unit column (Moved false) W(u, t), the unit rows as they are; for
// the column of the moved row (ka, kv) (Moved true, Second where it has a
// second entry, in column cc) ka W(u, t) + kv W(u, c) for the moved rows and
// ka P(u, t) + kv P(u, c) for the unit rows. The same products in the same
// order as stream_columns's scalar form. Every value is formed and the row's
// kind picks one, so that four rows go at once.
template <bool Moved, bool Second, class V, class K>
[[gnu::always_inline]] inline V uniform_value(K kind, V a, V v, V x, V y, V c, V c2, V ka, V kv) {
  const V one = a * x;
  const V two = one + v * y;
  const V w = kind == 2 ? two : one;
  if constexpr (!Moved) {
    return kind == 0 ? x : w;
  } else if constexpr (!Second) {
    return ka * (kind == 0 ? x : w);
  } else {
    const V ccone = a * c;
    const V cctwo = ccone + v * c2;
    const V w2 = kind == 2 ? cctwo : ccone;
    const V unit = ka * x + kv * c;
    const V mv = ka * w + kv * w2;
    return kind == 0 ? unit : mv;
  }
}

template <bool Moved, bool Second>
[[gnu::always_inline]] inline void uniform_rows(int u0, int len, const UniformRows& un, const double* col,
                                                const double* cc, double ka, double kv, double* out) {
  // out may be col itself: each group's values are all loaded before it is stored.
  using simd::vd;
  using vl = std::int64_t __attribute__((vector_size(32)));
  const int o = un.o;
  const std::int64_t* kind = un.kind.data() + u0;
  const double* a = un.a.data() + u0;
  const double* v = un.v.data() + u0;
  const double* x = col + u0;
  const double* y = col + u0 + o;
  const double* c = Second ? cc + u0 : x;
  const double* c2 = Second ? cc + u0 + o : x;
  const vd vka = simd::splat(ka), vkv = simd::splat(kv);
  int j = 0;
  for (; j + simd::kWidth <= len; j += simd::kWidth) {
    vl k;
    std::memcpy(&k, kind + j, sizeof k);
    simd::store(out + j, uniform_value<Moved, Second>(k, simd::load(a + j), simd::load(v + j), simd::load(x + j),
                                                      simd::load(y + j), simd::load(c + j), simd::load(c2 + j),
                                                      vka, vkv));
  }
  for (; j < len; ++j)
    out[j] = uniform_value<Moved, Second>(kind[j], a[j], v[j], x[j], y[j], c[j], c2[j], ka, kv);
}

// Rows lim .. of column t (pp's packed column col) in the uniform form, in
// place, rows below lim already done: rows go four at a time in increasing
// order, each group read whole before it is written; a group reads rows up
// to o beyond itself, which later groups write, so every value read is an
// old one.
KLIB_VECTOR_CLONES void uniform_column(int t, int from, const UniformRows& un, const std::vector<ShiftRow>& rows,
                                       const std::vector<int>& pos, double* pp, double* col) {
  const int o = un.o;
  const int lim = std::max(0, std::min(t, t - o + 1));  // rows u < lim have u + o <= t
  const int s = pos[t + 1];
  const bool moved = s >= 0;
  const ShiftRow* k = moved ? &rows[static_cast<size_t>(s)] : nullptr;
  const double* cc = moved && k->c >= 0 ? pp + packed_index(1, k->c + 1) : nullptr;
  const double ka = moved ? k->a : 1.0, kv = moved ? k->v : 0.0;
  const int len = std::max(0, lim - from);
  if (!moved) uniform_rows<false, false>(from, len, un, col, cc, ka, kv, col + from);
  else if (!cc) uniform_rows<true, false>(from, len, un, col, cc, ka, kv, col + from);
  else uniform_rows<true, true>(from, len, un, col, cc, ka, kv, col + from);
  // Rows whose second entry lies beyond column t (and, for a moved column,
  // its diagonal), element by element: W(u, t) takes P(t, c) from column c.
  const int last = moved ? t : t - 1;
  for (int u = std::max(lim, from); u <= last; ++u) {
    const size_t uu = static_cast<size_t>(u);
    const std::int64_t kd = un.kind[uu];
    double w = col[uu];
    if (kd != 0) {
      w = un.a[uu] * col[uu];
      if (kd == 2) w = w + un.v[uu] * pp[packed_index(t + 1, u + o + 1)];
    }
    if (!moved) {
      col[uu] = w;
      continue;
    }
    if (kd == 0 && u < t) {
      col[uu] = cc ? ka * col[uu] + kv * cc[uu] : ka * col[uu];
      continue;
    }
    if (!cc) {
      col[uu] = ka * w;
      continue;
    }
    double w2 = un.a[uu] * cc[uu];
    if (kd == 2) w2 = w2 + un.v[uu] * cc[uu + static_cast<size_t>(o)];
    col[uu] = ka * w + kv * w2;
  }
}

// Columns t0 .. t1-1 (at most kBlock) in the uniform form: the rows every
// one of them takes in vector form (u + o <= t0) a group of four rows at a
// time across the columns, so that the rows' kinds and entries are loaded
// once for the block; then each column's other rows, column by column. The
// same products as uniform_column column by column. Every value read is an
// old one: a column reads only itself and the column of its moved row's
// second entry, which lies beyond it; within a group of rows the columns go
// in increasing order, and the rows a group reads beyond itself are written
// by later groups.
constexpr int kBlock = 6;
KLIB_VECTOR_CLONES void uniform_block(int t0, int t1, const UniformRows& un, const std::vector<ShiftRow>& rows,
                                      const std::vector<int>& pos, double* pp) {
  using simd::vd;
  using vl = std::int64_t __attribute__((vector_size(32)));
  const int o = un.o;
  const int lim = std::max(0, std::min(t0, t0 - o + 1));
  struct Col {
    int form;  // 0 unit, 1 moved without a second entry, 2 moved with one
    double* col;
    const double* cc;
    double ka, kv;
  };
  std::array<Col, kBlock> cs{};
  const int nb = t1 - t0;
  for (int b = 0; b < nb; ++b) {
    const int t = t0 + b;
    const int s = pos[t + 1];
    Col& c = cs[static_cast<size_t>(b)];
    c.col = pp + packed_index(1, t + 1);
    c.form = 0;
    c.cc = c.col;
    c.ka = 1.0;
    c.kv = 0.0;
    if (s >= 0) {
      const ShiftRow& k = rows[static_cast<size_t>(s)];
      c.form = k.c >= 0 ? 2 : 1;
      if (k.c >= 0) c.cc = pp + packed_index(1, k.c + 1);
      c.ka = k.a;
      c.kv = k.v;
    }
  }
  const std::int64_t* kind = un.kind.data();
  const double* a = un.a.data();
  const double* v = un.v.data();
  int j = 0;
  for (; j + simd::kWidth <= lim; j += simd::kWidth) {
    vl k;
    std::memcpy(&k, kind + j, sizeof k);
    const vd va = simd::load(a + j), vv = simd::load(v + j);
    for (int b = 0; b < nb; ++b) {
      const Col& c = cs[static_cast<size_t>(b)];
      const vd x = simd::load(c.col + j), y = simd::load(c.col + j + o);
      vd r;
      if (c.form == 0) {
        r = uniform_value<false, false>(k, va, vv, x, y, x, x, simd::splat(c.ka), simd::splat(c.kv));
      } else if (c.form == 1) {
        r = uniform_value<true, false>(k, va, vv, x, y, x, x, simd::splat(c.ka), simd::splat(c.kv));
      } else {
        r = uniform_value<true, true>(k, va, vv, x, y, simd::load(c.cc + j), simd::load(c.cc + j + o),
                                      simd::splat(c.ka), simd::splat(c.kv));
      }
      simd::store(c.col + j, r);
    }
  }
  for (; j < lim; ++j)
    for (int b = 0; b < nb; ++b) {
      const Col& c = cs[static_cast<size_t>(b)];
      const double x = c.col[j], y = c.col[j + o];
      if (c.form == 0) c.col[j] = uniform_value<false, false>(kind[j], a[j], v[j], x, y, x, x, c.ka, c.kv);
      else if (c.form == 1) c.col[j] = uniform_value<true, false>(kind[j], a[j], v[j], x, y, x, x, c.ka, c.kv);
      else
        c.col[j] = uniform_value<true, true>(kind[j], a[j], v[j], x, y, c.cc[j], c.cc[j + o], c.ka, c.kv);
    }
  for (int t = t0; t < t1; ++t) uniform_column(t, lim, un, rows, pos, pp, pp + packed_index(1, t + 1));
}

void propagate_stream(int n, const std::vector<ShiftRow>& rows, const std::vector<int>& pos, double* pp) {
  const size_t m = rows.size();
  // Stretch ends: t is one where every moved row above it has c < t.
  const int threads = n >= 512 ? blas::threads() : 1;
  std::vector<int> ends;
  if (threads > 1) {
    const double area = 0.5 * static_cast<double>(n) * n;
    const double piece = area / (4.0 * threads);
    int reach = -1;
    size_t r = 0;
    double from = 0.0;
    for (int t = 1; t < n; ++t) {
      while (r < m && rows[r].i < t) reach = std::max(reach, rows[r++].c);
      const double done = 0.5 * static_cast<double>(t) * t;
      if (reach < t && done - from >= piece) {
        ends.push_back(t);
        from = done;
      }
    }
  }
  ends.push_back(n);
  // Where a quarter of the rows or more move, all by one reach, whole
  // columns are swept in vector form; where few move, only their elements
  // are visited.
  UniformRows un;
  if (4 * m >= static_cast<size_t>(n) && uniform_form(n, rows, un)) {
    blas::run_parts(ends.size(), threads, [&](size_t part) {
      for (int t = part == 0 ? 0 : ends[part - 1]; t < ends[part]; t += kBlock)
        uniform_block(t, std::min(t + kBlock, ends[part]), un, rows, pos, pp);
    });
    return;
  }
  blas::run_parts(ends.size(), threads, [&](size_t part) {
    std::vector<double> block(m);
    stream_columns(part == 0 ? 0 : ends[part - 1], ends[part], rows, pos, pp, block.data());
  });
}

// P <- Phi P Phi' in place, the same products as propagate_moved_rows and
// the same result to the last bit, for the common transition where every
// moved row has entries only on its own column and on columns of unit rows
// (a position moved by dt times a velocity, an offset or a decay term).
// Then P(c, d) with c and d both unit rows never changes, and every other
// element is written once from elements that are still the old ones:
//   1. moved x moved elements into pwork (packed m x m), reading old P;
//   2. moved x unit elements in place: P(i, u) = W(i, u) reads P(i, u)
//      itself and unit x unit elements only (a moved x moved element may
//      be overwritten here: step 3 puts it right);
//   3. the moved x moved elements back from pwork.
// Sums are taken in the order propagate_moved_rows takes them: for
// W(i, d), the entries of row i by column, first those with column above d,
// then the others; for P(i, k), the entries of row k in their order.
// Returns false, changing nothing, when a moved row has an entry on another
// moved row's column.
bool propagate_shift_rows(int n, const Rows& phi, std::span<double> p, std::span<double> pwork) {
  const auto start = row_starts(n, phi.num);
  const size_t nn = static_cast<size_t>(n);
  std::vector<int> moved;            // moved parameters, ascending
  std::vector<int> pos(nn + 1, -1);  // rank of a moved parameter in moved
  for (int j = 0; j < n; ++j)
    if (!detail::unit_index_row(phi, start, j)) {
      pos[j + 1] = static_cast<int>(moved.size());
      moved.push_back(j + 1);
    }
  const size_t m = moved.size();
  if (m == 0) return true;
  for (const int i : moved)
    for (size_t t = start[i - 1]; t < start[i]; ++t)
      if (phi.idx[t] != i && pos[phi.idx[t]] >= 0) return false;
  {
    std::vector<ShiftRow> rows;
    if (shift_form(phi, start, moved, pos, rows)) {
      propagate_stream(n, rows, pos, p.data());
      return true;
    }
  }

  // Each moved row's entries sorted by column (stable), and its largest
  // column (0 for an empty row).
  struct Entry {
    int c;
    double v;
  };
  std::vector<Entry> ent;
  std::vector<size_t> es(m + 1, 0);
  std::vector<int> maxc(m, 0);
  for (size_t r = 0; r < m; ++r) {
    const int i = moved[r];
    for (size_t t = start[i - 1]; t < start[i]; ++t) ent.push_back({phi.idx[t], phi.val[t]});
    es[r + 1] = ent.size();
    std::stable_sort(ent.begin() + static_cast<std::ptrdiff_t>(es[r]), ent.end(),
                     [](const Entry& a, const Entry& b) { return a.c < b.c; });
    if (es[r + 1] > es[r]) maxc[r] = ent[es[r + 1] - 1].c;
  }
  double* pp = p.data();
  // W(i, d) = (row i of Phi) times column d of the old P, i = moved[r]. Where
  // no entry of the row lies beyond d, every term comes from packed column d.
  auto w = [&](size_t r, int d, const double* cold) {
    const Entry* b = ent.data() + es[r];
    const Entry* e = ent.data() + es[r + 1];
    double acc = 0.0;
    if (maxc[r] <= d) {
      for (const Entry* q = b; q < e; ++q) acc += q->v * cold[q->c - 1];
      return acc;
    }
    const Entry* s = b;
    while (s < e && s->c <= d) ++s;
    for (const Entry* q = s; q < e; ++q) acc += q->v * pp[packed_index(d, q->c)];
    for (const Entry* q = b; q < s; ++q) acc += q->v * cold[q->c - 1];
    return acc;
  };

  // 1. Moved x moved: P(i, k) = sum over row k of Phi(k, d) W(i, d), i <= k,
  // into column r2 of the packed buffer, a term of row k at a time. It reads
  // packed columns d and beyond, d the columns of row k: where no moved row
  // has an entry left of its own column, that is columns k and beyond, still
  // old when step 2 reaches column k, and steps 1 and 3 run there, on
  // columns already in cache (column k is not read again). Otherwise step 1
  // runs first, as a whole.
  double* buf = pwork.data();
  auto moved_block_column = [&](size_t r2, double* out) {
    const int k = moved[r2];
    std::fill(out, out + r2 + 1, 0.0);
    for (size_t t = start[k - 1]; t < start[k]; ++t) {
      const int d = phi.idx[t];
      const double f = phi.val[t];
      const double* cold = pp + packed_index(1, d);
      for (size_t r1 = 0; r1 <= r2; ++r1) out[r1] += f * w(r1, d, cold);
    }
  };
  bool ahead = true;
  for (size_t r = 0; r < m && ahead; ++r)
    if (es[r + 1] > es[r] && ent[es[r]].c < moved[r]) ahead = false;
  std::vector<double> own;
  if (!ahead && pwork.size() < packed_size(static_cast<int>(m))) {
    own.resize(packed_size(static_cast<int>(m)));
    buf = own.data();
  }
  if (!ahead)
    for (size_t r2 = 0; r2 < m; ++r2) moved_block_column(r2, buf + packed_index(1, static_cast<int>(r2) + 1));

  // 2. Moved x unit, column by column of the packed triangle.
  std::vector<double> tmp(nn), block(ahead ? m : 0);
  for (int t = 1; t <= n; ++t) {
    double* col = pp + packed_index(1, t);
    if (pos[t] < 0) {
      // Unit column t: its moved rows i < t.
      for (size_t r = 0; r < m && moved[r] < t; ++r) col[moved[r] - 1] = w(r, t, col);
      continue;
    }
    // Moved column t: its unit rows u < t. Where u lies below every column
    // of row t, W(t, u) sums whole columns of P: done a column at a time
    // (moved rows u get values too, put right in step 3).
    const size_t r = static_cast<size_t>(pos[t]);
    if (ahead) moved_block_column(r, block.data());
    const Entry* b = ent.data() + es[r];
    const Entry* e = ent.data() + es[r + 1];
    const int lim = std::min(b < e ? b->c : n + 1, t) - 1;  // rows 1..lim
    if (e - b == 2) {
      const double* s1 = pp + packed_index(1, b[0].c);
      const double* s2 = pp + packed_index(1, b[1].c);
      const double v1 = b[0].v, v2 = b[1].v;
      for (int u = 0; u < lim; ++u) col[u] = (0.0 + v1 * s1[u]) + v2 * s2[u];
    } else {
      std::fill(tmp.begin(), tmp.begin() + lim, 0.0);
      for (const Entry* q = b; q < e; ++q) {
        const double* src = pp + packed_index(1, q->c);
        const double v = q->v;
        for (int u = 0; u < lim; ++u) tmp[u] += v * src[u];
      }
      std::copy(tmp.begin(), tmp.begin() + lim, col);
    }
    for (int u = lim + 1; u < t; ++u)
      if (pos[u] < 0) col[u - 1] = w(r, u, pp + packed_index(1, u));
    if (ahead)
      for (size_t r1 = 0; r1 <= r; ++r1) col[moved[r1] - 1] = block[r1];
  }

  // 3. Moved x moved back into P.
  for (size_t r2 = 0; r2 < m && !ahead; ++r2) {
    const double* in = buf + packed_index(1, static_cast<int>(r2) + 1);
    double* col = pp + packed_index(1, moved[r2]);
    for (size_t r1 = 0; r1 <= r2; ++r1) col[moved[r1] - 1] = in[r1];
  }
  return true;
}

}  // namespace

namespace {

// x <- Phi x (xwork: n values).
void propagate_state(int n, const Rows& phi, std::span<double> x, std::span<double> xwork) {
  size_t e = 0;
  for (int j = 0; j < n; ++j) {
    double v = 0.0;
    for (int t = 0; t < phi.num[j]; ++t, ++e) v += phi.val[e] * x[phi.idx[e] - 1];
    xwork[j] = v;
  }
  std::copy(xwork.begin(), xwork.begin() + n, x.begin());
}

// P <- Phi P Phi' by the first in-place form that applies, otherwise the
// full product.
void propagate_cov(int n, const Rows& phi, std::span<double> p, std::span<double> pwork, std::span<double> xwork) {
  if (propagate_shift_rows(n, phi, p, pwork) || propagate_moved_rows(n, phi, p, pwork)) return;
  const size_t np = packed_size(n);
  std::vector<double> own(pwork.size() < np ? np : 0);
  const std::span<double> full = own.empty() ? pwork : std::span<double>(own);
  atwa_rows(n, n, phi.val, p, full, xwork, phi.num, phi.idx);
  std::copy(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(np), p.begin());
}

void check_noise(const ArgCheck& ck, int n, std::span<const double> q, std::span<const double> dt, int mode) {
  if (mode == 3) return;
  const size_t nn = static_cast<size_t>(n);
  ck.span("dt", dt.size(), nn);
  // Grouped noise reads q up to element (l, l) of the last group.
  const int lastl = n > 0 ? (n - 1) % 3 + 1 : 0;
  ck.span("q", q.size(), mode == 0 ? nn : n > 0 ? static_cast<size_t>(6) * ((n - 1) / 3) + lastl * (lastl + 1) / 2 : 0);
}

void noise_entries(int n, std::span<const double> q, std::span<const double> dt, int mode, int flag, int nfix,
                   std::vector<CovEntry>& out) {
  out.clear();
  if (mode == 3) return;
  if (mode == 0) {
    for (int j = 1; j <= n; ++j) out.push_back({j, j, std::fabs(dt[j - 1]) * q[j - 1]});
    return;
  }
  // Grouped noise: group c holds parameters 3c+1..3c+3 and the packed 3 x 3
  // block q(6c+1..6c+6).
  const double min_step = static_cast<double>(0.05f);
  for (int j = 1; j <= n; ++j) {
    const int c = (j - 1) / 3;
    const int l = (j - 1) % 3 + 1;
    double s = std::fabs(dt[j - 1]);
    const size_t qbase = static_cast<size_t>(6) * c + static_cast<size_t>(l) * (l - 1) / 2;  // q of (k, l) at qbase + k - 1
    if (flag != 0) {
      if (j > n - nfix && s < min_step) s = min_step;
      if (!(s > 0.0) || q[qbase + l - 1] == 0.0) continue;
    }
    for (int k = 1; k <= l; ++k) {
      const double qv = q[qbase + k - 1];
      if (flag != 0 && qv == 0.0) continue;
      out.push_back({3 * c + k, j, s * qv});
    }
  }
}

}  // namespace

void prop_sln(int n, std::span<double> x, std::span<double> p, std::span<const double> phival,
              std::span<const double> q, std::span<double> pwork, std::span<double> xwork,
              std::span<const double> dt, int mode, int flag, std::span<const int> num, std::span<const int> idx,
              int nfix) {
  const ArgCheck ck("prop_sln");
  ck.size("n", n);
  const size_t nn = static_cast<size_t>(n);
  ck.span("x", x.size(), nn);
  ck.span("P", p.size(), packed_size(n));
  check_noise(ck, n, q, dt, mode);
  if (flag != 0) {
    ck.rows(n, n, num, idx, phival);
    ck.span("xwork", xwork.size(), nn);
    const Rows phi = without_column_zero(n, num, idx, phival);
    propagate_state(n, phi, x, xwork);
    propagate_cov(n, phi, p, pwork, xwork);
  }
  if (mode == 3) return;
  std::vector<CovEntry> noise;
  noise_entries(n, q, dt, mode, flag, nfix, noise);
  for (const CovEntry& e : noise) p[packed_index(e.i, e.j)] += e.v;
}

void prop_state(int n, std::span<double> x, std::span<double> xwork, std::span<const double> phival,
                std::span<const int> num, std::span<const int> idx) {
  const ArgCheck ck("prop_state");
  ck.size("n", n);
  ck.span("x", x.size(), static_cast<size_t>(n));
  ck.span("xwork", xwork.size(), static_cast<size_t>(n));
  ck.rows(n, n, num, idx, phival);
  propagate_state(n, without_column_zero(n, num, idx, phival), x, xwork);
}

void prop_cov(int n, std::span<double> p, std::span<double> pwork, std::span<double> xwork,
              std::span<const double> phival, std::span<const int> num, std::span<const int> idx) {
  const ArgCheck ck("prop_cov");
  ck.size("n", n);
  ck.span("P", p.size(), packed_size(n));
  ck.span("xwork", xwork.size(), static_cast<size_t>(n));
  ck.rows(n, n, num, idx, phival);
  propagate_cov(n, without_column_zero(n, num, idx, phival), p, pwork, xwork);
}

void prop_noise(int n, std::span<const double> q, std::span<const double> dt, int mode, int flag, int nfix,
                std::vector<CovEntry>& out) {
  const ArgCheck ck("prop_noise");
  ck.size("n", n);
  check_noise(ck, n, q, dt, mode);
  noise_entries(n, q, dt, mode, flag, nfix, out);
}

namespace {

// The checks of prop_sln for the in-place propagations.
Rows checked_transition(const char* name, int n, std::span<double> p, std::span<double> pwork,
                        std::span<const double> phival, std::span<const int> num, std::span<const int> idx) {
  const ArgCheck ck(name);
  ck.size("n", n);
  ck.span("P", p.size(), packed_size(n));
  ck.rows(n, n, num, idx, phival);
  (void)pwork;
  return without_column_zero(n, num, idx, phival);
}

}  // namespace

bool prop_shift_rows(int n, std::span<double> p, std::span<double> pwork, std::span<const double> phival,
                     std::span<const int> num, std::span<const int> idx) {
  return propagate_shift_rows(n, checked_transition("prop_shift_rows", n, p, pwork, phival, num, idx), p, pwork);
}

bool prop_moved_rows(int n, std::span<double> p, std::span<double> pwork, std::span<const double> phival,
                     std::span<const int> num, std::span<const int> idx) {
  return propagate_moved_rows(n, checked_transition("prop_moved_rows", n, p, pwork, phival, num, idx), p, pwork);
}

}  // namespace klib
