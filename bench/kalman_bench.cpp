// Timings of the measurement update and of the packed inversion against
// same-work dense references on OpenBLAS/LAPACK.
//
// Update case: a state of npar parameters with a full covariance, one block
// of 300 observations on 100 random sites (3 rows per site, 3 non-zero
// coefficients per row on the site's three parameters), diagonal R. The
// reference does the library's work on dense storage: r = y - A x and
// G = P A' from the index rows on the full P (both triangles held), S = A G + R, then dpotrf,
// dpotrs and dgemv for the chi-square and x + G S^-1 r, dtrsm and dsyrk for
// P - G S^-1 G'. Before timing, both give the same x, P and chi-square to
// rounding (the run stops otherwise).
// Inversion case: cholsk job 1 against dpotrf + dpotri on full storage, and
// as a second line the packed dpptrf + dpptri.
// Gather case: G = P A' of the update case alone, from the packed P against
// the same sums over the columns of the full P.
// Propagation case: the in-place state propagation of prop_sln against the
// general sparse propagation and the full product A P A'.
// Inputs are copied with the timer paused. Each case runs several
// repetitions; the closing lines print the ratio of the median times
// (ours / reference): below 1 the library is faster.
// Threads: one, unless --blas_threads=N (0: all cores) is given; then the
// library and the references both use N OpenBLAS threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/median_reporter.hpp"
#include "lib/blas.hpp"
#include "lib/cholesky.hpp"
#include "lib/kalman.hpp"
#include "lib/kalman_detail.hpp"
#include "lib/matrix.hpp"
#include "tests/support/lapack.hpp"

namespace {

using Vec = std::vector<double>;

constexpr int kObs = 300;
constexpr int kSites = 100;
constexpr int kRepetitions = 5;

// A full covariance: diagonal plus a rank-20 part, packed.
Vec make_packed_spd(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int r = 20;
  Vec v(static_cast<size_t>(n) * r);
  for (auto& e : v) e = u(rng);
  Vec p(klib::packed_size(n));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) {
      double s = i == j ? 2.0 + 0.001 * i : 0.0;
      for (int k = 0; k < r; ++k) s += 0.1 * v[static_cast<size_t>(i) * r + k] * v[static_cast<size_t>(j) * r + k];
      p[klib::packed_index(i + 1, j + 1)] = s;
    }
  return p;
}

// The upper triangle of a packed matrix into a full one by columns.
Vec full_upper(int n, const Vec& packed) {
  Vec f(static_cast<size_t>(n) * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) f[static_cast<size_t>(j) * n + i] = packed[klib::packed_index(i + 1, j + 1)];
  return f;
}

struct Problem {
  int npar = 0;
  Vec p;      // packed covariance
  Vec pfull;  // the same, full by columns (both triangles)
  Vec x, y, r;
  std::vector<int> num, idx;
  Vec val;
};

Problem& problem(int npar) {
  static std::map<int, Problem> cache;
  auto it = cache.find(npar);
  if (it != cache.end()) return it->second;
  Problem& pb = cache[npar];
  pb.npar = npar;
  pb.p = make_packed_spd(npar, 17);
  pb.pfull.resize(static_cast<size_t>(npar) * npar);
  for (int j = 0; j < npar; ++j)
    for (int i = 0; i < npar; ++i)
      pb.pfull[static_cast<size_t>(j) * npar + i] = pb.p[klib::packed_index_sym(i + 1, j + 1)];
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  pb.x.resize(npar);
  for (auto& e : pb.x) e = u(rng);
  std::vector<int> sites(npar / 3);
  for (size_t s = 0; s < sites.size(); ++s) sites[s] = static_cast<int>(s);
  std::shuffle(sites.begin(), sites.end(), rng);
  sites.resize(kSites);
  int row = 0;
  for (int s : sites)
    for (int c = 0; c < 3; ++c, ++row) {
      pb.num.push_back(3);
      for (int t = 0; t < 3; ++t) {
        pb.idx.push_back(3 * s + t + 1);
        pb.val.push_back((t == c ? 1.0 : 0.0) + 0.3 * u(rng));
      }
      pb.y.push_back(u(rng));
      pb.r.push_back(0.01 + 0.001 * row);
    }
  return pb;
}

// ---------------------------------------------------------------- the library

struct LibArrays {
  Vec p, x, y, s, work, g, k;
  double chi = 0.0;
};

