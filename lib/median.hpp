#pragma once
// Median of a vector of doubles.
#include <span>

namespace klib {

// n = 1: v(1); n = 2: the mean of both; otherwise v is sorted ascending in place
// and the middle value (odd n) or the mean of the two middle values (even n) is
// returned in median. n below 1 leaves median unchanged.
void get_median(int n, std::span<double> v, double& median);

}  // namespace klib
