#pragma once
// The state of the filter: clearing it at the start of a pass, its apriori
// values, the values a site takes when a block first shows it, the transition
// rows between two epochs and the epochs of the parameters.
//
// State layout (state indices from 1): for each effective listed site in
// effective order its estimated X, Y, Z, VX, VY, VZ (the indices that `live`
// holds); the coseismic parameters of the earthquake pseudo-sites; three per
// postseismic entry; three per phase-centre block; six per seasonal entry (for
// east, north, up in turn the cosine and the sine amplitude); the network
// parameters last, one per selected flag in flag order.
#include <array>
#include <functional>
#include <ostream>
#include <span>
#include <vector>

#include "kord/tables.hpp"
#include "kord/tables/cstr_weight.hpp"
#include "kord/tables/pertu.hpp"
#include "kord/tables/resop.hpp"
#include "kord/tables/site_maps.hpp"

namespace kord {

// What an earthquake or postseismic look-up found for a site between two epochs.
struct QuakeMatch {
  int count = 0;
  std::array<int, max_matches> entry{};
};
struct PostMatch {
  int count = 0;
  std::array<int, max_matches> entry{}, decay_type{};  // per match
  std::array<double, max_matches> dt{}, dt0{}, tau{}, cut{};
};

// The event and side-list look-ups the state routines need, bound to the
// run's tables by state_tables().
struct StateLookups {
  // Earthquake entries of site s between t_ref and epoch (direction 1 / 2).
  std::function<QuakeMatch(int s, double epoch, double t_ref, int direction)> quakes;
  // Postseismic entries of site s between t_ref and epoch.
  std::function<PostMatch(int s, double epoch, double t_ref, int direction)> posts;
  // Places (from 1) in the seasonal group list of the site's annual and
  // semi-annual entries; 0 where none.
  std::function<std::pair<int, int>(int s)> seasonal;
  // Moves the apriori position of site s across the events from t_from to t_to.
  std::function<void(double t_from, double t_to, int s)> djump;
  // Per listed site (from 1), whether an event or seasonal entry names it:
  // the transition looks up the terms of those sites alone. Empty: every
  // site is looked up.
  std::vector<unsigned char> with_terms;
};

// The tables the state routines read and write.
struct StateTables {
  // read
  const Live& live;
  const Glbp& glbp;
  const Scode& scode;
  const Sited& sited;
  const Pjac& pjac;
  const Addp& addp;
  const Quake& quake;
  const Quake2& quake2;
  const Iom& iom;
  const Postsei& postsei;
  const Posts2& posts2;
  const Phsc1& phsc1;
  const Phsc2& phsc2;
  const Seasonal& seasonal;
  const Season2& season2;
  const Iomod& iomod;
  // written
  Sited& sited_w;  // asn_ini_st moves the apriori positions when t != 0
  Snrm& snrm;
  Rt& r_t;
  Itouch& itouch;
  Sltn& sltn;  // running chi-square
  Pertu& pertu;
  SiteMaps& maps;
  Resop& resop;
  QRs& q_rs;
  CstrWeight& cstr_w;
  std::ostream& out;  // messages
  StateLookups look;
};

StateTables state_tables(Run& run, Pertu& pertu, SiteMaps& maps, Resop& resop, QRs& q_rs, CstrWeight& cstr_w,
                         std::ostream& out);
StateTables state_tables(Run& run, std::ostream& out);  // with the run's own filter tables

// First state index of the phase-centre, seasonal and network blocks (the
// index before the block's first parameter).
int phs_base(const StateTables& st);
int ses_base(const StateTables& st);
int net_base(const StateTables& st);

// Clears the state, its covariance, the constraint weight matrix, the running
// chi-square, the resolution values and the perturbation table; both site
// maps become the identity.
void initn(StateTables& st);

// Loads the apriori state. t != 0 first moves every effective site's apriori
// position by t years of its velocity. Every live parameter then refers to
// the run's reference epoch, and none is dated by a sub-file yet.
void asn_ini_st(StateTables& st, double t);

// Effective state of the block's sites (n entries of `sites`; numbers below 1
// are skipped): the first time a block shows a site (its position not yet
// dated, whatever its epoch) its positions become the apriori position at the
// epoch (with its seasonal terms), its velocities the apriori velocity, its
// parameters are dated at the epoch and touched.
void asn_eff_st(StateTables& st, int n, double epoch, std::span<const int> sites, int type);

// Transition rows from the parameters' epochs to `epoch` (delt years after the
// previous sub-file) in the index-row form. Every site in the state moves by
// its velocity and by each of its terms' change over the step (jumps of
// modes 3 and 4 of the earthquakes the step crosses, decays, seasonal
// terms), whether or not the block holds it: one row per live parameter (the
// identity for a parameter not yet dated or already at the epoch), counts
// into idxpr.count, columns into idxpr.col, values into `values`; returns the
// element count. `list` receives for each effective number (sites and
// coseismic entries) the site number when that site is in the block, else 0.
// Per-parameter noise steps go to r_t.noise. direction: 1 forward, 2 backward.
// Stops when the rows do not fit the column table or `values`.
int set_st_tr(StateTables& st, Idxpr& idxpr, int type, int n, double delt, double epoch,
              std::span<double> values, std::span<const int> sites, std::vector<int>& list, int direction);

// Epochs after a transition: the positions of every site in the state (one
// a block has dated), whether or not the block (list) holds it, and the
// velocities the velocity maps name are dated at `epoch`, as is every
// parameter after the site block.
void updt_rtim(StateTables& st, double epoch, std::span<const int> list);

// Turns the filtered state into adjustments against the apriori values: site
// positions less the apriori position dt years on, velocities less the apriori
// velocity, jumps less the apriori jump (and the pseudo-site's apriori
// velocity), postseismic and phase-centre terms less their apriori values.
void to_adjust(StateTables& st, double dt);

// The inverse of to_adjust with the same dt: adjustments back to state values.
void from_adjust(StateTables& st, double dt);

}  // namespace kord
