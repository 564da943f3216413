// sarnet's strain fit of one polygon and the loop over the polygons of an
// epoch with the two output files.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "deform/sarnet/sarnet.hpp"
#include "lib/cholesky.hpp"
#include "lib/helinv.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/strainfit.hpp"
#include "lib/text.hpp"

namespace sarnet {

namespace {

// g' C g and g' C h over the four gradients (packed 6 x 6 C, parameters 3..6).
double quad(const double* c, const double g[4], const double h[4]) {
  double s = 0.0;
  // Index 0 to 3 stands for parameters 3 to 6, so gradients must be given in the order L11, L12,
  // L21, L22. With g = h the sum is a variance, otherwise a covariance.
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) s += g[a] * c[klib::packed_index_sym(a + 3, b + 3)] * h[b];
  return s;
}

}  // namespace

// Fits a velocity at the reference point and four gradients by weighted least squares, then
// derives the strain quantities from them. Each sigma comes from the gradient of its quantity with
// respect to L11, L12, L21, L22, carried through the parameter covariance by quad. The caller's
// cov is turned into the weight matrix, so it cannot be used again for another fit.
bool strain(std::span<const double> lat, std::span<const double> lon, std::span<const std::string> names,
            std::span<const double> ve, std::span<const double> vn, std::vector<double>& cov, double ref_lat,
            double ref_lon, int method, StrainResult& res) {
  const int m = static_cast<int>(lat.size());
  const int nobs = 2 * m;
  std::vector<double> A(static_cast<std::size_t>(nobs) * 6, 0.0), b(static_cast<std::size_t>(nobs));
  // The design matrix is stored by columns with indices counted from 1, which the kDesignByColumns
  // argument below tells the library routines.
  auto a = [&](int i, int j) -> double& { return A[static_cast<std::size_t>(i - 1 + nobs * (j - 1))]; };
  const double rlat = ref_lat * deg2rad, rlon = ref_lon * deg2rad;
  for (int k = 1; k <= m; ++k) {
    const double la = lat[k - 1] * deg2rad, lo = lon[k - 1] * deg2rad;
    double faz = 0, baz = 0, ds = 0;
    klib::helinv(rlat, rlon, la, lo, faz, baz, ds, klib::kHelinvFlatteningWgs84);
    // A corner on the reference point has no meaningful azimuth. Setting its distance to zero
    // makes x and y vanish whatever helinv returned for the angle.
    if (std::abs(la - rlat) + std::abs(lo - rlon) < 1e-11) ds = 0.0;
    // Azimuth runs clockwise from north, so the sine gives east and the cosine north, here in km.
    // With observations in mm, the gradients come out in units of 1e-6: 0.002 m/yr over 10 km is 2
    // mm / 10 km = 0.2e-6/yr.
    const double x = ds * std::sin(faz) / 1000.0, y = ds * std::cos(faz) / 1000.0;
    // Each site gives two rows: ve = l1 + L11 x + L12 y, and vn = l2 + L21 x + L22 y.
    a(2 * k - 1, 1) = 1.0, a(2 * k - 1, 3) = x, a(2 * k - 1, 4) = y;
    a(2 * k, 2) = 1.0, a(2 * k, 5) = x, a(2 * k, 6) = y;
    b[2 * k - 2] = 1000.0 * ve[k - 1];
    b[2 * k - 1] = 1000.0 * vn[k - 1];
  }

  int ierr = 0;
  // From here on cov holds the inverse of the covariance, which is read as the weight matrix W.
  klib::cholsk(cov, {}, 1, nobs, ierr);
  if (ierr > 100) {
    std::cout << " error in subnet: \n";
    std::vector<klib::Item> items(names.begin(), names.end());
    klib::write_rec(std::cout, "(20(1x,a8))", items);
    return false;
  }
  const std::vector<double>& W = cov;
  std::vector<double> N(21, 0.0), work(static_cast<std::size_t>(nobs)), rhs(6, 0.0);
  klib::atwa(6, nobs, A, W, N, work, 1);
  // Builds the right side A'Wb with the full weight matrix, so that correlations between sites
  // count as they do in N.
  for (int j = 1; j <= 6; ++j) {
    double s = 0.0;
    for (int i = 1; i <= nobs; ++i) {
      double wb = 0.0;
      for (int k = 1; k <= nobs; ++k) wb += W[klib::packed_index_sym(i, k)] * b[static_cast<std::size_t>(k - 1)];
      s += a(i, j) * wb;
    }
    rhs[static_cast<std::size_t>(j - 1)] = s;
  }
  // A parameter that the data do not determine has a zero diagonal, as the gradients do when the
  // only site lies on the reference point. The small addition lets the factorization go on and
  // leaves that parameter with a very large variance.
  for (int j = 1; j <= 6; ++j)
    if (N[klib::packed_index(j, j)] < 1e-8) N[klib::packed_index(j, j)] += 1e-8;
  // Replaces rhs by the solution and N by its inverse, which is the covariance of the six
  // parameters.
  klib::cholsk(N, rhs, 3, 6, ierr);
  if (ierr > 100) {
    std::string joined;
    for (int k = 0; k < std::min(m, 3); ++k) {
      if (k) joined.push_back('-');
      joined.append(names[static_cast<std::size_t>(k)]);
    }
    klib::write_free(std::cout, {" sln error in subnet: ", joined});
    return false;
  }
  std::vector<double> resid(static_cast<std::size_t>(nobs));
  klib::calc_scat(nobs, 6, 0, b, W, A, rhs, resid, res.scatter, res.chi2, klib::kDesignByColumns);
  // Three sites give six equations for six unknowns and leave no residuals to judge, so the robust
  // refit needs at least four sites.
  if (method > 1 && nobs > 6) {
    std::vector<double> sw(static_cast<std::size_t>(nobs));
    for (int i = 1; i <= nobs; ++i) sw[static_cast<std::size_t>(i - 1)] = std::sqrt(W[klib::packed_index(i, i)]);
    int nrej = 0;
    klib::robust_fit(nobs, 6, A, b, resid, sw, N, rhs, W, 5.0, nrej, res.scatter, res.chi2, klib::kDesignByColumns);
  }
  // Taken only after the optional refit, which is handed rhs and N as well, so that parameters and
  // covariance belong to the same fit.
  std::copy(rhs.begin(), rhs.end(), res.l);
  std::copy(N.begin(), N.end(), res.cov);

  const double L11 = rhs[2], L12 = rhs[3], L21 = rhs[4], L22 = rhs[5];
  const double* C = res.cov;
  // The gradients of omega, gam1, gam2 and dil are constant because these four are linear in L.
  // Omega is positive clockwise: east velocity growing northward raises it, and north velocity
  // growing eastward lowers it.
  const double g_om[4] = {0, 0.5, -0.5, 0}, g_g1[4] = {1, 0, 0, -1}, g_g2[4] = {0, 1, 1, 0},
               g_dil[4] = {0.5, 0, 0, 0.5};
  res.omega = (L12 - L21) / 2.0;
  res.somega = std::sqrt(quad(C, g_om, g_om));
  res.gam1 = L11 - L22;
  res.gam2 = L12 + L21;
  res.sgam1 = std::sqrt(quad(C, g_g1, g_g1));
  res.sgam2 = std::sqrt(quad(C, g_g2, g_g2));
  res.cov12 = quad(C, g_g1, g_g2);
  res.dil = (L11 + L22) / 2.0;
  res.sdil = std::sqrt(quad(C, g_dil, g_dil));
  const double e12 = (L12 + L21) / 2.0;

  // With no shear (pure rotation or dilatation, gam = 0) every direction is
  // principal: the azimuths are 0 and the terms of gam drop out of the sigmas.
  const double gam = std::sqrt(res.gam1 * res.gam1 + res.gam2 * res.gam2);
  res.gam = gam;
  const bool shear = gam > 0.0;
  // Derivatives of gam: gam1 = 3 and gam2 = 4 give gam = 5 and the gradient (0.6, 0.8, 0.8, -0.6).
  // They stay zero without shear, where the division would fail, and sgam is then 0.
  double g_gam[4] = {0.0, 0.0, 0.0, 0.0};
  if (shear) {
    g_gam[0] = res.gam1 / gam;
    g_gam[1] = g_gam[2] = res.gam2 / gam;
    g_gam[3] = -res.gam1 / gam;
  }
  res.sgam = std::sqrt(quad(C, g_gam, g_gam));
  // The principal strains are the mean of L11 and L22 plus and minus half of gam, so eps1 is never
  // below eps2. L11 = 2, L22 = -1 and L12 + L21 = 4 give gam = 5, eps1 = 3 and eps2 = -2.
  res.eps1 = (L11 + L22 + gam) / 2.0;
  res.eps2 = (L11 + L22 - gam) / 2.0;
  double g_e1[4], g_e2[4];
  for (int k = 0; k < 4; ++k) {
    const double base = (k == 0 || k == 3) ? 0.5 : 0.0;
    g_e1[k] = base + 0.5 * g_gam[k];
    g_e2[k] = base - 0.5 * g_gam[k];
  }
  res.seps1 = std::sqrt(quad(C, g_e1, g_e1));
  res.seps2 = std::sqrt(quad(C, g_e2, g_e2));

  // theta = atan((L12 + L21)/(L22 - L11))/2 and psi = atan((L11 - L22)/(L12 + L21))/2
  // have the same gradient, (Nn, D, D, -Nn) / (2 gam^2), written so that D = 0
  // or Nn = 0 alone stays finite.
  const double D = L22 - L11, Nn = L12 + L21;
  // With shear present, D and Nn cannot both be zero. D = 0 alone gives an infinite quotient,
  // whose arctangent is a right angle, so theta becomes 45 degrees in size.
  double theta = shear ? 0.5 * std::atan(Nn / D) : 0.0;
  // The expression is the second derivative of the normal strain with respect to azimuth. A
  // negative value marks a maximum, and the quarter turn then moves theta to the minimum, so theta
  // is the azimuth of eps2. For L22 = 1 and the rest 0, theta starts at 0, the expression is -2,
  // and theta ends at 90 degrees.
  if (2.0 * (L11 - L22) * std::cos(2.0 * theta) - 4.0 * e12 * std::sin(2.0 * theta) < 0.0) theta += pi / 2.0;
  const double k2 = shear ? 1.0 / (2.0 * gam * gam) : 0.0;
  const double g_th[4] = {Nn * k2, D * k2, D * k2, -Nn * k2};
  double psi = shear ? 0.5 * std::atan((L11 - L22) / Nn) : 0.0;
  // The expression is four times the rate at which the normal strain grows with azimuth. Of the
  // two directions of greatest shear this keeps the one where that rate is negative. With L11 =
  // L22 and L12 + L21 = 2, psi starts at 0, the expression is 8, and psi ends at 90 degrees.
  if (4.0 * (L11 - L22) * std::sin(2.0 * psi) + 8.0 * e12 * std::cos(2.0 * psi) > 0.0) psi += pi / 2.0;
  const double* g_ps = g_th;
  res.theta = theta * rad2deg;
  res.stheta = std::sqrt(quad(C, g_th, g_th)) * rad2deg;
  res.psi = psi * rad2deg;
  res.spsi = std::sqrt(quad(C, g_ps, g_ps)) * rad2deg;
  // Only the angle is converted, so the covariance is in 1e-6 times degrees, as the unit line of
  // the second file says.
  res.covgp = quad(C, g_gam, g_ps) * rad2deg;
  return true;
}

