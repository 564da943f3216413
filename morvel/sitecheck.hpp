#pragma once
// Questions that tie a site to the abandoned-site windows and to the listed
// parameters, and the site's stored rotation between Cartesian and local
// components.
#include <array>
#include <span>
#include <vector>

#include "morvel/tables.hpp"

namespace morvel {

class SiteParamIndex;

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
  const SiteParamIndex* by_site = nullptr;  // the job's site parameters by site, or null (then scanned)
};
SiteQuery site_query(const Run& run);

// The site parameters of each listed site, in list order: those whose name
// starts with the site's name (8 characters, blank-padded). Modes 3, 5 and 6
// of chk_qob_sit look among them instead of scanning every site parameter,
// checking status and type as they go (statuses change within a job). The
// names do not change within a job: a filter makes one for its job.
class SiteParamIndex {
 public:
  explicit SiteParamIndex(const SiteQuery& q);
  // The site parameters of site s (1 .. n_sites of the query it was made from).
  std::span<const int> of(int s) const;
  int n_sites() const { return static_cast<int>(start_.size()) - 1; }

 private:
  std::vector<int> start_;   // site s's parameters: params_[start_[s-1] .. start_[s])
  std::vector<int> params_;
};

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
