#pragma once
// Restricting the measurement update to the touched parameters, and the
// earthquakes met between two sub-files.
#include <ostream>
#include <span>
#include <vector>

#include "kord/filter/state.hpp"

namespace kord {

// Mode 1 packs: the touched parameters (flag > 0 among the first n) move to
// the front of x, the untouched values after them; the covariance area then
// holds the packed block of the touched parameters followed by every other
// element, in column order. Mode 2 undoes mode 1. work: room for the part
// held aside while the other moves (klib::set_touchcov). What already
// stands in its place (the leading touched parameters and their columns) is
// not moved. Returns the number of other elements (0 for other modes).
long long set_touchcov(std::span<const int> flag, int n, std::span<double> p, std::span<double> x,
                       std::vector<double>& work, int mode);

// Renumbers the design columns to the touched numbering (touched[c - 1] the
// number of column c among the touched parameters, 0 when untouched). A column
// below 1 or untouched prints "design element error" with the element, the
// column and its number and stops the run.
void supress_ele(int nele, std::span<int> cols, std::span<const int> touched, std::ostream& out);

// Earthquakes whose epoch less 0.0015 years lies in [start, end) (direction 1)
// or [end, start) (direction 2), in list order (reverse for 2): their entries
// of sites in the state (dated by a sub-file that showed them) redirect the
// position (mode 3 and 4) and velocity (mode 2 and 4) maps of their site to
// the earthquake pseudo-site; modes 1 and 2 add the apriori jump
// to the site's position (add_qk_im), or take it away when moving backwards.
// undo: the smoother's sweep back over the forward filter's steps, whose
// velocity maps stand as the forward filter left them: a step that holds an
// earthquake keeps the pseudo-site's velocity, and from the step before it on
// (its start no later than the earthquake less 0.0015 years) the site moves
// with the velocity it had before that earthquake again.
void chk_qtime(StateTables& st, double start, double end, int direction, bool undo = false);

// Adds entry j's apriori jump and its covariance to the position of
// effective site e; in resolution mode "p" also its resolution share. With
// direction 2 (the filter moving back across the earthquake) the jump value
// is taken away; its covariance is added all the same.
void add_qk_im(StateTables& st, int e, int j, int direction = 1);

// The earthquake entries of `site` up to `epoch` (direction 1: epoch less
// 0.0015 at or before it; 2: after it). Returns the pseudo-site of the last
// match whose mode exceeds 2, else 0; changes no table.
int q_chk(const StateTables& st, double epoch, int site, int& nmatch, std::vector<int>& list, int& mode,
          int direction);

// For each site of the block the effective number its position map names
// (0 for a site without one); changes no table.
std::vector<int> chk_qlist(const StateTables& st, int n, std::span<const int> sites);

}  // namespace kord