void lib_alloc(const Problem& pb, LibArrays& u) {
  u.s.resize(klib::packed_size(kObs));
  u.work.resize(std::max(pb.npar, kObs));
  u.g.resize(static_cast<size_t>(pb.npar) * kObs);
  u.k.resize(u.g.size());
}

void lib_reset(const Problem& pb, LibArrays& u) {
  u.p = pb.p;
  u.x = pb.x;
  u.y = pb.y;
  u.chi = 0.0;
}

void lib_update(const Problem& pb, LibArrays& u, bool gain) {
  if (gain)
    klib::kal_sln_indx(kObs, pb.npar, pb.val, u.x, u.y, pb.r, u.p, u.s, u.work, u.g, u.k, u.chi, 0, pb.num, pb.idx);
  else
    klib::kal_sln_ind1(kObs, pb.npar, pb.val, u.x, u.y, pb.r, u.p, u.s, u.work, u.g, u.chi, 0, pb.num, pb.idx);
}

// ---------------------------------------------------------------- the same-work reference

struct RefArrays {
  Vec p, x, r, g, s, z;
  double chi = 0.0;
};

void ref_alloc(const Problem& pb, RefArrays& d) {
  d.g.resize(static_cast<size_t>(pb.npar) * kObs);
  d.s.resize(static_cast<size_t>(kObs) * kObs);
  d.z.resize(kObs);
}

void ref_reset(const Problem& pb, RefArrays& d) {
  d.p = pb.pfull;
  d.x = pb.x;
  d.r = pb.y;
  d.chi = 0.0;
}

void ref_update(const Problem& pb, RefArrays& d) {
  const int np = pb.npar, no = kObs, one = 1;
  const double d1 = 1.0, dm1 = -1.0;
  const size_t lp = static_cast<size_t>(np);
  // r = y - A x; G = P A' by columns (npar x nobs) from the columns of the
  // full P.
  std::fill(d.g.begin(), d.g.end(), 0.0);
  size_t e = 0;
  for (int k = 0; k < no; ++k)
    for (int t = 0; t < pb.num[k]; ++t, ++e) {
      const int c = pb.idx[e] - 1;
      const double v = pb.val[e];
      d.r[k] -= v * d.x[c];
      double* gk = d.g.data() + static_cast<size_t>(k) * lp;
      const double* pc = d.p.data() + static_cast<size_t>(c) * lp;
      for (int i = 0; i < np; ++i) gk[i] += v * pc[i];
    }
  // S = A G + R (upper triangle)
  e = 0;
  for (int f = 0; f < no; ++f) {
    size_t e2 = 0;
    for (int k = 0; k <= f; ++k) {
      double v = 0.0;
      for (int t = 0; t < pb.num[k]; ++t, ++e2) v += pb.val[e2] * d.g[static_cast<size_t>(f) * lp + pb.idx[e2] - 1];
      d.s[static_cast<size_t>(f) * no + k] = v;
    }
    d.s[static_cast<size_t>(f) * no + f] += pb.r[f];
  }
  int info = 0;
  dpotrf_("U", &no, d.s.data(), &no, &info, 1);
  // chi = r' S^-1 r, x += G S^-1 r
  d.z = d.r;
  dpotrs_("U", &no, &one, d.s.data(), &no, d.z.data(), &no, &info, 1);
  for (int i = 0; i < no; ++i) d.chi += d.r[i] * d.z[i];
  dgemv_("N", &np, &no, &d1, d.g.data(), &np, d.z.data(), &one, &d1, d.x.data(), &one, 1);
  // P -= (G T^-1)(G T^-1)' with S = T'T
  dtrsm_("R", "U", "N", "N", &np, &no, &d1, d.s.data(), &no, d.g.data(), &np, 1, 1, 1, 1);
  dsyrk_("U", "N", &np, &no, &dm1, d.g.data(), &np, &d1, d.p.data(), &np, 1, 1);
}

// The library and the reference agree on x, P and chi-square before any timing.
void check_same(int npar) {
  const Problem& pb = problem(npar);
  RefArrays d;
  ref_alloc(pb, d);
  ref_reset(pb, d);
  ref_update(pb, d);
  for (bool gain : {true, false}) {
    LibArrays u;
    lib_alloc(pb, u);
    lib_reset(pb, u);
    lib_update(pb, u, gain);
    double worst = std::fabs(u.chi - d.chi) / std::fabs(d.chi);
    for (int i = 0; i < npar; ++i) worst = std::max(worst, std::fabs(u.x[i] - d.x[i]));
    for (int j = 0; j < npar; ++j)
      for (int i = 0; i <= j; ++i)
        worst = std::max(worst, std::fabs(u.p[klib::packed_index(i + 1, j + 1)] - d.p[static_cast<size_t>(j) * npar + i]));
    if (!(worst < 1e-9)) {
      std::fprintf(stderr, "update at npar %d (%s) differs from the reference by %g\n", npar,
                   gain ? "kal_sln_indx" : "kal_sln_ind1", worst);
      std::exit(1);
    }
  }
}

