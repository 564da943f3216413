#pragma once
// Internal constraints: alignment of the solution to the internal-constraint
// sites by a similarity transformation of positions or velocities.
#include <vector>

#include "kord/constraints/cmd_tables.hpp"

namespace kord {

// Aligns the solution to the effective internal-constraint sites with the
// list's method; fills the frame terms.
void inter_cons(CmdTables& t);
void ii_choice1(CmdTables& t, int pass_mode);
void ii_choice2(CmdTables& t, int pass_mode);
void ii_choice3(CmdTables& t, int pass_mode);

// Work of one alignment pass: stacked values x_c, stacked covariance F
// (packed), kept sites.
struct InterWork {
  std::vector<double> xc;
  std::vector<double> f;
  std::vector<int> sites;   // site numbers of the kept sites
  std::vector<int> index;   // state indices of the stacked parameters
  std::vector<double> h;    // design matrix, n_obs x n_par by columns
  std::vector<int> flags;   // the flag (1..14) of each column of h
  int n_obs = 0, n_par = 0;
};

// Site screening and the stacked values (and, fill flag 2, covariance).
// Returns the number of kept sites.
int set_inter_mtx(CmdTables& t, InterWork& w, int phase, int fill, int pass_mode);
// Design matrix of the selected terms of the pass over the kept sites.
void get_trs_mtx(CmdTables& t, InterWork& w, int pass_mode);
// Design matrix and solution operator G (n_par x n_obs by rows) of the
// weighted (2) or unweighted (1) fit; c receives (H'F^-1 H)^-1 packed.
void get_trsmtx2(CmdTables& t, InterWork& w, int pass_mode, int weighted, std::vector<double>& g,
                 std::vector<double>& c);

}  // namespace kord
