#pragma once
// The observation block of a quasi-observation sub-file.
#include <array>
#include <vector>

#include "kord/tables.hpp"
#include "lib/qobs.hpp"

namespace kord {

// Reads the block whose type line `head` was just read from `qr` (types 31,
// 33, 331, 34, 35, 36, 37; any other type reads nothing).
//   dt     out: block epoch minus the run's reference epoch (years)
//   n      out: site entries (site pairs for 36, 37) kept in the block
//   sites  out: the site list (two per entry for 36 and 37), then one positive
//          marker per extra entry. A negative number is a listed site that the
//          block drops; mode 1 leaves it in place, mode 2 removes it.
//   r_fac  covariance scale (its square multiplies every element)
//   mode   1 pre-scan (sites and epoch only, for 31, 33, 35, 37), 2 filter
//   s_fac  variance added to the kept diagonal when above 1e-20 (31, 33, 35, 37)
//   itd, secd  the epoch line's date and seconds / Julian date / decimal year
//   span_t the sub-file's averaging span, for the load corrections
// Mode 2 leaves the corrected observation vector and its packed covariance in
// run.sltn (Cartesian for type 31), the Earth-orientation extras in run.erp.
// An unknown site name or a malformed line stops the run naming the file and
// line; an entry line without its site name is dropped (slot 0).
void rd_qobs(Run& run, klib::QobsReader& qr, const klib::QobsTypeLine& head, double& dt, int& n,
             std::vector<int>& sites, double r_fac, int mode, double s_fac, std::array<int, 5>& itd,
             double secd, double span_t);

// At the end of a pass of the separate mode: carries every effective site whose
// first parameter's epoch differs from `epoch` across its events (djump), when
// the co_seis or phase_center run flag is 2.
void re_xyz(Run& run, double epoch);

}  // namespace kord
