#pragma once
// Fault-slip terms: the surface displacement that unit slip on a fault causes
// at a site (a rectangular dislocation or a point source in an elastic
// half-space), as the partial of a site component for the design rows and the
// residual models, and as an entry of a position's transition row.
//
// Fault parameters are counted f = 1, 2, ... within their category in list
// order (listed parameter categ_s(9) + f - 1). Types 71-73 and 77-79 take the
// point source (model 1), 74-76 and 80-82 the rectangle (model 2); a fault
// given by its reference point whose length plus width is below 100 m takes
// the point source as well. The three types of one kind give the same partial.
// Slip types (71-76) act as a jump at the parameter's start t1; rate types
// (77-82) grow with time.
#include <array>

#include "lib/datum.hpp"
#include "morvel/filter/transition.hpp"
#include "morvel/tables.hpp"

namespace morvel {

// The tables the fault terms read.
struct FaultTables {
  const Params& params;
  const Active& active;
  const Categ& categ;
  const CategS& categ_s;
  const Faults& faults;
  const Sites& sites;
  klib::Datum datum;
  double ref_epoch;  // scode(1)
};
FaultTables fault_tables(const Run& run);
// The same tables from those of the state model (which must name the fault
// geometry).
FaultTables fault_tables(const StateTables& st);

// Sites farther than this from a fault's reference point get no displacement.
inline constexpr double fault_reach = 8'000'000.0;  // m

// Displacement at the site per unit slip of fault f: Cartesian X, Y, Z and
// east, north, up at the site's a-priori position. False (and zeros) when the
// site lies beyond fault_reach. The caller checks the parameter's status.
struct FaultDisplacement {
  std::array<double, 3> xyz{}, enu{};
};
bool fault_displacement(const FaultTables& ft, int site, int f, FaultDisplacement& u);

// True for the rate types 77-82.
bool fault_rate(int type);

// Partial of a site component (code 1-3 X, Y, Z; 4 east / cos(latitude);
// 5 north; 6 up; 80-82 east, north, up) with respect to fault parameter f; t
// is the time since the reference epoch. A rate type scales with t; a slip
// type counts from its t1 on (0 before). 0 for any other code. A fault
// parameter that is not active stops with " Meet a dead fault parameter".
double fault_ptl(const FaultTables& ft, int site, int f, int code, double t);

// Appends to the current (last) row of rows the entry of fault parameter f
// on a coordinate of type ty (1-6) of the site: the displacement (for e and n
// the arcs of the state, coord_scale) times dt for a rate type, times sign
// for a slip type. Columns are touched indices. Stops
// with " Hit a dead fault parameter" (not active) or " Fault parameter
// untouched". Nothing is added beyond fault_reach.
void fault_partial(const FaultTables& ft, int site, int f, int ty, double dt, IndexRows& rows, int sign = 1);

// The fault terms of a coordinate's transition row for the step dt ending at
// epoch t: each active rate parameter whose window holds t adds its entry;
// each active slip parameter adds its displacement once, as a jump, on the
// step that crosses its t1 (+1 forward, -1 backward). site is the
// coordinate's site; none stops with "no site related to this parameter".
void faul_2_sit(const FaultTables& ft, int ty, double dt, double t, int site, IndexRows& rows);

}  // namespace morvel
