#pragma once
// Pairing of listed parameters: a periodic amplitude with its phase. Beside
// the parameter types, below the parameter list's reader, the filter and the
// report, which all pair them.
#include "morvel/tables.hpp"

namespace morvel {

// Listed number of the phase parameter of periodic parameter p: the first
// other periodic parameter (types 39 to 44) whose name equals p's in
// characters 1-8 and 11-16; 0 when none or when at most one periodic
// parameter is listed.
int mch_peri_par(const Params& params, const Categ& categ, const CategS& categ_s, int p);

}  // namespace morvel
