#pragma once
// Site list and apriori positions.
#include <iosfwd>
#include <string>

#include "tseries/tables.hpp"

namespace tseries {

// Reads the site list (run.units.site_list) and the apriori positions in the
// form chosen by "apr_format" (run.units.apriori); fills run.names, run.apr
// and the site counts. Progress and warnings go to `log`.
void get_st_lst(Run& run, std::ostream& log);

// The grid and relative forms of the apriori positions.
void get_grid_apr(Run& run, std::istream& unit, std::ostream& log);
void get_rel_apr(Run& run, std::istream& unit, std::ostream& log);

}  // namespace tseries
