#pragma once
// Links between sites after a job's filter: the constraint list's groups of
// sites made equal, component by component, within their sigmas.
#include <array>
#include <iosfwd>
#include <span>

#include "morvel/sitecheck.hpp"
#include "morvel/tables.hpp"

namespace morvel {

// The tables the link step reads and the state it changes.
struct ConstrTables {
  SiteQuery q;                  // sites, parameters, active map
  const Constraints& constraints;
  int n_constraints;            // glbp(18)
  Active& active;               // state x and packed covariance
  std::ostream& out;            // standard output
  std::ostream* report;         // the report when open, else null
};
ConstrTables constr_tables(Run& run);

// Applies every constraint of the table to the job's state; chi grows by
// the links' chi-square increments. Writes the block head to the report.
void do_constr(const ConstrTables& t, double& chi);

// Links the site of the first of the m state indices to the site of each of
// the others in the components of `bits` (six: east, north, up of position,
// then of velocity), each a scalar pseudo-observation of variance
// max(sigma^2, 1e-14).
void link_para(const ConstrTables& t, std::span<const int> state_idx, double sigma, const std::array<int, 6>& bits,
               double& chi);

// Whether an active constraint parameter of the site is linked in the
// components of a parameter type (1-6 position, 7-12 velocity): each linked
// component (east, north, up) halves its factor.
struct ConstrFactors {
  bool found = false;
  std::array<double, 3> factor{1.0, 1.0, 1.0};
};
ConstrFactors chk_constr(const SiteQuery& q, const Constraints& c, int n_constraints, int site, int type,
                         std::ostream& out);

}  // namespace morvel
