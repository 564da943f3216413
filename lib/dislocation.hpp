#pragma once
// Surface displacement, strain and tilt of a dislocation in a homogeneous
// elastic half-space: a point source and a rectangular fault. Linked by the
// dislocation tool and by the fault-slip terms of the spatio-temporal filter.
//
// Fault frame: x along strike, y horizontal to the left of it, z up; the
// surface is z = 0 and the source lies at depth d (m) below the origin. The
// rectangle has length L along strike and width W up the dip: its points are
// (xi, eta cos(dip), -d + eta sin(dip)), 0 <= xi <= L, 0 <= eta <= W, so the
// origin lies above the start of its lower edge.
//
// Slip components: U1 along strike, U2 up dip, U3 tensile opening. Results are
// in the units of the slip: u = (ux, uy, uz) and D(i, j) = dui/dxj (x1 = x,
// x2 = y), stored as D[i-1][j-1]. Strain fills D(1,1), D(1,2), D(2,1), D(2,2),
// tilt D(3,1), D(3,2); the third column stays 0. u and D are cleared on entry.
// Modes: 1 displacement, 2 strain, 3 tilt, 4 all three (any other value acts
// as 1).
//
// Guards: a value whose magnitude is below 1e-7 (cos and sin of the dip,
// R + eta, R + xi, q, xi, a slip component) counts as zero; exactly 1e-7
// does not.
#include <array>

namespace klib {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<std::array<double, 3>, 3>;

// Point source (slip enters unscaled, no area factor). Writes nothing; the
// dislocation tool adds its own diagnostic lines.
void point_source(double x, double y, double mu, double lambda, double d, double dip_deg, double u1,
                  double u2, double u3, Vec3& u, Mat3& D, int mode);

// Rectangular fault of length L and width W.
void finite_rect(double x, double y, double L, double W, double mu, double lambda, double d,
                 double dip_deg, double u1, double u2, double u3, Vec3& u, Mat3& D, int mode);

}  // namespace klib
