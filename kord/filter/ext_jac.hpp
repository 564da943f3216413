#pragma once
// The per-site rotation between Cartesian and local east, north, up components.
#include <array>

#include "kord/tables/pjac.hpp"

namespace kord {

// Mode 2: jac = R, the rotation from Cartesian to local components of site s as
// the site tables hold it (3 x 3 by columns); mode 1: its transpose (local to
// Cartesian). Any other mode prints " Unknown mode:" and stops the run.
void ext_jac(const Pjac& pjac, int site, std::array<double, 9>& jac, int mode);

}  // namespace kord
