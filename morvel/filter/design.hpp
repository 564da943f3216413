#pragma once
// Design rows of a file's observations: per observation the partial
// derivatives of the observed value with respect to the state (index rows,
// columns are active indices), the observation reduced to its residual
// against the current state, and the packed covariance compacted to the
// effective observations (those with at least one design entry).
//
// The observation vector of a file holds, in file order, X, Y, Z per site
// entry (3 nsit), one value per satellite entry (nsat), the file's
// Earth-orientation observations (ne) and the observations of
// Earth-orientation parameters (nq).
#include <array>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "lib/datum.hpp"
#include "morvel/filter/fault.hpp"
#include "morvel/sitecheck.hpp"
#include "morvel/filter/transition.hpp"
#include "morvel/tables.hpp"

namespace morvel {

// The tables the design routines read.
struct DesignTables {
  SiteQuery q;                 // sites, listed parameters, active parameters, reference epoch
  const Categ& categ;
  const CategS& categ_s;
  const Influence& infl;
  int n_groups;                // glbp(11)
  klib::Datum datum;           // a and 1/f of the datum
  double mas_per_rad;          // milliarcseconds per radian
  std::span<const double> x;   // state by active index
  const Erp& erp;
  int group;                   // the file's group
  bool pole_table;             // a pole-motion table is given
  bool separate;               // solution mode "separate": no phase-centre entries
  bool no_ut;                  // the correction bit of value 64: no UT rotation
  long long index_rows = local_i_capacity;  // index-row room (counts and column numbers)
  const Faults* faults = nullptr;  // fault geometry (needed when faults are listed)
};
DesignTables design_tables(const Run& run);
// The fault tables of the design tables (which must name the fault geometry).
FaultTables fault_tables(const DesignTables& dt);

// One file's observations. sltn holds the observation vector and its packed
// covariance on entry, the residuals of the effective observations and their
// packed covariance on return.
struct DesignFile {
  int type = 33;
  std::string name;            // for messages
  int nsit = 0;
  double step = 0.0;           // time step from the previous file (years)
  double epoch = 0.0;          // decimal year
  std::vector<int> sites;      // site numbers (entries <= 0: dropped)
  int nsat = 0;
  std::vector<int> sat_params; // listed numbers of the satellite parameters
  std::vector<int> eop_codes;  // nq codes: 10 x number + kind (1-6)
};

// The design rows and what goes with them.
struct Design {
  int neff = 0;
  int nval = 0;
  IndexRows rows;              // columns are active indices
  std::vector<int> obs_map;    // per observation its effective number, 0 when not effective
};

// Whether site entry s of a file at t (years after the reference epoch) is
// in use: s > 0 and not abandoned for the file's group. c: the site's first
// active coordinate parameter of type 1 or 4 (0 when none).
bool site_entry(const DesignTables& dt, int s, double t, int& c);

// The site entries of a file, looked up beforehand on the library's threads
// (the look-ups read the tables only): per site of f.sites its c, or -1
// where the site is not in use.
class SiteEntries {
 public:
  SiteEntries(const DesignTables& dt, const DesignFile& f, double t);
  // site_entry for the i-th site (from 1) of the file, s its number. A
  // look-up that failed beforehand (a stop, or an index outside a table) is
  // made again here, so that it fails in the order of the sites.
  bool get(int i, int s, int& c) const;

