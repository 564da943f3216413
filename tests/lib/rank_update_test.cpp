#include "lib/rank_update.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lib/blas.hpp"
#include "lib/matrix.hpp"

namespace {

using klib::detail::RankKernel;
using Vec = std::vector<double>;

// P - W W' on the live rows and columns, element by element, against both
// kernels, for sizes on both sides of their blocks (register tiles of 24 x 8
// and row groups of 384; OpenBLAS tiles of 384 columns and 1024 rows), with
// every parameter live and with gaps (non-contiguous live rows), on one
// thread, on three and on eight (small products then go out in parts of a
// few tiles). The own kernel gives the same bits on every thread count, and
// the work given beside the product runs once.
TEST(RankUpdate, BothKernelsAgainstTheElementwiseProduct) {
  struct Case {
    int npar, nobs;
    bool gaps;
  };
  const Case cases[] = {{1, 1, false},   {7, 3, false},   {8, 2, true},     {9, 5, false},   {23, 4, true},
                        {24, 6, false},  {25, 7, true},   {383, 3, false},  {385, 4, true},  {400, 2, false},
                        {1030, 3, false}, {1100, 2, true}};
  std::mt19937 rng(41);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const auto& cs : cases) {
    std::vector<int> live;
    for (int i = 0; i < cs.npar; ++i)
      if (!cs.gaps || (i % 7 != 3 && i % 11 != 5)) live.push_back(i);
    const int nl = static_cast<int>(live.size());
    Vec w(static_cast<size_t>(nl) * cs.nobs);
    for (auto& v : w) v = u(rng);
    Vec p0(klib::packed_size(cs.npar));
    for (auto& v : p0) v = u(rng);
    Vec want = p0;
    for (int b = 0; b < nl; ++b)
      for (int a = 0; a <= b; ++a) {
        double s = 0.0;
        for (int l = 0; l < cs.nobs; ++l) s += w[static_cast<size_t>(a) * cs.nobs + l] * w[static_cast<size_t>(b) * cs.nobs + l];
        want[klib::packed_index(live[a] + 1, live[b] + 1)] -= s;
      }
    Vec own_one;
    for (RankKernel kernel : {RankKernel::blas_tiles, RankKernel::own_kernel, RankKernel::automatic})
      for (int threads : {1, 3, 8}) {
        if (kernel == RankKernel::own_kernel && !klib::detail::own_kernel_available()) continue;
        if (threads > 1 && kernel == RankKernel::automatic) continue;
        klib::blas_threads(threads);
        Vec p = p0;
        int beside = 0;
        klib::detail::subtract_wwt(p.data(), live, cs.nobs, w.data(), kernel, {}, [&] { ++beside; });
        klib::blas_threads(1);
        EXPECT_EQ(beside, 1);
        if (kernel == RankKernel::own_kernel) {
          if (threads == 1) own_one = p;
          else EXPECT_EQ(p, own_one) << "npar " << cs.npar << " threads " << threads;
        }
        const std::string tag = "npar " + std::to_string(cs.npar) + " kernel " +
                                std::to_string(static_cast<int>(kernel)) + " threads " + std::to_string(threads);
        int bad = 0;
        for (size_t t = 0; t < p.size(); ++t) bad += !(std::fabs(p[t] - want[t]) <= 1e-12 * (1.0 + std::fabs(want[t])));
        EXPECT_EQ(bad, 0) << tag;
      }
  }
}

}  // namespace
