#pragma once
// Tables of the pre-scan, the observation blocks and the state that the
// pre-scan and the block readers fill and the filter reads.
//
// Numbering as everywhere in kord: site numbers, effective numbers and state
// indices count from 1 and 0 means "none"; the row of number k is element k-1.
#include <array>
#include <fstream>
#include <string>
#include <vector>


namespace kord {

// Capacities of the tables below; kord/tables.hpp holds the same figures for
// the other tables (checked where both are seen, kord/input/prescan.cpp).
inline constexpr int obs_max_sites = 3000;     // listed sites and pseudo-sites
inline constexpr int obs_max_params = 3300;    // state parameters
inline constexpr int max_block_values = 1650;   // values (rows) of one observation block
inline constexpr int max_block_entries = 550;   // entries of one observation block
inline constexpr int max_extra_entries = 6;     // Earth-orientation extra entries of a block
inline constexpr int n_net_slots = 14;          // network slots of the index table
// Rows of the state-index table: six slots for each listed site and
// pseudo-site, then the network slots, so that a full site table still leaves
// room for every network parameter.
inline constexpr int state_index_rows = 6 * obs_max_sites + n_net_slots;
inline constexpr int max_idx_cols = 23100;      // column numbers of the design rows

// live: the state parameters of the pass. The flat index table is addressed by
// slot number (from 1) and holds, region after region (nsite = listed sites,
// nq = earthquake entries, np = postseismic entries):
//   listed sites      6 slots per site (X, Y, Z, VX, VY, VZ)           slots 1 .. 6 nsite
//   coseismic entries 6 slots per entry (3 jump, 3 rate components)
//   postseismic       3 slots per entry
//   phase centres     3 slots per effective entry
//   seasonal          6 slots per effective entry
//   network           14 slots, one per flag x y z u v w s X Y Z U V W S
// Each slot holds a state index or 0 (not estimated).
struct Live {
  int n_live = 0;                                   // live (estimated) parameters
  std::array<int, state_index_rows> idx{};             // state-index table
  std::array<int, obs_max_sites> eff_site{};           // site of effective number k
  std::array<int, obs_max_sites> eff_num{};            // effective number of each site (0: none)
  int unused = 0;
  int n_eff = 0;                                    // effective listed sites
  int n_eff_cos = 0;                                // effective coseismic entries
  int n_site_par = 0;                               // parameters of the effective listed sites

  int& slot(int k) { return idx[k - 1]; }
  int slot(int k) const { return idx[k - 1]; }
  // State index of parameter c (1..6) of listed site or pseudo-site row s.
  int& site_slot(int s, int c) { return idx[6 * (s - 1) + c - 1]; }
  int site_slot(int s, int c) const { return idx[6 * (s - 1) + c - 1]; }
  int& eff(int s) { return eff_num[s - 1]; }
  int eff(int s) const { return eff_num[s - 1]; }
};

// idxpr: the element counts of the design rows and their column numbers. During
// the pre-scan the first entries of `col` are the per-site markers (one per
// listed site and pseudo-site): 0 not seen, positive the times seen, -s the
// site s abandoned for the pass.
struct Idxpr {
  std::array<int, obs_max_params> count{};
  std::array<int, max_idx_cols> col{};
  int& marker(int s) { return col[s - 1]; }
  int marker(int s) const { return col[s - 1]; }
};

// itouch: 1 for a parameter that the measurement updates already touch.
struct Itouch {
  std::array<int, obs_max_params> flag{};
  int count = 0;
};

// subf: the sub-file lines of the input list and the epochs of the first and
// last sub-file in processing order.
struct Subf {
  double t_last = 0.0;
  double t_first = 0.0;
  std::vector<std::string> line;  // at most 5000 lines, 96 characters each
  int n = 0;
};

// sltn: the observation vector of the current block, the running chi-square of
// the pass and the packed covariance of the block (element (i, j), i <= j, at
// i + j(j-1)/2, from 1).
struct Sltn {
  std::vector<double> obs = std::vector<double>(obs_max_params);
  double chi2 = 0.0;
  std::vector<double> cov =
      std::vector<double>(static_cast<std::size_t>(max_block_values) * (max_block_values + 1) / 2);
};

// erp: Earth-orientation values interpolated for the block (X-pole, Y-pole,
// UT1, their rates, then the three corrections of the block), the number of
// extra entries of the block and their kinds (1 X-pole, 2 Y-pole, 3 UT1,
// 4 X-pole rate, 5 Y-pole rate, 6 UT1 rate; 0 unknown name).
struct Erp {
  std::array<double, 9> v{};
  int n_extra = 0;
  std::array<int, max_extra_entries> kind{};
};

// snrm: the packed state covariance (element (i, j), i <= j, at j(j-1)/2 + i)
// followed by the state vector.
struct Snrm {
  std::vector<double> cov =
      std::vector<double>(static_cast<std::size_t>(obs_max_params) * (obs_max_params + 1) / 2);
  std::vector<double> x = std::vector<double>(obs_max_params);
};

// Measurement rows of the classic records (types 21-30) of one block. Each
// accepted record gives three rows, in the state's numbering:
//   nrow            rows held (3 per record)
//   count[r]        entries of row r
//   col, coef       entries of the rows, row after row (col: state index)
//   omc[r]          o - c of row r against the apriori values (m or m/yr)
//   cov             per record its 3 x 3 observation covariance, packed
//                   ((1,1), (1,2), (2,2), (1,3), (2,3), (3,3)), 6 values
// Parameters that the pass does not estimate are held at their apriori values,
// which the o - c already contains; they get no entry. The filter consumes the
// rows of a record together, as one three-row measurement update with the
// record's covariance.
struct ClassicRows {
  int nrow = 0;
  std::vector<int> count;
  std::vector<int> col;
  std::vector<double> coef;
  std::vector<double> omc;
  std::vector<double> cov;
  void clear() {
    nrow = 0;
    count.clear();
    col.clear();
    coef.clear();
    omc.clear();
    cov.clear();
  }
};

// The scratch matrix file of a pass: an unnamed binary file (its directory
// entry is removed as soon as it is open), reopened by every pass.
struct ScratchFile {
  std::fstream s;
  bool is_open() const { return s.is_open(); }
};

}  // namespace kord
