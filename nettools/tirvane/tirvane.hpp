#pragma once
// tirvane: fits a weighted polynomial in time, developed about the middle of
// the series, to a series of one quantity (a baseline length or a component
// of it, with its sigma) and writes the scatter about the fit, the
// coefficients and the points.
#include <span>

namespace tirvane {

inline constexpr int max_lines = 10000;  // lines read (and points kept)
inline constexpr int max_coefficients = 30;

// In-place inversion of a symmetric positive definite m x m matrix in packed
// storage (lower triangle by rows, element (r, c), c <= r, at r(r-1)/2 + c
// from 1). work holds m values. Returns 1, or -1 when a pivot is not above
// 1e-15 (a is then left part-way).
int gj(std::span<double> a, std::span<double> work, int m);

// Weighted least-squares polynomial of degree `order` in x - xmid. On return
// with key >= 0, w[0..order] hold the coefficients (the weights are lost);
// key 1 to 3 also give yfit and rms = sqrt(sum res^2 / (n - 1)), key 2 and 3
// the residuals. key becomes -key when the normal matrix cannot be inverted.
// x is restored before every return. An order above 29 or a key outside 0 to
// 3 stops the run.
void polyft(int n, std::span<const double> y, std::span<double> x, double xmid, std::span<double> w, int order,
            std::span<double> yfit, std::span<double> res, double& rms, int& key);

// The whole run: argv[1] input, argv[2] output, argv[3] order, argv[4]
// value field, argv[5] sigma field.
void run(std::span<char* const> argv);

}  // namespace tirvane
