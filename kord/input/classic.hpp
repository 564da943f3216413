#pragma once
// Classic observation blocks (types 21-30): independent records of three
// values of one site or of a pair of sites, with sigmas and correlations.
//
// Record line, free format: t u1 s1 u2 s2 u3 s3 r12 r13 r23, then the site
// name (word 11) and for types 25-30 the second site's name (word 12).
//
// Each accepted record becomes three measurement rows in run.classic (see
// ClassicRows in kord/tables/classic_rows.hpp) and adds its chi-square share
// l'Wl to run.sltn.chi2. Design columns are first formed in a fixed numbering
// (site s: 6(s-1)+1..6 for X, Y, Z, VX, VY, VZ; the jump of earthquake entry j:
// 6n+3j-2..6n+3j, n listed sites) and then taken to state indices through the
// index table of the pass.
#include <array>
#include <string>
#include <vector>

#include "kord/input/events.hpp"
#include "kord/tables.hpp"
#include "lib/qobs.hpp"

namespace kord {

// One record as read.
struct ClassicRecord {
  double t = 0.0;                 // epoch (decimal year)
  std::array<double, 3> u{};      // values
  std::array<double, 3> sig{};    // sigmas, scaled as the type asks
  std::array<double, 3> rho{};    // correlations 1-2, 1-3, 2-3
  int site1 = 0, site2 = 0;       // 0: not found (or no second site)
  std::string name1, name2;       // 8-character names as on the line
};

// Reads the nrec records of a classic block from qr (positioned after the type
// line). ib0: observations of the pass before this block; isub: the sub-file's
// number. On return dt is the epoch offset of the last record read and
// `removed` the number of values rejected. Lines go to the deformation file
// when it is open, else rejections are reported on standard output.
void read_obs_block(Run& run, klib::QobsReader& qr, int type, double& dt, int ib0, int nrec, int isub,
                    int& removed);

// Reads one record of types 21-24 / 25-30. A site not found prints the
// mismatch line and leaves the site number 0. A line that is missing or holds
// fewer than ten numbers stops the run naming the file and line.
void rd_it2124(Run& run, klib::QobsReader& qr, int type, double& dt, ClassicRecord& rec);
void rd_it2530(Run& run, klib::QobsReader& qr, int type, double& dt, ClassicRecord& rec);

// Forms one record's rows. ill: 0 accepted, 1 rejected (a type that is not
// handled), 2 left out (site not found, covariance not positive definite,
// parameter beyond the state tables). omc: the o - c in mm or mm/yr.
void filln_block(Run& run, int type, const ClassicRecord& rec, double dt, int ib, std::array<double, 3>& omc,
                 int& ill);

// Apriori length (m) of the baseline from site i to site j at dt years from
// the reference epoch.
double baslen(const Sited& s, int i, int j, double dt);

// Earthquake entries of `site` whose earthquake lies before the record (or up
// to 0.0015 yr after it), ascending, each with factor 1.0.
void chk_quake_list(const EventTables& ev, int site, double dt, std::vector<int>& entries, std::vector<double>& factors);

// Appends the jump columns of both sites of a baseline record: for each
// matched entry j of site 1 the parameters 6n+3j-2..6n+3j with coefficient
// -factor, then those of site 2 with +factor.
void add_quake_c(const EventTables& ev, int site1, int site2, double dt, std::vector<int>& index,
                 std::vector<double>& coef);

}  // namespace kord
