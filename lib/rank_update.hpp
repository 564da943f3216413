#pragma once
// The covariance update of the Kalman routines: P <- P - W W' on the upper
// triangle of a packed P, for W given by its rows that are not all zero.
#include <cstddef>
#include <functional>
#include <span>

namespace klib::detail {

// How the product is formed.
enum class RankKernel {
  automatic,   // own kernel where the processor has 512-bit vectors, else blas_tiles
  blas_tiles,  // OpenBLAS dgemm/dsyrk on tiles, each subtracted from the packed columns
  own_kernel,  // register tiles of 24 x 8 with 512-bit vectors, straight into the packed
               // columns, on as many threads as the BLAS is given
};

// True when the processor can run RankKernel::own_kernel.
bool own_kernel_available();

// Values of scratch that subtract_wwt can use for nl live rows (a caller
// that allocates them together with its own arrays saves an allocation),
// for the thread count in force (the panels of a row group of W on one
// thread, of all of W's rows on several).
std::size_t rank_scratch_size(int nl, int nobs);

// P(live(a), live(b)) -= (W W')(a, b) for a <= b (positions counted from 0,
// live increasing). W is live.size() x nobs by rows; P packed upper.
// scratch: rank_scratch_size values, or empty (then allocated here).
// beside: other work that touches neither P nor W, run once: on several
// threads on one of them while the others form the product, otherwise first.
void subtract_wwt(double* p, std::span<const int> live, int nobs, const double* w,
                  RankKernel kernel = RankKernel::automatic, std::span<double> scratch = {},
                  const std::function<void()>& beside = {});

}  // namespace klib::detail
