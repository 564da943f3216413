// Timings of the measurement update and of the packed inversion against
// dense references written with OpenBLAS/LAPACK, single thread.
//
// Update case: a state of npar parameters with a full covariance, one block
// of 300 observations on 100 random sites (3 rows per site, 3 non-zero
// coefficients per row on the site's three parameters), diagonal R. The
// dense reference forms G = P A', S = A G + R, the Cholesky factor of S, the
// chi-square, x + G S^-1 r and P - G S^-1 G' (dgemm, dpotrf, dpotrs, dtrsm,
// dsyrk on full matrices).
// Inversion case: cholsk job 1 against dpptrf + dpptri (same packed storage).
// At the end the ratios (ours / reference) are printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lib/cholesky.hpp"
#include "lib/kalman.hpp"
#include "lib/matrix.hpp"

extern "C" {
void openblas_set_num_threads(int);
void dgemm_(const char*, const char*, const int*, const int*, const int*, const double*, const double*, const int*,
            const double*, const int*, const double*, double*, const int*, size_t, size_t);
void dgemv_(const char*, const int*, const int*, const double*, const double*, const int*, const double*,
            const int*, const double*, double*, const int*, size_t);
void dsyrk_(const char*, const char*, const int*, const int*, const double*, const double*, const int*,
            const double*, double*, const int*, size_t, size_t);
void dtrsm_(const char*, const char*, const char*, const char*, const int*, const int*, const double*,
            const double*, const int*, double*, const int*, size_t, size_t, size_t, size_t);
void dpotrf_(const char*, const int*, double*, const int*, int*, size_t);
void dpotrs_(const char*, const int*, const int*, const double*, const int*, double*, const int*, int*, size_t);
void dpptrf_(const char*, const int*, double*, int*, size_t);
void dpptri_(const char*, const int*, double*, int*, size_t);
}