void write_headers(std::ostream& str, std::ostream& gam, const Run& run) {
  const bool coords = run.opt.var_optn == 1;
  klib::write_rec(str, "(A1,13(A9,1X))",
                  {"*", "LON", "LAT", "EPS1", "EPS1SIG", "EPS2", "EPS2SIG", "CW-SPIN", "SPINSIG", "THETA", "THETASIG",
                   "EPOCH", "TRIANGLE"});
  if (coords)
    klib::write_rec(str, "(A1,13(A9,1X))",
                    {"*", "(deg)", "(deg)", "(  1 )", "( 1  )", "( 1  )", "( 1  )", "( 1  )", "( 1  )", "(deg)",
                     "(deg)", "(year)", "corners"});
  else
    klib::write_rec(str, "(A1,13(A9,1X))",
                    {"*", "(deg)", "(deg)", "(1/yr)", "(1/yr)", "(1/yr)", "(1/yr)", "(1/yr)", "(1/yr)", "(deg)",
                     "(deg)", "(year)", "corners"});
  const char* g = "(A1,6(A9,1X),A10,1X,4(A9,1X),A11,1X,4(A9,1X))";
  klib::write_rec(gam, g,
                  {"*", "LON  ", "LAT  ", "GAMMA1 ", "GAM1SIG ", "GAMMA2 ", "GAM2SIG ", "GAM12COV ", "SHEARMAX ",
                   "SHMAXSIG ", "PSI  ", "PSISIG ", "SHPSICOV ", "DIL   ", "DILSIG  ", "EPOCH"});
  // The second file keeps values in units of 1e-6, while calc_strain multiplies by 1e-6 for the
  // first; the unit lines must follow that difference. Coordinate runs give strains, so the year
  // drops out of the units.
  const char* r6 = coords ? "( 1e-6  )" : "(1e-6/yr)";
  const char* c12 = coords ? "(  e-12  )" : "(e-12/y^2)";
  const char* c6d = coords ? "(  e-6*d  )" : "(e-6*d/y^2)";
  klib::write_rec(gam, g,
                  {"*", "(deg) ", "(deg) ", r6, r6, r6, r6, c12, r6, r6, "(deg) ", "(deg) ", c6d, r6, r6, "(year)  ",
                   "corners"});
}

