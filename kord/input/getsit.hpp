#pragma once
// The site part of the input list and the net file.
#include <array>
#include <istream>

#include "kord/tables.hpp"
#include "lib/datum.hpp"

namespace kord {

// The site tables that getsit and getpri fill, and what they read besides:
// the reference epoch and frame (scode), the coordinate mode (coord), the
// constants (clibrary, whose e^2 getpri sets) and the datum.
struct SiteTables {
  Glbp& glbp;
  Scode& scode;
  Sited& sited;
  Coord& coord;
  Pjac& pjac;
  Rt& r_t;
  Clibrary& clibrary;
  const klib::Datum& datum;
};
SiteTables site_tables(Run& run);

// Reads the number of sites and their names from the input list, then the net
// file (getpri); returns the number of sub-files, the count that follows the
// site names.
int getsit(const SiteTables& t, std::istream& in_list, const std::string& list_name, std::istream& net,
           const std::string& net_name);

// Reads the net file (through the net-file module of lib/) and fills sited,
// coord, pjac and r_t for every listed site.
void getpri(const SiteTables& t, std::istream& net, const std::string& net_name);

// 3 x 3 rotation and Jacobian matrices, stored by columns (jac[(j-1)*3 + i-1]
// is row i, column j). a1, a2, a3: longitude, latitude and radius or height
// (x, y, z for modes 2 and 4). Mode 4 needs the datum; other modes leave jac
// as it is.
void getjac(double a1, double a2, double a3, std::array<double, 9>& jac, int mode,
            const klib::Datum* datum = nullptr);

}  // namespace kord
