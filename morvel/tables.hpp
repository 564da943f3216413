#pragma once
// The program-wide tables of morvel and the open files of a run.
//
// One Run object lives for the whole run and owns every table; nothing of
// morvel keeps mutable state anywhere else. A routine takes the tables it
// reads and writes, not the whole run.
//
// Numbering: site, parameter, file and state numbers are counted from 1, as
// they appear in files and messages; element k of a table is klib::at1(v, k)
// (lib/index.hpp). The word tables (iomod, optnbank, glbp, categ, scode) are
// addressed by their word numbers through the named constants below.
//
// The per-site, per-parameter and per-file arrays are plain named tables
// (Banks), sized by asn_par_index when the count that sizes them is known.
// Their element types share four pools whose capacities are limits of the
// program (bank_capacity): glb_r (reals), glb_i (integers), glb_c (parameter
// names) and local_c (site, satellite and influence names), local_i (index
// rows and work), local_r (per-file and list reals), scratch1 (work space).
// A phase of asn_par_index checks what the pools would hold against these
// capacities before it sizes anything.
//
// The start-index words of the index table (ibank k) and the table that
// stands for each:
//   1, 2  -                         not read
//   3     glb_r  Sites::xyz          site X, Y, Z at the reference epoch (3 S3)
//   4     glb_r  Sites::geo          longitude, latitude, height (3 S3)
//   5     glb_r  Sites::vel_xyz      velocity X, Y, Z (3 S3)
//   6     glb_r  Sites::vel_enu      velocity east, north, up (3 S3)
//   7     glb_r  Sites::epochs       reference epoch, window start, window end (3 S3)
//   8     glb_i  Sites::extra_site   site of each additional apriori record (<= 200)
//   9     glb_r  Sites::jac          per-site 3 x 3 rotations (9 S)
//   10    local_c Sites::name        listed site names, sorted (S)
//   11    glb_c  Params::name        parameter names (P)
//   12    glb_r  Params::t1          parameter epoch t1 (P)
//   13    glb_r  Params::t2          parameter epoch t2 (P)
//   14    glb_i  Params::type        parameter type (P)
//   15    glb_i  Params::status      0 not active, 1 active, 2 touched (P)
//   16    glb_i  Params::group       parameter group (P)
//   17    glb_r  Params::apr         apriori value (P)
//   18    glb_r  Params::sig         apriori sigma (P)
//   19    glb_i  Influence::table    influence list table (glbp 13)
//   20    local_c Influence::name    names of the influence list (glbp 14)
//   21    glb_i  Active::param       listed-parameter number of each active one (A)
//   22    glb_i  Active::index       active index of each listed parameter (P)
//   23    local_r Faults::geometry   10 values per fault (10 categ 9)
//   24    local_r Faults::aquifer    10 values per aquifer (10 categ 11)
//   25    local_r QobList::epoch     epoch of each file of the qob list (N)
//   26    glb_r  Active::x           state vector (A)
//   27    glb_r  Active::cov         packed state covariance (A(A+1)/2)
//   28, 29 local_i                   index rows (counts, columns): the filter's
//   30    scratch1                   filter work area: the filter's
//   31    glb_i  QobList::type, code, group, extra (4 N)
//   32    local_r QobList::weight    weight factor of each file (N)
//   33    local_c Abandoned::name    abandoned-site names (categ 12)
//   34    glb_r  Abandoned::window   time windows, 2 per entry
//   35    glb_i  Abandoned::code     abandoned-site integers (categ 12)
//   36    glb_r  Params::pert        perturbation value (P)
//   37    glb_i  Params::pert_mode   perturbation mode (P)
//   38    glb_r  Params::pert_t0     perturbation start epoch (P)
//   39    glb_r  Params::pert_t1     perturbation end epoch (P)
//   40    glb_i  Active::perturbed   active indices of the perturbed parameters (A)
//   41    scratch1                   value count of the current covariance: the readers'
//   42    glb_i  InterC::terms       switched-on internal-constraint terms (glbp 16)
//   43    glb_i  InterC::sites       internal-constraint sites (glbp 17)
//   44    local_r InterC::values     14 values per internal-constraint site
//   45    local_r                    end of the constraint values
//   46    glb_i  Params::fault       per-fault integer (categ 9)
//   47    glb_i  Constraints::ints   constraint integers (3 glbp 18 + glbp 19)
//   48    local_r Constraints::values constraint values (glbp 18)
//   49    local_c Satellites::name   satellite names (48)
//   50    glb_r  Satellites::value   15 values per satellite (720)
//   51    glb_i  Active::touched     touched index of each active parameter (A)
//   52    glb_i  Renames::code       3 integers per rename (3 categ 10)
//   53    glb_r  Renames::window     2 time windows per rename (2 categ 10)
#include <array>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/datum.hpp"
#include "lib/drive.hpp"
#include "lib/index.hpp"
#include "lib/oload.hpp"
#include "lib/run_files.hpp"