// Picks the east and north rows of the polygon's sites out of the epoch's covariance, drops the up
// rows and multiplies each element by the weighting factor of its two corners.
std::vector<double> polygon_covariance(const Run& run, std::span<const int> sites, double rlat, double rlon) {
  const int W = run.opt.weighting;
  const double d = run.chara.dist;
  const int m = static_cast<int>(sites.size());
  // Weighting factors per corner.
  std::vector<double> r(static_cast<std::size_t>(m), 0.0), area(static_cast<std::size_t>(m), 0.0);
  if (W == 3 || W == 4) {
    for (int a = 0; a < m; ++a) {
      const Site& st = run.sites.at(sites[a]);
      const double small = std::abs(st.lat - rlat * deg2rad) + std::abs(st.lon - rlon * deg2rad);
      double faz = 0, baz = 0, ds = small;
      if (small > 1e-11)
        klib::helinv(rlat * deg2rad, rlon * deg2rad, st.lat, st.lon, faz, baz, ds, klib::kHelinvFlatteningWgs84);
      // The cap at three characteristic distances keeps remote corners from overflowing the
      // exponential. Two corners at the cap give a factor of exp(9), about 8100.
      r[a] = std::min(ds, 3.0 * d);
      // Approach 4 reads the areas stored by chara_area, which must have run for the current
      // sites. With the cap the factor stays between exp(-2), about 0.14, and 1.
      if (W == 4) area[a] = std::min(klib::at1(run.chara.area, sites[a]), pi * d * d);
    }
  }
  // In both approaches the factor splits into one part per corner, because the exponent is a sum.
  // Scaling rows and columns alike in this way keeps the covariance symmetric and positive
  // definite, which the factorization in strain needs.
  auto factor = [&](int a, int b) {
    if (W == 3) return std::exp((r[a] * r[a] + r[b] * r[b]) / (2.0 * d * d));
    if (W == 4) return std::exp(-(area[a] + area[b]) / (pi * d * d));
    return 1.0;
  };
  const int nobs = 2 * m;
  std::vector<double> cov(klib::packed_size(nobs));
  for (int a = 1; a <= m; ++a)
    for (int b = 1; b <= a; ++b)
      for (int p = 1; p <= 2; ++p)
        for (int q = 1; q <= 2; ++q) {
          const int row = 2 * (a - 1) + p, col = 2 * (b - 1) + q;
          // Within one site the east-north element would come up twice; only the one with col not
          // above row is stored.
          if (col > row) continue;
          const int sa = sites[a - 1], sb = sites[b - 1];
          // The factor 1e6 turns m^2 into mm^2. The north value of a polygon's second corner is
          // row 4 here, but row 3(s - 1) + 2 in the observations, where s is its site number.
          cov[klib::packed_index(col, row)] =
              factor(a - 1, b - 1) * 1e6 * run.obs.get(3 * (sa - 1) + p, 3 * (sb - 1) + q);
        }
  return cov;
}

