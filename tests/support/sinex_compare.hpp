#pragma once
// Comparing SINEX files written by the suite with stored ones, in a way that
// holds with any BLAS kernel and optimiser.
#include <string>

#include "tests/support/program_run.hpp"

namespace testsupport {

// Compares two SINEX texts line by line. A covariance element of a
// SOLUTION/MATRIX_... COVA block is compared against the scale of its matrix:
// |actual - expected| <= rel * sqrt(C(i,i) C(j,j)), the diagonal taken from
// the expected text, so that rounding noise (an element of 1e-53 beside
// variances of 1e-5) does not count while a wrong element does; the row and
// column labels and the number of elements of each line must agree. Every
// other line must be the same text (numbers within `lines` when given).
// Empty when the texts agree, otherwise the first difference described.
std::string sinex_difference(const std::string& expected, const std::string& actual, double rel,
                             const NumberTolerance& lines = {0.0, 0.0});

}  // namespace testsupport

// EXPECT that the SINEX text `actual` equals `expected`, covariance elements
// within rel of their matrix's scale, showing the first difference.
#define EXPECT_SAME_SINEX(expected, actual, rel)                                   \
  do {                                                                             \
    std::string kord_diff_ = ::testsupport::sinex_difference((expected), (actual), (rel)); \
    EXPECT_TRUE(kord_diff_.empty()) << kord_diff_;                                 \
  } while (0)
