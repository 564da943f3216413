#pragma once
// Design rows of type 23: single-epoch site positions, one entry per line,
// whose three components are read in the site's local frame (east, north,
// up). Coordinate parameters enter each component with 1 (for both the x, y,
// z and the e, n, u kinds); Cartesian network terms (rotations, their rates,
// translations, their rates, scale) are turned into the local frame by the
// transposed site rotation R'; jumps, phase-centre offsets and fault slip of
// sites without coordinate parameters enter by component.
#include <array>
#include <vector>

#include "morvel/filter/design.hpp"

namespace morvel {

// The entries of component m (1-3: east, north, up) of a type-23 entry of
// site s (first active coordinate parameter c, 0 when none) at the model
// position pos and the epoch (decimal year): network parameters whose window
// holds the epoch and whose group is 0 or the file's, jumps (types 30-32)
// and fault slip when c is 0, phase-centre offsets. rate: the factor of the
// rate types 16-18 and 22-24 (the step in the design rows, the time since
// the reference epoch in the residual model). rot: the site's stored
// rotation.
void site_terms23(const DesignTables& dt, int s, int c, int m, const std::array<double, 3>& pos, double epoch,
                  double rate, const std::array<double, 9>& rot, std::vector<Term>& out);

// The design rows of a type-23 file (f.step the step from the previous
// file): residuals against the state (model 0 for a site without coordinate
// parameters), rows without entries dropped, covariance compacted.
void frm_it23(const DesignTables& dt, const DesignFile& f, Sltn& sltn, Design& d);

}  // namespace morvel
