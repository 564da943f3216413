#pragma once
// Earthquake and postseismic lists: readers, alignment of the apriori
// positions and the look-ups of the events that touch a site.
#include <array>
#include <istream>
#include <span>
#include <string>

#include "kord/tables.hpp"

namespace kord {

using MatchList = std::array<int, max_matches>;
using MatchValues = std::array<double, max_matches>;

// Reads the co-seismic list file; adds one pseudo-site per entry.
void get_quake_list(Run& run, std::istream& is, const std::string& file_name);
// Reads the postseismic table; adds one pseudo-site per entry after those of
// the earthquakes.
void get_pst_lst(Run& run, std::istream& is, const std::string& file_name);
// Moves the apriori positions of the listed sites to the reference epoch
// across the earthquakes between their net-file epoch and it.
void align_rtim(Run& run);
// Copies the apriori rows (sited, coord, pjac) of site `from` to site `to`.
void cp_sit(Run& run, int from, int to);

// Range of entries of earthquake / postseismic event j: [first, last].
std::pair<int, int> quake_entries(const Quake& q, int j);
std::pair<int, int> post_entries(const Postsei& p, int j);

// What the event look-ups read: the event tables, the reference epoch of the
// run and the number of listed sites (the pseudo-sites of the entries follow
// them).
struct EventTables {
  const Quake& quake;
  const Quake2& quake2;
  const Postsei& postsei;
  const Posts2& posts2;
  double rtime = 0.0;
  int nsite = 0;
};
EventTables event_tables(const Run& run);

// Earthquakes that affect `site` between `ref_epoch` and `epoch` (direction 1
// forward, 2 backward). dt: earthquake epoch minus epoch of the last match.
// ref_epoch is the epoch of the block that last showed the site, whatever it
// is (the reference epoch of the run too): a site no block has shown yet has
// crossed no event, and its callers do not ask for it. An epoch equal to an
// earthquake's is after it in both directions: forward ref_epoch < tq <= epoch,
// backward epoch < tq <= ref_epoch.
void chk_qk_list(const EventTables& ev, int site, double epoch, double ref_epoch, int& count, double& dt,
                 MatchList& entries, int direction);
// Postseismic events that affect `site` over the step between `ref_epoch`
// (the site's last epoch) and `epoch`: those before the later of the two
// (forward epoch, backward ref_epoch). dt and dt0 are the times since the
// event at epoch and at ref_epoch, 0 before it. decay_type is set to the
// decay type of the last matching event (unchanged when none matches);
// decay_types, when given, receives the type of each match.
void chk_pst_lst(const EventTables& ev, int site, double epoch, double ref_epoch, int& count,
                 MatchValues& dt, MatchValues& dt0, MatchValues& decay_time, MatchValues& tcut,
                 MatchList& entries, int direction, int& decay_type, MatchList* decay_types = nullptr);
// Entries of earthquake `quake` for `site`.
void get_pst_qk(const EventTables& ev, int site, double epoch, double ref_epoch, int& count, double& dt,
                double& dt0, MatchList& entries, int direction, int quake);

// The parameter tables of a pass that chk_epi_list reads: the flat state-index
// table (six slots per site and pseudo-site, 0 = not estimated) and the
// effective number of each site (0 = not effective).
struct LiveIndex {
  std::span<const int> state_index;
  std::span<const int> eff_number;
};
// State index of the X jump of the earthquake pseudo-site `site` at `epoch`.
void chk_epi_list(const EventTables& ev, const LiveIndex& live, int site, double epoch, int& param,
                  int& found);

}  // namespace kord
