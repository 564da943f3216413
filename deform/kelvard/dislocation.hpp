#pragma once
// The half-space dislocation sources of the common library, as the
// dislocation tool calls them: its point source writes its diagnostic lines.
#include "lib/dislocation.hpp"

namespace kelvard {

using klib::Mat3;
using klib::Vec3;
using klib::finite_rect;

// The library's point source, with " u: " and the slip (modes other than 2
// and 3) before and " last U: " with the displacement after it, on standard
// output on every call.
void point_source(double x, double y, double mu, double lambda, double d, double dip_deg, double u1,
                  double u2, double u3, Vec3& u, Mat3& D, int mode);

}  // namespace kelvard
