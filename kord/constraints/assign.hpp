#pragma once
// Assign commands of the command section (assign_cent ... assign_outer).
#include <array>
#include <string_view>

#include "kord/constraints/cmd_tables.hpp"

namespace kord {

inline constexpr int max_assign_coef = 54000;  // coefficients of one assign constraint

// One assign command: 1 assign_cent, 2 assign_rota, 3 assign_sdir, 4
// assign_epi, 5 assign_inner, 6 assign_outer, 7 (assign_model) unknown.
void put_assign(CmdTables& t, std::string_view text, double& chi2, int code);

// Mean apriori position of the effective sites.
std::array<double, 3> geocnt(const CmdTables& t);

}  // namespace kord