 private:
  const DesignTables& dt_;
  double t_;
  std::vector<int> c_;  // -2: look up again
};

// Observations of a file: 3 nsit + nsat + ne + nq.
int n_obs(const DesignTables& dt, const DesignFile& f);

// The design rows under construction: rows are opened, take entries (each
// checked against the index-row pool `room`) and are closed, kept when they
// hold an entry (the residual goes to sltn.obs(neff), the observation map
// marks observation k).
struct RowBuilder {
  Design& d;
  Sltn& sltn;
  long long room;
  void open() { d.rows.num.push_back(0); }
  void add(int col, double val);
  void close(int k, double r);
};
RowBuilder builder(const DesignTables& dt, const DesignFile& f, Sltn& sltn, Design& d);
// The start of a file's design rows: checks that its observations fit in
// sltn, clears d and maps none of them yet; the builder of the rows.
RowBuilder new_design(const DesignTables& dt, const DesignFile& f, Sltn& sltn, Design& d);

// Chooses the design routine by the file's type: 31, 32, 33, 41, 48, 49 take
// frm_it33, 23 frm_it23, 45 frm_it45; any other leaves no effective
// observation. flag is set to 0.
void frm_dsn_mtx(const DesignTables& dt, const DesignFile& f, Sltn& sltn, Design& d, int& flag,
                 std::ostream& out);

// The design rows of a coordinate solution. The residuals of the
// Earth-orientation observations are printed on out.
void frm_it33(const DesignTables& dt, const DesignFile& f, Sltn& sltn, Design& d, std::ostream& out);

// The design rows of an h-file solution: per site entry latitude,
// longitude (radians) and radius (metres), then satellite and
// Earth-orientation values; no observations of Earth-orientation parameters.
void frm_it45(const DesignTables& dt, const DesignFile& f, Sltn& sltn, Design& d, std::ostream& out);

// One design entry: the active index of the parameter and the partial.
struct Term {
  int a;
  double v;
};

// The entries of the network, phase-centre and fault-slip parameters on
// component m (1-3: X, Y, Z) of site s, whose first active coordinate
// parameter is c (0: none), at the model position pos (X, Y, Z), the UT angle
// theta (radians) and the epoch (decimal year); rot is the site's stored
// rotation. The design rows and the residual models both take them.
void site_terms(const DesignTables& dt, int s, int c, int m, const std::array<double, 3>& pos, double theta,
                double epoch, const std::array<double, 9>& rot, std::vector<Term>& out);

// Pieces every design routine shares.
// Earth-orientation residuals by kind (1-6), printed when used. spherical
// (h-files): the sum that decides is that of kinds 1-3, a network state
// enters only at the same epoch (|step| < 1e-6) and without a window test,
// and a pole and UT of exactly 0 (no table value) give zero residuals.
std::array<double, 6> eop_residuals(const DesignTables& dt, const DesignFile& f, const Sltn& sltn,
                                    std::ostream& out, bool spherical = false);
// State value of active index a.
inline double state(const DesignTables& dt, int a) { return klib::at1(dt.x, a); }
// Model position of site s at t (years after the reference epoch) for its
// first coordinate parameter c (0: apriori position and velocity; x, y, z:
// the state; east, north, up: the state converted, with jac the partials of
// X, Y, Z by the arcs and the height). A c that does not begin one x, y, z
// or e, n, u triple of active parameters of the site stops the run, with
// its message on out.
struct SiteModel {
  std::array<double, 3> pos{};
  std::array<double, 9> jac{};  // rows X, Y, Z; columns e, n, u (types 4-6)
  bool enu = false;
};
SiteModel site_model(const DesignTables& dt, int s, int c, double t, std::ostream& out);
// Rows of the satellite, Earth-orientation and Earth-orientation parameter
// observations, after the site rows; resid are the residuals by kind.
void satellite_rows(const DesignTables& dt, const DesignFile& f, Sltn& sltn, Design& d);
void eop_rows(const DesignTables& dt, const DesignFile& f, const std::array<double, 6>& resid,
              Sltn& sltn, Design& d);
void eop_param_rows(const DesignTables& dt, const DesignFile& f, Sltn& sltn, Design& d);
// Packs the covariance of the effective observations to the front; the
// diagonal of an observation from `first_tiny` on below 1e-16 becomes 1e-12.
void compact_cov(Sltn& sltn, const Design& d, int first_tiny);

// Partials of X, Y, Z (rows) with respect to the arcs a lambda, a phi and the
// height (columns) at latitude phi, longitude lambda and height h; nh = N + h.
std::array<double, 9> enu_arc_partials(const klib::Datum& datum, double lat, double lon, double nh);

}  // namespace morvel
