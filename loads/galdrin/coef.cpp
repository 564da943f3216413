// Harmonic tables, grid and point-mass integration, and the record writer.
#include <cmath>
#include <iostream>
#include <vector>

#include "lib/calendar.hpp"
#include "lib/julian.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "loads/galdrin/galdrin.hpp"

namespace galdrin {

// Tabulates cos and sin of m times longitude, one block of nlon values per order m; integrate
// finds them with the same index, m * nlon + i - 1. Column 1 stands at longitude 0, so with a
// spacing of 2.5 column 3 stands at 5 degrees.
void calc_lamda(Galdrin& g) {
  const int nlon = g.grid.nlon;
  const int n = g.band.n;
  g.h.cosml.assign(static_cast<std::size_t>((n + 1) * nlon), 0.0);
  g.h.sinml.assign(static_cast<std::size_t>((n + 1) * nlon), 0.0);
  for (int m = 0; m <= n; ++m) {
    for (int i = 1; i <= nlon; ++i) {
      const double lambda = g.grid.spacing * (i - 1) * deg;
      const std::size_t k = static_cast<std::size_t>(m * nlon + i - 1);
      g.h.cosml[k] = std::cos(m * lambda);
      g.h.sinml[k] = std::sin(m * lambda);
    }
  }
}

// Gives each row the area weight of one of its grid points: cos(latitude) times the longitude step
// times the row width, both in radians, times area_factor. A row at a pole gets a weight of 0 up
// to rounding.
void calc_fac(Galdrin& g) {
  const int nrow = g.grid.nrow;
  const std::vector<double>& lat = g.grid.lat;
  const std::vector<double>& colat = g.grid.colat;
  g.h.weight.assign(static_cast<std::size_t>(nrow), 0.0);
  const bool gaussian = g.opt.style == 6 || g.opt.style == 7;
  for (int j = 0; j < nrow; ++j) {
    double width = 0.0;
    if (gaussian) {
      // The first and last rows lack a neighbour on one side and take a fixed width, already in
      // radians; an inner row takes half the distance between the rows around it.
      if (j == 0 || j == nrow - 1)
        width = 0.04193153527916377;
      else
        width = std::fabs(lat[static_cast<std::size_t>(j - 1)] - lat[static_cast<std::size_t>(j + 1)]) / 2.0 * deg;
    } else if (nrow == 1) {
      width = 0.0;
    } else if (j < nrow - 1) {
      width = std::fabs(colat[static_cast<std::size_t>(j + 1)] - colat[static_cast<std::size_t>(j)]) * deg;
    } else {
      width = std::fabs(colat[static_cast<std::size_t>(j)] - colat[static_cast<std::size_t>(j - 1)]) * deg;
    }
    g.h.weight[static_cast<std::size_t>(j)] =
        std::cos(lat[static_cast<std::size_t>(j)] * deg) * g.grid.spacing * deg * width * area_factor;
  }
}

void get_plm(Galdrin& g) {
  const int n = g.band.n;
  // The table holds one triangle of functions per row, and integrate steps through it by the same
  // triangle_size(n): the tables must be made anew when band.n changes. The derivatives in dp are
  // not kept.
  const std::size_t per_row = triangle_size(n);
  g.h.plm.assign(per_row * static_cast<std::size_t>(g.grid.nrow), 0.0);
  std::vector<double> p, dp;
  for (int j = 0; j < g.grid.nrow; ++j) {
    plmbar(p, dp, std::cos(g.grid.colat[static_cast<std::size_t>(j)] * deg), n, 2);
    std::copy(p.begin(), p.end(), g.h.plm.begin() + static_cast<std::ptrdiff_t>(per_row * static_cast<std::size_t>(j)));
  }
}

// Fills p with the Legendre functions up to degree lmax at x = cos(theta) and dp with their
// derivatives by theta, both indexed by nm(n, m). All of it is worked out in the full
// normalisation; the other two are reached by scaling at the end, since the derivative formulas
// mix orders whose factors differ.
void plmbar(std::vector<double>& p, std::vector<double>& dp, double x, int lmax, int inorm) {
  if (inorm < 1 || inorm > 3) {
    klib::write_free(std::cout, {"inorm incorrect: use inorm=1 for Schmidt normalisation"});
    klib::write_free(std::cout, {"                     inorm=2 for Full normalisation"});
    klib::write_free(std::cout, {"                     inorm=3 unnormalized harmonics"});
    klib::stop("");
  }
  // Written as a negated test so that a NaN, which fails the comparison, is refused too.
  if (lmax < 0 || !(std::fabs(x) <= 1.0)) klib::stop(" plmbar: bad arguments");
  const std::size_t size = triangle_size(lmax);
  p.assign(size, 0.0);
  dp.assign(size, 0.0);
  const double s = std::sqrt(std::max(0.0, 1.0 - x * x));  // sin(theta)

  // Zonal terms from the unnormalised recursion, scaled by sqrt(2n + 1).
  double pm2 = 1.0, pm1 = x;
  p[nm(0, 0)] = 1.0;
  if (lmax >= 1) p[nm(1, 0)] = std::sqrt(3.0) * x;
  for (int n = 2; n <= lmax; ++n) {
    const double pn = ((2.0 * n - 1.0) * x * pm1 - (n - 1.0) * pm2) / n;
    p[nm(n, 0)] = std::sqrt(2.0 * n + 1.0) * pn;
    pm2 = pm1;
    pm1 = pn;
  }
  // Sectoral terms, the term below them, then up in degree for each order.
  double pmm = 1.0;
  for (int m = 1; m <= lmax; ++m) {
    // Order 1 has its own start: orders above 0 carry a factor sqrt(2) that order 0 lacks, and the
    // general step would give sqrt(3/2) in place of sqrt(3).
    pmm = (m == 1) ? std::sqrt(3.0) * s : std::sqrt((2.0 * m + 1.0) / (2.0 * m)) * s * pmm;
    p[nm(m, m)] = pmm;
    if (m + 1 <= lmax) p[nm(m + 1, m)] = std::sqrt(2.0 * m + 3.0) * x * pmm;
    for (int n = m + 2; n <= lmax; ++n) {
      const double nn = n, mm = m;
      const double a = std::sqrt((2 * nn - 1) * (2 * nn + 1) / ((nn - mm) * (nn + mm)));
      const double b = std::sqrt((2 * nn + 1) * (nn + mm - 1) * (nn - mm - 1) / ((nn - mm) * (nn + mm) * (2 * nn - 3)));
      p[nm(n, m)] = a * x * p[nm(n - 1, m)] - b * p[nm(n - 2, m)];
    }
  }
  // Derivatives with respect to theta of the fully normalised functions.
  for (int n = 1; n <= lmax; ++n) {
    const double nn = n;
    dp[nm(n, 0)] = -std::sqrt(nn * (nn + 1) / 2.0) * p[nm(n, 1)];
    for (int m = 1; m <= n; ++m) {
      const double mm = m;
      // Order 0 lacks the sqrt(2) of the others, which is put back for m = 1; above m = n there is
      // no function, so that term is 0. For n = m = 1 this gives 0.5 * 2 * sqrt(3) * x, the
      // derivative of sqrt(3) sin(theta).
      const double lower = std::sqrt((nn + mm) * (nn - mm + 1)) * (m == 1 ? std::sqrt(2.0) : 1.0) * p[nm(n, m - 1)];
      const double upper = m < n ? std::sqrt((nn - mm) * (nn + mm + 1)) * p[nm(n, m + 1)] : 0.0;
      dp[nm(n, m)] = 0.5 * (lower - upper);
    }
  }
  if (inorm == 2) return;
  for (int n = 0; n <= lmax; ++n) {
    for (int m = 0; m <= n; ++m) {
      double f = 1.0 / std::sqrt(2.0 * n + 1.0);
      if (inorm == 3) {
        // P_nm = Pbar_nm / sqrt((2 - delta_m0)(2n + 1)(n - m)!/(n + m)!)
        const double lf = std::lgamma(n - m + 1.0) - std::lgamma(n + m + 1.0);
        // The factorial ratio goes through logarithms, as the factorials themselves overflow at
        // high degree. For n = 2, m = 1 it is 1!/3! = 1/6 and f = 1/sqrt(10/6) = 0.7746.
        f = 1.0 / std::sqrt((m == 0 ? 1.0 : 2.0) * (2.0 * n + 1.0) * std::exp(lf));
      }
      p[nm(n, m)] *= f;
      dp[nm(n, m)] *= f;
    }
  }
}

namespace {

// Both banks are cleared each time, so that a routine that fills only the first leaves the second
// at zero and nothing of earlier sums stays.
void clear_banks(Harmonics& h, int n) {
  const std::size_t size = triangle_size(n);
  h.c1.assign(size, 0.0);
  h.s1.assign(size, 0.0);
  h.c2.assign(size, 0.0);
  h.s2.assign(size, 0.0);
}

// Adds the window grid to one bank: rows and longitudes inside the region,
// points admitted by `admit`.
template <class Admit>
void integrate(Galdrin& g, std::vector<double>& c, std::vector<double>& s, Admit admit) {
  const int n = g.band.n;
  const int nlon = g.grid.nlon;
  const std::size_t per_row = triangle_size(n);
  std::vector<double> a(static_cast<std::size_t>(n + 1)), b(static_cast<std::size_t>(n + 1));
  std::vector<int> lons;
  for (int i = 1; i <= nlon; ++i) {
    const double lon = g.grid.spacing * (i - 1);
    // The upper limit is open here and for the rows below: a point on the border of two adjoining
    // regions counts in only one of them.
    if (g.band.lon0 <= lon && lon < g.band.lon1) lons.push_back(i);
  }
  for (int j = 1; j <= g.grid.nrow; ++j) {
    const double phi = g.grid.lat[static_cast<std::size_t>(j - 1)];
    if (!(g.band.lat0 <= phi && phi < g.band.lat1)) continue;
    std::fill(a.begin(), a.end(), 0.0);
    std::fill(b.begin(), b.end(), 0.0);
    for (int i : lons) {
      const std::size_t pt = g.grid.at(j, i);
      if (!admit(pt)) continue;
      const double v = g.win.sum[pt];
      for (int m = 0; m <= n; ++m) {
        const std::size_t k = static_cast<std::size_t>(m * nlon + i - 1);
        a[static_cast<std::size_t>(m)] += v * g.h.cosml[k];
        b[static_cast<std::size_t>(m)] += v * g.h.sinml[k];
      }
    }
    // The longitudes of the row are summed first, per order, so that each Legendre value is used
    // once per row and not once per point.
    const double w = g.h.weight[static_cast<std::size_t>(j - 1)];
    const double* p = g.h.plm.data() + per_row * static_cast<std::size_t>(j - 1);
    for (int nn = 0; nn <= n; ++nn) {
      for (int m = 0; m <= nn; ++m) {
        const std::size_t k = nm(nn, m);
        c[k] += w * p[k] * a[static_cast<std::size_t>(m)];
        s[k] += w * p[k] * b[static_cast<std::size_t>(m)];
      }
    }
  }
}

// Degree 0 takes its own factor, and degree 1 is divided by 3 for the geocentre output alone. It
// works on the sums in place, so it must run once per bank, after integrate.
void scale(const Galdrin& g, std::vector<double>& c, std::vector<double>& s) {
  c[nm(0, 0)] *= degree0_factor;
  s[nm(0, 0)] *= degree0_factor;
  if (g.opt.out_type <= 1 && g.band.n >= 1) {
    for (int m = 0; m <= 1; ++m) {
      c[nm(1, m)] /= 3.0;
      s[nm(1, m)] /= 3.0;
    }
  }
}

bool land(const Galdrin& g, std::size_t pt) { return g.ocean[pt] > 0; }

}  // namespace

// Bank 1 takes all points of the region and bank 2 those that `land` admits; csoutput writes both
// as geocentre terms, or one of them, chosen by opt.ib, as coefficients.
void atm_coef(Galdrin& g) {
  clear_banks(g.h, g.band.n);
  integrate(g, g.h.c1, g.h.s1, [](std::size_t) { return true; });
  integrate(g, g.h.c2, g.h.s2, [&](std::size_t pt) { return land(g, pt); });
  scale(g, g.h.c1, g.h.s1);
  scale(g, g.h.c2, g.h.s2);
}

void mois_coef(Galdrin& g) {
  clear_banks(g.h, g.band.n);
  integrate(g, g.h.c1, g.h.s1, [&](std::size_t pt) { return land(g, pt); });
  scale(g, g.h.c1, g.h.s1);
}

void snow_coef(Galdrin& g, int mode) {
  clear_banks(g.h, g.band.n);
  if (mode == 1)
    integrate(g, g.h.c1, g.h.s1, [&](std::size_t pt) { return land(g, pt); });
  else
    integrate(g, g.h.c1, g.h.s1, [](std::size_t) { return true; });
  scale(g, g.h.c1, g.h.s1);
}

void ocean_coef(Galdrin& g) {
  clear_banks(g.h, g.band.n);
  integrate(g, g.h.c1, g.h.s1, [](std::size_t) { return true; });
  scale(g, g.h.c1, g.h.s1);
}

void glacier_coef(Galdrin& g, const Glacier& gl) {
  const int n = g.band.n;
  clear_banks(g.h, n);
  const std::size_t per = triangle_size(n);
  std::vector<double> a(static_cast<std::size_t>(n + 1)), b(static_cast<std::size_t>(n + 1));
  for (std::size_t k = 0; k < gl.lat.size(); ++k) {
    const double lat = gl.lat[k], lon = gl.lon[k];
    // Unlike the grid rows, a point exactly at lat1 counts.
    if (!(g.band.lat0 <= lat && lat <= g.band.lat1 && g.band.lon0 <= lon && lon < g.band.lon1)) continue;
    const double mass = gl.mass[k];
    for (int m = 0; m <= n; ++m) {
      a[static_cast<std::size_t>(m)] = mass * std::cos(m * lon * deg);
      b[static_cast<std::size_t>(m)] = mass * std::sin(m * lon * deg);
    }
    // A point mass needs no row weight, and its sums are not passed through `scale`: degree 0 is
    // the bare mass, the higher degrees take the constant c, and the division of degree 1 follows
    // below.
    g.h.c1[nm(0, 0)] += a[0];
    g.h.s1[nm(0, 0)] += b[0];
    const double* p = gl.plm.data() + per * k;
    constexpr double c = 1.6742558060785581e-15;
    for (int nn = 1; nn <= n; ++nn) {
      for (int m = 0; m <= nn; ++m) {
        g.h.c1[nm(nn, m)] += c * p[nm(nn, m)] * a[static_cast<std::size_t>(m)];
        g.h.s1[nm(nn, m)] += c * p[nm(nn, m)] * b[static_cast<std::size_t>(m)];
      }
    }
  }
  if (g.opt.out_type <= 1 && n >= 1) {
    for (int m = 0; m <= 1; ++m) {
      g.h.c1[nm(1, m)] /= 3.0;
      g.h.s1[nm(1, m)] /= 3.0;
    }
  }
}

// Writes one record from the sums of nrec fields, each value divided by nrec to give the mean;
// nrec must not be 0. Geocentre output is one line with the date, other output a date line
// followed by the coefficients.
void csoutput(Galdrin& g, const std::array<int, 5>& label, int nrec) {
  const double k = nrec;
  const int n = g.band.n;
  std::ostream& os = g.records;
  auto c1 = [&](int nn, int m) { return n >= nn ? g.h.c1[nm(nn, m)] : 0.0; };
  auto s1 = [&](int nn, int m) { return n >= nn ? g.h.s1[nm(nn, m)] : 0.0; };
  auto c2 = [&](int nn, int m) { return n >= nn ? g.h.c2[nm(nn, m)] : 0.0; };
  auto s2 = [&](int nn, int m) { return n >= nn ? g.h.s2[nm(nn, m)] : 0.0; };
  const int style = g.opt.style;
  if (g.opt.out_type <= 1) {
    if (style == 3 || style == 4 || style == 5 || style == 8) return;
    const double jd = klib::ymdhms_to_jd(label, 0.0);
    int iyr = 0, imon = 0;
    double year = 0.0;
    klib::jd2yr(jd, iyr, imon, year, 3);
    const double mjd = jd - 2400000.5;
    const double p = -1.1267 / k;
    if (style == 1 || style == 2) {
      klib::write_rec(os, "(F11.4,1X,F12.4,6F11.4,2X,D11.4,1X,A8)",
                      {year, mjd, p * c1(1, 1), p * s1(1, 1), p * c1(1, 0), p * c2(1, 1), p * s2(1, 1),
                       p * c2(1, 0), c1(0, 0) / k, "geocentr"});
    } else {
      klib::write_rec(os, "(F11.4,1X,F12.4,3F11.4,2X,D11.4,1X,A8)",
                      {year, mjd, p * c1(1, 1), p * s1(1, 1), p * c1(1, 0), c1(0, 0) / k, "geocentr"});
    }
    return;
  }
  klib::write_rec(os, "(I5,3I3,4X,3I4,4F7.2)", {label[0], label[1], label[2], label[3]});
  const bool second = g.opt.ib == 2;
  const std::vector<double>& c = second ? g.h.c2 : g.h.c1;
  const std::vector<double>& s = second ? g.h.s2 : g.h.s1;
  std::vector<klib::Item> items;
  // n + 1 zonal terms and n(n + 1) values in cosine and sine pairs make (n + 1)^2: 9 for n = 2.
  // The zonal terms of all degrees come first.
  items.reserve(static_cast<std::size_t>((n + 1) * (n + 1)));
  for (int nn = 0; nn <= n; ++nn) items.emplace_back(c[nm(nn, 0)] / k);
  for (int nn = 1; nn <= n; ++nn) {
    for (int m = 1; m <= nn; ++m) {
      items.emplace_back(c[nm(nn, m)] / k);
      items.emplace_back(s[nm(nn, m)] / k);
    }
  }
  const klib::Layout values("(5(1X,1P,E15.8))");
  klib::write_rec(os, values, items);
}

}  // namespace galdrin
