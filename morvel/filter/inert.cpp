/*
 * Scans the jump, periodic and decay parameters as one index range, looks up each active one's
 * site, then that site's position parameter, and turns a failed lookup into a warning line.
 */
#include "morvel/filter/inert.hpp"

#include "lib/record.hpp"
#include "lib/text.hpp"

namespace morvel {

std::vector<std::string> inert_terms(const SiteQuery& q, const Categ& categ, const CategS& categ_s,
                                     bool type23_files) {
  std::vector<std::string> lines;
  const Params& pr = q.params;
  // With no jumps, 4 periodic terms from 41 and 2 decays from 45, the range is 41 to 46; with all
  // four categories empty, last stays below first and nothing is scanned.
  int first = 0, last = -1;
  for (const int k : {cat::jump, cat::periodic, cat::expo, cat::loga}) {
    if (categ(k) <= 0) continue;
    if (last < first) first = categ_s(k);
    last = categ_s(k) + categ(k) - 1;
  }
  for (int p = first; p <= last; ++p) {
    const int ty = klib::at1(pr.type, p);
    if (ty < 27 || ty > 56 || active_index(q.active, p) < 1) continue;
    // The call can write its last argument, so it gets a copy and the loop index stays intact.
    int site = 0, pp = p;
    chk_qob_sit(q, site, 0.0, 4, pp);
    int c = 0;
    if (site >= 1) chk_qob_sit(q, site, 0.0, 3, c);
    if (c >= 1) continue;
    const bool enu_jump = ty >= 30 && ty <= 32;
    if (enu_jump && type23_files) continue;
    const std::string name = klib::pad(klib::at1(pr.name, p), 16);
    std::string why = site < 1 ? "its site " + name.substr(0, 8) + " is not in the site list"
                               : "its site " + name.substr(0, 8) +
                                     " has no active position parameter (types 1-3 or 4-6) in this job";
    // An e, n, u jump gets here only when type23_files is false.
    if (site >= 1 && enu_jump) why += " nor type-23 files, whose rows alone take such a site's e, n, u jumps";
    lines.push_back(" Warning: " + name + " acts on nothing: " + why);
  }
  return lines;
}

}  // namespace morvel
