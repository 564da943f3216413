#pragma once
// pendra's run: command line, set-up, the per-site loop and the closing.
#include <iosfwd>
#include <span>
#include <vector>

#include "tseries/tables.hpp"

namespace tseries {

// The whole run of `pendra <driver file>`.
void run_pendra(std::span<char* const> argv);

// One effective site: data assembly, reading and the model fit. `map_tmp`
// names the concatenated data file of the concatenated data types.
void process_site(Run& run, int site, const std::string& map_tmp, std::ostream& log);

// The model fit of one site whose series (m epochs) is in run.rawdata: design
// rows and normal equations, solution, outliers, statistics and the writers.
void fit_site(Run& run, int site, std::vector<ParEntry>& work, int njump, int m, std::ostream& log);

}  // namespace tseries