namespace {

using Vec = std::vector<double>;

constexpr int kObs = 300;
constexpr int kSites = 100;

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

struct Problem {
  int npar = 0;
  Vec p;       // packed covariance
  Vec pfull;   // the same, full column-major
  Vec x, y, r;
  std::vector<int> num, idx;
  Vec val;
  Vec adense;  // kObs x npar column-major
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
    for (int i = 0; i < npar; ++i) pb.pfull[static_cast<size_t>(j) * npar + i] = pb.p[klib::packed_index_sym(i + 1, j + 1)];
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  pb.x.resize(npar);
  for (auto& e : pb.x) e = u(rng);
  std::vector<int> sites(npar / 3);
  for (size_t s = 0; s < sites.size(); ++s) sites[s] = static_cast<int>(s);
  std::shuffle(sites.begin(), sites.end(), rng);
  sites.resize(kSites);
  pb.adense.assign(static_cast<size_t>(kObs) * npar, 0.0);
  int row = 0;
  for (int s : sites)
    for (int c = 0; c < 3; ++c, ++row) {
      pb.num.push_back(3);
      for (int t = 0; t < 3; ++t) {
        const int col = 3 * s + t + 1;
        const double v = (t == c ? 1.0 : 0.0) + 0.3 * u(rng);
        pb.idx.push_back(col);
        pb.val.push_back(v);
        pb.adense[static_cast<size_t>(col - 1) * kObs + row] += v;
      }
      pb.y.push_back(u(rng));
      pb.r.push_back(0.01 + 0.001 * row);
    }
  return pb;
}

// The arrays of one packed update: state, covariance and observations (reset
// from the problem before each timed run), work arrays and the chi-square.
struct UpdateArrays {
  Vec p, x, y, s, work, g;
  double chi = 0.0;
};

// Times `update` on the update problem of range(0) parameters.
template <class Update>
void time_update(benchmark::State& st, Update update) {
  const Problem& pb = problem(static_cast<int>(st.range(0)));
  const int np = pb.npar;
  UpdateArrays u;
  u.s.resize(klib::packed_size(kObs));
  u.work.resize(std::max(np, kObs));
  u.g.resize(static_cast<size_t>(np) * kObs);
  for (auto _ : st) {
    st.PauseTiming();
    u.p = pb.p;
    u.x = pb.x;
    u.y = pb.y;
    u.chi = 0.0;
    st.ResumeTiming();
    update(pb, u);
    benchmark::DoNotOptimize(u.chi);
  }
}

void BM_kal_sln_indx(benchmark::State& st) {
  Vec k(static_cast<size_t>(st.range(0)) * kObs);
  time_update(st, [&](const Problem& pb, UpdateArrays& u) {
    klib::kal_sln_indx(kObs, pb.npar, pb.val, u.x, u.y, pb.r, u.p, u.s, u.work, u.g, k, u.chi, 0, pb.num, pb.idx);
  });
}

void BM_kal_sln_ind1(benchmark::State& st) {
  time_update(st, [](const Problem& pb, UpdateArrays& u) {
    klib::kal_sln_ind1(kObs, pb.npar, pb.val, u.x, u.y, pb.r, u.p, u.s, u.work, u.g, u.chi, 0, pb.num, pb.idx);
  });
}

void BM_dense_update(benchmark::State& st) {
  const Problem& pb = problem(static_cast<int>(st.range(0)));
  const int np = pb.npar, no = kObs, one = 1, info0 = 0;
  (void)info0;
  const double d1 = 1.0, d0 = 0.0, dm1 = -1.0;
  Vec p, x, r, g(static_cast<size_t>(np) * no), s(static_cast<size_t>(no) * no), z(no);
  for (auto _ : st) {
    st.PauseTiming();
    p = pb.pfull;
    x = pb.x;
    r = pb.y;
    st.ResumeTiming();
    // r = y - A x
    dgemv_("N", &no, &np, &dm1, pb.adense.data(), &no, x.data(), &one, &d1, r.data(), &one, 1);
    // G = P A'
    dgemm_("N", "T", &np, &no, &np, &d1, p.data(), &np, pb.adense.data(), &no, &d0, g.data(), &np, 1, 1);
    // S = A G + R
    dgemm_("N", "N", &no, &no, &np, &d1, pb.adense.data(), &no, g.data(), &np, &d0, s.data(), &no, 1, 1);
    for (int i = 0; i < no; ++i) s[static_cast<size_t>(i) * no + i] += pb.r[i];
    int info = 0;
    dpotrf_("L", &no, s.data(), &no, &info, 1);
    // chi = r' S^-1 r, x += G S^-1 r
    z = r;
    dpotrs_("L", &no, &one, s.data(), &no, z.data(), &no, &info, 1);
    double chi = 0.0;
    for (int i = 0; i < no; ++i) chi += r[i] * z[i];
    dgemv_("N", &np, &no, &d1, g.data(), &np, z.data(), &one, &d1, x.data(), &one, 1);
    // P -= (G L^-T)(G L^-T)'
    dtrsm_("R", "L", "T", "N", &np, &no, &d1, s.data(), &no, g.data(), &np, 1, 1, 1, 1);
    dsyrk_("U", "N", &np, &no, &dm1, g.data(), &np, &d1, p.data(), &np, 1, 1);
    benchmark::DoNotOptimize(chi);
    benchmark::DoNotOptimize(p.data());
  }
}

// Times `invert` on a fresh copy of a packed covariance of order range(0).
template <class Invert>
void time_inversion(benchmark::State& st, Invert invert) {
  const int n = static_cast<int>(st.range(0));
  const Vec a0 = make_packed_spd(n, 3);
  Vec a;
  for (auto _ : st) {
    st.PauseTiming();
    a = a0;
    st.ResumeTiming();
    invert(n, a);
    benchmark::DoNotOptimize(a.data());
  }
}

void BM_cholsk_job1(benchmark::State& st) {
  time_inversion(st, [](int n, Vec& a) {
    int ierr = 0;
    klib::cholsk(a, {}, 1, n, ierr);
  });
}

void BM_dpptrf_dpptri(benchmark::State& st) {
  time_inversion(st, [](int n, Vec& a) {
    int info = 0;
    dpptrf_("U", &n, a.data(), &info, 1);
    dpptri_("U", &n, a.data(), &info, 1);
  });
}

BENCHMARK(BM_kal_sln_indx)->Arg(1000)->Arg(3300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_kal_sln_ind1)->Arg(1000)->Arg(3300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_dense_update)->Arg(1000)->Arg(3300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cholsk_job1)->Arg(1000)->Arg(3300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_dpptrf_dpptri)->Arg(1000)->Arg(3300)->Unit(benchmark::kMillisecond)->UseRealTime();

// Console output as usual, keeping each run's time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  openblas_set_num_threads(1);
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  auto ratio = [&](const std::string& ours, const std::string& ref, const char* label) {
    auto a = rep.times.find(ours), b = rep.times.find(ref);
    if (a == rep.times.end() || b == rep.times.end() || b->second <= 0.0) return;
    std::printf("ratio %-34s %6.2f\n", label, a->second / b->second);
  };
  for (const char* n : {"1000", "3300"}) {
    const std::string s = std::string("/") + n + "/real_time";
    ratio("BM_kal_sln_indx" + s, "BM_dense_update" + s, (std::string("kal_sln_indx / dense, npar ") + n).c_str());
    ratio("BM_kal_sln_ind1" + s, "BM_dense_update" + s, (std::string("kal_sln_ind1 / dense, npar ") + n).c_str());
    ratio("BM_cholsk_job1" + s, "BM_dpptrf_dpptri" + s, (std::string("cholsk job 1 / dpptrf+dpptri, n ") + n).c_str());
  }
  benchmark::Shutdown();
  return 0;
}
