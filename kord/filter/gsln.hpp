#pragma once
// Mapping the state into per-site blocks around each measurement update and
// checking each sub-file against the solution built so far.
#include <array>
#include <ostream>
#include <span>

#include "kord/tables.hpp"
#include "kord/tables/saved_blocks.hpp"
#include "lib/deferred_cov.hpp"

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
  std::ostream& out;  // the check's lines
  // Where the filter holds the propagation of some parameters back, the
  // covariance is read through it (their stored elements are not yet the
  // true ones).
  const klib::DeferredCov* deferred = nullptr;
};

GslnTables gsln_tables(const Run& run, std::ostream& out);

// R v and R C R' (C packed 3 x 3) for the rotation R of site s from Cartesian
// to local east, north, up.
std::array<double, 3> local_values(const Pjac& pjac, int s, const std::array<double, 3>& v);
std::array<double, 6> local_block(const Pjac& pjac, int s, const std::array<double, 6>& c);

// The radius of the ellipse of the horizontal block (d11, d12, d22) in the
// direction of the move (q1, q2); 0 when the ellipse has no extent there.
double shrink_radius(double d11, double d12, double d22, double q1, double q2);

// Maps the state into the saved blocks (local east, north, up for the sites
// and events unless frame is 1). Mode 2 first compares every block with what
// the previous call saved: a move large for the information the sub-file
// added prints " incompatibility at", a variance that grew is reported (and
// stops the run for a site velocity), and " maximum ratio = " closes the
// check. dt: the sub-file's epoch less the reference epoch.
void get_gsln(const GslnTables& g, SavedBlocks& saved, double ratio_limit, double dt, int mode, int frame = 0);

// The block test of get_gsln applied to a difference of two solutions of
// the live parameters (dif, and its packed covariance dif_c): the position
// and velocity blocks of the listed sites, the earthquake blocks and the
// first three network parameters, in the local frame unless frame is 1. A
// variance of the difference at or below -1e-10 prints " wrong dif_c at: ";
// a block that moved far for its variance prints " incompatibility at";
// " maximum ratio = " closes the check.
void chk_s_cmp(const GslnTables& g, std::span<const double> dif, std::span<const double> dif_c, double ratio_limit,
               int frame);

}  // namespace kord
