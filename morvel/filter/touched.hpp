#pragma once
// The touched parameters of a job: those that have entered the estimation.
// Their touched indices number them 1 .. ntouch in active order; during
// propagation and update they stand in front of the state and covariance.
#include <span>
#include <vector>

#include "lib/touchcov.hpp"
#include "morvel/tables.hpp"

namespace morvel {

// Touched index of every active parameter from the statuses (2: touched);
// returns ntouch.
int set_touch(const Params& params, Active& active);

// The tables updt_parstat reads.
struct TouchTables {
  Params& params;          // statuses raised here
  Active& active;
  const Sites& sites;
  int n_sites;             // glbp(1)
};
TouchTables touch_tables(Run& run);

// Raises to 2 the status of the active parameters the current file touches:
// satellite types named by the file's satellite entries (listed numbers; any
// satellite type when the file has none), site types (1-12, 27-56) of the
// sites of the file's site entries (entries <= 0 skipped), network types
// (13-26) whose window t1 + 0.0001 < t <= t2 + 0.0001 holds the epoch (the
// window of their design entries), every other type. Then set_touch; returns
// ntouch.
int updt_parstat(const TouchTables& tt, double t, std::span<const int> site_list, std::span<const int> sat_list);

// Mode 1: the touched values to the front of x (active order, the untouched
// ones behind) and the packed covariance of the touched block to the front of
// cov, every other element behind it in packed scan order; mode 2 undoes it.
// What already stands in its place (the leading touched parameters and
// their columns) is not moved: where the touched parameters lead, nothing is.
// work: room for the other elements. Returns their number,
// nact(nact+1)/2 - ntouch(ntouch+1)/2.
long long set_touchcov(const Active& active, int ntouch, std::span<double> cov, std::vector<double>& work,
                       std::span<double> x, int mode);
// The same for the touched flags given, and the state alone (lib/touchcov.hpp).
using klib::move_touched_state;
using klib::set_touchcov;

// Design column numbers (active indices) to touched indices; an entry on a
// parameter that is not touched stops the run with "design element error".
void supress_ele(const Active& active, std::span<int> cols);

}  // namespace morvel