namespace morvel {

// ------------------------------------------------------------ capacities

// The pools of the tables (see above): the most each may hold.
inline constexpr long long glb_r_capacity = 40'577'500;
inline constexpr long long glb_i_capacity = 3'000'000;
inline constexpr long long glb_c_capacity = 36'000;
inline constexpr long long local_c_capacity = 4'000;
inline constexpr long long local_i_capacity = 1'500'000;
inline constexpr long long local_r_capacity = 300'000;
inline constexpr long long scratch1_capacity = 81'009'000;
inline constexpr long long tmpparam1_capacity = 18'000;  // staged parameter-list entries

inline constexpr int max_qob_files = 6000;       // files of the qob list
inline constexpr int max_load_files = 4000;      // names of the atmospheric load list
inline constexpr int site_room_extra = 200;      // site room beyond the listed sites (S3 = S + 200)
inline constexpr int max_extra_records = 200;    // additional apriori records
inline constexpr int n_satellites = 48;          // satellite names kept
inline constexpr int satellite_values = 15;      // values per satellite
inline constexpr int fault_values = 10;          // geometry values per fault or aquifer
inline constexpr int inter_values = 14;          // values per internal-constraint site
inline constexpr int qob_name_width = 96;        // a name of the qob list or a name slot
inline constexpr int file_word_width = 64;       // a file name taken as a word of a value
inline constexpr int load_name_width = 64;       // a name of the atmospheric load list
inline constexpr int n_otide = 11;               // ocean-tide constituents
inline constexpr int n_correction_bits = 10;     // bits kept of a correction code
inline constexpr int sltn_capacity = 18'000;     // values of one file's observation vector
inline constexpr int max_file_entries = 6000;    // site-list entries of one file
inline constexpr int max_file_satellites = 720;  // satellite entries of one file
inline constexpr int max_erp_entries = 6;        // Earth-orientation entries of one file
inline constexpr int n_groups = 10;              // data groups of the qob list
inline constexpr int max_staid_known = 3000;     // known station identifiers
inline constexpr int max_staid_unknown = 1500;   // unknown station identifiers
inline constexpr int max_staid_lines = 20000;    // lines of the station identity list
inline constexpr int max_renames = 4000;         // entries of the rename list
inline constexpr int max_abandoned = 4000;       // abandoned windows (list and jump file)
inline constexpr int max_infl_params = 60;       // parameters one influence name may match
inline constexpr int max_inter_sites = 300;      // internal-constraint sites
inline constexpr int max_constraints = 1200;     // constraints of the constraint list
inline constexpr int max_constraint_params = 60; // parameters one constraint site name may find
inline constexpr int max_constraint_lines = 80000;  // lines of the constraint list
inline constexpr double no_threshold = 9.9e16;   // a variance threshold that is not set

// ------------------------------------------------------------ word tables

// Word numbers of iomod: what the drive file asked for.
namespace io {
inline constexpr int priori = 1;        // 0 none, 1 apriori file, 2 with jump file
inline constexpr int pert = 3;          // perturbation list given
inline constexpr int lists = 4;         // site or satellite list given
inline constexpr int abandon = 5;       // abandoned-site list given
inline constexpr int output = 6;        // report file given
inline constexpr int mapping = 7;       // 0 none, 1 velocities, 2 "r", 3 "c"
inline constexpr int offset = 8;        // offset file given
inline constexpr int strain = 9;        // 0 off, 1 strain, 2 strain and gamma
inline constexpr int deform = 10;       // deformation file given
inline constexpr int baseline = 11;     // 0 none, 1 plain, 2 "v", 3 "b"
inline constexpr int residual = 13;     // residual file given
inline constexpr int infl = 14;         // influence list given
inline constexpr int const_list = 15;   // constraint list given
inline constexpr int warning = 16;      // warning file given
inline constexpr int sta_id = 17;       // station identity list given
inline constexpr int resolu = 18;       // resolution kind
inline constexpr int utpm = 19;         // pole-motion table given
inline constexpr int screen = 20;       // screening file given
inline constexpr int quasi = 21;        // quasi type: 0, 33, 34, 35, 38
inline constexpr int reweig = 22;       // reweighting file given
inline constexpr int filtering = 23;    // 1 f, 2 b, 3 s, 4 q
inline constexpr int internal = 24;     // internal constraint file given
inline constexpr int sinex = 25;        // 0 none, 1 SINEX file, 2 with header file
inline constexpr int rename = 27;       // rename list given
inline constexpr int antenna = 28;      // antenna file given
inline constexpr int soluti = 51;       // 0 absent, 1 global, 2 separate, 3 backward
inline constexpr int resi_mode = 52;    // residual mode 1 "r", 2 other, 3 "a"
inline constexpr int comode = 55;       // coordinate mode 0-4 of "rtime"
}  // namespace io

// Word numbers of optnbank: options and the bits of the current file.
namespace opt {
inline constexpr int djump = 1;         // djump option 0-7
inline constexpr int bit1 = 3;          // first of the ten correction bits (value 1)
inline constexpr int job_start = 5;     // the bit of value 4: the file starts a new job
inline constexpr int otl_sigma = 23;    // outlier switches
inline constexpr int otl_resi = 24;
inline constexpr int otl_nodata = 25;
inline constexpr int pre_rotation = 26;
inline constexpr int group = 44;        // group of the current file
inline constexpr int pmu_qob = 45;      // pmu_qob option
}  // namespace opt

// Word numbers of glbp: counts.
namespace gp {
inline constexpr int sites = 1;         // listed sites S
inline constexpr int extra = 2;         // additional apriori records
inline constexpr int room = 3;          // site room S3 = S + 200
inline constexpr int sats = 4;          // satellites
inline constexpr int params = 5;        // listed parameters P
inline constexpr int inactive = 7;      // listed parameters not active in the job
inline constexpr int active = 8;        // active parameters A
inline constexpr int trans = 9;         // entries of the transition rows
inline constexpr int sinex = 10;        // read by the SINEX writer
inline constexpr int infl1 = 11;        // counts of the influence list (11 to 14): kept groups
inline constexpr int infl_params = 12;  // parameter entries over the kept groups
inline constexpr int infl_table = 13;   // length of the group records
inline constexpr int infl_names = 14;   // stored site names
inline constexpr int files = 15;        // files of the qob list N
inline constexpr int ic_terms = 16;     // switched-on internal-constraint terms
inline constexpr int ic_sites = 17;     // internal-constraint sites
inline constexpr int constraints = 18;  // constraints
inline constexpr int constr_ints = 19;  // constraint integers
inline constexpr int offsets = 20;      // offset entries
inline constexpr int outliers = 21;     // outliers of the job
inline constexpr int net_type = 22;     // highest network parameter type listed
}  // namespace gp

// Word numbers of categ: listed parameters per category and list counts.
namespace cat {
inline constexpr int site = 1;          // types 1-12
inline constexpr int satellite = 2;     // 101-115
inline constexpr int network = 3;       // 13-26
inline constexpr int jump = 4;          // 27-32
inline constexpr int periodic = 5;      // 33-44
inline constexpr int expo = 6;          // 45-50
inline constexpr int loga = 7;          // 51-56
inline constexpr int phase = 8;         // 57-59
inline constexpr int faults = 9;        // 71-82: faults
inline constexpr int renamed = 10;      // renamed sites
inline constexpr int aquifer = 11;      // 86-89
inline constexpr int abandoned = 12;    // abandoned-site entries
inline constexpr int perturbed = 13;    // perturbed parameters
inline constexpr int effective = 16;    // effective observations of the job
}  // namespace cat

// A table of numbered words (counted from 1).
template <class T, std::size_t N>
struct Words {
  std::array<T, N> w{};
  T& operator()(int k) { return klib::at1(w, k); }
  T operator()(int k) const { return klib::at1(w, k); }
};

using Iomod = Words<int, 55>;
using Optnbank = Words<int, 45>;
using Glbp = Words<int, 22>;
using Categ = Words<int, 17>;
using CategS = Words<int, 12>;  // first listed parameter of each category

// pi, 2 pi, degrees per radian, radians per degree, milliarcseconds per
// radian, e^2 of the datum.
struct Clibrary {
  std::array<double, 6> c{};
  double pi() const { return c[0]; }
  double two_pi() const { return c[1]; }
  double deg() const { return c[2]; }
  double rad() const { return c[3]; }
  double mas() const { return c[4]; }
  double e2() const { return c[5]; }
};

// Thresholds of the three outlier tests, three each.
struct Outlr {
  std::array<double, 9> v{1000.0, 1000.0, 1000.0, 1000.0, 1000.0, 1000.0, 100.0, 100.0, 100.0};
};

// Epochs of the run and the job, and the datum name.
struct Scode {
  std::array<double, 6> t{};     // (1) reference epoch, (2)-(3) data span, (4)-(5) scan epochs
  std::string datum = "WGS84 ";  // 6 characters
  double& operator()(int k) { return klib::at1(t, k); }
  double operator()(int k) const { return klib::at1(t, k); }
};

// Chi-square sum of the job and the two reals of "resolu".
struct Srms {
  double chi2 = 0.0;
  double reso1 = 0.0, reso2 = 0.0;
  int n = 0;
};

// Apriori attribute ("apr_att") and the switches of the internal constraint file.
struct Addp {
  std::array<int, 14> flag{};  // x y z u v w s X Y Z U V W S
  int apr_att = -1;
};

// Combination-only flag of "cmb_only" and the station-identity tables (the
// rest of the work table joins with the routines that use it).
struct Usa {
  int cmb_only = 0;
  int sta_lines = 0;                        // lines read from the station identity list
  std::vector<std::string> sta_known;       // identifiers (4 characters) that begin a listed site
  std::vector<std::string> sta_unknown;     // the others, kept for the report
  // Per data group (1..10) a flag per known identifier: a file of the group
  // holds a site whose name begins with the identifier. Set by the
  // pre-cleaning pass, cleared by check_staid mode 1.
  std::array<std::vector<int>, n_groups> sta_seen;
  int& seen(int group, int id) { return klib::at1(klib::at1(sta_seen, group), id); }
  int seen(int group, int id) const { return klib::at1(klib::at1(sta_seen, group), id); }
};

// Variance thresholds of the quasi-observation readers: (1)-(6) X, Y, Z,
// east, north, up; none set is 9.9e16.
struct BadSig {
  std::array<double, 12> v;
  BadSig() { v.fill(no_threshold); }
  double operator()(int k) const { return klib::at1(v, k); }
};

// Load and tide corrections asked for by the drive file.
struct Correctn {
  int otide = 0;                         // ocean-tide switch
  int atm = 0;                           // atmospheric-load switch
  int n_atm = 0;                         // number of atmospheric load names
  std::vector<std::string> atm_files;    // the names, 64 characters each (n_atm)
  std::array<int, n_otide> otide_select{};
};

// Internal-constraint settings and work.
struct InterC {
  int iterations = 4;      // iterations of the site screening
  double a = 0.5, b = 4.0; // the two screening reals
  int option = 0;          // option code (its three lowest bits)
  std::vector<double> value13, value14;  // values 13 and 14 of each internal-constraint site
  int n_eff = 0;           // internal-constraint sites effective in the job
  std::vector<int> eff;    // their positions in the internal-constraint site table (n_eff)
  int pos_listed = 0;      // position sites are listed
  int vel_listed = 0;      // velocity sites are listed
  int n_lines = 0;         // internal-constraint report lines of the job
};

// Earth-orientation data: the pole and UT of the current epoch, the entries
// of the current file and the listed Earth-orientation parameters (types
// 60-65).
struct Erp {
  std::array<double, 3> pmu{};   // pole X, pole Y, UT of the current epoch
  std::array<int, max_erp_entries> kind{};  // Earth-orientation kind of each entry of the file (0 none)
  int n_rec = 0;   // Earth-orientation entries of the current file
  int n_par = 0;   // listed Earth-orientation parameters
  int first = 0;   // listed number of the first of them (0: none)
};

// The observation vector of the current file and its packed covariance (the
// start of scratch1; n_cov elements, ibank 41).
struct Sltn {
  std::vector<double> obs;
  std::vector<double> cov;
  long long n_cov = 0;
};

// Names of the files other parts of the run open later (the name slots).
struct FileNames {
  std::string drive, qob_list, param_list, sate_list, offset, gamma, pert_list, const_list,
      antenna, quasi, sinex, jump, sta_id, rename, sinex_header;
  std::string scrn;  // screening file (64 characters)
  std::string site_list, net;  // "site_list" and "priori", for messages
  std::string abandon, infl, internal;  // "abandon", "param_infl", "internal", for messages
  std::string strain_list;              // "strain_list", for messages
};

// ------------------------------------------------------------ the banks' tables

// Listed sites: S names, and per-site triples in S3 = S + 200 slots, component
// by component (component c of slot k at (c - 1) S3 + k).
struct Sites {
  int room = 0;                          // S3
  std::vector<std::string> name;         // S names, 8 characters, sorted
  std::vector<double> xyz, geo, vel_xyz, vel_enu, epochs;  // 3 S3 each
  std::vector<double> jac;               // 9 S
  std::vector<int> extra_site;           // glbp(2) additional records
  std::vector<std::string> text;         // one text line of 128 characters per site (S)
  std::string net_file;                  // the net file the records come from
  std::vector<long> record_line;         // its line of each record (by slot, S + extra)
};

// Abandoned-site windows (categ 12): site name, start and end epoch, group
// (below 1: every group).
struct Abandoned {
  std::vector<std::string> name;
  std::vector<double> window;  // 2 per entry
  std::vector<int> code;       // group
};

// Renamed sites (categ 10): old site, new site, group (0: every group) and the
// window, start and end epoch.
struct Renames {
  std::vector<int> code;       // 3 per rename
  std::vector<double> window;  // 2 per rename
};

// Satellites: always 48 names and 720 values.
struct Satellites {
  std::vector<std::string> name = std::vector<std::string>(n_satellites);
  std::vector<double> value = std::vector<double>(n_satellites * satellite_values);
};

// The qob list: per file its name, type, correction code, group, a fourth
// integer, weight factor and epoch.
struct QobList {
  std::vector<std::string> name;
  std::vector<int> type, code, group, extra;
  std::vector<double> weight, epoch;
  int size() const { return static_cast<int>(name.size()); }
};

// Listed parameters (P), perturbations, per-fault integers (categ 9).
struct Params {
  std::vector<std::string> name;                     // 16 characters
  std::vector<double> t1, t2, apr, sig;
  std::vector<int> type, status, group;
  std::vector<double> pert, pert_t0, pert_t1;
  std::vector<int> pert_mode;
  std::vector<int> fault;                            // categ 9
};

// Fault geometry and aquifer values (10 each).
struct Faults {
  std::vector<double> geometry;  // 10 categ 9
  std::vector<double> aquifer;   // 10 categ 11
};

// The influence list: per kept group, one after another, the position of its
// first site name in `name`, its number of site names, its number m of
// parameters and their m listed numbers.
struct Influence {
  std::vector<int> table;          // glbp 13
  std::vector<std::string> name;   // glbp 14, 8 characters, as written in the list
};

// Internal-constraint terms (1-14, ascending), sites (site numbers, file
// order) and 14 values per site.
struct InterTables {
  std::vector<int> terms;     // glbp 16
  std::vector<int> sites;     // glbp 17
  std::vector<double> values; // 14 glbp 17
};

// The constraint table: per constraint, one after another, the running total
// of parameters up to and including it, its kind, its component code and its
// parameters' listed numbers; its sigma in `values`.
struct Constraints {
  std::vector<int> ints;       // 3 glbp 18 + glbp 19
  std::vector<double> values;  // glbp 18
};

// The active parameters of the job and its state.
struct Active {
  std::vector<int> param;      // listed number of each active parameter (A)
  std::vector<int> index;      // active index of each listed parameter (P)
  std::vector<int> touched;    // A
  std::vector<int> perturbed;  // A
  std::vector<double> x;       // A
  std::vector<double> cov;     // A(A+1)/2
};

struct Banks {
  Sites sites;
  Abandoned abandoned;
  Renames renames;
  Satellites satellites;
  QobList qob;
  Params params;
  Faults faults;
  Influence influence;
  InterTables inter;
  Constraints constraints;
  Active active;
};

// ------------------------------------------------------------ files

// The open files of the run (the drive file and those its keywords open).
struct RunFiles {
  std::optional<klib::DriveFile> drive;
  std::ifstream net;          // "priori"
  std::ifstream site_list;    // "site_list"
  std::ifstream qob_list;     // "in_list"
  std::ifstream param_list;   // "est_par"
  std::ifstream infl;         // "param_infl"
  std::ifstream pert;         // "param_pert"
  std::ifstream abandon;      // "abandon"
  std::ifstream strain_list;  // "strain_list"
  std::ifstream sta_id;       // "sta_id"
  std::ifstream utpm;         // "utpm"
  std::ifstream leap;         // "leap"
  std::ifstream quasi;        // "quasi" (first word)
  std::ifstream reweig;       // "reweig"
  std::ifstream internal;     // "internal"
  std::ifstream const_list;   // "const_list"
  std::ifstream sate_list;    // "sate_list"
  // Every output of the run, written under temporary names and put in place
  // at the end of every job (as far as it is written) and at the normal stop.
  // Declared before the output streams, which a run that stops thus closes
  // before the set removes their temporary files.
  klib::RunFileSet set;
  std::ofstream output;       // "output": the report
  std::ofstream mapping;      // "mapping"
  std::ofstream strain;       // "strain_file"
  std::ofstream gamma;        // "gamma_file"
  std::ofstream deform;       // "deform"
  std::ofstream baseline;     // "baseline"
  std::ofstream residual;     // "residual_file"
  std::ofstream warning;      // "warning_file"
  std::ofstream screen;       // "screen"
  std::ofstream sinex;        // "sinex": opened, written whole and closed by each job
};

// ------------------------------------------------------------ corrections of the readers

// The pole of the current file and the mean pole, and the names of the
// pole-motion and leap-second tables (for messages).
struct PoleState {
  std::array<double, 6> eop{};    // pole x, y (mas), UT1 (15000 s) and their rates per day
  std::array<double, 2> mpole{};  // the negated mean pole (mas)
  std::string utpm_name, leap_name;
};

// ------------------------------------------------------------ the run

struct Run {
  Clibrary clibrary;
  klib::Datum gtable;
  Iomod iomod;
  Optnbank optnbank;
  Glbp glbp;
  Categ categ;
  CategS categ_s;
  Outlr outlr;
  Scode scode;
  Srms srms;
  Addp addp;
  Usa usa;
  BadSig bad_sig;
  Correctn correctn;
  InterC inter_c;
  Erp erp;
  Sltn sltn;
  klib::OloadTable oloadtbl{1000};  // ocean tide loading, read with "otide_load"
  FileNames names;
  Banks banks;
  RunFiles files;
  PoleState pole;
  // Warning lines about values of the drive file (printed when read): the
  // run driver writes them again into the warning file, else the report.
  std::vector<std::string> drive_warnings;
  // Lines naming list lines that name nothing, from the lists read while the
  // drive file is read (abandoned sites, jumps, renames), before the report
  // and the warning file are open: the run driver writes them into both.
  std::vector<std::string> start_notes;
};

}  // namespace morvel
