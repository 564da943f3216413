#pragma once
// The coseismic displacement constraint, and a block of pseudo-observations
// applied at once without observation variance.
#include <iosfwd>
#include <span>

#include "kord/tables.hpp"

namespace kord {

inline constexpr int max_block_rows = 6;  // pseudo-observations of one exert_link call

struct CoseiTables {
  // read
  const Live& live;
  const Glbp& glbp;
  const Scode& scode;
  const Pjac& pjac;
  const Quake& quake;
  const Quake2& quake2;
  const Iom& iom;
  // written
  Snrm& snrm;
  CstrWeight& cstr_w;
  std::ostream* report;  // the solution output file, or none
  std::ostream& out;
};

CoseiTables cosei_tables(Run& run, std::ostream& out);

// Holds every estimated coseismic jump (entry mode above 2) at the jump given
// for it in the earthquake list, component by component in local east,
// north, up at the entry's site, with the variance of the list (at least
// 1e-12). The state holds the jump as an adjustment to that apriori jump, so
// each local component of the adjustment is observed as 0. Adds the
// constraints to chi2 and to the constraint weight matrix.
void cstr_cosei(CoseiTables& t, double& chi2);

// Applies m pseudo-observations (m <= 6) on c distinct state parameters ip
// (state indices) at once, without observation variance: row l has nnz[l]
// coefficients, given row after row as positions col (1..c, into ip) and
// values a; o the observed values. Updates the state, its covariance and
// chi2. When A P A' cannot be inverted, nothing changes.
void exert_link(const Live& live, Snrm& snrm, int m, int c, std::span<const int> nnz, std::span<const int> ip,
                std::span<const int> col, std::span<const double> a, std::span<const double> o, double& chi2);

}  // namespace kord
