#pragma once
// holmvik: checks the covariance matrices of the quasi-observation files of
// an input list through their eigenvalues, adding a growing term to the
// diagonal when the smallest eigenvalue is not clearly positive.
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "lib/record.hpp"

namespace holmvik {

inline constexpr int kMaxOrder = 3000;   // covariance order
inline constexpr int kMaxUnused = 3000;  // unused-site names
inline constexpr int kMaxNames = 100000000;  // site and extra name lines of a file (a count, not a table)

// Order of the covariance a quasi-observation block of type t with m entries
// and p extra entries holds (the rows the file carries): 3m for 31, 34 and 37,
// p + 3m for 33, p + 6m for 35; -1 for a type whose covariance is not read.
int cov_order(int type, int m, int p);

// Covariance rows of one site, which an unused site leaves out: X, Y, Z, and
// for type 35 also VX, VY, VZ.
int rows_per_site(int type);

// Reads the entry lines, the extra lines and the covariance rows of a block
// whose type line was just read. `cov` (packed lower triangle by rows, order
// cov_order) is cleared first; the end of the file inside the covariance ends
// the reading with the rows read so far; a row that cannot be read stops with
// " data format error in: " and the row number. Returns the rows read.
int read_cov(klib::RecordReader& rr, int type, int m, std::vector<double>& cov, int p);

// Largest and smallest of values(1..n) (mode 0) or of the packed n x n
// matrix (mode 1), compared by absolute value when `absolute` is 1; the
// positions (from 1) of the first of equal values.
void get_mxmi(int n, std::span<const double> values, double& vmax, double& vmin, int mode, int& imax,
              int absolute, int& imin);

// Euclidean norm of n entries of x at stride incx, entries below 1e-20 in
// absolute value left out of the sum.
double dnorm(int n, std::span<const double> x, int incx);

// Eigenvalues of the packed symmetric matrix a (order k, upper triangle by
// columns) through the tridiagonal reduction and the positive definite
// tridiagonal solver, messages on `out` (standard output). `a` is destroyed.
// When the tridiagonal solver fails, the eigenvalues are those of the saved
// tridiagonal matrix.
std::vector<double> eigenvalues(std::vector<double>& a, int k, std::ostream& out);

// Keeps the rows and columns of the packed matrix whose mark is 0; returns
// the new order.
int compact(std::vector<double>& a, int k, std::span<const int> marks);

struct Settings {
  int option = 1;                    // 1: extremes; 2: also every eigenvalue
  std::vector<std::string> unused;   // 8-character site names
};

// Checks one quasi-observation file; report lines to `report`.
void check_file(const std::string& name, const std::string& shown_name, const Settings& s,
                std::ostream& report, std::ostream& out);

void run_holmvik(std::span<char* const> argv);

}  // namespace holmvik
