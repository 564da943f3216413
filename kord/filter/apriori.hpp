#pragma once
// The apriori section of the drive file: apriori covariance of sites, events
// and network parameters, the process-noise table, and the velocity weights
// of the velocity quasi-observation writer.
#include <array>
#include <functional>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "kord/filter/state.hpp"
#include "kord/tables/aprmx.hpp"
#include "lib/drive.hpp"

namespace kord {

struct AprTables {
  klib::DriveFile* drive = nullptr;  // none: nothing is read
  StateTables& st;                   // state, covariance, weights, pertu, live, events
  Live& live;                        // the network parameters may be dropped
  Addp& addp;
  Aprmx& aprmx;
  Strad& strad;
  Iomod& iomod;
  ListedSites listed;  // the input-list sites (selectors and link words)
  // Where the section's warnings go (standard output and the report); none:
  // not written (a later pass of the separate mode reads the section again).
  std::vector<std::ostream*> notes;
  // For each input-list site (from 1): an apr_value line selects it (set by
  // set_cstr).
  std::vector<char> given;
};

// The section's tables of the run; its warnings go to standard output and
// the report.
AprTables apr_tables(Run& run, StateTables& st, Aprmx& aprmx, Strad& strad);

// Applies the apriori section (mode 1; mode 2, the command section, is not
// handled here and changes nothing).
void set_cstr(AprTables& a, int mode);

// Stops the run when a site the run estimates (an effective site with a
// position or velocity parameter) is selected by no apr_value line of the
// section set_cstr read: its apriori covariance stays zero, which no data
// can change, and the run would end with the site unadjusted and a sigma of
// 0. The message names the first such site and how many more there are:
//   " the apriori section of <drive file> gives no apr_value for site <name>
//   [(and <n> more sites)]: the filter needs an apriori covariance for every site"
// A site of a line of f words alone is selected (fixed on purpose).
void require_apriori_values(const AprTables& a);

// Apriori covariance of the position and velocity of one input-list site
// (site 0: every site) from six sigmas, in the apriori frame (iomod word 44:
// 1 X, Y, Z; otherwise east, north, up): state covariance blocks and their
// inverses in the constraint weights.
void put_apr_cov(AprTables& a, std::span<const double, 6> v, int site);

// Process-noise blocks. Mode 2: the network parameters from state index
// `site` on take per_trans values 1-3 and 4-6 as the diagonals of their two
// first groups; other modes: the position and velocity groups of one site
// (0: every site) from the six values, in the apriori frame.
void put_per_cov(AprTables& a, std::span<const double, 6> v, int site, int mode);

// Velocity weights of every apr_value line (fixed and missing values count as
// fixed), then shared over the sites of each velocity link of the command
// section.
void geo_apr(AprTables& a);

}  // namespace kord