// ---------------------------------------------------------------- the timings

template <class Arrays, class Alloc, class Reset, class Run>
void time_update(benchmark::State& st, Alloc alloc, Reset reset, Run run) {
  const Problem& pb = problem(static_cast<int>(st.range(0)));
  Arrays a;
  alloc(pb, a);
  for (auto _ : st) {
    st.PauseTiming();
    reset(pb, a);
    st.ResumeTiming();
    run(pb, a);
    benchmark::DoNotOptimize(a.chi);
    benchmark::ClobberMemory();
  }
}

void BM_kal_sln_indx(benchmark::State& st) {
  time_update<LibArrays>(st, lib_alloc, lib_reset, [](const Problem& pb, LibArrays& u) { lib_update(pb, u, true); });
}

void BM_kal_sln_ind1(benchmark::State& st) {
  time_update<LibArrays>(st, lib_alloc, lib_reset, [](const Problem& pb, LibArrays& u) { lib_update(pb, u, false); });
}

void BM_same_work_update(benchmark::State& st) { time_update<RefArrays>(st, ref_alloc, ref_reset, ref_update); }

// The gather of G = P A' alone: the library's from the packed P (by rows of
// G), the reference's from the columns of the full P (by columns of G).
void ref_gather(const Problem& pb, Vec& g) {
  const size_t lp = static_cast<size_t>(pb.npar);
  std::fill(g.begin(), g.end(), 0.0);
  size_t e = 0;
  for (int k = 0; k < kObs; ++k)
    for (int t = 0; t < pb.num[k]; ++t, ++e) {
      const double v = pb.val[e];
      double* gk = g.data() + static_cast<size_t>(k) * lp;
      const double* pc = pb.pfull.data() + static_cast<size_t>(pb.idx[e] - 1) * lp;
      for (size_t i = 0; i < lp; ++i) gk[i] += v * pc[i];
    }
}

void lib_gather(const Problem& pb, Vec& g) {
  klib::detail::g_from_packed(pb.npar, kObs, pb.p.data(), pb.val, g.data(), pb.num, pb.idx);
}

// The two gathers agree to rounding before any timing.
void check_same_gather(int npar) {
  const Problem& pb = problem(npar);
  Vec a(static_cast<size_t>(npar) * kObs), b(a.size());
  lib_gather(pb, a);
  ref_gather(pb, b);
  double worst = 0.0;
  for (int i = 0; i < npar; ++i)
    for (int k = 0; k < kObs; ++k)
      worst = std::max(worst, std::fabs(a[static_cast<size_t>(i) * kObs + k] - b[static_cast<size_t>(k) * npar + i]));
  if (!(worst < 1e-12)) {
    std::fprintf(stderr, "gather at npar %d differs from the reference by %g\n", npar, worst);
    std::exit(1);
  }
}

template <class Gather>
void time_gather(benchmark::State& st, Gather gather) {
  const Problem& pb = problem(static_cast<int>(st.range(0)));
  Vec g(static_cast<size_t>(pb.npar) * kObs);
  for (auto _ : st) {
    gather(pb, g);
    benchmark::DoNotOptimize(g.data());
    benchmark::ClobberMemory();
  }
}

void BM_gather_g(benchmark::State& st) { time_gather(st, lib_gather); }
void BM_same_work_gather(benchmark::State& st) { time_gather(st, ref_gather); }

