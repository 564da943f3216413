#pragma once
// Small vector type for the hot loops of the packed-matrix kernels: four
// doubles, built from whatever vector registers the target has. Loads and
// stores are unaligned.
#include <cstring>

// Every function using the vector type is inlined into its caller within one
// source file, so the type never crosses a call boundary between objects and
// the warning about its calling convention does not apply (it stays off for
// the sources that include this header).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace klib::simd {

using vd = double __attribute__((vector_size(32)));
inline constexpr int kWidth = 4;

[[gnu::always_inline]] inline vd load(const double* p) {
  vd v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void store(double* p, vd v) { std::memcpy(p, &v, sizeof v); }

[[gnu::always_inline]] inline vd splat(double x) { return vd{x, x, x, x}; }

[[gnu::always_inline]] inline double hsum(vd v) { return (v[0] + v[1]) + (v[2] + v[3]); }

}  // namespace klib::simd
