#pragma once
// Per-site parameter set-up.
#include <vector>

#include "tseries/tables.hpp"

namespace tseries {

// Copies the n entries of site `site` into `work`, turns amplitude/phase pairs
// into cosine/sine pairs, moves the apriori position to the bias epochs,
// counts the jump-like entries (njump) and sorts the entries into the order of
// the model; writes the sorted constraints back into run.par. The bias
// reference epochs (par_cst slots 1-3) are cleared first.
void cp_par_site(Run& run, int n, int site, std::vector<ParEntry>& work, int& njump);

// Exchanges entries i and j (from 1).
void swap_par(int i, int j, std::vector<ParEntry>& work);

}  // namespace tseries
