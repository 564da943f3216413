#pragma once
// Parameter list and parameter vocabulary.
#include <array>
#include <iosfwd>
#include <string>

#include "tseries/tables.hpp"

namespace tseries {

// Titles of the parameter types (g_titl): type k is title k (from 1); the last
// three slots are fillers.
extern const std::array<std::string, 60> g_titl;

// Reads the parameter file (run.units.params) into run.par, expanding the
// types that stand for several coefficients, then moves the sites with
// entries to the front of the list (names, apriori values and entries) and
// sets the effective-site count. Messages go to `log`.
void get_par_lst(Run& run, std::ostream& log);

}  // namespace tseries
