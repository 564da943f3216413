#pragma once
// The mapping file: the velocity field (with its full covariance when asked),
// or in the separate mode one block of position rows per solution pass.
#include <array>
#include <iosfwd>

#include "kord/output/report.hpp"

namespace kord {

// sol_mode: "soluti" mode (1 global, 2 separate, 3 backward); pass: the
// sub-file of the pass in the separate mode.
void wrt_map(OutputTables& t, std::ostream& os, int sol_mode, int pass, double epoch,
             const std::array<double, n_net_flags>& est, const std::array<double, n_net_flags>& sig,
             const ConstraintResults& cr, std::ostream& log);

// Frame-term lines of a separate-mode block.
void out_cita_map(OutputTables& t, std::ostream& os, int mode, const std::array<double, n_net_flags>& est,
                  const std::array<double, n_net_flags>& sig, double epoch, const ConstraintResults& cr);

}  // namespace kord
