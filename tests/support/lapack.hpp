#pragma once
// LAPACK and BLAS routines (OpenBLAS) that the tests and the benchmark call
// for reference values, declared once. Matrices by columns; the trailing
// arguments are the lengths of the character arguments.
#include <cstddef>

extern "C" {
void openblas_set_num_threads(int);
void dpotrf_(const char*, const int*, double*, const int*, int*, std::size_t);
void dpotri_(const char*, const int*, double*, const int*, int*, std::size_t);
void dpotrs_(const char*, const int*, const int*, const double*, const int*, double*, const int*, int*,
             std::size_t);
void dpptrf_(const char*, const int*, double*, int*, std::size_t);
void dpptrs_(const char*, const int*, const int*, const double*, double*, const int*, int*, std::size_t);
void dpptri_(const char*, const int*, double*, int*, std::size_t);
void dgemv_(const char*, const int*, const int*, const double*, const double*, const int*, const double*,
            const int*, const double*, double*, const int*, std::size_t);
void dgemm_(const char*, const char*, const int*, const int*, const int*, const double*, const double*, const int*,
            const double*, const int*, const double*, double*, const int*, std::size_t, std::size_t);
void dsyrk_(const char*, const char*, const int*, const int*, const double*, const double*, const int*,
            const double*, double*, const int*, std::size_t, std::size_t);
void dtrsm_(const char*, const char*, const char*, const char*, const int*, const int*, const double*,
            const double*, const int*, double*, const int*, std::size_t, std::size_t, std::size_t, std::size_t);
}
