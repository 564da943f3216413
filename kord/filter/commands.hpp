#pragma once
// The constraint steps after the filter: the link and assign commands of the
// drive file's command section, the inner and outer velocity solutions, and
// the internal constraints that align the solution to a list of sites.
//
// Every link and assign constraint is a scalar pseudo-observation
//   sum_i c(i) x(k(i)) = o   with variance s^2
// applied at once to the state vector, the packed state covariance and the
// solution chi-square (exert_link1), and whose weight w c c' is added to the
// constraint weight matrix (klib::link_wt1) for the resolution step.
#include <array>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kord/input/events.hpp"
#include "kord/tables.hpp"
#include "lib/datum.hpp"
#include "lib/drive.hpp"
#include "lib/text.hpp"

namespace kord {

// Capacities of the command section.
inline constexpr int max_cmd_lines = 1000;        // lines of one keyword
inline constexpr int max_link_sites = 20;         // sites of one link command
inline constexpr int max_assign_coef = 54000;     // coefficients of one assign constraint
inline constexpr int max_iom_sites = 550;         // accepted sites of an inner/outer list
inline constexpr std::size_t max_iom_line = 128;  // characters of an inner/outer list line

// The list record of the last inner/outer site list read.
struct IomArray {
  std::array<double, 3> centroid{};  // mean apriori X, Y, Z of the accepted sites (m)
  double norm_sum = 0.0;             // normalising sum (m^2)
  int n_site = 0;
  std::vector<int> site;             // accepted site numbers, in the order accepted
  std::array<double, 4> tform{};     // velocity misfit terms of the comparison mode
};

// The tables the command section and the internal constraints read and write.
struct CmdTables {
  klib::DriveFile* drive = nullptr;  // none: the command section is empty
  std::string drive_name;            // for messages
  // read
  const Live& live;
  const Glbp& glbp;
  const Scode& scode;
  const Sited& sited;
  const Coord& coord;
  const Pjac& pjac;
  const Addp& addp;
  const Quake& quake;
  const Iom& iom;
  const Postsei& postsei;
  const Posts2& posts2;
  const Phsc1& phsc1;
  const Iomod& iomod;
  const Clibrary& clibrary;
  const klib::Datum& gtable;
  EventTables events;
  // written
  Snrm& snrm;
  CstrWeight& cstr_w;
  Srms& srms;              // chi-square of the solution (word 1)
  CstrTable& table;        // the rows of the constraint table
  IomArray& iom_list;
  InterC& inter_c;
  FrameTerms& frame;
  std::ostream* report;    // the solution output file, or none
  std::ostream& out;       // progress and messages
  long line = 0;           // drive-file line of the command being applied
};

CmdTables cmd_tables(Run& run, IomArray& iom_list, std::ostream& out);

// ---------------------------------------------------------------- links

// Applies one pseudo-observation (n indices k, coefficients c, observed value
// o, variance var) to the state and its covariance, in one rank-one pass over
// the packed covariance; adds e^2/(q + var) to chi2. When q + var <= 1e-8 (q
// the variance of the combination) prints " exert_link1: zero diag" and
// changes nothing; returns whether the update was applied.
bool exert_link1(const Live& live, Snrm& snrm, int n, std::span<const int> k, std::span<const double> c,
                 double o, double& chi2, double var, std::ostream& out);

// Command mode of set_cstr: the command section, keyword after keyword in the
// fixed order, with the constraint table (header, rows, closing rule).
void set_cstr(CmdTables& t, int mode);

// One link command (value text of one line): code 1 link_site, 2 link_dire,
// 3 link_leng, 4 link_gradient, 5 link_episo, 6 link_postsei, 7
// link_rel_epi, 8 link_phas_ctr (0 or above 9 act as 1, 9 does nothing).
void put_link(CmdTables& t, std::string_view text, double& chi2, int code);

// Links between earthquake pseudo-sites by name pattern: code 1 link_wild
// (q - partner), 3 link_phasec (q + partner).
void wild_link(CmdTables& t, std::string_view text, int code);

// ---------------------------------------------------------------- assigns

// One assign command: 1 assign_cent, 2 assign_rota, 3 assign_sdir, 4
// assign_epi, 5 assign_inner, 6 assign_outer, 7 (assign_model) unknown.
void put_assign(CmdTables& t, std::string_view text, double& chi2, int code);

// Mean apriori position of the effective sites.
std::array<double, 3> geocnt(const CmdTables& t);

// ------------------------------------------------- inner and outer solutions

// Reads an inner/outer site list (mode 1 inner, 2 outer with the azimuth, 3
// the comparison mode); fills the list record and, for modes 1 and 2, the
// velocity state indices of the accepted sites. Other modes print
// " unknown site list !!! ".
void get_iom_list(CmdTables& t, std::istream& is, const std::string& file, int& count, std::vector<int>& index,
                  int mode, double azimuth = 0.0);
// The site lines of a list (modes 1 and 2: accepted sites and their indices;
// mode 3: sixth word the site).
void get_iom_site(CmdTables& t, std::istream& is, const std::string& file, int& count, std::vector<int>& index,
                  int mode);

// Inner solution: removes the translation rate (and with p = 4 the rotation
// rate about the vertical) of the list sites' velocity adjustments from every
// estimated site's velocity, state and covariance.
void inner_soln(CmdTables& t, int p, int n_index, std::span<const int> index);
// Outer solution: the same from the list sites' total velocities, the list
// rotation taken along the azimuth (radians).
void outer_soln(CmdTables& t, int p, int n_index, std::span<const int> index, double azimuth);

// P(E, E) += B T B' - B G' - G B' over the parameters E (packed state
// covariance); B and G rows by p columns, B by rows, G by columns (nrow per
// column), T packed p x p.
void get_hcht(const Live& live, int nrow, int p, std::span<const double> b, std::span<const double> g,
              std::span<const double> tm, std::span<double> cov, std::span<const int> e);

// ---------------------------------------------------- internal constraints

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

// Words of a command value.
using klib::words_of;

// A number word of the command on the current drive-file line; a word that is
// not a number stops the run.
double number_of(const CmdTables& t, const std::string& word);

}  // namespace kord
