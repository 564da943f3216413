#pragma once
// The job's rows of the mapping file: a velocity map (mode 1) or time-series
// rows of the position offsets from the apriori model (mode 2).
#include <iosfwd>

#include "morvel/output/results.hpp"

namespace morvel {

// mode: 1 velocity map ("v"), 2 time-series rows ("r", "c"); relative: "r"
// (the apriori position is carried to the epoch with the apriori velocity).
// first_file: the job's first file of the qob list; n_files: its files.
// Sites are taken in state order, one row per site: a geocentric triple
// (X, Y, Z) is turned to east, north, up with the site's rotation, a local
// triple is taken as it stands (mode 2: its east arc scaled by cos(lat)).
// Time-series rows with a sigma of 49.99 m or more (east, north) or above
// 49.99 m (up) are left out.
void wrt_map(const ResultTables& t, std::ostream& os, int mode, bool relative, int first_file, double epoch,
             int n_files, std::ostream& log);

}  // namespace morvel
