#pragma once
// State values of the site coordinates and velocities that have not yet
// entered the estimation of the job: recomputed from the site's apriori model
// at each new epoch, so that a parameter touched later starts from the site
// at that epoch.
#include "morvel/filter/transition.hpp"
#include "morvel/tables.hpp"

namespace morvel {

struct EffectiveTables {
  StateTables st;  // x: the state in active order
  int n_extra;     // glbp(2): additional apriori records
  int djump;       // optnbank(1): the djump option 0-7
};
EffectiveTables effective_tables(Run& run);

// The untouched (status 1) site coordinate and velocity parameters at epoch t
// (decimal year; nothing when within 0.00001 of t_prev): apriori value moved
// by the record's velocity from the reference epoch, the periodic terms of
// both frames (the own component of the coordinate's frame, the other
// frame's through the rotation) and, with the djump option, djump. e and n
// states are arcs a·lambda and a·phi; every metre term on them is scaled
// onto the arc.
void asn_eff_st(const EffectiveTables& et, double t_prev, double t);

// With the djump option 2 or more: adds to the state of coordinate active
// index a (types 1-6) of site s the site's jumps crossed between the
// reference epoch and t (+1 for T0 <= t_j < t, -1 for t <= t_j < T0; jumps
// of the other kind rotated); the periodic terms came in asn_eff_st. mode: 1.
void djump(const EffectiveTables& et, double t_prev, double t, int a, int s, int mode);

}  // namespace morvel
