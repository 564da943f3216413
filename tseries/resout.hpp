#pragma once
// The residual file, the specific term file, the second residual file and
// the second model file: one block per solved site, one row per sample of
// the site's regular grid.
#include <iosfwd>

#include "tseries/stats.hpp"
#include "tseries/tables.hpp"

namespace tseries {

// first: the statistics of mode 1; second: those of mode 2, or null when the
// second statistics call did not run.
void wrt_resi(const Run& run, int site, const Scatter& first, std::ostream& out);
void wrt_spout(const Run& run, int site, const Scatter& first, std::ostream& out);
void wrt_resi2(const Run& run, int site, const Scatter& first, const Scatter* second, std::ostream& out);
void wrt_spout2(const Run& run, int site, const Scatter& first, const Scatter* second, std::ostream& out);

}  // namespace tseries
