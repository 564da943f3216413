// Closed-form surface deformation of point and rectangular dislocations in a
// half-space (strike-slip, dip-slip and tensile components at once).
#include "lib/dislocation.hpp"

#include <cmath>

#include "lib/constants.hpp"

namespace klib {

namespace {

// Equals 1/(2 pi), the factor common to every closed form below; each slip is multiplied by it
// once.
constexpr double inv_2pi = 0.15915494309189535;

// Output groups a mode asks for. point_source works out the auxiliary terms of a group only under
// its flag, while finite_rect computes them in every mode.
struct Groups {
  bool disp, strain, tilt;
};

Groups groups(int mode) {
  switch (mode) {
    case 2: return {false, true, false};
    case 3: return {false, false, true};
    case 4: return {true, true, true};
    default: return {true, false, false};
  }
}

// Must run before the sums: both solvers only add to or subtract from u and D, so values left from
// an earlier call would leak into the result. It also leaves the groups not asked for at zero.
void clear(Vec3& u, Mat3& D) {
  u = {0.0, 0.0, 0.0};
  for (auto& row : D) row = {0.0, 0.0, 0.0};
}

}  // namespace

// Adds the closed forms of the three slip components one after the other into u and D. The
// formulas divide by R and R + d without a guard, so d has to be positive for a station at the
// origin to give finite values.
void point_source(double x, double y, double mu, double lambda, double d, double dip_deg, double u1,
                  double u2, double u3, Vec3& u, Mat3& D, int mode) {
  clear(u, D);
  const Groups g = groups(mode);

  // Only the ratio of the moduli enters, so their unit cancels; mu = lambda gives 0.5. Their sum
  // must not be zero.
  const double alp = mu / (lambda + mu);
  const double dip = dip_deg * deg2rad;
  const double sd = std::sin(dip), cd = std::cos(dip);
  const double w1 = u1 * inv_2pi, w2 = u2 * inv_2pi, w3 = u3 * inv_2pi;
  const bool s1 = std::abs(u1) > 1e-8, s2 = std::abs(u2) > 1e-8, s3 = std::abs(u3) > 1e-8;

  // The station is turned by the dip into p and q, with p * p + q * q = y * y + d * d. A dip of 90
  // gives p = d and q = y; a dip of 0 gives p = y and q = -d.
  const double p = y * cd + d * sd;
  const double q = y * sd - d * cd;
  const double R = std::sqrt(x * x + y * y + d * d);
  // This is the derivative of p * q with respect to y, needed by the y derivatives of the dip-slip
  // terms.
  const double s = p * sd + q * cd;
  const double R2 = R * R, R3 = R2 * R, R5 = R3 * R2, R7 = R5 * R2;
  const double Rd = R + d;
  const double x2 = x * x, y2 = y * y;

  if (g.disp) {
    const double I1 = alp * y * (1.0 / (R * Rd * Rd) - x2 * (3.0 * R + d) / (R3 * Rd * Rd * Rd));
    const double I2 = alp * x * (1.0 / (R * Rd * Rd) - y2 * (3.0 * R + d) / (R3 * Rd * Rd * Rd));
    const double I3 = alp * x / R3 - I2;
    const double I4 = -alp * x * y * (2.0 * R + d) / (R3 * Rd * Rd);
    const double I5 = alp * (1.0 / (R * Rd) - x2 * (2.0 * R + d) / (R3 * Rd * Rd));
    if (s1) {
      u[0] -= w1 * (3.0 * x2 * q / R5 + I1 * sd);
      u[1] -= w1 * (3.0 * x * y * q / R5 + I2 * sd);
      u[2] -= w1 * (3.0 * x * d * q / R5 + I4 * sd);
    }
    if (s2) {
      u[0] -= w2 * (3.0 * x * p * q / R5 - I3 * sd * cd);
      u[1] -= w2 * (3.0 * y * p * q / R5 - I1 * sd * cd);
      u[2] -= w2 * (3.0 * d * p * q / R5 - I5 * sd * cd);
    }
    // Opening has the dip-slip form with q * q for p * q and sd * sd for sd * cd, and the opposite
    // overall sign.
    if (s3) {
      u[0] += w3 * (3.0 * x * q * q / R5 - I3 * sd * sd);
      u[1] += w3 * (3.0 * y * q * q / R5 - I1 * sd * sd);
      u[2] += w3 * (3.0 * d * q * q / R5 - I5 * sd * sd);
    }
  }

  if (g.strain) {
    const double A = (d * d + 4.0 * R * d + 5.0 * R2) / (R5 * std::pow(Rd, 4));
    const double J1 = 3.0 * alp * x * y * (x2 * A - (3.0 * R + d) / (R3 * Rd * Rd * Rd));
    const double J2 = alp * (1.0 / R3 - 3.0 / (R * Rd * Rd) + 3.0 * x2 * y2 * A);
    const double J3 = alp * (1.0 / R3 - 3.0 * x2 / R5) - J2;
    const double J4 = -3.0 * alp * x * y / R5 - J1;
    const double fx = 5.0 * x2 / R2, fy = 5.0 * y2 / R2;
    if (s1) {
      D[0][0] -= w1 * (3.0 * x * q * (2.0 - fx) / R5 + J1 * sd);
      D[0][1] += w1 * (15.0 * x2 * y * q / R7 - (3.0 * x2 / R5 + J2) * sd);
      D[1][0] -= w1 * (3.0 * y * q * (1.0 - fx) / R5 + J2 * sd);
      D[1][1] -= w1 * (3.0 * x * q * (1.0 - fy) / R5 + (3.0 * x * y / R5 + J4) * sd);
    }
    if (s2) {
      D[0][0] -= w2 * (3.0 * p * q * (1.0 - fx) / R5 - J3 * sd * cd);
      D[0][1] -= w2 * (3.0 * x * (s - 5.0 * y * p * q / R2) / R5 - J1 * sd * cd);
      D[1][0] += w2 * (15.0 * x * y * p * q / R7 + J1 * sd * cd);
      D[1][1] -= w2 * (3.0 * (p * q * (1.0 - fy) + y * s) / R5 - J2 * sd * cd);
    }
    if (s3) {
      D[0][0] += w3 * (3.0 * q * q * (1.0 - fx) / R5 - J3 * sd * sd);
      D[0][1] += w3 * (3.0 * x * q * (2.0 * sd - 5.0 * y * q / R2) / R5 - J1 * sd * sd);
      D[1][0] -= w3 * (15.0 * x * y * q * q / R7 + J1 * sd * sd);
      D[1][1] += w3 * (3.0 * q * (2.0 * y * sd + q - 5.0 * y2 * q / R2) / R5 - J2 * sd * sd);
    }
  }

  // Same scheme for the vertical component: K1 and K2 are the x and y derivatives of I4, K3 and K1
  // those of I5.
  if (g.tilt) {
    const double B = (8.0 * R2 + 9.0 * R * d + 3.0 * d * d) / (R5 * Rd * Rd * Rd);
    const double K1 = alp * y * (x2 * B - (2.0 * R + d) / (R3 * Rd * Rd));
    const double K2 = alp * x * (y2 * B - (2.0 * R + d) / (R3 * Rd * Rd));
    const double K3 = -3.0 * alp * x * d / R5 - K2;
    if (s1) {
      D[2][0] -= w1 * (3.0 * d * q * (1.0 - 5.0 * x2 / R2) / R5 + K1 * sd);
      D[2][1] -= w1 * (-15.0 * x * y * d * q / R7 + (K2 + 3.0 * x * d / R5) * sd);
    }
    if (s2) {
      D[2][0] += w2 * (15.0 * x * d * p * q / R7 + K3 * sd * cd);
      D[2][1] -= w2 * (3.0 * d * (s - 5.0 * y * p * q / R2) / R5 - K1 * sd * cd);
    }
    if (s3) {
      D[2][0] -= w3 * (15.0 * x * d * q * q / R7 + K3 * sd * sd);
      D[2][1] += w3 * (3.0 * d * q * (2.0 * sd - 5.0 * y * q / R2) / R5 - K1 * sd * sd);
    }
  }
}

// Evaluates one indefinite integral at four corners and adds the results with alternating signs.
// The upper edge must not rise above the surface (W * sin(dip) at most d), or R + dt below can
// reach zero.
void finite_rect(double x, double y, double L, double W, double mu, double lambda, double d,
                 double dip_deg, double u1, double u2, double u3, Vec3& u, Mat3& D, int mode) {
  clear(u, D);
  const Groups g = groups(mode);

  const double alp = mu / (lambda + mu);
  const double dip = dip_deg * deg2rad;
  double sd = std::sin(dip), cd = std::cos(dip);
  // In floating point the cosine of 90 degrees comes out near 6e-17, not 0. Without this snap the
  // exact test for a vertical fault would fail and the general branch would divide by that
  // remainder.
  if (std::abs(sd) < 1e-7) sd = 0.0;
  if (std::abs(cd) < 1e-7) cd = 0.0;
  const bool vertical = cd == 0.0;
  const double w1 = u1 * inv_2pi, w2 = u2 * inv_2pi, w3 = u3 * inv_2pi;
  const bool s1 = std::abs(u1) > 1e-7, s2 = std::abs(u2) > 1e-7, s3 = std::abs(u3) > 1e-7;

  const double p = y * cd + d * sd;
  const double q = y * sd - d * cd;
  const double q2 = q * q;

  // The four corners of the Chinnery sum; the sign belongs to the corner.
  struct Corner {
    double xi, eta, sign;
  };
  // The result is f(x, p) - f(x, p - W) - f(x - L, p) + f(x - L, p - W). With x = 1, p = 3, L = 4
  // and W = 2 the corners are (1, 3), (1, 1), (-3, 3) and (-3, 1), with signs +, -, -, +.
  const Corner corners[4] = {{x, p, 1.0}, {x, p - W, -1.0}, {x - L, p, -1.0}, {x - L, p - W, 1.0}};

  for (const Corner& c : corners) {
    const double xi = c.xi, eta = c.eta, sg = c.sign;
    const double R = std::sqrt(xi * xi + eta * eta + q2);
    const double X = std::sqrt(xi * xi + q2);
    // Turns eta and q back to horizontal and vertical distances. For eta = p this returns yt = y
    // and dt = d; for eta = p - W it returns y - W * cd and d - W * sd, the depth of the upper
    // edge.
    const double yt = eta * cd + q * sd;
    const double dt = eta * sd - q * cd;
    const double R3 = R * R * R;

    double rre, lre;  // 1/(R(R+eta)) and ln(R+eta)
    // R + eta vanishes when xi and q are zero and eta is negative. For eta = -3, R is 3, the
    // reciprocal is dropped and the logarithm becomes -ln(6) instead of minus infinity.
    if (std::abs(R + eta) < 1e-7) {
      rre = 0.0;
      lre = -std::log(R - eta);
    } else {
      rre = 1.0 / (R * (R + eta));
      lre = std::log(R + eta);
    }
    const double rrx = std::abs(R + xi) < 1e-7 ? 0.0 : 1.0 / (R * (R + xi));  // 1/(R(R+xi))
    // As q goes to zero the arctangent tends to +pi/2 or -pi/2, depending on the side of the fault
    // plane; on the plane the midway value 0 is used.
    const double theta = std::abs(q) < 1e-7 ? 0.0 : std::atan(xi * eta / (q * R));
    // Equals (2R + xi) / (R^3 (R + xi)^2). Written through rrx, it becomes zero wherever that
    // guard applies; Aeta does the same through rre.
    const double Axi = (2.0 + xi / R) * rrx * rrx;
    const double Aeta = (2.0 + eta / R) * rre * rre;
    const double Rdt = R + dt;
    // q/(R+eta) written as q R rre: the same value, and 0 where rre is.
    const double q_Reta = q * R * rre;

    double I1, I2, I3, I4, I5, K1, K3, J1, J2;
    // The general forms divide by cd, so a vertical fault needs the separate limits in the other
    // branch. Within this branch the order counts: I3 uses I4, I1 uses I5, J1 uses K3 and J2 uses
    // K1.
    if (!vertical) {
      // The arctangent's argument has xi in its denominator, so xi = 0 is taken apart.
      I5 = std::abs(xi) < 1e-7
               ? 0.0
               : 2.0 * alp / cd *
                     std::atan((eta * (X + q * cd) + X * (R + X) * sd) / (xi * (R + X) * cd));
      I4 = alp / cd * (std::log(Rdt) - sd * lre);
      I3 = alp * (yt / (cd * Rdt) - lre) + I4 * sd / cd;
      I2 = -alp * lre - I3;
      I1 = -alp * xi / (cd * Rdt) - I5 * sd / cd;
      K1 = alp * xi / cd * (1.0 / (R * Rdt) - sd * rre);
      K3 = alp / cd * (q * rre - yt / (R * Rdt));
      J1 = alp / cd * (xi * xi / (R * Rdt * Rdt) - 1.0 / Rdt) - K3 * sd / cd;
      J2 = alp / cd * xi * yt / (R * Rdt * Rdt) - K1 * sd / cd;
    } else {
      I5 = -alp * xi * sd / Rdt;
      I4 = -alp * q / Rdt;
      I3 = alp / 2.0 * (eta / Rdt + yt * q / (Rdt * Rdt) - lre);
      I2 = -alp * lre - I3;
      I1 = -alp / 2.0 * xi * q / (Rdt * Rdt);
      K1 = alp * xi * q / (R * Rdt * Rdt);
      K3 = alp * sd / Rdt * (xi * xi / (R * Rdt) - 1.0);
      J1 = alp * q / (2.0 * Rdt * Rdt) * (2.0 * xi * xi / (R * Rdt) - 1.0);
      J2 = alp * xi * sd / (2.0 * Rdt * Rdt) * (2.0 * q2 / (R * Rdt) - 1.0);
    }
    // These three follow from K3, J2 and J1 in the same way for both branches, so they must come
    // after the choice.
    const double K2 = alp * (q * cd * rre - sd / R) - K3;
    const double J3 = -alp * xi * rre - J2;
    const double J4 = -alp * (q * sd * rre + cd / R) - J1;

    if (g.disp) {
      double ux = 0.0, uy = 0.0, uz = 0.0;
      if (s1) {
        ux -= w1 * (xi * q * rre + theta + I1 * sd);
        uy -= w1 * (yt * q * rre + q_Reta * cd + I2 * sd);
        uz -= w1 * (dt * q * rre + q_Reta * sd + I4 * sd);
      }
      if (s2) {
        ux -= w2 * (q / R - I3 * sd * cd);
        uy -= w2 * (yt * q * rrx + theta * cd - I1 * sd * cd);
        uz -= w2 * (dt * q * rrx + theta * sd - I5 * sd * cd);
      }
      if (s3) {
        ux += w3 * (q2 * rre - I3 * sd * sd);
        uy -= w3 * (dt * q * rrx + sd * (xi * q * rre - theta) + I1 * sd * sd);
        uz += w3 * (yt * q * rrx + cd * (xi * q * rre - theta) - I5 * sd * sd);
      }
      // The sign is applied to the whole corner value, so the component formulas above stay free
      // of it.
      u[0] += sg * ux;
      u[1] += sg * uy;
      u[2] += sg * uz;
    }

    // Derivatives of the displacement forms above; the leading minus signs of strike and dip slip
    // are already multiplied in, hence the additions.
    if (g.strain) {
      double d11 = 0.0, d12 = 0.0, d21 = 0.0, d22 = 0.0;
      if (s1) {
        d11 += w1 * (xi * xi * q * Aeta - J1 * sd);
        d12 += w1 * (xi * xi * xi * dt / (R3 * (eta * eta + q2)) - (xi * xi * xi * Aeta + J2) * sd);
        d21 += w1 * (xi * q * cd / R3 + (xi * q2 * Aeta - J2) * sd);
        d22 += w1 * (yt * q * cd / R3 +
                     (q2 * q * Aeta * sd - 2.0 * q * sd * rre - (xi * xi + eta * eta) * cd / R3 - J4) *
                         sd);
      }
      if (s2) {
        d11 += w2 * (xi * q / R3 + J3 * sd * cd);
        d12 += w2 * (yt * q / R3 - sd / R + J1 * sd * cd);
        d21 += w2 * (yt * q / R3 + q * cd * rre + J1 * sd * cd);
        d22 += w2 * (yt * yt * q * Axi - (2.0 * yt * rrx + xi * cd * rre) * sd + J2 * sd * cd);
      }
      if (s3) {
        d11 -= w3 * (xi * q2 * Aeta + J3 * sd * sd);
        d12 += w3 * (xi * xi * q * Aeta * sd + dt * q / R3 - J1 * sd * sd);
        d21 -= w3 * (q2 * cd / R3 + q2 * q * Aeta * sd + J1 * sd * sd);
        d22 += w3 * (2.0 * q * sd * cd * rrx + (dt * sd - yt * cd) * q2 * Axi +
                     (xi * q2 * Aeta - J2) * sd * sd);
      }
      D[0][0] += sg * d11;
      D[0][1] += sg * d12;
      D[1][0] += sg * d21;
      D[1][1] += sg * d22;
    }

    if (g.tilt) {
      double d31 = 0.0, d32 = 0.0;
      if (s1) {
        d31 -= w1 * ((K1 - xi * q / R3) * sd + xi * q2 * Aeta * cd);
        d32 += w1 * (dt * q * cd / R3 + (yt * q / R3 + xi * xi * q * Aeta * cd - sd / R - K2) * sd);
      }
      if (s2) {
        d31 += w2 * (dt * q / R3 + q * sd * rre + K3 * sd * cd);
        d32 += w2 * (dt * yt * q * Axi - (2.0 * dt * rrx + xi * sd * rre) * sd + K1 * sd * cd);
      }
      if (s3) {
        d31 -= w3 * (q2 * sd / R3 - q2 * q * Aeta * cd + K3 * sd * sd);
        d32 -= w3 * (xi * q2 * Aeta * sd * cd + (dt * cd + yt * sd) * q2 * Axi -
                     (2.0 * q * rrx - K1) * sd * sd);
      }
      D[2][0] += sg * d31;
      D[2][1] += sg * d32;
    }
  }
}

}  // namespace klib
