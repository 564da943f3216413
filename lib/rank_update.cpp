#include "lib/rank_update.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "lib/blas.hpp"
#include "lib/matrix.hpp"

// The vector type below never crosses a call boundary between objects.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace klib::detail {

namespace {

using std::size_t;

// ---------------------------------------------------------------- OpenBLAS tiles
//
// Column panels of kPanel columns; the part of a panel above its diagonal
// block in chunks of kRowChunk rows (dgemm), the diagonal block with dsyrk.
// Each tile goes to a buffer and is then subtracted from the packed columns.

constexpr int kPanel = 384;
constexpr int kRowChunk = 1024;

// P(live(a), live(b)) -= T(a - a0, b - b0) for the tile rows a0..a0+m-1 and
// columns b0..b0+n-1 (T by columns, leading dimension m); on the diagonal
// tile (a0 = b0) only a <= b.
void subtract_tile(double* p, std::span<const int> live, int a0, int m, int b0, int n, const double* t) {
  const bool contiguous = live[a0 + m - 1] - live[a0] == m - 1;
  for (int b = 0; b < n; ++b) {
    double* col = p + packed_index(1, live[b0 + b] + 1);
    const double* tb = t + static_cast<size_t>(b) * m;
    const int rows = a0 == b0 ? b + 1 : m;
    if (contiguous) {
      double* c0 = col + live[a0];
      for (int a = 0; a < rows; ++a) c0[a] -= tb[a];
    } else {
      for (int a = 0; a < rows; ++a) col[live[a0 + a]] -= tb[a];
    }
  }
}

void blas_tiles(double* p, std::span<const int> live, int nobs, const double* w) {
  const int nl = static_cast<int>(live.size());
  const double one = 1.0, zero = 0.0;
  // The tile, written by the BLAS before it is read.
  const std::unique_ptr<double[]> t(new double[static_cast<size_t>(std::min(nl, std::max(kRowChunk, kPanel))) *
                                               static_cast<size_t>(std::min(nl, kPanel))]);
  for (int b0 = 0; b0 < nl; b0 += kPanel) {
    int nb = std::min(kPanel, nl - b0);  // not const: the BLAS takes addresses
    const double* wb = w + static_cast<size_t>(b0) * nobs;
    for (int a0 = 0; a0 < b0; a0 += kRowChunk) {
      int m = std::min(kRowChunk, b0 - a0);
      dgemm_("T", "N", &m, &nb, &nobs, &one, w + static_cast<size_t>(a0) * nobs, &nobs, wb, &nobs, &zero, t.get(),
             &m, 1, 1);
      subtract_tile(p, live, a0, m, b0, nb, t.get());
    }
    dsyrk_("U", "T", &nb, &nobs, &one, wb, &nobs, &zero, t.get(), &nb, 1, 1);
    subtract_tile(p, live, b0, nb, b0, nb, t.get());
  }
}

// ---------------------------------------------------------------- own kernel
//
// Register tiles of kMr rows x kNr columns of W W', each formed over the
// whole of k = nobs and subtracted from the packed columns at once (their
// destination asked for ahead). The rows of W are first laid out in panels
// of kMr rows, element (r, l) of a panel at l kMr + r, so that a step of k
// loads kMr consecutive values; the kNr columns are read from W's rows as
// they stand. Rows are taken kMc at a time (their panels stay in the
// second-level cache) against every column from their first on. With more
// than one thread chosen (blas_threads), the kernel runs on as many.

#if defined(__x86_64__) && defined(__GNUC__)
#define KLIB_HAVE_OWN_KERNEL 1
#define KLIB_AVX512 __attribute__((target("avx512f,fma")))

constexpr int kMr = 24, kNr = 8, kMc = 384;

typedef double v8d __attribute__((vector_size(64)));

[[gnu::always_inline]] KLIB_AVX512 inline v8d load8(const double* p) {
  v8d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] KLIB_AVX512 inline void store8(double* p, v8d v) { std::memcpy(p, &v, sizeof v); }

// out (kMr x kNr by columns) = panel ap (kMr rows) times the kNr rows b of
// W, over k steps. dest: the kNr destinations, asked for ahead.
KLIB_AVX512 void tile_24x8(int k, const double* ap, const double* const b[kNr], double* out,
                           double* const dest[kNr]) {
  for (int c = 0; c < kNr; ++c) {
    __builtin_prefetch(dest[c], 1, 3);
    __builtin_prefetch(dest[c] + 8, 1, 3);
    __builtin_prefetch(dest[c] + 16, 1, 3);
    __builtin_prefetch(dest[c] + kMr - 1, 1, 3);
  }
  v8d c0[kNr], c1[kNr], c2[kNr];
  for (int c = 0; c < kNr; ++c) c0[c] = c1[c] = c2[c] = v8d{};
  for (int l = 0; l < k; ++l) {
    const double* a = ap + static_cast<size_t>(l) * kMr;
    const v8d a0 = load8(a), a1 = load8(a + 8), a2 = load8(a + 16);
    for (int c = 0; c < kNr; ++c) {
      const double x = b[c][l];
      const v8d t = {x, x, x, x, x, x, x, x};
      c0[c] += a0 * t;
      c1[c] += a1 * t;
      c2[c] += a2 * t;
    }
  }
  for (int c = 0; c < kNr; ++c) {
    store8(out + c * kMr, c0[c]);
    store8(out + c * kMr + 8, c1[c]);
    store8(out + c * kMr + 16, c2[c]);
  }
}

// The row panels of W's rows r0..r1-1 (r0 a multiple of kMr; kMr nobs
// values a panel at ap).
KLIB_AVX512 void pack_panels(int r0, int r1, int nobs, const double* w, double* ap) {
  const int npanel = (r1 - r0 + kMr - 1) / kMr;
  const size_t psize = static_cast<size_t>(kMr) * static_cast<size_t>(nobs);
  for (int m = 0; m < npanel; ++m) {
    double* dst = ap + static_cast<size_t>(m) * psize;
    const int first = r0 + m * kMr;
    const int rows = std::min(kMr, r1 - first);
    const double* src[kMr];
    for (int r = 0; r < kMr; ++r) src[r] = w + static_cast<size_t>(first + std::min(r, rows - 1)) * nobs;
    for (int l = 0; l < nobs; ++l, dst += kMr) {
      for (int r = 0; r < kMr; ++r) dst[r] = src[r][l];
      for (int r = rows; r < kMr; ++r) dst[r] = 0.0;
    }
  }
}

// One part of the product: the rows i0..i1-1 (i0 a multiple of kMr) against
// the columns from jbeg (at least i0) to jend. ap holds the panels from row
// r0 on.
KLIB_AVX512 void own_part(double* p, std::span<const int> live, int nobs, const double* w, const double* ap,
                          int r0, int i0, int i1, int jbeg, int jend) {
  const int nl = static_cast<int>(live.size());
  const size_t psize = static_cast<size_t>(kMr) * static_cast<size_t>(nobs);
  alignas(64) double acc[kMr * kNr];
  for (int j0 = jbeg; j0 < jend; j0 += kNr) {
    const int nc = std::min(kNr, jend - j0);
    const double* b[kNr];
    double* col[kNr];
    for (int c = 0; c < kNr; ++c) {
      const int j = j0 + std::min(c, nc - 1);  // a short group repeats its last column
      b[c] = w + static_cast<size_t>(j) * nobs;
      col[c] = p + packed_index(1, live[j] + 1);
    }
    for (int a0 = i0; a0 < i1 && a0 < j0 + nc; a0 += kMr) {
      const int nr = std::min(kMr, nl - a0);
      double* dest[kNr];
      for (int c = 0; c < kNr; ++c) dest[c] = col[c] + live[a0];
      tile_24x8(nobs, ap + static_cast<size_t>((a0 - r0) / kMr) * psize, b, acc, dest);
      const bool contiguous = live[a0 + nr - 1] - live[a0] == nr - 1;
      for (int c = 0; c < nc; ++c) {
        const int rows = std::min(nr, j0 + c - a0 + 1);  // rows a <= column b
        if (rows <= 0) continue;
        const double* ac = acc + c * kMr;
        if (contiguous && rows == kMr) {
          double* d = dest[c];
          store8(d, load8(d) - load8(ac));
          store8(d + 8, load8(d + 8) - load8(ac + 8));
          store8(d + 16, load8(d + 16) - load8(ac + 16));
        } else if (contiguous) {
          for (int r = 0; r < rows; ++r) dest[c][r] -= ac[r];
        } else {
          for (int r = 0; r < rows; ++r) col[c][live[a0 + r]] -= ac[r];
        }
      }
    }
  }
}

// The whole product on several threads: all row panels are packed first
// (a stretch of panels per part), then the upper triangle of W W' goes out
// in square parts of `side` rows and columns (a multiple of kMr, so a part's
// rows start on a panel), the diagonal parts last. Each element is formed
// over the whole of k by one tile, whatever the parts, so the values do not
// depend on the thread count.
struct Part {
  int i0, jbeg, jend;
};

// The side of a part: at most kMc, small enough for about three parts a
// thread.
int part_side(int nl, int threads) {
  int side = kMc;
  while (side > kMr) {
    const int nb = (nl + side - 1) / side;
    if (nb * (nb + 1) / 2 >= 3 * threads) break;
    side -= kMr;
  }
  return side;
}

std::vector<Part> own_parts(int nl, int side) {
  std::vector<Part> parts;
  for (int i0 = 0; i0 < nl; i0 += side)
    for (int j = i0 + side; j < nl; j += side) parts.push_back({i0, j, std::min(nl, j + side)});
  for (int i0 = 0; i0 < nl; i0 += side) parts.push_back({i0, i0, std::min(nl, i0 + side)});
  return parts;
}

// Values of the panels of one row group (one thread), or of all rows.
size_t group_size(int nl, int nobs) {
  return static_cast<size_t>((std::min(nl, kMc) + kMr - 1) / kMr) * kMr * static_cast<size_t>(nobs);
}

size_t all_panels_size(int nl, int nobs) {
  return static_cast<size_t>((nl + kMr - 1) / kMr) * kMr * static_cast<size_t>(nobs);
}

void own_kernel(double* p, std::span<const int> live, int nobs, const double* w, double* ap, int threads,
                const std::function<void()>& beside) {
  const int nl = static_cast<int>(live.size());
  if (threads <= 1) {
    if (beside) beside();
    for (int i0 = 0; i0 < nl; i0 += kMc) {
      pack_panels(i0, std::min(nl, i0 + kMc), nobs, w, ap);
      own_part(p, live, nobs, w, ap, i0, i0, std::min(nl, i0 + kMc), i0, nl);
    }
    return;
  }
  const int npanel = (nl + kMr - 1) / kMr;
  const int per = std::max(1, npanel / (2 * threads));
  blas::run_parts((npanel + per - 1) / per, threads, [&](size_t t) {
    const int r0 = static_cast<int>(t) * per * kMr;
    pack_panels(r0, std::min(nl, r0 + per * kMr), nobs, w, ap + static_cast<size_t>(r0) * nobs);
  });
  const int side = part_side(nl, threads);
  const std::vector<Part> parts = own_parts(nl, side);
  // The other work first, as the longest part.
  const size_t first = beside ? 1 : 0;
  blas::run_parts(parts.size() + first, threads, [&](size_t t) {
    if (t < first) {
      beside();
      return;
    }
    const Part& pt = parts[t - first];
    own_part(p, live, nobs, w, ap, 0, pt.i0, std::min(nl, pt.i0 + side), pt.jbeg, pt.jend);
  });
}
#endif

}  // namespace

