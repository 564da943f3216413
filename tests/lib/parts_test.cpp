// The library's parts runner: every part once, on workers numbered below the
// thread count, the same from one call to the next, and inline when called
// from inside a part.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <thread>
#include <vector>

#include "lib/blas.hpp"

namespace {

TEST(RunParts, EveryPartOnceOnWorkersBelowTheCount) {
  struct Case {
    std::size_t count;
    int threads;
  };
  const Case cases[] = {{0, 4}, {1, 4}, {5, 1}, {3, 8}, {64, 3}, {1000, 4}};
  for (const Case& c : cases)
    for (int call = 0; call < 20; ++call) {  // the helpers kept from call to call
      std::vector<std::atomic<int>> runs(c.count);
      std::vector<int> worker(c.count, -1);
      klib::blas::run_parts_on(c.count, c.threads, [&](std::size_t t, int w) {
        runs[t]++;
        worker[t] = w;
      });
      for (std::size_t t = 0; t < c.count; ++t) {
        ASSERT_EQ(runs[t].load(), 1) << c.count << " parts, threads " << c.threads << ", part " << t;
        const int limit = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(c.threads), c.count));
        ASSERT_GE(worker[t], 0);
        ASSERT_LT(worker[t], limit) << c.count << " parts, threads " << c.threads;
      }
    }
}

// A part that shares out parts of its own runs them on its own thread (as
// worker 0), and two workers never hold the same number at once.
TEST(RunParts, InsideAPartTheInnerPartsRunInline) {
  const int outer = 16, inner = 8;
  std::vector<std::atomic<int>> busy(4);
  std::atomic<int> clash{0}, done{0}, foreign{0};
  klib::blas::run_parts_on(outer, 4, [&](std::size_t, int w) {
    if (busy[static_cast<std::size_t>(w)]++ != 0) ++clash;
    const auto me = std::this_thread::get_id();
    klib::blas::run_parts_on(inner, 4, [&](std::size_t, int iw) {
      if (iw != 0 || std::this_thread::get_id() != me) ++foreign;
      ++done;
    });
    busy[static_cast<std::size_t>(w)]--;
  });
  EXPECT_EQ(done.load(), outer * inner);
  EXPECT_EQ(foreign.load(), 0);
  EXPECT_EQ(clash.load(), 0);
}

// An exception of any part, on a helper or on the calling thread, comes out
// of the call on the calling thread once the parts taken have ended; the
// runner serves the next call as before.
TEST(RunParts, APartsExceptionComesOutOnTheCallingThread) {
  for (const std::size_t failing : {std::size_t{0}, std::size_t{37}, std::size_t{63}}) {
    std::atomic<int> ran{0}, running{0};
    std::atomic<bool> overlap{false};
    EXPECT_THROW(klib::blas::run_parts_on(64, 4,
                                          [&](std::size_t t, int) {
                                            ++running;
                                            ++ran;
                                            if (t == failing) {
                                              --running;
                                              throw std::bad_alloc();
                                            }
                                            --running;
                                          }),
                 std::bad_alloc)
        << "part " << failing;
    if (running.load() != 0) overlap = true;
    EXPECT_FALSE(overlap.load()) << "a part still ran after the call ended";
    EXPECT_GE(ran.load(), 1);
  }
  std::atomic<int> after{0};
  klib::blas::run_parts_on(64, 4, [&](std::size_t, int) { ++after; });
  EXPECT_EQ(after.load(), 64);
}

}  // namespace
