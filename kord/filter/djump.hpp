#pragma once
// Moving a site's apriori position across the events between two epochs.
#include <array>

#include "kord/tables.hpp"

namespace kord {

// The tables djump reads (the event and phase-centre lists, the djump mask,
// the effective sites, the rotations and the datum) and the apriori
// positions and geodetic coordinates it moves.
struct JumpTables {
  const Quake& quake;
  const Quake2& quake2;
  const Iom& iom;
  const Phsc1& phsc1;
  const Phsc2& phsc2;
  const Postsei& postsei;
  const Posts2& posts2;
  const std::array<int, 10>& bcos;
  const Live& live;
  const Pjac& pjac;
  const klib::Datum& gtable;
  Sited& sited;
  Coord& coord;
};
JumpTables jump_tables(Run& run);

// Adds to the apriori position of site s the earthquake jumps, phase-centre
// offsets and postseismic decay that lie between t_from and t_to (each kind
// enabled by its bit of the djump mask: 1 earthquakes, 2 phase centres,
// 3 postseismic), then recomputes the site's geodetic coordinates on the run's
// datum. Acts only when one of the three lists has entries and only for an
// effective site whose X position is estimated. Mode 2 reverses the sign of the
// phase-centre offsets.
void djump(const JumpTables& run, double t_from, double t_to, int s, int mode);
inline void djump(Run& run, double t_from, double t_to, int s, int mode) {
  djump(jump_tables(run), t_from, t_to, s, mode);
}

}  // namespace kord
