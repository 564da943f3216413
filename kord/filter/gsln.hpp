#pragma once
// Mapping the state into per-site blocks around each measurement update and
// checking each sub-file against the solution built so far.
#include "kord/tables.hpp"
#include "kord/tables/saved_blocks.hpp"

namespace kord {

struct GslnTables {
  const Live& live;
  const Glbp& glbp;
  const Snrm& snrm;
  const Sited& sited;
  const Coord& coord;
  const Pjac& pjac;
  const Scode& scode;
  const Quake& quake;
  const Quake2& quake2;
  const Postsei& postsei;
  const Posts2& posts2;
  const Phsc1& phsc1;
  const Seasonal& seasonal;
  const Addp& addp;
  const Iomod& iomod;
  const Clibrary& clibrary;
};

GslnTables gsln_tables(const Run& run);

// Maps the state into the saved blocks (local east, north, up for the sites
// and events unless frame is 1). Mode 2 first compares every block with what
// the previous call saved: a move large for the information the sub-file
// added prints " incompatibility at", a variance that grew is reported (and
// stops the run for a site velocity), and " maximum ratio = " closes the
// check. dt: the sub-file's epoch less the reference epoch.
void get_gsln(const GslnTables& g, SavedBlocks& saved, double ratio_limit, double dt, int mode, int frame = 0);

}  // namespace kord
