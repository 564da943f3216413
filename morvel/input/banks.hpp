#pragma once
// Sizing the per-site, per-parameter and per-file tables (morvel/tables.hpp)
// from the counts of the run, within the capacities of their pools.
#include "morvel/tables.hpp"

namespace morvel {

// What each pool holds with the counts of glbp and categ (the table that
// stands for each start-index word is listed in morvel/tables.hpp).
struct BankUse {
  long long glb_r = 0;    // reals
  long long glb_i = 0;    // integers
  long long glb_c = 0;    // parameter names
  long long local_c = 0;  // site, abandoned-site, satellite and influence names
  long long local_r = 0;  // per-file, fault, aquifer, internal-constraint and constraint reals
};
BankUse bank_use(const Glbp& glbp, const Categ& categ);

// Stops, naming the pool and its capacity, when the counts of glbp and categ
// do not fit the pools. Called before a table is sized or written from them.
void check_banks(const Glbp& glbp, const Categ& categ);

// Sizes the tables whose counts are known at a phase, after checking the
// pools: phase 1 the site tables (S = glbp 1, S3 = glbp 3), phase 2 the
// parameter tables (P = glbp 5, faults categ 9), phases 3 and 4 only check
// (the influence, internal-constraint and constraint tables are sized by
// their readers), phase 5 the active-parameter tables and the state
// (A = glbp 8). Any other phase does nothing.
void asn_par_index(int phase, const Glbp& glbp, const Categ& categ, Banks& banks);

}  // namespace morvel
