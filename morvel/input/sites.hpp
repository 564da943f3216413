#pragma once
// The listed sites: the site list, their apriori positions and velocities
// from the apriori (net) file, and the coordinate Jacobians on the run's datum.
#include <array>
#include <istream>
#include <ostream>
#include <span>
#include <string>

#include "lib/datum.hpp"
#include "morvel/tables.hpp"

namespace morvel {

// The datum and epoch the apriori values are given on.
struct SiteFrame {
  klib::Datum datum;         // gtable
  double ref_epoch = 0.0;    // scode(1)
  int comode = 0;            // iomod(55): 1 spherical, 2 geodetic, 3 geocentric, 4 topocentric
};

// Component c (1..3) of site slot k (1..S3) of a per-site vector of the site
// tables (stored component by component).
inline double& site_value(std::vector<double>& v, int room, int c, int k) {
  return klib::at1(v, (c - 1) * room + k);
}
inline double site_value(const std::vector<double>& v, int room, int c, int k) {
  return klib::at1(v, (c - 1) * room + k);
}

// 3 x 3 coordinate Jacobians, returned by rows (jac(1..3) the first row); p1,
// p2, p3 = longitude, latitude, radius or height (modes 1, 3, 5, 6, 7, 9) or
// X, Y, Z (modes 2, 4, 10):
//   1 d(lon, lat, r)/d(X, Y, Z) on a sphere; 2 d(X, Y, Z)/d(lon, lat, r);
//   3 d(lon, lat, h)/d(X, Y, Z) on the datum; 4 d(X, Y, Z)/d(lon, lat, h);
//   5 X, Y, Z to east, north, up; 6 its transpose;
//   7 spherical (lon, lat, r) to geodetic increments, with N + h for the
//     meridian radius; 9 east, north, up lengths to increments of lon, lat, r;
//   10 mode 4 with the lon column over (N + h) cos(lat), the lat column over N + h.
// Any other mode leaves jac unchanged.
void getjac_st(double p1, double p2, double p3, std::array<double, 9>& jac, int mode, const klib::Datum& datum);

// Reads the site list (its count, then one name per record), sorts it and
// keeps each name once, sizes the site tables (asn_par_index phase 1) and
// reads the apriori file for them (getpri). With a count below 1 the apriori
// file is not read.
// A line after the sites the count announces, and a site listed twice, are
// named on the streams of `notes` and on the screen.
void getsit(std::istream& site_list, const std::string& site_list_name, std::istream& net,
            const std::string& net_name, const SiteFrame& frame, Glbp& glbp, const Categ& categ, Banks& banks,
            std::span<std::ostream* const> notes = {});

// Reads the apriori file for the listed sites into the site tables. A
// site's record given again (versions 1 and 2: any further record; version
// 3: a record whose window overlaps the window of one read before) is named
// on the streams of `notes` and on the screen (on the screen alone where no
// notes are given).
void getpri(std::istream& net, const std::string& net_name, const SiteFrame& frame, Glbp& glbp, Sites& sites,
            std::span<std::ostream* const> notes = {});

}  // namespace morvel
