#pragma once
// cobrind: merges stacov files by groups. The files of a group are combined
// by adding their information (inverse covariance) in the space of the
// group's sites; each group's solution is written as a stacov file (mode 1)
// or as a quasi-observation file of type 33 (any other mode).
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "lib/record.hpp"
#include "lib/stacov.hpp"

namespace cobrind {

inline constexpr int kMaxSites = 1500;
inline constexpr int kMaxMerged = 4500;
inline constexpr int kMaxFileParams = 3000;

// One group being merged.
struct Group {
  std::vector<std::string> sites;  // 8-character names: code + "_GPS"
  std::vector<int> counts;         // files that carried each merged parameter
  std::vector<double> nm;          // normal matrix, packed, order 3 x sites
  std::vector<double> b;           // right-hand side
  klib::StacovDate date;           // of the last file read
  void clear();
  int order() const { return 3 * static_cast<int>(sites.size()); }
};

// One stacov file as read.
struct FileTable {
  std::vector<double> value, sigma;
  std::vector<double> w;      // packed covariance, then its inverse
  std::vector<int> index;     // merged parameter number of each line
};

// Reads one stacov file into `f` and the group's site table; returns false
// when the file contributes nothing (its end at once, or an unreadable head,
// after "700 error in reading file: " on `out`).
bool rd_pps_dat(klib::RecordReader& rr, FileTable& f, Group& g, std::ostream& out);

// N(index(i), index(j)) += W(i, j) for j <= i and b(index(i)) += (W x)(i)
// (mode 2), or -= (mode 1); other modes change nothing. Indices from 1.
void latwa_indx2(int nn, int m, std::span<const double> w, std::span<double> nm, std::span<double> work,
                 std::span<const double> x, std::span<double> b, std::span<const int> index, int mode);

// The merged group (nm holds its covariance, b its solution) as a stacov file.
void out_stacov(std::ostream& os, const Group& g);
// The merged group as a quasi-observation file of type 33.
void output(std::ostream& os, const Group& g);

void run_cobrind(std::span<char* const> argv);

}  // namespace cobrind
