#pragma once
// Questions that tie a site to the abandoned-site windows and to the listed
// parameters, and the site's stored rotation between Cartesian and local
// components.
#include <array>

#include "morvel/tables.hpp"

namespace morvel {

// The tables chk_qob_sit reads.
struct SiteQuery {
  const Sites& sites;
  int n_sites;              // glbp(1)
  const Abandoned& abandoned;
  int n_abandoned;          // categ(12)
  const Params& params;
  int n_site_params;        // categ(1): the site coordinate and velocity parameters come first
  const Active& active;
  double ref_epoch;         // scode(1)
};
SiteQuery site_query(const Run& run);

// t is in years after the reference epoch. By mode:
//   1  p in: the caller's group; p out: +site, or -site when the site is
//      abandoned at t for that group (a site number of 0 or below is returned
//      as it is);
//   2  p in: a listed parameter; p out: p when it is active, belongs to the
//      site, has a status above 0 and t lies in its epochs; else -p;
//   3  p out: the site's first coordinate parameter of type 1 or 4 with a
//      status above 0; 5: of type 1, 4, 7 or 10; 6: of type 7 or 10; 0 when
//      none;
//   4  p in: a listed parameter; site out: the site its name's first 8
//      characters name, 0 when none;
//   other  p out: the site.
void chk_qob_sit(const SiteQuery& q, int& site, double t, int mode, int& p);

// The site's rotation (rows X, Y, Z; columns east, north, up): mode 2 as
// stored, mode 1 its transpose (klib::ext_jac). Another mode prints
// " Unknown mode:" and stops.
void ext_jac(const Sites& sites, int site, std::array<double, 9>& m, int mode);

// Active index of listed parameter p (0 when it is not active in the job).
inline int active_index(const Active& a, int p) {
  return p >= 1 && p <= static_cast<int>(a.index.size()) ? klib::at1(a.index, p) : 0;
}

}  // namespace morvel
