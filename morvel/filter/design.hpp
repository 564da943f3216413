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
#include "morvel/filter/sitecheck.hpp"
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
};
DesignTables design_tables(const Run& run);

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

// Chooses the design routine by the file's type: 31, 32, 33, 41, 48, 49 take
// frm_it33; types 23 and 45 stop naming type and file; any other leaves no
// effective observation. flag is set to 0.
void frm_dsn_mtx(const DesignTables& dt, const DesignFile& f, Sltn& sltn, Design& d, int& flag,
                 std::ostream& out);

// The design rows of a coordinate solution. The residuals of the
// Earth-orientation observations are printed on out.
void frm_it33(const DesignTables& dt, const DesignFile& f, Sltn& sltn, Design& d, std::ostream& out);

// Pieces every design routine shares.
// Earth-orientation residuals by kind (1-6), printed when used.
std::array<double, 6> eop_residuals(const DesignTables& dt, const DesignFile& f, const Sltn& sltn,
                                    std::ostream& out);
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
