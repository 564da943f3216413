#pragma once
// What the writers of a job's results read: the listed parameters, the
// active state of the job and the sites' apriori values.
#include <array>
#include <string>

#include "morvel/tables.hpp"

namespace morvel {

// The smallest degree of freedom that gives a normalised rms (the report's
// nrms, the SINEX file's rms of unit weight); below it they print 999.99.
inline constexpr double min_dof = 1.0e-5;

struct ResultTables {
  const Sites& sites;
  int n_sites;          // glbp(1)
  const Params& params;
  int n_site_params;    // categ(1)
  const Active& active;
  int n_active;         // glbp(8)
  const QobList& qob;
  int n_effective;      // categ(16): effective observations of the job
  double chi2;          // the job's chi-square sum
  double ref_epoch;     // scode(1)
  double data_start;    // scode(2)
  double data_end;      // scode(3)
  double semi;          // semi-major axis of the datum (m)
  double e2;            // e^2 of the datum
};
ResultTables result_tables(const Run& run);

// Site number of the listed site whose name is the first 8 characters of
// `name` (0 when none).
int site_of(const ResultTables& t, const std::string& name);

// The listed parameter of active state element k.
inline int param_of(const ResultTables& t, int k) { return klib::at1(t.active.param, k); }
inline int type_of(const ResultTables& t, int k) { return klib::at1(t.params.type, param_of(t, k)); }
// Element (i, j) of the packed state covariance; 0 when either is 0.
double state_cov(const ResultTables& t, int i, int j);

// Apriori geodetic longitude, latitude (radians) and height of site s.
std::array<double, 3> site_geo(const ResultTables& t, int s);
// The site's rotation to east, north, up: rows east, north, up; columns X, Y, Z.
std::array<std::array<double, 3>, 3> to_local(const ResultTables& t, int s);

}  // namespace morvel
