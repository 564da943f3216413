#pragma once
// The state of a job before its first file: the apriori covariance from the
// listed sigmas and the apriori values at the job's first epoch.
#include <array>

#include "morvel/sitecheck.hpp"
#include "morvel/tables.hpp"

namespace morvel {

// The tables of the initial state. The state vector and covariance are
// active.x and active.cov (sized for the active parameters).
struct InitialTables {
  SiteQuery q;             // sites, listed parameters (read)
  Active& active;          // state and covariance written
  const Categ& categ;
  const CategS& categ_s;
  double semi;             // datum semi-major axis
  double e2;               // datum e^2
};
InitialTables initial_tables(Run& run);

// Covariance of the active parameters: x, y, z coordinates and velocities of
// a site take the 3 x 3 block R diag(e, n, u variances) R' of their triple's
// sigmas (R the site's rotation); periodic amplitudes (x, y, z and e, n, u)
// and their phase partners the variances of A cos(phi) and A sin(phi) (at
// least 1e-8); phases nothing of their own; every other parameter its sigma
// squared. The state and the job's chi-square sum are cleared.
void initn(const InitialTables& it, double& chi);

// The apriori variances of a periodic pair A cos(phi), A sin(phi) from the
// listed amplitude, phase (degrees) and their sigmas: (cos(phi) sig_a)^2 +
// (A sin(phi) sig_phi)^2 and (sin(phi) sig_a)^2 + (A cos(phi) sig_phi)^2
// (sig_phi in radians), each at least 1e-8; no correlation.
std::array<double, 2> periodic_apriori_variances(double amp, double phase_deg, double sig_amp, double sig_phase_deg);

// State values at the job's first epoch: apriori values, e and n as arcs
// a * angle, periodic pairs as A cos(phi), A sin(phi), Earth orientation
// left at 0; an x, y, z jump whose window (t1, t2] holds the epoch is added
// to the site's coordinate of its component, or, on a site estimated in
// e, n, u, to its e, n, u coordinates through the transposed rotation (e and
// n as arcs, as the transition moves them).
void load_ini_st(const InitialTables& it, double epoch);

}  // namespace morvel
