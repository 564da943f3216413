#include "lib/median.hpp"

#include <algorithm>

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
  median = (n % 2 == 1) ? v[(n + 1) / 2 - 1] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

}  // namespace klib
