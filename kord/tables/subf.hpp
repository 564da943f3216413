#pragma once
// Sub-file lines of the input list. A program-wide table of kord (kord/tables.hpp).
#include <string>
#include <vector>

#include "kord/tables/capacity.hpp"

namespace kord {

// subf: the sub-file lines of the input list and the epochs of the first and
// last sub-file in processing order.
struct Subf {
  double t_last = 0.0;
  double t_first = 0.0;
  std::vector<std::string> line;   // at most 5000 lines, each as the list holds it
  std::vector<long> line_no;       // the input-list line number of each
  int n = 0;
};

}  // namespace kord
