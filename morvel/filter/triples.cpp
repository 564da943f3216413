/*
 * Gathers the three components of a site's coordinate or velocity piece; earliest_velocity scans
 * the listed site parameters and has site_triple complete a candidate before it can replace the
 * best one.
 */
#include "morvel/filter/triples.hpp"

#include "lib/sort.hpp"
#include "morvel/filter/transition.hpp"

namespace morvel {

namespace {

constexpr std::size_t site_width = 8;

}  // namespace

TriplePiece site_triple(const SiteQuery& q, int p) {
  TriplePiece t;
  if (p < 1 || p > q.n_site_params) return t;
  const int ty = klib::at1(q.params.type, p);
  if (ty < 1 || ty > 12) return t;
  // First type of the component group: types 7, 8 and 9 all give 7, as in 9 - 8 % 3 = 7.
  const int base = ty - (ty - 1) % 3;
  for (int k = 1; k <= 3; ++k) {
    const int m = base + k - 1 == ty ? p : triple_member(q.params, p, base, k, 1, q.n_site_params);
    t.param[static_cast<std::size_t>(k - 1)] = m;
    t.state[static_cast<std::size_t>(k - 1)] = m >= 1 ? active_index(q.active, m) : 0;
  }
  return t;
}

TriplePiece earliest_velocity(const SiteQuery& q, int site) {
  TriplePiece best;
  if (site < 1) return best;
  const Params& pr = q.params;
  const std::string& name = klib::at1(q.sites.name, site);
  double t1 = 0.0;
  for (int p = 1; p <= q.n_site_params; ++p) {
    const int ty = klib::at1(pr.type, p);
    if ((ty != 7 && ty != 10) || klib::at1(pr.status, p) <= 0) continue;
    if (klib::compare_names(klib::at1(pr.name, p), name, site_width) != 0) continue;
    // t1 means something only once a piece is held, so the first complete piece is taken whatever
    // its epoch.
    if (best.active() && !(klib::at1(pr.t1, p) < t1)) continue;
    const TriplePiece t = site_triple(q, p);
    if (!t.active()) continue;
    best = t;
    t1 = klib::at1(pr.t1, p);
  }
  return best;
}

}  // namespace morvel
