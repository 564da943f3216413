#pragma once
// Cholesky decomposition, solution and inversion of a packed symmetric matrix
// in place, and scaling of a packed matrix to a unit diagonal.
// Packed storage as in lib/matrix.hpp (upper triangle by columns).
#include <span>

namespace klib {

// Matrix status codes.
inline constexpr int kMatrixOk = 0;
inline constexpr int kJobOutOfRange = 129;    // cholsk: ijob not 1..4
inline constexpr int kNotPositiveDefinite = 130;
inline constexpr int kScaleOk = 1;            // nrmscl_id success

// Smallest reduced pivot cholsk accepts (it must be greater).
inline constexpr double kPivotMin = 2.5e-24;

// Decomposes a = T'T (T upper triangular, each diagonal element stored as
// its reciprocal 1/T(i,i)) in place and then:
//   ijob 1: inverts: a becomes the packed inverse; b is not used.
//   ijob 2: solves a x = b: b becomes x, a holds the factor.
//   ijob 3: solves, then inverts.
//   ijob 4: decomposes only, without any message on failure.
// ierr: 0 on success; 129 for ijob outside 1..4 (nothing computed);
// 130 when a reduced pivot is not greater than 2.5e-24 (or not a number):
// the matrix is then left partly decomposed. Messages go to standard output;
// the caller decides whether to stop. b may be empty for ijob 1 and 4.
// From order 64 on, the inverse of ijob 1 and 3 is formed on one dense n x n
// copy with OpenBLAS (lib/blas.hpp); when a pivot fails there, the packed
// routine runs on the untouched matrix and reports as above.
void cholsk(std::span<double> a, std::span<double> b, int ijob, int n, int& ierr);

// Scales the packed matrix nm to N(i,j) s(i) s(j), and b(i) to s(i) b(i)
// when ib is 1. mode other than 2 first forms s(i) = 1/sqrt(N(i,i)); mode 2
// uses the s already held (to scale back an inverse of a scaled matrix).
// ierr: 1 on success; 130 when a diagonal element is not greater than 1e-20
// (message on standard output; N and b unchanged).
void nrmscl_id(std::span<double> nm, std::span<double> b, std::span<double> s, int n, int mode, int ib, int& ierr);

// Whether the packed normal matrix nm of order n determines every unknown:
// scaled to a unit diagonal, its inverse has no diagonal element above
// max_inflation (nor a zero or non-finite diagonal, nor a failed pivot). A
// rank lost only to rounding (a rotation about the line through two sites)
// passes the absolute pivot test of cholsk with inflations near 1e15 and more.
inline constexpr double kMaxInflation = 1.0e12;
bool well_posed(std::span<const double> nm, int n, double max_inflation = kMaxInflation);

}  // namespace klib
