#pragma once
// The program-wide tables of kord and the open files of a run.
//
// One Run object lives for the whole run and is passed by reference to every
// routine; nothing of kord keeps mutable state anywhere else. Each table is a
// plain struct with fixed capacities (the named constants below) and is one
// member of Run: a new table is added as a struct in its own header and one
// more member of Run.
//
// Numbering: site numbers, entry numbers, event numbers and state indices are
// counted from 1, as they appear in files and messages (0 means "none", -1 "all
// sites" where a list allows it). The row of number k is element k - 1 of its
// array. Run-mode words of iomod are addressed by their word number (1 to 44).
#include <array>
#include <fstream>
#include <optional>
#include <string>

#include "lib/datum.hpp"
#include "lib/drive.hpp"
#include "lib/oload.hpp"
#include "kord/input/eop.hpp"
#include "kord/input/obs_tables.hpp"
#include "kord/tables/aprmx.hpp"
#include "kord/tables/cstr_weight.hpp"
#include "kord/tables/design_values.hpp"
#include "kord/tables/net_history.hpp"
#include "kord/tables/pertu.hpp"
#include "kord/tables/resop.hpp"
#include "kord/tables/saved_blocks.hpp"
#include "kord/tables/site_maps.hpp"

namespace kord {

// ------------------------------------------------------------ capacities

inline constexpr int max_sites = 3000;            // listed sites and pseudo-sites
inline constexpr int max_eff_sites = 550;         // effective sites of one pass
inline constexpr int max_params = 3300;           // state parameters
inline constexpr int max_subfiles = 5000;         // sub-file lines of the input list
inline constexpr int max_quakes = 50;             // earthquakes
inline constexpr int max_quake_entries = 1100;    // earthquake entries (site in an earthquake)
inline constexpr int max_posts = 50;              // postseismic events
inline constexpr int max_post_entries = 550;      // postseismic entries
inline constexpr int max_matches = 10;            // matches of one event look-up
inline constexpr int max_phs_entries = 50;        // phase-centre entries
inline constexpr int max_phs_sites = 250;         // sites listed over all phase-centre entries
inline constexpr int max_seasonal = 100;          // seasonal entries
inline constexpr int max_rwgt = 550;              // reweighting entries
inline constexpr int max_offsets = 600;           // window offsets
inline constexpr int max_offset_groups = 100;     // offset epoch groups
inline constexpr int max_offset_group_sites = 2000;  // sites over all offset groups
inline constexpr int max_inter_sites = 50;        // internal-constraint sites
inline constexpr int max_tdel = 550;              // abandoned intervals
inline constexpr int max_load_files = 3000;       // names in one load list
inline constexpr int max_netfile_lines = 50000;   // lines of the net file read
inline constexpr int n_iomod = 44;                // run-mode words
inline constexpr int n_net_flags = 14;            // network-parameter flags
inline constexpr int n_labels = 18;               // report labels

using Text = std::string;  // blank-padded fixed-length text (site names: 8 characters)

// ------------------------------------------------------------ run-mode words

// Word numbers of iomod.
namespace io {
inline constexpr int priori = 1;        // net file given
inline constexpr int in_list = 2;       // input list given
inline constexpr int co_seis = 3;       // 0 none, 1 earthquake list, 2 list and djump in separate mode
inline constexpr int abandon = 5;       // abandoned-site list given
inline constexpr int output = 6;        // solution output file given
inline constexpr int mapping = 7;       // 0 none, 1 plain, 2 "2", 3 "v", 4 "2v"
inline constexpr int offset = 8;        // offset correction file given
inline constexpr int strain = 9;        // 0 off, 1 on, 2 on with robust fit
inline constexpr int deform = 10;       // deformation file given
inline constexpr int baseline = 11;     // 0 none, 1 plain, 2 "v", 3 "b"
inline constexpr int modif = 12;        // modified network file given
inline constexpr int post_seis = 13;    // postseismic table given
inline constexpr int gamma = 14;        // gamma-rate file given
inline constexpr int phase_center = 15; // 0 none, 1 list, 2 list and djump, 3 option "c"
inline constexpr int gmt = 16;          // "GMT file" given
inline constexpr int lambert = 17;      // "LAMBERT file" given
inline constexpr int resolu = 18;       // resolution mode 0 n, 1 r, 2 p, 3 a (5 smoother)
inline constexpr int utpm = 19;         // pole-motion table given
inline constexpr int screen = 20;       // screening file given
inline constexpr int quasi = 21;        // quasi-observation output type: 0, 33, 34, 35, 38
inline constexpr int reweig = 22;       // reweighting file given
inline constexpr int filtering = 23;    // 1 f, 2 b, 3 s, 4 q
inline constexpr int internal = 24;     // internal-constraint site list given
inline constexpr int seasonal = 25;     // 0 none, 1 file, 2 option "c"
inline constexpr int net_adj = 26;      // number of network parameters selected
inline constexpr int pole_tide = 27;    // pole-tide correction on
inline constexpr int soluti = 41;       // 0 absent (acts as 1), 1 global, 2 separate, 3 backward
inline constexpr int apr_frame = 44;    // apriori frame flag (apriori section)
}  // namespace io

struct Iomod {
  std::array<int, n_iomod> word{};
  int& operator()(int k) { return word[k - 1]; }
  int operator()(int k) const { return word[k - 1]; }
};

// ------------------------------------------------------------ constants and statistics

// clibrary: pi, degrees per radian, radians per degree, mas per radian, e^2 of the datum.
struct Clibrary {
  std::array<double, 5> c{};
  double pi() const { return c[0]; }
  double rad2deg() const { return c[1]; }
  double deg2rad() const { return c[2]; }
  double rad2mas() const { return c[3]; }
  double e2() const { return c[4]; }
};

struct Srms {
  double chi2 = 0.0;        // chi-square of the solution
  double dim_constr = 0.0;  // constraint-reduced parameter dimension
  double dim_pert = 0.0;    // perturbation-increased parameter dimension
  int nobs = 0;             // effective observations
};

// ------------------------------------------------------------ site tables

struct Glbp {
  std::array<int, 3> w{};  // w[0]: number of sites of the input list
  int nsite() const { return w[0]; }
};

struct Scode {
  double rtime = 0.0;                       // reference epoch of the run (decimal year)
  Text frame = "      ";                    // frame name, 6 characters
  std::array<Text, max_sites> name{};       // site names, 8 characters: listed sites, then pseudo-sites
  std::array<Text, n_labels> label{};       // report labels, 24 characters
};

struct Sited {
  std::array<double, max_sites> x{}, y{}, z{};     // apriori position at the reference epoch (m)
  std::array<double, max_sites> vx{}, vy{}, vz{};  // velocity (m/yr)
  int unused = 0;
};

struct Coord {
  std::array<double, max_sites> lat{}, lon{}, h{};  // geodetic, radians and m
  std::array<double, max_sites> ve{}, vn{}, vu{};   // local velocity (m/yr)
  int comode = 0;  // 1 sphe, 2 geod, 3 geoc, 4 topo, 0 none
};

// Per site the 3 x 3 rotation from Cartesian to local east, north, up, by columns.
struct Pjac {
  std::array<std::array<double, 9>, max_sites> r{};
};

struct Rt {
  std::array<double, max_params> epoch{};  // decimal year
  std::array<double, max_params> noise{};  // process noise of the transition
};

// ------------------------------------------------------------ network parameters

// Counts and flags of the network and event parameters. The pre-scan sets the
// counts; the drive file sets the 14 flags (x y z u v w s X Y Z U V W S).
struct Addp {
  int n_net = 0;    // network parameters in the state
  int n_cosei = 0;  // coseismic parameters
  int n_post = 0;   // postseismic parameters
  std::array<int, n_net_flags> flag{};
};

// ------------------------------------------------------------ event tables

struct Quake {
  int n_quake = 0;  // earthquakes declared
  int n_entry = 0;  // entries stored
  int word3 = 0;    // set by the pre-scan
  std::array<int, max_quake_entries> entry_site{};  // input-list site number
  std::array<int, max_quakes> first_entry{};        // first entry of each earthquake
};

struct Quake2 {
  std::array<double, max_quakes> epoch{};
  std::array<Text, max_quakes> tag{};             // 2 characters
  std::array<int, max_quake_entries> mode{};      // entry mode, default 1
  int n_kept = 0;                                 // implicitly solved jump components (pre-scan)
};

// Apriori jumps of the earthquake entries, X, Y, Z.
struct Iom {
  std::array<std::array<double, 6>, max_quake_entries> cov{};  // packed 3 x 3 (m^2)
  std::array<std::array<double, 3>, max_quake_entries> jump{};  // m
};

struct Postsei {
  int n_event = 0;
  int n_entry = 0;
  std::array<int, max_posts> decay_type{};          // 1 v, 2 e, 3 l
  std::array<int, max_post_entries> entry_site{};
  std::array<int, max_posts> first_entry{};
};

struct Posts2 {
  std::array<double, max_posts> epoch{};
  std::array<double, max_posts> decay_time{};
  std::array<std::array<double, 3>, max_post_entries> value{};  // X, Y, Z (m)
  std::array<std::array<double, 6>, max_post_entries> cov{};    // packed 3 x 3 (m^2)
  std::array<double, max_posts> tcut{};
  std::array<Text, max_posts> tag{};
};

// ------------------------------------------------------------ side lists

struct Phsc1 {
  int n_entry = 0;
  int n_group = 0;  // set by the pre-scan
  int n_site = 0;   // sites listed over all entries
  std::array<int, max_phs_sites> site{};
  std::array<int, max_phs_entries> last_site{};
  std::array<int, max_phs_entries> group{};
};

struct Phsc2 {
  std::array<double, max_phs_entries> start{}, end{};
  std::array<std::array<double, 3>, max_phs_entries> value{};
  std::array<std::array<double, 3>, max_phs_entries> var{};
  std::array<Text, max_phs_entries> name{};
};

struct Seasonal {
  int n_entry = 0;
  std::array<int, max_seasonal> group{};
  std::array<int, max_seasonal> site{};
  int n_group = 0;  // set by the pre-scan
};

struct Season2 {
  std::array<std::array<double, 6>, max_seasonal> term{};  // a sin(phi), a cos(phi) of 3 components
  std::array<std::array<double, 6>, max_seasonal> var{};
  std::array<std::array<double, 6>, max_seasonal> rec1{};  // amplitudes and phases as read
  std::array<std::array<double, 6>, max_seasonal> rec2{};  // their sigmas as read
  std::array<Text, max_seasonal> name{};                   // 8 characters, "_an" or "_sm" in 6-8
};

// Component codes of reweighting and offset entries: 1 east, 2 north, 3 up,
// 4 X, 5 Y, 6 Z, 0 none. Codes 1 to 3 act along the site's local axes (the
// rows of its rotation in pjac); codes 4 to 6 act directly along X, Y, Z; 0
// acts on nothing. The rotation is never indexed with a code outside 1 to 3.
struct Rwgt {
  std::array<double, max_rwgt> rwt{};   // epoch of the sub-files concerned
  std::array<double, max_rwgt> xrwt{};  // weight factor
  int n = 0;
  std::array<int, max_rwgt> site{};     // -1: all sites
  std::array<int, max_rwgt> comp{};
};

struct Offset {
  std::array<double, max_offsets> value{}, t1{}, t2{};
  int n_window = 0;
  std::array<int, max_offsets> site{};  // -1: all sites
  std::array<int, max_offsets> comp{};
  std::array<double, max_offset_groups> g_epoch{};
  std::array<std::array<double, 3>, max_offset_groups> g_value{};
  int n_group = 0;
  std::array<int, max_offset_groups> g_last_site{};
  std::array<int, max_offset_group_sites> g_site{};
};

struct InterC {
  std::array<std::array<double, 12>, max_inter_sites> block{};
  std::array<double, max_inter_sites> value1{}, value2{};
  int n_site = 0;
  std::array<int, max_inter_sites> site{};
  std::array<int, max_inter_sites> eff_site{};  // effective list of the pass
  int n_eff = 0;
  int frame_mode = 1;  // 1, or 3 when a rate term of "net_adj" is selected
  int n_net7 = 0;      // network flags selected among the first seven
  int method = 1;      // 1 to 3
};

// Abandoned intervals.
struct Tdel {
  std::array<double, max_tdel> t1{}, t2{};
  std::array<int, max_tdel> site{};
  int n = 0;
};

// Variance thresholds X, Y, Z, east, north, up (and six more).
struct BadSig {
  std::array<double, 12> v{};
};

// ------------------------------------------------------------ corrections

struct Correctn {
  int otide = 0;                   // ocean tide loading on
  int atm = 0;                     // atmospheric loading on
  std::array<int, 11> otide_select{};
  int n_atm = 0, n_ont = 0, n_snw = 0, n_gwr = 0;
  std::array<Text, max_load_files> atm_files{};
  std::array<Text, max_load_files> ont_files{};
  std::array<Text, max_load_files> snw_files{};
  std::array<Text, max_load_files> gwr_files{};
};

// ------------------------------------------------------------ other run settings

struct Misc {
  std::array<int, 10> bcos{};                 // djump bit mask, bit of value 1 first
  int sinex = 0;                              // solution written as SINEX
  Text scrn;                                  // screening file name
  std::array<Text, 3> file_name{};            // [2]: "LAMBERT file" name
};

// ------------------------------------------------------------ open files

// A file of the run with the name it was opened under (for messages).
template <class Stream>
struct NamedFile {
  Stream s;
  std::string name;
  bool is_open() const { return s.is_open(); }
};

struct RunFiles {
  std::string drive_name;                 // first command-line argument
  std::optional<klib::DriveFile> drive;   // the drive file
  NamedFile<std::ifstream> net;           // "priori"
  NamedFile<std::ifstream> in_list;       // "in_list"
  NamedFile<std::ifstream> co_seis;       // "co_seis"
  NamedFile<std::ifstream> post_seis;     // "post_seis"
  NamedFile<std::ifstream> abandon;       // "abandon"
  NamedFile<std::ofstream> output;        // "output": the report
  NamedFile<std::ofstream> mapping;       // "mapping"
  NamedFile<std::ifstream> offset;        // "offset"
  NamedFile<std::ofstream> strain_file;   // "strain_file"
  NamedFile<std::ifstream> strain_list;   // "strain_list"
  NamedFile<std::ofstream> gamma;         // "gamma_file"
  NamedFile<std::ofstream> gmt;           // "GMT file"
  NamedFile<std::ofstream> deform;        // "deform"
  NamedFile<std::ofstream> baseline;      // "baseline"
  NamedFile<std::ofstream> modif;         // "modif"
  NamedFile<std::ifstream> utpm;          // "utpm"
  NamedFile<std::ifstream> leap;          // "leap"
  NamedFile<std::ofstream> screen;        // "screen"
  NamedFile<std::ifstream> quasi_in;      // "quasi" word 1
  NamedFile<std::ofstream> quasi_out;     // "quasi" word 2
  NamedFile<std::ifstream> reweig;        // "reweig"
  NamedFile<std::ifstream> internal;      // "internal"
  NamedFile<std::ifstream> phase_center;  // "phase_center"
  NamedFile<std::ifstream> seasonal;      // "seasonal"
};

// ------------------------------------------------------------ the run

// Every program-wide table of kord, one member per table. Large: create it
// with std::make_unique<Run>().
struct Run {
  Iomod iomod;
  Clibrary clibrary;
  Srms srms;
  klib::Datum gtable;
  Glbp glbp;
  Scode scode;
  Sited sited;
  Coord coord;
  Pjac pjac;
  Rt r_t;
  Addp addp;
  Quake quake;
  Quake2 quake2;
  Iom iom;
  Postsei postsei;
  Posts2 posts2;
  Phsc1 phsc1;
  Phsc2 phsc2;
  Seasonal seasonal;
  Season2 season2;
  Rwgt rwgt;
  Offset offset;
  InterC inter_c;
  Tdel tdel;
  BadSig bad_sig;
  Correctn correctn;
  klib::OloadTable oloadtbl{1000};  // ocean tide loading, read with "otide_load"
  Mpole mpole;                      // negated mean pole of the pole tide
  Misc misc;
  RunFiles files;
  // Pre-scan, observation blocks and state (kord/input/obs_tables.hpp).
  Live live;
  Idxpr idxpr;
  Itouch itouch;
  Subf subf;
  Sltn sltn;
  Erp erp;
  Snrm snrm;
  ClassicRows classic;
  ScratchFile scratch;
  // The filter's tables (kord/tables/).
  Pertu pertu;
  SiteMaps maps;
  Resop resop;
  QRs q_rs;
  CstrWeight cstr_w;
  Aprmx aprmx;
  Strad strad;
  DesignValues design;
  SavedBlocks saved;
  NetHistory utpm;
};

}  // namespace kord
