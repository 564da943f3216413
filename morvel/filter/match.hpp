#pragma once
// Pairing of listed parameters: a phase-centre parameter with the sites of its
// influence groups, a periodic amplitude with its phase.
#include "morvel/tables.hpp"

namespace morvel {

// Number (1, 2, ...) of the first influence group that lists parameter p and
// whose stored site names include the site's name (all 8 characters); 0 when
// none. n_groups = glbp(11).
int chk_phs_par(const Influence& infl, int n_groups, const Sites& sites, int site, int p);

// Listed number of the phase parameter of periodic parameter p: the first
// other periodic parameter (types 39 to 44) whose name equals p's in
// characters 1-8 and 11-16; 0 when none or when at most one periodic
// parameter is listed.
int mch_peri_par(const Params& params, const Categ& categ, const CategS& categ_s, int p);

}  // namespace morvel
