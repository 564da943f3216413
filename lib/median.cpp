#include "lib/median.hpp"

#include <algorithm>

#include "lib/index.hpp"

namespace klib {

void get_median(int n, std::span<double> v, double& median) {
  if (n < 1) return;
  if (n == 1) {
    median = v[0];
    return;
  }
  if (n == 2) {
    median = (v[0] + v[1]) / 2.0;
    return;
  }
  std::sort(v.begin(), v.begin() + n);
  // Middle value (odd n) or mean of the two middle values, counted from 1.
  median = (n % 2 == 1) ? at1(v, (n + 1) / 2) : (at1(v, n / 2) + at1(v, n / 2 + 1)) / 2.0;
}

}  // namespace klib
