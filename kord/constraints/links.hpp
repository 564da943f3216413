#pragma once
// Link commands of the command section (link_site, link_dire, ... link_wild)
// and the scalar pseudo-observation update that links and assigns apply.
#include <span>
#include <string_view>

#include "kord/constraints/cmd_tables.hpp"

namespace kord {

inline constexpr int max_link_sites = 20;  // sites of one link command

// Applies one pseudo-observation (n indices k, coefficients c, observed value
// o, variance var) to the state and its covariance, in one rank-one pass over
// the packed covariance; adds e^2/(q + var) to chi2. When q + var <= 1e-8 (q
// the variance of the combination) prints " exert_link1: zero diag" and
// changes nothing; returns whether the update was applied.
bool exert_link1(const Live& live, Snrm& snrm, int n, std::span<const int> k, std::span<const double> c,
                 double o, double& chi2, double var, std::ostream& out);

// One link command (value text of one line): code 1 link_site, 2 link_dire,
// 3 link_leng, 4 link_gradient, 5 link_episo, 6 link_postsei, 7
// link_rel_epi, 8 link_phas_ctr (0 or above 9 act as 1, 9 does nothing).
void put_link(CmdTables& t, std::string_view text, double& chi2, int code);

// Links between earthquake pseudo-sites by name pattern: code 1 link_wild
// (q - partner), 3 link_phasec (q + partner).
void wild_link(CmdTables& t, std::string_view text, int code);

}  // namespace kord