// Times `invert` on a fresh copy of a covariance of order range(0), packed
// or full by columns.
template <class Invert>
void time_inversion(benchmark::State& st, bool full, Invert invert) {
  const int n = static_cast<int>(st.range(0));
  const Vec packed = make_packed_spd(n, 3);
  const Vec a0 = full ? full_upper(n, packed) : packed;
  Vec a;
  for (auto _ : st) {
    st.PauseTiming();
    a = a0;
    st.ResumeTiming();
    invert(n, a);
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
}

void BM_cholsk_job1(benchmark::State& st) {
  time_inversion(st, false, [](int n, Vec& a) {
    int ierr = 0;
    klib::cholsk(a, {}, 1, n, ierr);
  });
}

void BM_dpotrf_dpotri(benchmark::State& st) {
  time_inversion(st, true, [](int n, Vec& a) {
    int info = 0;
    dpotrf_("U", &n, a.data(), &n, &info, 1);
    dpotri_("U", &n, a.data(), &n, &info, 1);
  });
}

void BM_dpptrf_dpptri(benchmark::State& st) {
  time_inversion(st, false, [](int n, Vec& a) {
    int info = 0;
    dpptrf_("U", &n, a.data(), &info, 1);
    dpptri_("U", &n, a.data(), &info, 1);
  });
}

// ---------------------------------------------------------------- the state propagation
//
// n parameters as sites of six (three position, three velocity parameters;
// any rest are unit rows); every position row moves by dt times its site's
// velocity, dt differing between sites: P <- Phi P Phi' by prop_shift_rows
// (in place, the path prop_sln takes for such transitions), by
// prop_moved_rows (the general sparse propagation, same products) and by the
// full product atwa_indx, as before the in-place path.

struct Transition {
  std::vector<int> num, idx;
  Vec val;
};

// every: one site in `every` moves (the filter moves the sites of a
// sub-file, a sixth of the network or less).
const Transition& transition(int n, int every = 1) {
  static std::map<std::pair<int, int>, Transition> cache;
  auto it = cache.find({n, every});
  if (it != cache.end()) return it->second;
  Transition& t = cache[{n, every}];
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0.1, 3.0);
  double dt = 0.0;
  for (int j = 1; j <= n; ++j) {
    const int s = (j - 1) / 6, k = (j - 1) % 6;
    t.idx.push_back(j);
    t.val.push_back(1.0);
    if (k == 0) dt = u(rng);
    if (k < 3 && 6 * s + 6 <= n && s % every == 0) {
      t.num.push_back(2);
      t.idx.push_back(j + 3);
      t.val.push_back(dt);
    } else {
      t.num.push_back(1);
    }
  }
  return t;
}

// The three give the same covariance before any timing (the first two to
// the last bit).
void check_propagation(int n, int every) {
  const Transition& t = transition(n, every);
  const Vec p0 = make_packed_spd(n, 23);
  Vec a = p0, b = p0, c(p0.size()), work(p0.size()), rowwork(n);
  const bool ok = klib::prop_shift_rows(n, a, work, t.val, t.num, t.idx) &&
                  klib::prop_moved_rows(n, b, work, t.val, t.num, t.idx);
  klib::atwa_indx(n, n, t.val, p0, c, rowwork, t.num, t.idx);
  double worst = 0.0;
  for (size_t e = 0; e < p0.size(); ++e) worst = std::max(worst, std::fabs(a[e] - c[e]) / (1.0 + std::fabs(c[e])));
  if (!ok || a != b || !(worst < 1e-12)) {
    std::fprintf(stderr, "state propagation at n %d: paths differ (%g)\n", n, worst);
    std::exit(1);
  }
}

template <class Propagate>
void time_propagation(benchmark::State& st, Propagate propagate, int every = 1) {
  const int n = static_cast<int>(st.range(0));
  const Transition& t = transition(n, every);
  const Vec p0 = make_packed_spd(n, 23);
  Vec p, work(p0.size()), rowwork(n);
  for (auto _ : st) {
    st.PauseTiming();
    p = p0;
    st.ResumeTiming();
    propagate(n, t, p, work, rowwork);
    benchmark::DoNotOptimize(p.data());
    benchmark::ClobberMemory();
  }
}

void BM_prop_shift_rows(benchmark::State& st) {
  time_propagation(st, [](int n, const Transition& t, Vec& p, Vec& work, Vec&) {
    klib::prop_shift_rows(n, p, work, t.val, t.num, t.idx);
  });
}

// As the filter propagates: the positions of one site in six move.
void BM_prop_sixth_moved(benchmark::State& st) {
  time_propagation(
      st, [](int n, const Transition& t, Vec& p, Vec& work, Vec&) { klib::prop_shift_rows(n, p, work, t.val, t.num, t.idx); },
      6);
}

void BM_prop_moved_rows(benchmark::State& st) {
  time_propagation(st, [](int n, const Transition& t, Vec& p, Vec& work, Vec&) {
    klib::prop_moved_rows(n, p, work, t.val, t.num, t.idx);
  });
}

void BM_prop_full_product(benchmark::State& st) {
  time_propagation(st, [](int n, const Transition& t, Vec& p, Vec& work, Vec& rowwork) {
    klib::atwa_indx(n, n, t.val, p, work, rowwork, t.num, t.idx);
    std::copy(work.begin(), work.end(), p.begin());
  });
}

