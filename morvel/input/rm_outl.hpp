#pragma once
// Outlier removal: screening the site records of a freshly read file before
// the filter uses it.
#include <ostream>
#include <vector>

#include "morvel/sitecheck.hpp"
#include "morvel/tables.hpp"

namespace morvel {

// What the tests read and where they write.
struct OutlierTables {
  const Sites& sites;
  const Params& params;
  const Active& active;
  const Categ& categ;
  const CategS& categ_s;
  SiteQuery query;
  const Optnbank& optnbank;  // the switches "otl_sigma", "otl_resi", "otl_nodata"
  const Outlr& outlr;
  double mas_per_rad;        // clibrary(5)
  double ref_epoch;          // scode(1)
  Sltn& sltn;                // the file's values and packed covariance
  std::ostream& out;         // standard output
  std::ostream* report;      // the report when open
};
OutlierTables outlier_tables(Run& run, std::ostream& out);

// The work of one call: the values of the site records (Cartesian), their
// packed covariance, the design of the fit and its inverse normal matrix.
struct OutlierWork {
  std::vector<double> val;   // 3 n values, the offsets once the fit has run
  std::vector<double> cov;   // packed 3 n x 3 n
  std::vector<double> a;     // design, 3 n rows x p columns, by columns
  std::vector<double> ninv;  // packed p x p inverse of A'A
  std::vector<double> b;     // A' d
  int n = 0, p = 0;
  int pass = 2;
};

// Screens the n site records (3 values each, at the start of sltn) of a file
// at `epoch` (decimal year): form 1 Cartesian records, 2 spherical ones
// (latitude, longitude in radians, radius). Failing records get the negative
// site index in `sites` and count in n_outl; at the end they leave sltn, the
// site list and the covariance, and n and nvalues become the kept counts.
// Does nothing when n_par is below 1. Messages only in pass 2.
void rm_outl(OutlierTables& t, int& n, int& nvalues, double epoch, std::vector<int>& sites, int form, int n_par,
             int& n_outl, int pass);

// The tests, each marking the records it fails.
void rm_outl_nodata(OutlierTables& t, const OutlierWork& w, std::vector<int>& sites, int& n_outl);
void rm_outl_rad(OutlierTables& t, const OutlierWork& w, double epoch, std::vector<int>& sites, int& n_outl);
void rm_outl_cita(OutlierTables& t, OutlierWork& w, double epoch, const std::vector<int>& sites);
void rm_outl_resi(OutlierTables& t, const OutlierWork& w, std::vector<int>& sites, int& n_outl);
void rm_outl_sigma(OutlierTables& t, const OutlierWork& w, std::vector<int>& sites, int& n_outl);

// Predicted position of a site at `epoch` (decimal year); tol widens the
// velocity parameters' windows (0 in the radial test, 5e-05 in the fit).
std::array<double, 3> predicted_position(const OutlierTables& t, int site, double epoch, double tol);
// The episodic jumps (x, y, z) of a site at `epoch`: active values where the
// parameter is active, apriori ones otherwise.
std::array<double, 3> site_jumps(const OutlierTables& t, int site, double epoch);

}  // namespace morvel
