#pragma once
// Local estimates of loosely constrained jumps before the main fit, and the
// modulation of periodic and spline terms estimated from its residuals.
#include <array>
#include <iosfwd>
#include <span>
#include <vector>

#include "tseries/fit.hpp"
#include "tseries/tables.hpp"

namespace tseries {

// For each component with jumps, fits a local offset/slope/jump/inner-slope
// model to the data around each loosely constrained jump (constraint above
// 0.5) and replaces its value by the local jump; its constraint (work entry
// and run.par of the site) becomes f x the local sigma when that is smaller.
void est_jump_apr(Run& run, int site, std::span<ParEntry> par, const std::array<int, 3>& njumps,
                  std::ostream& log);

// Estimates the modulation coefficients of the site from the residuals of
// the final fit; writes their solution into pool.x, their covariance block
// into pool.nm and their design coefficients into pool.rows.
void est_modu_par(const Run& run, int site, std::span<const ParEntry> par, const ModuTable& modu,
                  SitePool& pool);

// Forms and solves the system of the modulated periodic and spline
// amplitudes; the solution is returned and not carried into the site's.
std::vector<double> est_modu_har(const Run& run, int site, std::span<const ParEntry> par,
                                 const ModuTable& modu, const SitePool& pool);

}  // namespace tseries