std::size_t rank_scratch_size(int nl, int nobs) {
#ifdef KLIB_HAVE_OWN_KERNEL
  // The panels of one row group on one thread, of all rows on several.
  if (nl > 0 && nobs > 0) return blas::threads() > 1 ? all_panels_size(nl, nobs) : group_size(nl, nobs);
#else
  (void)nl;
  (void)nobs;
#endif
  return 0;
}

bool own_kernel_available() {
#ifdef KLIB_HAVE_OWN_KERNEL
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

void subtract_wwt(double* p, std::span<const int> live, int nobs, const double* w, RankKernel kernel,
                  std::span<double> scratch, const std::function<void()>& beside) {
  if (live.empty() || nobs < 1) {
    if (beside) beside();
    return;
  }
  blas::default_threads();
  if (kernel == RankKernel::automatic)
    kernel = own_kernel_available() ? RankKernel::own_kernel : RankKernel::blas_tiles;
#ifdef KLIB_HAVE_OWN_KERNEL
  if (kernel == RankKernel::own_kernel && own_kernel_available()) {
    const size_t need = rank_scratch_size(static_cast<int>(live.size()), nobs);
    std::unique_ptr<double[]> own;
    double* ap = scratch.data();
    if (scratch.size() < need) {
      own.reset(new double[need]);
      ap = own.get();
    }
    own_kernel(p, live, nobs, w, ap, blas::threads(), beside);
    return;
  }
#endif
  if (beside) beside();
  blas_tiles(p, live, nobs, w);
}

}  // namespace klib::detail
