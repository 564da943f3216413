#pragma once
// Moving a site's apriori position across the events between two epochs.
#include "kord/tables.hpp"

namespace kord {

// Adds to the apriori position of site s the earthquake jumps, phase-centre
// offsets and postseismic decay that lie between t_from and t_to (each kind
// enabled by its bit of the djump mask: 1 earthquakes, 2 phase centres,
// 3 postseismic), then recomputes the site's geodetic coordinates on the run's
// datum. Acts only when one of the three lists has entries and only for an
// effective site whose X position is estimated. Mode 2 reverses the sign of the
// phase-centre offsets.
void djump(Run& run, double t_from, double t_to, int s, int mode);

}  // namespace kord
