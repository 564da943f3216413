#pragma once
// The dense kernels of the packed-matrix routines, on OpenBLAS.
//
// The library hands its large dense blocks (the covariance update of the
// Kalman routines, the Cholesky decomposition and inversion) to the BLAS and
// LAPACK routines of OpenBLAS. Matrices here are dense by columns with a
// leading dimension (the Fortran convention); only the upper triangle of a
// symmetric or triangular matrix is used.
//
// Threads: a batch program is run one per core, so the library asks
// OpenBLAS for one thread, unless the environment sets OPENBLAS_NUM_THREADS
// or KORD_THREADS, or the program called blas_threads(). The count chosen
// applies to OpenBLAS and to the library's own kernels, which share out
// their parts on helper threads kept from one call to the next. Inside the filter's steps OpenBLAS is held to one thread
// (SerialBlas) and the steps split their BLAS calls among the library's
// threads, so that the two pools never wait on each other.
#include <cstddef>
#include <functional>

extern "C" {
void openblas_set_num_threads(int);
int openblas_get_num_threads(void);
void dgemm_(const char*, const char*, const int*, const int*, const int*, const double*, const double*, const int*,
            const double*, const int*, const double*, double*, const int*, std::size_t, std::size_t);
void dsyrk_(const char*, const char*, const int*, const int*, const double*, const double*, const int*,
            const double*, double*, const int*, std::size_t, std::size_t);
void dtrsm_(const char*, const char*, const char*, const char*, const int*, const int*, const double*,
            const double*, const int*, double*, const int*, std::size_t, std::size_t, std::size_t, std::size_t);
void dtrmm_(const char*, const char*, const char*, const char*, const int*, const int*, const double*,
            const double*, const int*, double*, const int*, std::size_t, std::size_t, std::size_t, std::size_t);
void dgemv_(const char*, const int*, const int*, const double*, const double*, const int*, const double*,
            const int*, const double*, double*, const int*, std::size_t);
void dpotrf_(const char*, const int*, double*, const int*, int*, std::size_t);
void dlauum_(const char*, const int*, double*, const int*, int*, std::size_t);
void dgetrf_(const int*, const int*, double*, const int*, int*, int*);
void dgetri_(const int*, double*, const int*, const int*, double*, const int*, int*);
}

namespace klib {

// Number of threads for the library's dense kernels from then on (OpenBLAS's
// and the covariance update's own, lib/rank_update.hpp); n < 1: all cores.
void blas_threads(int n);

namespace blas {

// One thread unless the environment or blas_threads() chose otherwise;
// called before the library's dense kernels. The environment chooses with
// KORD_THREADS (a count, 0 for all cores; it applies to OpenBLAS and to the
// library's own kernels) or with OPENBLAS_NUM_THREADS.
void default_threads();

// Threads the library's own kernels use (OpenBLAS's count, after
// default_threads()).
int threads();

// part(0) .. part(count - 1) on up to `threads` threads (the calling one
// among them), handed out in order; returns when all are done. The parts
// must write disjoint data. Called from inside a part, the parts run on the
// calling thread. An exception of a part (a stop, no memory) is thrown again
// on the calling thread once every part taken has ended; on helpers the other
// parts still run.
void run_parts(std::size_t count, int threads, const std::function<void(std::size_t)>& part);

// The same, part(t, worker) told the worker (0 .. threads - 1) that runs it,
// so that each worker can keep its own scratch.
void run_parts_on(std::size_t count, int threads, const std::function<void(std::size_t, int)>& part);

// While it lives, OpenBLAS runs each call on the calling thread (the
// library's thread count stays as it was); the count is put back after.
class SerialBlas {
 public:
  SerialBlas();
  ~SerialBlas();
  SerialBlas(const SerialBlas&) = delete;
  SerialBlas& operator=(const SerialBlas&) = delete;

 private:
  int saved_;
};

// a (n x n, leading dimension lda) = T'T with T upper triangular, T in the
// upper triangle. Returns 0, or the 1-based column whose reduced pivot was
// not greater than min_pivot (the factor is then not usable).
int potrf_upper(double* a, int n, int lda, double min_pivot);

// The upper triangular T (n x n) replaced by T^-1 in place.
void trtri_upper(double* a, int n, int lda);

// a = T'T as potrf_upper, replaced by U = T^-1 (upper triangle); returns as
// potrf_upper (on failure a holds nothing usable).
int inverse_factor_upper(double* a, int n, int lda, double min_pivot);

// The upper triangular U (n x n) replaced by the upper triangle of U U'.
void lauum_upper(double* a, int n, int lda);

// Packed upper triangle (n) to the upper triangle of a dense n x n matrix
// by columns, and back.
void unpack_upper(const double* packed, int n, double* full);
void pack_upper(const double* full, int n, double* packed);

}  // namespace blas
}  // namespace klib