// The streaming limit of the propagation: one read-modify-write pass over
// the packed state of the same order.
void BM_stream_rmw(benchmark::State& st) {
  time_propagation(st, [](int, const Transition&, Vec& p, Vec&, Vec&) {
    double* d = p.data();
    const size_t len = p.size();
    for (size_t e = 0; e < len; ++e) d[e] = 0.5 * d[e] + 1e-3;
  });
}

#define KORD_BENCH_CASE(fn)                                                                               \
  BENCHMARK(fn)->Arg(1000)->Arg(3300)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions) \
      ->MinTime(0.2)
KORD_BENCH_CASE(BM_kal_sln_indx);
KORD_BENCH_CASE(BM_kal_sln_ind1);
KORD_BENCH_CASE(BM_same_work_update);
KORD_BENCH_CASE(BM_gather_g);
KORD_BENCH_CASE(BM_same_work_gather);
KORD_BENCH_CASE(BM_cholsk_job1);
KORD_BENCH_CASE(BM_dpotrf_dpotri);
KORD_BENCH_CASE(BM_prop_shift_rows);
KORD_BENCH_CASE(BM_prop_sixth_moved);
KORD_BENCH_CASE(BM_prop_moved_rows);
KORD_BENCH_CASE(BM_prop_full_product);
KORD_BENCH_CASE(BM_stream_rmw);
// The packed LAPACK inversion is unblocked and slow: fewer repetitions.
BENCHMARK(BM_dpptrf_dpptri)->Arg(1000)->Arg(3300)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  int threads = 1;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--blas_threads=", 15) == 0) threads = std::atoi(argv[i] + 15);
    else argv[kept++] = argv[i];
  }
  argc = kept;
  klib::blas_threads(threads);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (int n : {1000, 3300}) {
    check_same(n);
    check_same_gather(n);
    check_propagation(n, 1);
    check_propagation(n, 6);
  }
  kbench::MedianReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\nmedian time ratios, ours / reference (below 1: ours faster); BLAS threads: %s\n"
              "(wall-clock time; in brackets the time on the processor of the timing thread, which a\n"
              "loaded machine disturbs less when the BLAS runs on that one thread)\n",
              threads < 1 ? "all" : std::to_string(threads).c_str());
  auto ratio = [&](const std::string& ours, const std::string& ref, const std::string& label) {
    const double a = kbench::MedianReporter::median(rep.real, ours), b = kbench::MedianReporter::median(rep.real, ref);
    const double ac = kbench::MedianReporter::median(rep.cpu, ours), bc = kbench::MedianReporter::median(rep.cpu, ref);
    if (a <= 0.0 || b <= 0.0 || ac <= 0.0 || bc <= 0.0) return;
    std::printf("ratio %-40s %5.2f  (%8.2f ms / %8.2f ms)  [%5.2f]\n", label.c_str(), a / b, a, b, ac / bc);
  };
  for (const char* n : {"1000", "3300"}) {
    const std::string s = std::string("/") + n, s3 = s;
    ratio("BM_kal_sln_indx" + s, "BM_same_work_update" + s, std::string("kal_sln_indx / same-work, npar ") + n);
    ratio("BM_kal_sln_ind1" + s, "BM_same_work_update" + s, std::string("kal_sln_ind1 / same-work, npar ") + n);
    ratio("BM_gather_g" + s, "BM_same_work_gather" + s, std::string("gather of G / same-work, npar ") + n);
    ratio("BM_cholsk_job1" + s, "BM_dpotrf_dpotri" + s, std::string("cholsk job 1 / dpotrf+dpotri, n ") + n);
    ratio("BM_cholsk_job1" + s, "BM_dpptrf_dpptri" + s3, std::string("cholsk job 1 / dpptrf+dpptri, n ") + n);
    ratio("BM_prop_shift_rows" + s, "BM_prop_moved_rows" + s, std::string("propagation in place / moved rows, n ") + n);
    ratio("BM_prop_shift_rows" + s, "BM_prop_full_product" + s, std::string("propagation in place / full, n ") + n);
    ratio("BM_prop_shift_rows" + s, "BM_stream_rmw" + s, std::string("propagation / one pass over P, n ") + n);
    ratio("BM_prop_sixth_moved" + s, "BM_stream_rmw" + s, std::string("1/6 moved / one pass over P, n ") + n);
  }
  benchmark::Shutdown();
  return 0;
}
