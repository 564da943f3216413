#pragma once
// Residual models: a quasi-observation file read again after the job turns,
// in place, into observation minus the model of the job's final state. The
// models mirror the design rows of the filter (the same entry routines, on
// the final state) and carry a site's estimated position from the solution
// epoch T to the file's epoch t with the state model's term routines.
#include <array>
#include <vector>

#include "morvel/filter/design.hpp"
#include "morvel/tables.hpp"

namespace morvel {

// The tables the models read: those of the design rows (x: the job's final
// state by active index; erp, group and correction flags of the file).
struct ResiTables {
  DesignTables d;
  bool eop_frame = false;          // the internal constraint has more than 3 effective sites and a report is written
  std::array<double, 14> frame{};  // the job's internal-constraint frame estimates
};
ResiTables resi_tables(const Run& run, const std::array<double, 14>& frame);

// One file as its reader left it.
struct ResiFile {
  int type = 33;
  int nobs = 0;              // site blocks (three values each)
  int norbi = 0;             // extra (orbit) entries after them
  double t = 0.0;            // the file's epoch (decimal year)
  std::vector<int> sites;    // site number of each block (<= 0: not in use)
  std::vector<int> extra;    // listed parameter of each extra entry
};

// Dispatch by type: 31, 32, 33, 41, 48, 49 the coordinate model (45 after
// its spherical values are turned into Cartesian ones), 23 the
// type-23 model; other types keep the vector as read. T is the solution
// epoch. Returns the number of values the model keeps (three per site entry
// for type 23, each in its own slot; 0 for the coordinate model); flag is
// set to 0.
int resi_calc(const ResiTables& rt, const ResiFile& f, double T, Sltn& sltn, int& flag);

// The coordinate model: site triples (positions carried to t, network,
// phase-centre and fault terms), extra entries, Earth-orientation values.
void resi_it33(const ResiTables& rt, const ResiFile& f, double T, Sltn& sltn);

// The site values of a type-45 file (latitude, longitude, radius in radians
// and metres) to X, Y, Z, and its packed covariance (3 nobs + nrest rows) to
// J C J' with J the Jacobians of the sites (identity on the other rows). The
// Jacobians' room behind the covariance is checked against scratch1 first.
void spherical_to_cartesian(int nobs, int nrest, Sltn& sltn);

// The type-23 model: per entry of a site in use at t, the state of its
// coordinate parameters carried to t (0 without them), then the entries of
// the type-23 design rows (rates times the time since the reference epoch).
// Every entry keeps its three slots. Returns 3 nobs.
int resi_it23(const ResiTables& rt, const ResiFile& f, double T, Sltn& sltn);

// The three state values of site s's coordinate triple (first active
// coordinate parameter c) carried from T to t by the terms of the transition,
// unconverted.
std::array<double, 3> carry_state(const DesignTables& d, int s, int c, double t, double T);

// Model position (X, Y, Z) of site s at epoch t: the a-priori position moved
// by the a-priori velocity when c (its first active coordinate parameter) is
// 0; otherwise the state at T carried to t by the terms of the transition
// (velocities, jumps, periodic terms, decays, fault slip; estimated ones by
// their state values, others by their a-priori values), e, n, u converted to
// X, Y, Z on the datum.
std::array<double, 3> model_position(const DesignTables& d, int s, int c, double t, double T);

// True for the types that have a residual model (and get a block in the
// residual file).
bool has_residual_model(int type);

}  // namespace morvel
