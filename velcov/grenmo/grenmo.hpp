#pragma once
// grenmo: stacks single-site point-position files (stacov form) into type-33
// quasi-observation files, one per group of consecutive files whose names
// share a key, with a network rotation (mode 1) or translation (mode 2) term
// added to the block-diagonal covariance.
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "lib/record.hpp"
#include "lib/stacov.hpp"

namespace grenmo {

inline constexpr int kMaxSites = 1100;
inline constexpr int kMaxValues = 3300;
inline constexpr int kMaxFileParams = 3300;
inline constexpr double kMasPerRadian = 206264806.24709636;

struct Group {
  std::vector<std::string> sites;  // code + "_GPS"
  std::vector<double> x;           // stacked values
  std::vector<double> c;           // packed covariance of order x.size()
  klib::StacovDate date;
  void clear();
};

// Reads one point-position file and stacks it onto the group. Returns false
// when the file contributes nothing (its end at once, an unreadable head
// after "700 error in reading file: ", or its end inside the parameter
// lines). A file that is not the X, Y, Z of one site stops the run.
bool rd_pps_dat(klib::RecordReader& rr, Group& g, std::ostream& out);

// Adds the network term of size w = 1/sigma^2 (translation in mode 2,
// rotation otherwise) to the group's covariance and writes the group as a
// quasi-observation file of type 33.
void output(std::ostream& os, Group& g, float w, int mode);

// sigma as given on the command line: 1e-6 when at most 1e-6 or above 10.
float settle_sigma(float sigma);

void run_grenmo(std::span<char* const> argv);

}  // namespace grenmo
