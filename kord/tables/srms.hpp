#pragma once
// Statistics of the solution. A program-wide table of kord (kord/tables.hpp).

#include "kord/tables/capacity.hpp"

namespace kord {

struct Srms {
  double chi2 = 0.0;        // chi-square of the solution
  double dim_constr = 0.0;  // constraint-reduced parameter dimension
  double dim_pert = 0.0;    // perturbation-increased parameter dimension
  int nobs = 0;             // effective observations
};

}  // namespace kord
