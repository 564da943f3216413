#pragma once
// The jumps, periodic terms and decays of a job that can act on no position.
// A term moves its site's estimated position through the state transition
// (an x, y, z or e, n, u position, whichever frame the term is listed in);
// a site without an active position parameter has none for it to move, and
// only its e, n, u jumps reach the rows of type-23 files. Such a term keeps
// its apriori value and sigma; the job says so rather than let it pass as
// estimated.
#include <string>
#include <vector>

#include "morvel/sitecheck.hpp"
#include "morvel/tables.hpp"

namespace morvel {

// One warning line per active term parameter (types 27-56) of the job that
// acts on nothing, naming it, its site and why, in list order.
// type23_files: the job has files of type 23.
std::vector<std::string> inert_terms(const SiteQuery& q, const Categ& categ, const CategS& categ_s,
                                     bool type23_files);

}  // namespace morvel
