// The dislocation tool's point source: the library's, with its diagnostic
// lines.
#include "deform/kelvard/dislocation.hpp"

#include <iostream>

#include "lib/record.hpp"

namespace kelvard {

void point_source(double x, double y, double mu, double lambda, double d, double dip_deg, double u1,
                  double u2, double u3, Vec3& u, Mat3& D, int mode) {
  if (mode != 2 && mode != 3) klib::write_free(std::cout, {" u: ", u1, u2, u3});
  klib::point_source(x, y, mu, lambda, d, dip_deg, u1, u2, u3, u, D, mode);
  klib::write_free(std::cout, {" last U: ", u[0], u[1], u[2]});
}

}  // namespace kelvard