void calc_strain(std::ostream& str, std::ostream& gam, const std::string& label, double epoch, Run& run) {
  const Polygons& poly = run.poly;
  // Running offset into the joined corner lists; it must advance by the count of each polygon, or
  // all later polygons would read the wrong sites.
  std::size_t first = 0;
  for (std::size_t k = 0; k < poly.counts.size(); ++k) {
    const int m = poly.counts[k];
    std::span<const int> sites(poly.corners.data() + first, static_cast<std::size_t>(m));
    first += static_cast<std::size_t>(m);
    std::vector<double> lat, lon, ve, vn;
    std::vector<std::string> names;
    // The site table is in radians, while strain and the centroid work in degrees. A site number
    // also indexes the observations, because the velocity readers moved their sites to the front
    // of the table in the same order.
    for (int s : sites) {
      const Site& st = run.sites.at(s);
      lat.push_back(st.lat * rad2deg);
      lon.push_back(st.lon * rad2deg);
      names.push_back(st.name);
      ve.push_back(klib::at1(run.obs.e, s));
      vn.push_back(klib::at1(run.obs.nth, s));
    }
    double rlat = 0, rlon = 0;
    // A grid cell is referred to its node, not to the centre of its sites, so the results fall on
    // the regular grid.
    if (run.opt.mode == 4) {
      rlat = run.grid.node_lat[k];
      rlon = run.grid.node_lon[k];
    } else {
      klib::centroid(lat, lon, rlat, rlon, m, std::cout);
    }

    std::vector<double> cov = polygon_covariance(run, sites, rlat, rlon);

    // Label of the record.
    std::string lab;
    const int mm = std::min(m, 8);
    if (run.opt.mode == 1) {
      std::vector<std::string> codes;
      // Sorting the four-character codes makes the label of a triangle independent of the order in
      // which its corners were listed.
      for (int a = 0; a < m; ++a) codes.push_back(names[a].substr(0, 4));
      std::sort(codes.begin(), codes.end());
      lab = klib::format("(a4,'-',a4,'-',a4)", {codes[0], codes[1], codes[2]}) + " ";
    } else if (run.opt.mode == 2) {
      lab = klib::pad(label, static_cast<std::size_t>(9 * mm));
    } else {
      for (int a = 0; a < mm; ++a) {
        if (a) lab.push_back('-');
        lab.append(names[a], 0, 4);
      }
    }

    StrainResult res;
    // A failed fit is not skipped: the label and the polygon's number, counted from 1, are printed
    // before the stop.
    if (!strain(lat, lon, names, ve, vn, cov, rlat, rlon, run.opt.method, res)) {
      klib::write_free(std::cout, {" Error at polygon: ", lab, static_cast<int>(k + 1)});
      klib::stop("");
    }
    klib::write_rec(str, "(2(1X,F9.4),6(1X,1P,E9.2),1X,0P,F9.4,1X,1P,E9.2,1X,0P,F9.4,1X,A)",
                    {rlon, rlat, res.eps1 * 1e-6, res.seps1 * 1e-6, res.eps2 * 1e-6, res.seps2 * 1e-6,
                     res.omega * 1e-6, res.somega * 1e-6, res.theta, res.stheta, epoch, lab});
    klib::write_rec(gam,
                    "(F9.4,1X,F9.4,4(1X,1P,E9.2),2X,1P,E9.2,2(1X,1P,E9.2),1X,0P,F9.4,2X,0P,E9.2,2X,1P,E9.2,"
                    "2(1X,1P,E9.2),1X,0P,F9.4,1X,A,1X,I4)",
                    {rlon, rlat, res.gam1, res.sgam1, res.gam2, res.sgam2, res.cov12, res.gam, res.sgam, res.psi,
                     res.spsi, res.covgp, res.dil, res.sdil, epoch, lab});
  }
}

}  // namespace sarnet
