#pragma once
// lomber: turns a coordinate quasi-observation file (type 33, X, Y, Z) into a
// baseline quasi-observation file: from one reference site to every other
// site, as lengths (type 36) or as vectors (type 37), with the covariance of
// the baselines.
#include <span>
#include <string>
#include <vector>

namespace lomber {

inline constexpr int max_sites = 1000;

struct Baselines {
  std::vector<double> values;  // lengths (option 1) or dx, dy, dz (option 2)
  std::vector<int> site;       // record of each baseline (from 0)
  std::vector<double> cov;     // packed lower triangle by rows
  int rows = 0;
};

// Baselines from record `ref` (from 0) to every other record in order, with
// xyz three values a record and `cov` the packed covariance of all 3m
// coordinates.
Baselines make_baselines(int option, std::span<const double> xyz, int ref, std::span<const double> cov);

// The whole run: argv[1] input, argv[2] output, argv[3] option, argv[4]
// reference site.
void run(std::span<char* const> argv);

}  // namespace lomber
