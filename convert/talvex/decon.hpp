#pragma once
// Deconstraining of converted solutions: the deconstraint list, the loosening
// of listed sites (deconst) and of all sites at once (deco_glb).
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "convert/talvex/tables.hpp"

namespace talvex {

// Most constrained components one deconst call takes (its matrix T), and the
// most values of its column block H (parameters times components).
inline constexpr int max_decon_components = 133;
inline constexpr long max_decon_columns = 13500;

// Reads the deconstraint list from is into decon (cleared first).
// Layout: a title line (the first non-blank line), then lines of nine
// numbers and a name: current sigmas of X, Y, Z, new sigmas, apriori X, Y, Z
// (metres), the site name or "all". A line without a name of two or more
// characters is passed over.
void get_decon_lst(std::istream& is, const std::string& file_name, Decon& decon);

// True when the list loosens all sites at once (its first entry is "all").
bool decon_all(const Decon& decon);

// Loosens the listed sites: n sites of sol (sol.per_site parameters each, of
// which the first three are X, Y, Z), m Earth-orientation terms after them.
// mode 0 takes the apriori position from the list entry, mode 2 from
// sol.aprs. Returns k, three times the entries that found a site (fewer when
// a component's new sigma equals its current one: that component is left
// alone). In mode 2 an entry whose site has no apriori position is passed
// over. When the weights cannot be taken out (the matrix of the update is
// not positive definite) the solution stays as it was.
// Each entry is marked in decon.met as it meets the sites of `input` (the
// file converted; meet_sites, conv_common.hpp): an entry whose name differs
// from a site's in the case of letters alone, and in mode 2 one that matches
// a site on its first 4 characters but not on its whole name, is named on
// log with the list's file and line.
int deconst(Solution& sol, std::span<const std::string> names, int n, int m, int mode,
            const Decon& decon, std::ostream& log, std::string_view input = {});

// Loosens all sites: the covariance is inverted, every site's apriori weight
// taken out, the weight 1/sigma^2 of the list's first new sigma put on every
// position component, and the solution formed again about the apriori
// values. A site whose apriori block cannot be inverted (none was given) is
// left as it stands: nothing is taken out and no weight put on. A site marked
// no_weight (normal equations without apriori weights) has nothing taken out
// and the new weight put on. Progress goes to log.
void deco_glb(Solution& sol, int n, int m, const Decon& decon, std::ostream& log);

}  // namespace talvex
