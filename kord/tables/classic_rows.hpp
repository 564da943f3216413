#pragma once
// Measurement rows of the classic records of a block. A program-wide table of kord (kord/tables.hpp).
#include <vector>

#include "kord/tables/capacity.hpp"

namespace kord {

// Measurement rows of the classic records (types 21-30) of one block. Each
// accepted record gives three rows, in the state's numbering:
//   nrow            rows held (3 per record)
//   count[r]        entries of row r
//   col, coef       entries of the rows, row after row (col: state index)
//   omc[r]          o - c of row r against the apriori values (m or m/yr)
//   cov             per record its 3 x 3 observation covariance, packed
//                   ((1,1), (1,2), (2,2), (1,3), (2,3), (3,3)), 6 values
// Parameters that the pass does not estimate are held at their apriori values,
// which the o - c already contains; they get no entry. The filter consumes the
// rows of a record together, as one three-row measurement update with the
// record's covariance.
struct ClassicRows {
  int nrow = 0;
  std::vector<int> count;
  std::vector<int> col;
  std::vector<double> coef;
  std::vector<double> omc;
  std::vector<double> cov;
  void clear() {
    nrow = 0;
    count.clear();
    col.clear();
    coef.clear();
    omc.clear();
    cov.clear();
  }
};

}  // namespace kord
